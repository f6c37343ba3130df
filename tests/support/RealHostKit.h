#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>

/** Loading the built VST3 in a JUCE host inside a test, as a user's host would. */
namespace test::real_host
{
    /** While alive, X errors are counted instead of ending the process. Requests naming a
        window that another connection has just destroyed or not yet made known answer
        BadWindow or BadDrawable, which every host's own handler ignores; any other error is
        one a host could die of. */
    class XErrorCounter
    {
    public:
        XErrorCounter();
        ~XErrorCounter();

        static int staleWindowErrors() { return stale.load(); }
        static int otherErrors() { return others.load(); }
        static int lastOtherCode() { return lastCode.load(); }
        static int lastOtherRequest() { return lastRequest.load(); }
        /** "X error code 5 on request 20 (besides 3 on stale windows)". */
        static juce::String describe();

    private:
        static int onError (void* display, void* event);

        void* x11 = nullptr;
        void* previous = nullptr;
        static inline std::atomic<int> stale { 0 }, others { 0 }, lastCode { 0 }, lastRequest { 0 };
    };

    /** .../Tavrin.vst3, the bundle the build made. */
    juce::File builtPluginBundle();

    std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::AudioPluginFormatManager& formats, juce::String& error,
                                                                double rate = 48000.0, int block = 512);

    /** The plug-in's editor put on screen at that position as a host shows it; null when it
        has none. */
    std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& plugin, juce::Point<int> at = { 50, 50 });

    /** The view attaches and takes the frame's size once it is on screen. */
    bool hasTakenTheFramesSize (const juce::AudioProcessorEditor& editor, int timeoutMs = 30000);

    /** The plug-in's own bytes inside a host's state (its component's part). */
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);
    /** A host's state holding the plug-in's own bytes, as a host keeps a VST3's state. */
    juce::MemoryBlock wrapComponentState (const juce::MemoryBlock& component);

    /** The host parameter of that name, or null. */
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

    /** A transport that plays at 120 bpm in 4/4 and advances by the blocks run. */
    struct PlayingTransport : juce::AudioPlayHead
    {
        explicit PlayingTransport (double sampleRate = 48000.0);
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        void advance (int samples);

        double rate;
        PositionInfo info;
    };

    /** The pixels of a screen area, grabbed from the display over a connection of its own. */
    class ScreenGrabber
    {
    public:
        ScreenGrabber();
        ~ScreenGrabber();

        bool isReady() const noexcept { return display != nullptr; }
        /** The area's pixels as 32-bit words, row by row; empty when it could not be read. */
        std::vector<juce::uint32> grab (juce::Rectangle<int> area);

    private:
        void* x11 = nullptr;
        void* display = nullptr;
    };
}
