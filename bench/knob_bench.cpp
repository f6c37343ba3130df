/*
 * Each benchmark builds a KnobRig first, which prepares the bench environment and style sheet,
 * then creates and sizes its component. Most hand that component to paintRepeatedly, which times
 * full paints into an in-memory image, so no window is opened. The level meter runs its own loop,
 * because it must be fed samples before each paint. Variants at rest repaint an unchanged value,
 * while the MidDrag ones move the value before each paint.
 */
#include "support/BenchKit.h"
#include "core/AudioNode.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace knob_bench
{

// Milliseconds per repaint of the knob faces and the level meter, drawn by the software
// renderer into an image, beside a rotary juce::Slider under LookAndFeel_V4.

namespace
{
    struct KnobRig
    {
        KnobRig()
        {
            bench::ensureEnvironment();
            ensureStyleSheet();
            param.getValueObject()->colour = 0xff40a0ff;
            param.applyValue (0.5f, true);
        }

        MidiParam param { "Bench Knob", juce::NormalisableRange<float> (0.0f, 1.0f) };
    };

    // The component needs its size beforehand, since the image takes its dimensions from it.
    // beforeEach runs inside the timed loop, so its cost counts towards the result; left empty, it
    // is skipped.
    void paintRepeatedly (benchmark::State& state, juce::Component& c, const std::function<void (int)>& beforeEach = {})
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        {
            // One untimed paint keeps first-paint set-up out of the measured loop.
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        int i = 0;
        for (auto _ : state)
        {
            if (beforeEach)
                beforeEach (i++);
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
            // Reading a pixel into DoNotOptimize keeps the painted result in use.
            benchmark::DoNotOptimize (image.getPixelAt (1, 1));
        }
    }
}

static void BM_Knob60x70_AtRest (benchmark::State& state)
{
    KnobRig rig;
    OB_Slider knob (&rig.param);
    knob.setSize (60, 70);
    paintRepeatedly (state, knob);
}
BENCHMARK (BM_Knob60x70_AtRest)->Unit (benchmark::kMillisecond);

// The value climbs from 0.2 in steps of 0.006 and wraps every 100 paints: i = 50 gives 0.5, i = 99
// gives 0.794, i = 100 is back at 0.2.
static void BM_Knob60x70_MidDrag (benchmark::State& state)
{
    KnobRig rig;
    OB_Slider knob (&rig.param);
    knob.setSize (60, 70);
    // Every repaint sees a new value, as during a drag: the pointer layers re-render.
    paintRepeatedly (state, knob, [&] (int i) { rig.param.applyValue (0.2f + 0.6f * (float) (i % 100) / 100.0f, false); });
}
BENCHMARK (BM_Knob60x70_MidDrag)->Unit (benchmark::kMillisecond);

static void BM_Panel32Knobs (benchmark::State& state)
{
    // Its own parameter goes unused here; the rig is built for its set-up.
    KnobRig rig;
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<OB_Slider> knobs;
    juce::Component panel;
    panel.setSize (8 * 64, 4 * 74);
    for (int i = 0; i < 32; ++i)
    {
        auto* p = params.add (new MidiParam ("Knob " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->getValueObject()->colour = juce::Colour ((float) i / 32.0f, 0.6f, 0.8f, 1.0f).getARGB();
        p->applyValue ((float) i / 31.0f, true);
        auto* k = knobs.add (new OB_Slider (p));
        // Cells are 64 x 74, leaving 4 pixels between knobs: i = 13 lands in column 5, row 1, at
        // (320, 74).
        k->setBounds ((i % 8) * 64, (i / 8) * 74, 60, 70);
        panel.addAndMakeVisible (k);
    }
    paintRepeatedly (state, panel);
    // Deletes the knobs while the panel holding them and the parameters they were given still
    // exist.
    knobs.clear();
}
BENCHMARK (BM_Panel32Knobs)->Unit (benchmark::kMillisecond);

static void BM_AudioLevelIndicator (benchmark::State& state)
{
    KnobRig rig;
    AudioNode strip ("bench strip");
    AudioLevelIndicator meter (&strip, "Volume");
    meter.setBounds (0, 0, 20, 200);
    std::vector<float> samples (256, 0.5f);
    juce::Image image (juce::Image::ARGB, 20, 200, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        // Not timed apart: the audio thread's share of the meter's queue is tiny.
        strip.getMeter (0).push (samples.data(), (int) samples.size());
        strip.getMeter (1).push (samples.data(), (int) samples.size());
        juce::Graphics g (image);
        // Levels and fader are painted by separate calls onto the same image, which is not cleared
        // between iterations.
        meter.paintLevels (g);
        meter.getFader()->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_AudioLevelIndicator)->Unit (benchmark::kMillisecond);

static void BM_JuceRotarySlider60x70_LookAndFeelV4 (benchmark::State& state)
{
    KnobRig rig;
    juce::LookAndFeel_V4 lf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    slider.setSize (60, 70);
    paintRepeatedly (state, slider);
    slider.setLookAndFeel (nullptr);
}
BENCHMARK (BM_JuceRotarySlider60x70_LookAndFeelV4)->Unit (benchmark::kMillisecond);

static void BM_JuceRotarySlider60x70_LookAndFeelV4_MidDrag (benchmark::State& state)
{
    KnobRig rig;
    juce::LookAndFeel_V4 lf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 1.0);
    slider.setSize (60, 70);
    // Same ramp as the OB_Slider drag, so both repaint for equal value steps; dontSendNotification
    // keeps listener callbacks out of the timing.
    paintRepeatedly (state, slider, [&] (int i) { slider.setValue (0.2 + 0.6 * (i % 100) / 100.0, juce::dontSendNotification); });
    slider.setLookAndFeel (nullptr);
}
BENCHMARK (BM_JuceRotarySlider60x70_LookAndFeelV4_MidDrag)->Unit (benchmark::kMillisecond);

} // namespace knob_bench
