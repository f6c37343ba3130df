/*
 * Lays out the envelope editor and implements its trigger slider, which shows the input level and
 * the trigger level on one decibel scale. The slider's value passes through levelForValue into the
 * generator, and paint converts the generator's levels back with fractionForLevel. The curve and
 * the knobs act on the same generator, so the editor passes no values between them.
 */
#include "AutoADSREditor.h"
#include "modulation/ADSR_Generator.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

// ---- TriggerLevel ----------------------------------------------------------------------------

AutoADSREditor::TriggerLevel::TriggerLevel (ADSR_Generator* g)
    : Slider (Slider::LinearVertical, Slider::NoTextBox), generator (g)
{
    // An interval of 0 makes the slider continuous.
    setRange (0.0, 1.0, 0.0);
    onValueChange = [this] { valueMoved(); };
    startTimer (50);
}

AutoADSREditor::TriggerLevel::~TriggerLevel()
{
    stopTimer();
}

float AutoADSREditor::TriggerLevel::levelForValue (double v)
{
    // v = 1 gives 1.0, v = 0.5 is -30 dB or about 0.032, and v = 0 gives 0.001 rather than
    // silence.
    return (float) std::pow (10.0, (60.0 * v - 60.0) / 20.0);
}

float AutoADSREditor::TriggerLevel::fractionForLevel (float level)
{
    // The logarithm has no finite value at zero, so silence takes the -100 dB floor and ends up at
    // 0. A level of 0.1 is -20 dB, which gives about 0.67.
    const auto db = level > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    return jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void AutoADSREditor::TriggerLevel::valueMoved()
{
    // Only the user's presses write the level: the slider is never set up from it.
    if (! isMouseButtonDown (true))
        return;
    generator->triggerLevel = levelForValue (getValue());
    repaint();
}

void AutoADSREditor::TriggerLevel::paint (Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));

    const auto f = fractionForLevel (generator->getInputLevel());
    if (f > 0.0f)
    {
        g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((uint8) 0xa8));
        g.fillRect (Rectangle<float> (0.0f, (1.0f - f) * h, w, f * h));
    }

    // The line is taken from the generator, not from the slider's own value, so it is right before
    // the first drag too.
    const auto m = fractionForLevel (generator->triggerLevel.load());
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawLine (2.0f, (1.0f - m) * h, w - 2.0f, (1.0f - m) * h, 4.5f);

    paintGlowBackground (g, *this);
}

// ---- AutoADSREditor ----------------------------------------------------------------------------

namespace
{
    // Indices into knobs; they must follow the order of params in the constructor. The first four
    // also serve as column numbers in resized().
    enum Knob { attackKnob, decayKnob, sustainKnob, releaseKnob, attackSlopeKnob, decaySlopeKnob, releaseSlopeKnob, syncKnob };
}

AutoADSREditor::AutoADSREditor (ADSR_Generator* a) : AutoModEditor (a), adsr (a), graph (a), trigger (a)
{
    MidiParam* params[] = { &adsr->getAttackParam(), &adsr->getDecayParam(), &adsr->getSustainParam(),
                            &adsr->getReleaseParam(), &adsr->getAttackSlopeParam(), &adsr->getDecaySlopeParam(),
                            &adsr->getReleaseSlopeParam(), &adsr->getSyncParam() };
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<OB_Slider> (params[i]);

    addAndMakeVisible (graph);
    for (auto& k : knobs)
        addAndMakeVisible (*k);
    addAndMakeVisible (trigger);
}

AutoADSREditor::~AutoADSREditor() = default;

void AutoADSREditor::paint (Graphics& g)
{
    refreshShiftedColours();
    // The trigger is a plain Slider that doesn't shift colours itself, so it receives the editor's
    // colours after they are refreshed.
    copyAllExplicitColoursTo (trigger);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (11.0f, Font::italic));
    g.drawText ("Hit", 0, 0, trigger.getWidth(), 20, Justification::centred, true);
}

void AutoADSREditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    trigger.setBounds (0, 22, 20, h - 40);
    const auto column = trigger.getRight() + 20;
    graph.setBounds (column, 0, w - column - 24, h / 2);
    for (auto k : { attackKnob, decayKnob, sustainKnob, releaseKnob })
        knobs[(size_t) k]->setBounds (column + 50 * (int) k, h / 2 + 4, 50, 50);
    // Each slope knob is centred under its stage: 13 px on either side of 24 fill the 50 px
    // column. Sustain has no slope, so its place stays empty.
    for (auto [slope, stage] : { std::pair { attackSlopeKnob, attackKnob }, { decaySlopeKnob, decayKnob }, { releaseSlopeKnob, releaseKnob } })
        knobs[(size_t) slope]->setBounds (knobs[(size_t) stage]->getX() + 13, knobs[(size_t) stage]->getBottom() + 4, 24, 24);
    // "Sync" where the follower editor keeps its own.
    knobs[syncKnob]->setBounds (3 * w / 4, 3 * h / 4 - 20, 40, 40);
}
