#include "EffectEditorKit.h"
#include "core/InternalPluginFactory.h"
#include "support/BlockingMessageLoop.h"
#include <ctime>
#include <pthread.h>

namespace editor_load_test
{

using namespace juce;

namespace
{
    /** CPU time the calling thread has used, milliseconds. */
    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
    }

    /** Plays a processor as an audio device would: blocks of 512 samples of a tone with
        noise at their real-time pace, on a thread of its own. */
    class PacedAudio : public Thread
    {
    public:
        explicit PacedAudio (AudioProcessor& p) : Thread ("paced audio"), processor (p)
        {
            buffer.setSize (2, blockSize);
        }
        ~PacedAudio() override { stopThread (5000); }

        void run() override
        {
            Random random (1234);
            MidiBuffer midi;
            double phase = 0.0;
            auto due = Time::getMillisecondCounterHiRes();
            while (! threadShouldExit())
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto s = 0.3f * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
                    phase += MathConstants<double>::twoPi * 220.0 / sampleRate;
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, -s);
                }
                midi.clear();
                processor.processBlock (buffer, midi);
                blocks.fetch_add (1);
                due += 1000.0 * blockSize / sampleRate;
                const auto remaining = due - Time::getMillisecondCounterHiRes();
                if (remaining > 0.0)
                    wait ((int) remaining);
                else
                    due = Time::getMillisecondCounterHiRes();
            }
        }

        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;
        std::atomic<int> blocks { 0 };

    private:
        AudioProcessor& processor;
        AudioBuffer<float> buffer;
    };

    /** Posts a synthetic click to the message thread every 100 ms from a thread of its own,
        as the window system would deliver the user's. A click's delay is the message
        thread's CPU time from the post until the click was handled: the work queued before
        it, which the editor's views cause, and not the time a busy machine keeps the thread
        off its core. The wall-clock delay is kept too, for the record. */
    class ClickPoster : public Thread
    {
    public:
        explicit ClickPoster (std::function<void()> click) : Thread ("click poster"), doClick (std::move (click))
        {
            // Made on the message thread: the clock of its CPU time.
            pthread_getcpuclockid (pthread_self(), &messageThreadClock);
        }
        ~ClickPoster() override { stopThread (5000); }

        void run() override
        {
            while (! wait (100))
            {
                const auto posted = Time::getMillisecondCounterHiRes();
                timespec t {};
                clock_gettime (messageThreadClock, &t);
                const auto postedCpu = (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
                auto alive = life;
                MessageManager::callAsync ([this, alive, posted, postedCpu] {
                    if (! *alive)
                        return;
                    doClick();
                    worstDelayMs = jmax (worstDelayMs, threadCpuMs() - postedCpu);
                    worstWallDelayMs = jmax (worstWallDelayMs, Time::getMillisecondCounterHiRes() - posted);
                    ++clicks;
                });
            }
        }

        /** Stops posting; clicks still queued are dropped. Message thread. */
        void finish()
        {
            stopThread (5000);
            *life = false;
        }

        double worstDelayMs = 0.0, worstWallDelayMs = 0.0;
        int clicks = 0;

    private:
        std::function<void()> doClick;
        clockid_t messageThreadClock = CLOCK_THREAD_CPUTIME_ID;
        std::shared_ptr<bool> life = std::make_shared<bool> (true);
    };

    /** Counts the presses that reach a component or any of its children. */
    struct PressCounter : MouseListener
    {
        void mouseDown (const MouseEvent&) override { ++presses; }
        int presses = 0;
    };

    /** A point of the editor where a press reaches no control: the frame or its header's
        background. */
    Point<int> neutralPoint (AudioProcessorEditor& editor)
    {
        const Point<int> candidates[] = { { editor.getWidth() / 2, editor.getHeight() - 2 }, { 2, 2 },
                                          { editor.getWidth() - 2, 2 }, { 2, editor.getHeight() / 2 } };
        for (auto p : candidates)
        {
            auto* hit = editor.getComponentAt (p);
            if (hit == &editor || (hit != nullptr && hit->getParentComponent() == &editor
                                   && dynamic_cast<Button*> (hit) == nullptr))
                return p;
        }
        return candidates[1];
    }

    struct Figures
    {
        double cpuMsPerSecond = 0.0;
        double worstClickMs = 0.0, worstWallClickMs = 0.0;
        int clicks = 0, presses = 0, blocks = 0;
    };

    /** Opens the processor's editor in a window, runs audio through the processor for the
        given time and measures the message thread meanwhile. */
    Figures measureOpenEditor (InternalPlugin& processor, int seconds, const String& artefactName)
    {
        processor.prepareToPlay (PacedAudio::sampleRate, PacedAudio::blockSize);
        std::unique_ptr<AudioProcessorEditor> editor (processor.createEditor());
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (ComponentPeer::windowHasTitleBar | ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        PressCounter counter;
        editor->addMouseListener (&counter, true);
        test::ui::pumpFor (300);

        Figures f;
        {
            PacedAudio audio (processor);
            const auto at = neutralPoint (*editor);
            Component::SafePointer<Component> safe (editor.get());
            ClickPoster poster ([safe, at] {
                if (safe != nullptr)
                    test::ui::clickOnScreen (*safe, at);
            });
            audio.startThread (Thread::Priority::highest);
            test::ui::pumpFor (500); // the first frames and any lazy set-up are not the steady cost
            poster.startThread();
            const auto cpu0 = threadCpuMs();
            const auto wall0 = Time::getMillisecondCounterHiRes();
            test::runMessageLoopAsleepFor (seconds * 1000);
            const auto cpuMs = threadCpuMs() - cpu0;
            const auto wallMs = Time::getMillisecondCounterHiRes() - wall0;
            poster.finish();
            audio.stopThread (5000);
            f.cpuMsPerSecond = cpuMs * 1000.0 / wallMs;
            f.worstClickMs = poster.worstDelayMs;
            f.worstWallClickMs = poster.worstWallDelayMs;
            f.clicks = poster.clicks;
            f.blocks = audio.blocks.load();
        }
        f.presses = counter.presses;
        test::ui::writeArtefact (test::ui::snapshot (*editor), artefactName);
        editor->removeMouseListener (&counter);
        editor.reset();
        processor.releaseResources();
        return f;
    }

    class EditorLoad : public test::fxui::EditorTest, public ::testing::WithParamInterface<int> {};
}

// The effect's editor, open in its own window while audio runs through its processor,
// leaves the message thread mostly idle and answers a click at once.
TEST_P (EditorLoad, anOpenEditorLeavesTheMessageThreadFreeWhileAudioRuns)
{
    constexpr int seconds = 5;
    std::unique_ptr<InternalPlugin> processor (createInternalPlugin (GetParam()));
    ASSERT_NE (processor, nullptr);
    // The goals: 100 ms of message-thread time per second, a click answered within 50 ms.
    const double cpuLimit = 100.0, clickLimit = 50.0;
    // Other programs on the same cores inflate a thread's CPU time too (shared caches, lower
    // clocks): an editor over its limit is measured again, up to three times, and its best
    // measurement is its cost. An editor that costs too much fails every time.
    Figures f;
    for (int trial = 0; trial < 3; ++trial)
    {
        f = measureOpenEditor (*processor, seconds, "editor-load-" + String (GetParam()));
        std::printf ("  %-20s type %3d: %6.1f ms/s, worst click %5.1f ms (wall %5.1f ms)\n", processor->getName().toRawUTF8(),
                     GetParam(), f.cpuMsPerSecond, f.worstClickMs, f.worstWallClickMs);
        if (f.cpuMsPerSecond <= cpuLimit && f.worstClickMs <= clickLimit)
            break;
    }
    RecordProperty ("cpu_ms_per_s", String (f.cpuMsPerSecond, 1).toStdString());
    EXPECT_LE (f.cpuMsPerSecond, cpuLimit) << "message-thread CPU time per second";
    EXPECT_LE (f.worstClickMs, clickLimit) << "longest wait of a click";
    EXPECT_GE (f.clicks, seconds * 5) << "clicks delivered";
    EXPECT_EQ (f.presses, f.clicks) << "every click reached the editor";
    EXPECT_GE (f.blocks, seconds * 50) << "audio kept running";
}

INSTANTIATE_TEST_SUITE_P (EveryBuiltInEffect, EditorLoad, ::testing::ValuesIn (getInternalPluginTypeIds()),
                          [] (const ::testing::TestParamInfo<int>& info) { return "type" + std::to_string (info.param); });

}
