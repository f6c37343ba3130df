#pragma once

// Shared pieces of the benchmarks: the JUCE environment, block timing reported as a share
// of real time, and open LV2 plug-ins hosted as peers beside our effects.

#include <juce_audio_processors/juce_audio_processors.h>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>

namespace bench
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** JUCE's GUI services (never shut down: at static-destruction time JUCE's shutdown list
        may already be gone) and the program's data folders redirected into a temporary
        folder, so no benchmark touches the user's settings. Call first in every benchmark.
        Returns that temporary folder (fixtures may go there). */
    juce::File ensureEnvironment();

    /** Points the data folders at roots of their own under the environment's folder, named
        name, while it lives, so what a benchmark leaves in its library (an index of 10,000
        presets, say) is not read again behind the later benchmarks' timed loops. Make it
        before the benchmark's processors and let it end after them. */
    class ScopedRoots
    {
    public:
        explicit ScopedRoots (const juce::String& name);
        ~ScopedRoots();

    private:
        const juce::File sharedRoot, userRoot;
        JUCE_DECLARE_NON_COPYABLE (ScopedRoots)
    };

    /** A transport position at bpm in 4/4, playing or stopped, with no place in the song. */
    inline juce::AudioPlayHead::PositionInfo transportInfo (double bpm, bool playing)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (playing);
        return info;
    }

    /** A host transport playing at 120 bpm in 4/4 from ppq 0; advance moves it on by a block. */
    class RunningHead : public juce::AudioPlayHead
    {
    public:
        RunningHead() : info (transportInfo (120.0, true)) { info.setPpqPosition (0.0); }
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        void advance (int n) { info.setPpqPosition (*info.getPpqPosition() + n * 120.0 / (60.0 * sampleRate)); }
        PositionInfo info;
    };

    /** Reproducible white noise of the given peak amplitude. */
    juce::AudioBuffer<float> makeNoise (int channels, int samples = blockSize, float amplitude = 0.5f, int seed = 1);

    using BlockFunction = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

    /** Times `process` on a fresh copy of `input` per block (the copy is not timed), on a
        worker thread as an audio thread would run it, after `warmUpBlocks` untimed blocks.
        Each benchmark iteration runs `blocksPerIteration` blocks. Sets the manual time and
        the counters "rt" (median block time / block duration), "rt_mean" and "rt_p99".
        Register the benchmark with ->UseManualTime(). */
    void timeBlocks (benchmark::State& state, const juce::AudioBuffer<float>& input, const BlockFunction& process,
                     int warmUpBlocks = 200, int blocksPerIteration = 100, double rate = sampleRate);

    /** Prepares the processor at 48 kHz / 512 and times its processBlock with timeBlocks. */
    void timeProcessor (benchmark::State& state, juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input);

    /** Paints c with its children into a software image of its size once per iteration. */
    void paintRepeatedly (benchmark::State& state, juce::Component& c);

    /** Puts c on the desktop at bounds, for views that draw only while showing. Skips the
        benchmark and returns false when there is no display. */
    bool showOnDesktop (benchmark::State& state, juce::Component& c, juce::Rectangle<int> bounds);

    /** A plain JUCE view of n components in all: itself and n - 1 labels and buttons in a grid,
        760 x 580; the reference beside the idle cost of an editor of as many components. */
    std::unique_ptr<juce::Component> makePlainJuceView (int n);

    /** The bench program run as a plain JUCE program instead: a document window holding
        makePlainJuceView (n), until the process is ended. Returns the exit code. */
    int runPlainWindowProgram (int n);

    /** Paints c with its children into image once per iteration, running feed untimed before
        each paint (and warmUpFrames times, fed and painted, before the first). */
    void paintFed (benchmark::State& state, juce::Component& c, juce::Image& image, const std::function<void()>& feed,
                   int warmUpFrames = 0);

    /** A stereo block of noise bursts, loud for 6 frames in 20 over a quiet bed, the next frame's
        worth at each call; seeded. */
    class BurstFeed
    {
    public:
        explicit BurstFeed (int samples = 1200, int seed = 11) : block (2, samples), random (seed) {}
        juce::AudioBuffer<float>& next();

    private:
        juce::AudioBuffer<float> block;
        juce::Random random;
        int frame = 0;
    };

    /** Port symbol -> plain value, or the label of an enumeration port. */
    using PeerSettings = std::map<juce::String, juce::String>;

    /** An LV2 plug-in by URI, prepared at the rate and block size, then set; nullptr with
        `error` filled when the plug-in is not installed or does not load. Message thread. */
    std::unique_ptr<juce::AudioPluginInstance> loadLv2Peer (const juce::String& uri, const PeerSettings& settings,
                                                            juce::String& error, double rate = sampleRate,
                                                            int block = blockSize);

    /** Loads the peer and times it like timeProcessor (stereo noise when no input is given);
        skips the benchmark with a message when the peer is missing. Adds "latency". */
    void runLv2Peer (benchmark::State& state, const juce::String& uri, const PeerSettings& settings,
                     const juce::AudioBuffer<float>* input = nullptr);

    /** Registers a benchmark of that name that runs the peer with runLv2Peer, on manual time. */
    benchmark::internal::Benchmark* registerLv2Peer (const char* name, const juce::String& uri, const PeerSettings& settings);
}
