// The step-sequence (also while recording) and envelope-follower modulators per 512-sample
// block (as a share of real time), the follower beside JUCE's ballistics filter on the same signal, and the repaints of
// the sequence and LFO editors at their usual 348 x 174.

#include "support/BenchKit.h"
#include "modulation/EnvFollAutomator.h"
#include "modulation/SeqAutomator.h"
#include "modulation/WaveGenAutomator.h"
#include "core/MidiParam.h"
#include "ui/modulation/AutoLfoEditor.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/modulation/SeqAutoEditor.h"
#include "ui/widgets/StyleSheet.h"
#include <juce_dsp/juce_dsp.h>
#include <dlfcn.h>

namespace modulators_bench
{

namespace
{
    /** A bare virtual display has no window manager, so the window-manager atoms that JUCE
        only looks up do not exist and putting a window on screen fails. They are made here,
        before JUCE opens its display, on a connection kept open so they last. */
    [[maybe_unused]] const bool windowManagerAtoms = []
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return false;
        auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (x11, "XInternAtom"));
        auto* display = openDisplay != nullptr && internAtom != nullptr ? openDisplay (nullptr) : nullptr;
        if (display == nullptr)
            return false;
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                            "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);
        return true;
    }();

    /** Noise whose level steps every 4800 samples, so the follower rises and falls. */
    juce::AudioBuffer<float> steppedNoise()
    {
        auto noise = bench::makeNoise (2, bench::blockSize * 8, 0.5f, 3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, noise.getSample (ch, i) * ((i / 1024) % 2 == 0 ? 1.0f : 0.05f));
        return noise;
    }

    /** The editor on the desktop with the pointer over `hover`, so hover-only drawing shows;
        false without a display. */
    bool showWithPointer (juce::Component& editor, juce::Component& hover)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return false;
        editor.setBounds (40, 40, 348, 174);
        editor.addToDesktop (0);
        editor.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const juce::Point<int> inside (40, 30);
        // Hover drawing reads the live pointer: it goes where the event says.
        juce::Desktop::setMousePosition (hover.localPointToGlobal (inside));
        if (auto* peer = editor.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    editor.getLocalPoint (&hover, inside.toFloat()), {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        return editor.isShowing() && hover.isMouseOver (true);
    }
}

static void BM_SeqAutomator_Block (benchmark::State& state)
{
    bench::ensureEnvironment();
    SeqAutomator seq;
    seq.getStepsParam().setRealValue (32.0f);
    seq.getShapeParam().setRealValue (2.0f);
    for (int k = 0; k < 32; ++k)
        seq.setCell (k * 4, std::sin ((float) k));
    seq.rebuildCurve();
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi) {
        seq.process (io, midi);
        benchmark::DoNotOptimize (seq.getOutput());
    });
}
BENCHMARK (BM_SeqAutomator_Block)->UseManualTime()->Iterations (20);

// The same sequence while it records a parameter the user holds: every block writes the step
// under the play position and rebuilds the curve around it.
static void BM_SeqAutomator_RecordingBlock (benchmark::State& state)
{
    bench::ensureEnvironment();
    SeqAutomator seq;
    seq.getStepsParam().setRealValue (32.0f);
    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    target.applyValue (0.3f, false);
    seq.recordParameter (&target, 0.3f);
    target.beginGesture();
    float v = 0.0f;
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi) {
        v = std::fmod (v + 0.01f, 1.0f);
        target.setValue (v);
        seq.process (io, midi);
        benchmark::DoNotOptimize (seq.getOutput());
    });
    target.endGesture();
    seq.stopRecording();
}
BENCHMARK (BM_SeqAutomator_RecordingBlock)->UseManualTime()->Iterations (20);

static void BM_EnvFollAutomator_Block (benchmark::State& state)
{
    bench::ensureEnvironment();
    EnvFollAutomator follower;
    follower.getAttackParam().setRealValue (10.0f);
    follower.getReleaseParam().setRealValue (100.0f);
    follower.getAttackSlopeParam().setRealValue (40.0f);
    follower.getHoldParam().setRealValue (10.0f);
    const auto input = steppedNoise();
    int offset = 0;
    juce::AudioBuffer<float> block (2, bench::blockSize);
    bench::timeBlocks (state, block, [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi) {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, input, ch, offset, bench::blockSize);
        offset = (offset + bench::blockSize) % input.getNumSamples();
        follower.process (io, midi);
        benchmark::DoNotOptimize (follower.getOutput());
    });
}
BENCHMARK (BM_EnvFollAutomator_Block)->UseManualTime()->Iterations (20);

/** The same signal through JUCE's peak follower with the same attack and release. */
static void BM_EnvFoll_JuceBallistics (benchmark::State& state)
{
    bench::ensureEnvironment();
    juce::dsp::BallisticsFilter<float> ballistics;
    ballistics.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    ballistics.setAttackTime (10.0f);
    ballistics.setReleaseTime (100.0f);
    ballistics.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    const auto input = steppedNoise();
    int offset = 0;
    juce::AudioBuffer<float> block (2, bench::blockSize);
    bench::timeBlocks (state, block, [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&) {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, input, ch, offset, bench::blockSize);
        offset = (offset + bench::blockSize) % input.getNumSamples();
        juce::dsp::AudioBlock<float> b (io);
        ballistics.process (juce::dsp::ProcessContextReplacing<float> (b));
        benchmark::DoNotOptimize (io.getSample (0, bench::blockSize - 1));
    });
}
BENCHMARK (BM_EnvFoll_JuceBallistics)->UseManualTime()->Iterations (20);

/** The sequence editor with the pointer over its graph (step bars shown), software renderer. */
static void BM_SeqAutoEditorRepaint (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    SeqAutomator::Ptr hold (new SeqAutomator());
    auto* seq = static_cast<SeqAutomator*> (hold.get());
    for (int k = 0; k < 16; ++k)
        seq->setCell (k * 8, std::cos ((float) k));
    seq->rebuildCurve();
    SeqAutoEditor editor (seq);
    if (! showWithPointer (editor, editor.getGraph()))
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return;
    }
    bench::paintRepeatedly (state, editor);
    state.counters["bars"] = (double) editor.getGraph().lastBarCount;
    editor.removeFromDesktop();
}
BENCHMARK (BM_SeqAutoEditorRepaint)->Unit (benchmark::kMillisecond);

/** The LFO editor (waveform graph and six knobs), software renderer. */
static void BM_AutoLfoEditorRepaint (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    AutoMod::Ptr hold (new WaveGenAutomator());
    auto* lfo = static_cast<WaveGenAutomator*> (hold.get());
    AutoLfoEditor editor (lfo);
    if (! showWithPointer (editor, editor.getGraph()))
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return;
    }
    bench::paintRepeatedly (state, editor);
    editor.removeFromDesktop();
}
BENCHMARK (BM_AutoLfoEditorRepaint)->Unit (benchmark::kMillisecond);

} // namespace modulators_bench
