// What the program costs while nobody touches it, in percent of one core over 10 s of the
// message loop: the main editor open in a window with eight loaded pads (audio running
// through the main processor, transport stopped) beside a plain JUCE window with as many
// components, and a main processor without a window. The stand-alone pair starts the real
// stand-alone program on a saved session of eight loaded pads, and the bench program itself
// as a plain JUCE window, each with a temporary home, and reads their CPU time from /proc.
// Needs a display (run under Xvfb); bench/standalone-idle.sh runs the stand-alone pair.

#include "support/PadBenchKit.h"
#include "../tests/support/BlockingMessageLoop.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "core/PlainProcessor.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace idle_bench
{

namespace
{
    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    long long monotonicNanoseconds()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Runs blocks of silence through a processor at their real-time pace, as a device would:
        asleep until each block's due time on the monotonic clock, so it wakes once a block
        (about 94 times a second at 48 kHz and 512 samples), as a host's audio callback does.
        Counts its own CPU time and the part of it spent in the processor's blocks, so that
        what the simulated device costs (its waits and wake-ups) can be told from ours. */
    class PacedSilence : public juce::Thread
    {
    public:
        explicit PacedSilence (juce::AudioProcessor& p) : juce::Thread ("paced silence"), processor (p) {}
        ~PacedSilence() override { stopThread (5000); }

        /** Seconds of CPU: the whole thread's, and inside processBlock. */
        std::atomic<double> threadSeconds { 0.0 }, blockSeconds { 0.0 };
        /** Blocks run so far. */
        std::atomic<long long> blocks { 0 };

        void run() override
        {
            juce::AudioBuffer<float> io (2, bench::blockSize);
            juce::MidiBuffer midi;
            const auto period = (long long) std::llround (1.0e9 * bench::blockSize / bench::sampleRate);
            auto due = monotonicNanoseconds();
            while (! threadShouldExit())
            {
                io.clear();
                midi.clear();
                const auto before = threadCpuSeconds();
                processor.processBlock (io, midi);
                const auto after = threadCpuSeconds();
                blockSeconds = blockSeconds.load() + (after - before);
                threadSeconds = after;
                ++blocks;
                due += period;
                if (due <= monotonicNanoseconds())
                {
                    due = monotonicNanoseconds(); // fell behind: no burst of blocks to catch up
                    continue;
                }
                const timespec at { (time_t) (due / 1000000000LL), (long) (due % 1000000000LL) };
                while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
            }
        }

    private:
        juce::AudioProcessor& processor;
    };

    /** One thread's name, CPU nanoseconds and times it was switched in (from schedstat: finer
        than the clock ticks of stat). */
    struct ThreadRun
    {
        juce::String name;
        double nanoseconds = 0.0, runs = 0.0;
    };

    /** Every thread of this process by thread id. */
    std::map<juce::String, ThreadRun> ownThreadNanoseconds()
    {
        std::map<juce::String, ThreadRun> threads;
        for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {});
            if (fields.size() >= 3)
                threads[task.getFileName()] = { task.getChildFile ("comm").loadFileAsString().trim(), fields[0].getDoubleValue(),
                                                fields[2].getDoubleValue() };
        }
        return threads;
    }

    /** The threads that ran over the interval, busiest first, as "name percent wake-ups/s"
        items: on a virtual machine a wake-up costs far more than the little work most of
        these threads do in it. */
    juce::String busiestThreads (const std::map<juce::String, ThreadRun>& before, const std::map<juce::String, ThreadRun>& after,
                                 double wall)
    {
        struct Share { double ns, runs; juce::String name; };
        std::vector<Share> busiest;
        for (auto& [tid, entry] : after)
        {
            const auto it = before.find (tid);
            const auto ns = entry.nanoseconds - (it != before.end() ? it->second.nanoseconds : 0.0);
            const auto runs = entry.runs - (it != before.end() ? it->second.runs : 0.0);
            if (ns > 0.0)
                busiest.push_back ({ ns, runs, entry.name });
        }
        std::sort (busiest.begin(), busiest.end(), [] (const Share& a, const Share& b) { return a.ns > b.ns; });
        juce::StringArray items;
        for (auto& b : busiest)
            items.add (b.name + " " + juce::String (100.0 * b.ns * 1.0e-9 / wall, 3) + "% " + juce::String (b.runs / wall, 1) + "/s");
        return items.joinIntoString (", ");
    }

    /** Pumps the message loop for the given time and reports the process's CPU time over it
        as percent of one core (counter "cpu_percent"); one iteration. With the simulated
        device: "device_percent" is that thread's whole time, "blocks_percent" its time inside
        the processor's blocks, "ours_percent" the process without the device's own
        waiting and waking (cpu - device + blocks) and "blocks_per_s" how often it ran a
        block. "message_percent" is the message thread's time; the label lists every
        thread that ran. */
    void measureIdle (benchmark::State& state, int seconds, PacedSilence* device = nullptr)
    {
        for (auto _ : state)
        {
            // Let the first frames and any deferred set-up pass first.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
            const auto cpu0 = processCpuSeconds();
            const auto device0 = device != nullptr ? device->threadSeconds.load() : 0.0;
            const auto blocks0 = device != nullptr ? device->blockSeconds.load() : 0.0;
            const auto count0 = device != nullptr ? device->blocks.load() : 0LL;
            const auto message0 = threadCpuSeconds();
            const auto threads0 = ownThreadNanoseconds();
            const auto wall0 = juce::Time::getMillisecondCounterHiRes();
            test::runMessageLoopAsleepFor (seconds * 1000);
            const auto cpu = processCpuSeconds() - cpu0;
            const auto message = threadCpuSeconds() - message0;
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
            state.SetIterationTime (wall);
            state.counters["cpu_percent"] = 100.0 * cpu / wall;
            state.counters["message_percent"] = 100.0 * message / wall;
            state.SetLabel (busiestThreads (threads0, ownThreadNanoseconds(), wall).toStdString());
            if (device != nullptr)
            {
                const auto deviceCpu = device->threadSeconds.load() - device0;
                const auto blocks = device->blockSeconds.load() - blocks0;
                state.counters["device_percent"] = 100.0 * deviceCpu / wall;
                state.counters["blocks_percent"] = 100.0 * blocks / wall;
                state.counters["ours_percent"] = 100.0 * (cpu - deviceCpu + blocks) / wall;
                state.counters["blocks_per_s"] = (double) (device->blocks.load() - count0) / wall;
            }
        }
    }

    int countComponents (juce::Component& c)
    {
        int n = 1;
        for (auto* child : c.getChildren())
            n += countComponents (*child);
        return n;
    }

    /** Eight pads with two-bar clips, loaded but stopped. */
    void loadEightPads (TavrinProcessor& main, bench::RunningHead& head)
    {
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < 8)
            main.addPad();
        head.info.setIsPlaying (false);
        main.setPlayHead (&head);
        main.setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
        main.prepareToPlay (bench::sampleRate, bench::blockSize);
        const int bar = main.getSharedData().getSamplesPerBar();
        for (int i = 0; i < 8; ++i)
            main.getPad (i)->getClip().setAudio (bench::beatLoopClip (2 * bar, 110.0 * (i + 1)), bench::sampleRate);
    }

    int editorComponents = 0;

    void BM_Idle_MainEditorEightLoadedPads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        loadEightPads (main, head);
        std::unique_ptr<juce::AudioProcessorEditor> editor (main.createEditor());
        if (! bench::showOnDesktop (state, *editor, editor->getBounds().withPosition (40, 40)))
            return;
        editorComponents = countComponents (*editor);
        PacedSilence audio (main);
        audio.startThread();
        measureIdle (state, 10, &audio);
        audio.stopThread (5000);
        state.counters["components"] = editorComponents;
        editor.reset();
        main.releaseResources();
    }

    /** A plain JUCE window of labels and buttons, as many as the main editor has components. */
    void BM_Idle_PlainJuceWindowReference (benchmark::State& state)
    {
        bench::ensureEnvironment();
        const int n = editorComponents > 0 ? editorComponents : 400;
        auto window = bench::makePlainJuceView (n);
        if (! bench::showOnDesktop (state, *window, { 40, 40, 760, 580 }))
            return;
        measureIdle (state, 10);
        state.counters["components"] = n;
    }

    //==============================================================================
    // Separate programs, measured from outside.

    /** A program started with its own home folder; ended (and waited for) with the object. */
    class ChildProgram
    {
    public:
        ChildProgram (const juce::File& program, const juce::StringArray& arguments, const juce::File& home)
        {
            std::vector<std::string> env, args { program.getFullPathName().toStdString() };
            for (auto** e = environ; *e != nullptr; ++e)
            {
                const juce::String entry (*e);
                if (! entry.startsWith ("HOME=") && ! entry.startsWith ("XDG_"))
                    env.push_back (entry.toStdString());
            }
            env.push_back ("HOME=" + home.getFullPathName().toStdString());
            for (auto& a : arguments)
                args.push_back (a.toStdString());
            std::vector<char*> argv, envp;
            for (auto& a : args)
                argv.push_back (a.data());
            argv.push_back (nullptr);
            for (auto& e : env)
                envp.push_back (e.data());
            envp.push_back (nullptr);
            if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
                pid = -1;
        }

        ~ChildProgram()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGTERM);
            for (int i = 0; i < 50 && isRunning(); ++i)
                juce::Thread::sleep (100);
            if (isRunning())
                ::kill (pid, SIGKILL);
            int status = 0;
            if (! ended)
                waitpid (pid, &status, 0);
        }

        bool isRunning()
        {
            int status = 0;
            if (pid <= 0 || ended)
                return false;
            ended = waitpid (pid, &status, WNOHANG) == pid;
            return ! ended;
        }

        pid_t pid = -1;

    private:
        bool ended = false;
    };

    /** User plus system CPU ticks of a process (all its threads, ended ones too) or of one
        thread's stat file; -1 when unreadable. */
    long cpuTicksOf (const juce::File& statFile)
    {
        const auto text = statFile.loadFileAsString();
        // Fields after the name: state is the 3rd field, utime the 14th, stime the 15th.
        const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false), " ", {});
        if (fields.size() < 13)
            return -1;
        return fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    }

    std::map<juce::String, long> threadTicks (pid_t pid)
    {
        std::map<juce::String, long> ticks;
        for (auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = task.getChildFile ("comm").loadFileAsString().trim();
            if (const auto t = cpuTicksOf (task.getChildFile ("stat")); t >= 0)
                ticks[name] += t;
        }
        return ticks;
    }

    /** Lets the program settle (at least 4 s, then until a second costs under 5 % of a core,
        at most 30 s), then reads its CPU time over 10 s: counter "cpu_percent", and the
        busiest threads in the label. */
    void measureChild (benchmark::State& state, ChildProgram& child)
    {
        const auto stat = juce::File ("/proc/" + juce::String (child.pid) + "/stat");
        const double tick = 1.0 / (double) sysconf (_SC_CLK_TCK);
        for (auto _ : state)
        {
            juce::Thread::sleep (4000);
            for (int i = 0; i < 26 && child.isRunning(); ++i)
            {
                const auto before = cpuTicksOf (stat);
                juce::Thread::sleep (1000);
                if ((double) (cpuTicksOf (stat) - before) * tick < 0.05)
                    break;
            }
            if (! child.isRunning())
            {
                state.SkipWithError ("the program ended before it was measured");
                return;
            }
            const auto threads0 = threadTicks (child.pid);
            const auto cpu0 = cpuTicksOf (stat);
            const auto wall0 = juce::Time::getMillisecondCounterHiRes();
            juce::Thread::sleep (10000);
            const auto cpu = (double) (cpuTicksOf (stat) - cpu0) * tick;
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
            std::vector<std::pair<double, juce::String>> busiest;
            for (auto& [name, t] : threadTicks (child.pid))
            {
                const auto it = threads0.find (name);
                busiest.push_back ({ (double) (t - (it != threads0.end() ? it->second : 0)) * tick, name });
            }
            std::sort (busiest.rbegin(), busiest.rend());
            juce::StringArray label;
            for (size_t i = 0; i < juce::jmin ((size_t) 3, busiest.size()); ++i)
                label.add (busiest[i].second + " " + juce::String (100.0 * busiest[i].first / wall, 2) + "%");
            state.SetIterationTime (wall);
            state.counters["cpu_percent"] = 100.0 * cpu / wall;
            state.SetLabel (label.joinIntoString (", ").toStdString());
        }
    }

    juce::File standaloneProgram()
    {
        if (auto* given = std::getenv ("TAVRIN_STANDALONE"))
            return juce::File (given);
        // The bench program sits in <build>/bench, the stand-alone in <build>/Tavrin_artefacts.
        const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
        for (auto* config : { "RelWithDebInfo", "Release", "Debug" })
            if (auto f = build.getChildFile ("Tavrin_artefacts").getChildFile (config).getChildFile ("Standalone/Tavrin"); f.existsAsFile())
                return f;
        return {};
    }

    int standaloneComponents = 0;

    /** A home folder whose data folder holds a last session of eight loaded pads (their clips
        written beside it), as the stand-alone program restores at start. Counts the
        components of that session's editor. */
    juce::File makeStandaloneHome()
    {
        auto home = bench::ensureEnvironment().getChildFile ("standalone-home");
        home.deleteRecursively();
        // Where the program finds its data folder under a home without XDG settings.
        const auto userRoot = home.getChildFile (".config/Application Support/Oberune Software");
        userRoot.createDirectory();
        const auto benchShared = sharedDataRoot, benchUser = userDataRoot;
        DataFolders::redirectRoots (benchShared, userRoot);
        {
            bench::RunningHead head;
            TavrinProcessor main;
            loadEightPads (main, head);
            {
                std::unique_ptr<juce::AudioProcessorEditor> editor (main.createEditor());
                standaloneComponents = countComponents (*editor);
            }
            const auto session = main.getSessionTree (true, true);
            writeFileSafely (TavrinProcessor::getLastProjectFile(), [&session] (juce::OutputStream& out) {
                session.writeToStream (out);
                return true;
            });
            main.releaseResources();
        }
        DataFolders::redirectRoots (benchShared, benchUser);
        return home;
    }

    /** The stand-alone program, its window open on a restored session of eight loaded pads. */
    void BM_Idle_StandaloneEightLoadedPads (benchmark::State& state)
    {
        ensureStyleSheet();
        const auto program = standaloneProgram();
        if (! program.existsAsFile())
        {
            state.SkipWithError ("no stand-alone program: build Tavrin_Standalone or set TAVRIN_STANDALONE");
            return;
        }
        const auto home = makeStandaloneHome();
        ChildProgram child (program, {}, home);
        if (child.pid <= 0)
        {
            state.SkipWithError ("the stand-alone program did not start");
            return;
        }
        measureChild (state, child);
        state.counters["components"] = standaloneComponents;
    }

    /** This bench program as a plain JUCE window of as many components, measured the same way. */
    void BM_Idle_StandalonePlainWindowReference (benchmark::State& state)
    {
        const auto home = bench::ensureEnvironment().getChildFile ("plain-home");
        home.createDirectory();
        const int n = standaloneComponents > 0 ? standaloneComponents : 400;
        ChildProgram child (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                            { "--plain-window=" + juce::String (n) }, home);
        measureChild (state, child);
        state.counters["components"] = n;
    }

    /** The main processor with eight loaded pads and audio running, its window closed. */
    void BM_Idle_MainProcessorWindowClosed (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        loadEightPads (main, head);
        PacedSilence audio (main);
        audio.startThread();
        measureIdle (state, 10, &audio);
        audio.stopThread (5000);
        main.releaseResources();
    }

    /** The reference beside it: the same paced device and message loop around a processor
        whose block only clears the buffer, so what waking once a block costs on this machine
        is measured in the same run. */
    void BM_Idle_PlainProcessorReference (benchmark::State& state)
    {
        bench::ensureEnvironment();
        struct Clearing : PlainProcessor
        {
            void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
            using PlainProcessor::processBlock;
        } plain;
        plain.setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
        plain.prepareToPlay (bench::sampleRate, bench::blockSize);
        PacedSilence audio (plain);
        audio.startThread();
        measureIdle (state, 10, &audio);
        audio.stopThread (5000);
    }
}

BENCHMARK (BM_Idle_MainEditorEightLoadedPads)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_PlainJuceWindowReference)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_MainProcessorWindowClosed)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_PlainProcessorReference)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_StandaloneEightLoadedPads)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_StandalonePlainWindowReference)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);

} // namespace idle_bench
