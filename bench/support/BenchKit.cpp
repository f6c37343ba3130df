/*
 * Gives the benchmarks a temporary data folder, repeatable noise, block timing, LV2 hosting and
 * paint loops. Audio measurements meet in timeBlocks, which timeProcessor and runLv2Peer wrap; it
 * runs the work on a thread of its own and reports the time itself, so such benchmarks need
 * UseManualTime. The paint loops run on the calling thread under the library's own clock.
 * ensureEnvironment comes before anything that touches JUCE or the data folders, as it starts the
 * one and redirects the other.
 */
#include "BenchKit.h"
#include "core/Constants.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace bench
{
    juce::File ensureEnvironment()
    {
        // Lives as a function-local static, so the folder is made on the first call and deleted at
        // normal program exit. The time in milliseconds in its name keeps separate runs apart.
        struct Environment
        {
            Environment()
                : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("tavrin-bench-" + juce::String (juce::Time::currentTimeMillis())))
            {
                folder.createDirectory();
                DataFolders::redirectRoots (folder.getChildFile ("shared"), folder.getChildFile ("user"));
            }
            ~Environment() { folder.deleteRecursively(); }

            juce::File folder;
        };
        // Comes before the environment so that JUCE is running when the folders are set up. It is
        // deliberately not a static object: behind a pointer that is never deleted, JUCE isn't
        // shut down during static destruction.
        [[maybe_unused]] static auto* gui = new juce::ScopedJuceInitialiser_GUI();
        static Environment environment;
        return environment.folder;
    }

    // The environment first: the roots to go back to are its own, never the user's.
    ScopedRoots::ScopedRoots (const juce::String& name)
        : sharedRoot ((ensureEnvironment(), sharedDataRoot)), userRoot (userDataRoot)
    {
        // Each name gets its own pair of roots inside the temporary folder. Nested scopes must end
        // in reverse order, because the destructor puts back what was current at construction.
        const auto base = ensureEnvironment().getChildFile (name);
        DataFolders::redirectRoots (base.getChildFile ("shared"), base.getChildFile ("user"));
    }

    ScopedRoots::~ScopedRoots() { DataFolders::redirectRoots (sharedRoot, userRoot); }

    // The same seed gives the same noise. One generator fills the channels one after the other, so
    // they differ from each other. Values lie in [-amplitude, amplitude): with 0.5, a draw of 0.75
    // becomes 0.25.
    juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude, int seed)
    {
        juce::AudioBuffer<float> noise (channels, samples);
        juce::Random rng (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                noise.setSample (c, i, amplitude * (2.0f * rng.nextFloat() - 1.0f));
        return noise;
    }

    void timeBlocks (benchmark::State& state, const juce::AudioBuffer<float>& input, const BlockFunction& process,
                     int warmUpBlocks, int blocksPerIteration, double rate)
    {
        using Clock = std::chrono::steady_clock;
        juce::AudioBuffer<float> io (input.getNumChannels(), input.getNumSamples());
        juce::MidiBuffer midi;
        std::vector<double> times;

        auto runBlocks = [&] (int count, bool timed) {
            // The denormal mode belongs to the thread, so it has to be set in here, where the
            // worker runs, and not in the calling function.
            juce::ScopedNoDenormals noDenormals;
            double total = 0.0;
            for (int b = 0; b < count; ++b)
            {
                // process works in place, so the input is restored before each block. The true
                // argument avoids reallocation, and the copy stays outside the clock.
                io.makeCopyOf (input, true);
                midi.clear();
                const auto t0 = Clock::now();
                process (io, midi);
                const auto seconds = std::chrono::duration<double> (Clock::now() - t0).count();
                benchmark::DoNotOptimize (io.getReadPointer (0)[0]);
                if (timed)
                {
                    // Stored after the clock has been read, so growth of the vector isn't counted
                    // in this block.
                    times.push_back (seconds);
                    total += seconds;
                }
            }
            return total;
        };

        // The blocks run away from the calling thread, as audio does in a host. Joining at once
        // means that io, midi and times are used by one thread at a time and need no lock.
        std::thread ([&] { runBlocks (warmUpBlocks, false); }).join();
        for (auto _ : state)
        {
            double seconds = 0.0;
            std::thread ([&] { seconds = runBlocks (blocksPerIteration, true); }).join();
            // Only the sum of the block times is reported; starting and joining the thread is left
            // out.
            state.SetIterationTime (seconds);
        }
        // Without a timed block, for instance in a skipped run, the mean would divide by zero and
        // the median would read past the end.
        if (times.empty())
            return;

        // The time a block lasts when played: 512 / 48000 is about 10.67 ms, so a median of 0.1 ms
        // gives an rt of about 0.0094.
        const double budget = input.getNumSamples() / rate;
        double mean = 0.0;
        for (auto t : times)
            mean += t;
        mean /= (double) times.size();
        std::sort (times.begin(), times.end());
        state.counters["rt"] = times[times.size() / 2] / budget;
        state.counters["rt_mean"] = mean / budget;
        // Relies on the sort above. With 200 blocks the index is 198; the minimum keeps it inside
        // the vector.
        state.counters["rt_p99"] = times[std::min (times.size() - 1, (size_t) ((double) times.size() * 0.99))] / budget;
        state.SetItemsProcessed ((int64_t) times.size() * input.getNumSamples());
    }

    // The input decides the layout: its channel count is used for both input and output, and its
    // length becomes the block size. Preparing and releasing happen on the calling thread, outside
    // the timing.
    void timeProcessor (benchmark::State& state, juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input)
    {
        processor.setPlayConfigDetails (input.getNumChannels(), input.getNumChannels(), sampleRate, input.getNumSamples());
        processor.prepareToPlay (sampleRate, input.getNumSamples());
        timeBlocks (state, input, [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi) { processor.processBlock (io, midi); });
        processor.releaseResources();
    }

    namespace
    {
        juce::AudioPluginFormat& lv2Format()
        {
            // Made once on the message thread; kept for the program's life (plug-in code
            // must stay mapped while any instance or worker job might run).
            static auto* format = new juce::LV2PluginFormat();
            return *format;
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> loadLv2Peer (const juce::String& uri, const PeerSettings& settings,
                                                            juce::String& error, double rate, int block)
    {
        ensureEnvironment();
        juce::OwnedArray<juce::PluginDescription> found;
        lv2Format().findAllTypesForFile (found, uri);
        if (found.isEmpty())
        {
            error = "not installed: " + uri;
            return nullptr;
        }
        // The manager deletes its formats when it goes out of scope, so it gets one of its own and
        // never the static one from lv2Format.
        juce::AudioPluginFormatManager manager;
        manager.addFormat (new juce::LV2PluginFormat());
        auto instance = manager.createPluginInstance (*found[0], rate, block, error);
        if (instance == nullptr)
            return nullptr;

        instance->enableAllBuses();
        // Preparing re-creates an LV2 instance: prepare once, then set the ports.
        instance->prepareToPlay (rate, block);
        // The part of the parameter ID after "sym:" is looked up in the settings, so
        // "sym:decay_time" finds the key "decay_time". The parameter turns the text into its
        // normalised value. A key that matches no port is passed over without an error.
        for (auto* p : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (p))
                if (auto it = settings.find (hosted->getParameterID().fromFirstOccurrenceOf ("sym:", false, false));
                    it != settings.end())
                    p->setValueNotifyingHost (p->getValueForText (it->second));
        return instance;
    }

    void runLv2Peer (benchmark::State& state, const juce::String& uri, const PeerSettings& settings,
                     const juce::AudioBuffer<float>* input)
    {
        juce::String error;
        auto peer = loadLv2Peer (uri, settings, error);
        if (peer == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        const int channels = std::max (peer->getTotalNumInputChannels(), peer->getTotalNumOutputChannels());
        auto noise = makeNoise (channels);
        juce::AudioBuffer<float> source (channels, input != nullptr ? input->getNumSamples() : blockSize);
        source.clear();
        // Extra channels repeat the last one of the input: with stereo input, channel 3 takes
        // channel 1. The built-in noise already has a channel for each.
        for (int c = 0; c < channels; ++c)
            source.copyFrom (c, 0, input != nullptr ? *input : noise, input != nullptr ? std::min (c, input->getNumChannels() - 1) : c, 0,
                             source.getNumSamples());
        // Calls timeBlocks directly because loadLv2Peer has prepared the peer; preparing again
        // would re-create the instance after its ports were set.
        timeBlocks (state, source, [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi) { peer->processBlock (io, midi); });
        state.counters["latency"] = peer->getLatencySamples();
    }

    benchmark::internal::Benchmark* registerLv2Peer (const char* name, const juce::String& uri, const PeerSettings& settings)
    {
        // The lambda holds copies of the URI and settings, as it runs long after this call has
        // returned.
        return benchmark::RegisterBenchmark (name, [uri, settings] (benchmark::State& s) { runLv2Peer (s, uri, settings); })
            ->UseManualTime();
    }

    void paintRepeatedly (benchmark::State& state, juce::Component& c)
    {
        // Drawing into a software image needs no window. Its size is taken once, so the component
        // must have its final size before the call.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }

    // On false the benchmark is already marked as skipped, and the caller should return without
    // entering its loop.
    bool showOnDesktop (benchmark::State& state, juce::Component& c, juce::Rectangle<int> bounds)
    {
        c.setBounds (bounds);
        c.addToDesktop (0);
        c.setVisible (true);
        if (c.isShowing())
            return true;
        state.SkipWithError ("no display to show the editor on");
        return false;
    }

    // The view counts as one of the n components, hence n - 1 children, labels and buttons in
    // turn.
    std::unique_ptr<juce::Component> makePlainJuceView (int n)
    {
        struct PlainView : juce::Component
        {
            // Needed because addAndMakeVisible doesn't take ownership of the children.
            juce::OwnedArray<juce::Component> children;
        };
        auto view = std::make_unique<PlainView>();
        for (int i = 0; i < n - 1; ++i)
        {
            auto* c = i % 2 == 0 ? view->children.add (new juce::Label ({}, "label " + juce::String (i)))
                                 : view->children.add (new juce::TextButton ("button " + juce::String (i)));
            // Twenty columns, 38 pixels apart, and rows of 20 pixels: child 45 lands at x 190, y
            // 40. After 28 rows y wraps to 0, so child 560 covers child 0 and stays inside the
            // view.
            c->setBounds ((i % 20) * 38, (i / 20) * 20 % 560, 36, 18);
            view->addAndMakeVisible (c);
        }
        view->setSize (760, 580);
        return view;
    }

    int runPlainWindowProgram (int n)
    {
        // Declared first so that it outlives the window. The function blocks in the dispatch loop
        // until the message manager is told to stop.
        const juce::ScopedJuceInitialiser_GUI gui;
        juce::DocumentWindow window ("plain", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window.setContentOwned (makePlainJuceView (n).release(), true);
        window.centreWithSize (window.getWidth(), window.getHeight());
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoop();
        return 0;
    }

    void paintFed (benchmark::State& state, juce::Component& c, juce::Image& image, const std::function<void()>& feed,
                   int warmUpFrames)
    {
        // These frames are fed and painted before the loop, so first-paint work and an empty
        // history stay out of the timing.
        for (int i = 0; i < warmUpFrames; ++i)
        {
            feed();
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        for (auto _ : state)
        {
            // The feed is excluded from the timing; creating the graphics context and painting are
            // included.
            state.PauseTiming();
            feed();
            state.ResumeTiming();
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }

    juce::AudioBuffer<float>& BurstFeed::next()
    {
        // In a cycle of 20 calls, the first 6 are loud and the other 14 quiet: frames 0 to 5 get
        // 0.8, 6 to 19 get 0.05, and 20 is loud again. The returned block is overwritten by the
        // next call.
        const float level = (frame++ % 20) < 6 ? 0.8f : 0.05f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
        return block;
    }
}
