#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>
#include <functional>

namespace test
{
    /** Xlib's error events as the tests' error handlers read them (Xlib.h stays out of the
        batches the tests compile in). */
    namespace x11
    {
        using ErrorHandler = int (*) (void*, void*);

        /** XErrorEvent, field for field. */
        struct ErrorEvent
        {
            int type;
            void* display;
            unsigned long resourceId, serial;
            unsigned char errorCode, requestCode, minorCode;
        };

        /** BadWindow or BadDrawable: a request naming a window another client just destroyed. */
        inline bool isStaleWindowError (const void* event)
        {
            const auto code = static_cast<const ErrorEvent*> (event)->errorCode;
            return code == 3 || code == 9;
        }
    }

    /** Pumps the message loop until the condition holds or the time runs out. Returns
        whether it held. Message thread only. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** Pumps the message loop for a while. */
    void pumpFor (int milliseconds);

    /** Lets everything already on its way to the message thread arrive, whatever the
        machine's load: queued parameter notifications (and the reactions of their listeners)
        and every message posted so far, twice over so that what those post in turn arrives
        too. False only when the message loop never got there within the hang guard.
        Message thread only. */
    bool deliverPending (int hangGuardMs = 10000);

    /** Gives a test its own shared and per-user data roots in a fresh temporary folder and
        restores the suite's roots afterwards. */
    class ScopedDataRoots
    {
    public:
        ScopedDataRoots();
        ~ScopedDataRoots();

        const juce::File& folder() const noexcept { return base; }

    private:
        juce::File base, previousShared, previousUser;
    };

    /** Fixture for tests that touch the data folders. */
    class DataRootsTest : public ::testing::Test
    {
    protected:
        ScopedDataRoots roots;
    };
}
