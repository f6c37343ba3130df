/*
 * Binds a meter, a pan knob and mute and solo buttons to one channel strip and arranges them in a
 * module that resets its own width. The controls are built directly on the strip's parameters, so
 * no values pass through this class. A timer started in the constructor fades the text colour, and
 * paint derives the indicator colours from the current ones, so they follow the fade.
 */
#include "AudioNodeUI.h"
#include "core/AudioNode.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

AudioNodeUI::AudioNodeUI (AudioNode* s, const String& name, bool withSolo)
    : strip (s),
      soloShown (withSolo),
      meter (s, {}),
      panKnob (&s->getPan()),
      muteButton (&s->getMute()),
      soloButton (&s->getSolo())
{
    jassert (s != nullptr);
    setName (name);

    // The meter names itself and its fader after the parameter when unnamed: both stay blank.
    meter.setName ({});
    if (auto* fader = meter.getFader())
        fader->setDisplayName ({});
    meter.setWantsKeyboardFocus (false);
    addAndMakeVisible (meter);

    panKnob.setDefaultValue (0.0);
    addAndMakeVisible (panKnob);
    panKnob.setBounds (35, 90, 20, 20);

    muteButton.setConnectedEdges (0);
    muteButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (muteButton);

    soloButton.setConnectedEdges (0);
    soloButton.setWantsKeyboardFocus (false);
    addChildComponent (soloButton);
    soloButton.setVisible (soloShown);

    startTimer (100);
    // Comes last because it runs resized(), which needs the children in place and replaces the pan
    // knob's first bounds.
    setSize (fixedWidth, 100);
}

AudioNodeUI::~AudioNodeUI()
{
    stopTimer();
}

Colour AudioNodeUI::dimmedTextColour (Colour c)
{
    constexpr float k = 5.0f / 7.0f;
    return Colour ((uint8) roundToInt (c.getRed() * k), (uint8) roundToInt (c.getGreen() * k),
                   (uint8) roundToInt (c.getBlue() * k), c.getAlpha());
}

void AudioNodeUI::resized()
{
    if (layingOut)
        return;
    // setSize below calls resized() again when the width changes. The nested call returns at once,
    // so the layout runs once and uses the width the parent gave, not the fixed one.
    const ScopedValueSetter<bool> guard (layingOut, true);

    const int given = getWidth(), h = getHeight();
    setSize (fixedWidth, h);

    if (given >= 80)
    {
        meter.setBounds (5, 20, (int) (0.4f * (float) given), h - 24);
        const float c = (float) meter.getRight();
        // c is the meter's right edge, d the width left beside it, e the top of the buttons and f
        // their size. Given 100 x 100, c = 45, d = 51, e = 19.5 and f = 25.5, so the pan knob
        // lands at (47, 49) and its 51 px end exactly at the bottom.
        const float d = (float) fixedWidth - c - 4.0f;
        const float e = (float) h - 1.5f * d - 4.0f;
        const float f = 0.5f * d;
        if (soloShown)
        {
            // Side by side over the pan knob: "Mute" on the left, "Solo" on the right.
            muteButton.setBounds ((int) (c + 2.0f), (int) e, (int) f, (int) f);
            soloButton.setBounds (muteButton.getRight(), (int) e, (int) f, (int) f);
        }
        else
        {
            muteButton.setBounds ((int) (0.25f * d + c + 2.0f), (int) e, (int) f, (int) f);
        }
        panKnob.setBounds ((int) (c + 2.0f), (int) (0.5f * d + e + 4.0f), (int) d, (int) d);
    }
    else
    {
        meter.setBounds (2, 30, fixedWidth - 4, 100);
    }
}

void AudioNodeUI::paint (Graphics& g)
{
    setColour (StyleSheet::mutedIndicatorColourId, findColour (StyleSheet::backgroundColourId));
    setColour (StyleSheet::indicatorContrastColourId, dimmedTextColour (findColour (StyleSheet::textColourId)));
    const auto title = getName().isNotEmpty() ? getName() : strip->getNodeName();
    paintSectionHeader (g, *this, title, Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) jmin (getHeight(), 15)));
}

void AudioNodeUI::timerCallback()
{
    const auto current = findColour (StyleSheet::textColourId);
    const auto target = dimmedTextColour (LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId));
    // Moves about a tenth of the remaining distance, so the steps shrink: a channel at 200 heading
    // for 100 goes to about 190, then 181.
    setColour (StyleSheet::textColourId, current.interpolatedWith (target, 0.1f));
    if (std::abs (current.getHue() - target.getHue()) < 0.1f)
        stopTimer();
    repaint();
}
