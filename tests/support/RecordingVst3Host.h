#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>
#include <vector>

/** A VST3 host of its own, written against the VST3 interfaces, that loads the built plug-in
    and records every parameter notification the plug-in gives it: the component handler's
    calls (beginEdit, performEdit, endEdit, restartComponent) with the thread they came on,
    and the output parameter changes of each process call, which it reads on its own message
    thread after the blocks, in order, as a host does. The thread that builds it is its
    message thread; blocks run on a thread of their own. */
namespace test::recording_host
{
    struct Notification
    {
        enum Kind { beginEdit, performEdit, endEdit, restart, output };
        Kind kind;
        juce::uint32 id = 0;
        double value = 0.0;
        bool onHostThread = false;
        /** The block after which an output was read; -1 for handler calls. */
        int block = -1;
    };

    class RecordingHost
    {
    public:
        RecordingHost();
        ~RecordingHost();

        /** Loads the plug-in, connects its parts and starts processing. */
        bool load (const juce::File& binary, double sampleRate, int blockSize, juce::String& error);

        /** The parameter's id, or -1. */
        juce::int64 findParameter (const juce::String& title) const;
        int stepCount (juce::uint32 id) const;

        /** The host's own edit, as a host makes it from its controls: the controller hears
            it at once and the processor in the next block. */
        void edit (juce::uint32 id, double value);
        /** The value the host shows: its own last edit or the last value it read back. */
        double shown (juce::uint32 id) const;

        /** Runs blocks on the audio thread, pausing between them, then reads their output
            changes on this thread in order (shown values follow, the controller hears them). */
        void runBlocks (int count, int pauseMs = 0);

        juce::MemoryBlock getState();
        /** The plug-in's state, as a host loads a project: component first, then controller. */
        void setState (const juce::MemoryBlock& state);

        /** Blocks run so far; the next block's number. */
        int blocksRun() const;

        std::vector<Notification> notifications() const;
        void clearNotifications();

        struct Parts;

    private:
        std::unique_ptr<Parts> parts;
    };
}
