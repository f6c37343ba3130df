/*
 * Connects a limiter's settings to four controls and animates its gain reduction as a bar. User
 * edits go through the onValueChange and onClick callbacks into the limiter; the way back is
 * refreshFromLimiter, which runs at construction and on each change message. For the animation,
 * hasNewFrame compares the live bar with paintedBar and paintedBarColour, repaintFrame invalidates
 * the old and new areas, and paint stores what it drew for the next comparison.
 */
#include "LimiterControl.h"
#include "effects/dynamics_eq/LimiterProcessor.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

const Colour LimiterControl::panelColour { 0xff4682b4 };

LimiterControl::LimiterControl (SimpleLimiter* l) : limiter (*l)
{
    jassert (l != nullptr);

    addAndMakeVisible (thresholdSlider);
    thresholdSlider.setRange (-12.0, -3.0);
    thresholdSlider.setSliderStyle (Slider::LinearBarVertical);
    thresholdSlider.setTextBoxStyle (Slider::NoTextBox, false, 0, 0);
    thresholdSlider.onValueChange = [this] { limiter.setThreshold ((float) thresholdSlider.getValue()); };
    thresholdSlider.setColour (Slider::trackColourId, panelColour);
    // The reduction bar, painted by the panel, shows through the empty part of the track.
    thresholdSlider.setColour (Slider::backgroundColourId, Colours::transparentBlack);

    // Attack and release: milliseconds shown whole, samples written.
    auto timeSlider = [this] (Slider& slider, double lowest, double highest, std::function<void (float)> write) {
        addAndMakeVisible (slider);
        slider.setRange (lowest, highest);
        slider.setTextValueSuffix ("ms");
        slider.setTextBoxStyle (Slider::TextBoxBelow, false, 33, 14);
        // The value keeps its fraction though the text is whole: 2.5 ms at 44100 Hz writes 110.25
        // samples. write is copied because the parameter ends with this call, while slider refers
        // to a member.
        slider.onValueChange = [this, &slider, write] { write (msToSamples (slider.getValue())); };
        slider.setNumDecimalPlacesToDisplay (0);
    };
    timeSlider (attackSlider, 0.1, 20.0, [this] (float samples) { limiter.setAttack (samples); });
    timeSlider (releaseSlider, 5.0, 2500.0, [this] (float samples) { limiter.setRelease (samples); });

    addAndMakeVisible (enableButton);
    // Under another look-and-feel the button simply gets no icons here. setImages copies the
    // drawables, so the local copies may end with this block.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        auto off = sheet->powerIcon.createCopy();
        auto on = sheet->powerOnIcon.createCopy();
        enableButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    enableButton.setClickingTogglesState (true);
    enableButton.onClick = [this] { limiter.useLimiter = enableButton.getToggleState(); };
    enableButton.setToggleState (limiter.useLimiter.load(), dontSendNotification);
    enableButton.setColour (TextButton::buttonColourId, panelColour);
    enableButton.setColour (TextButton::buttonOnColourId, panelColour);

    refreshFromLimiter();
    limiter.addChangeListener (this);
}

LimiterControl::~LimiterControl()
{
    limiter.removeChangeListener (this);
}

double LimiterControl::sampleRate() const
{
    const double rate = sharedData->sampleRate.load();
    // Falls back while no rate is known, since samplesToMs divides by it.
    return rate > 0.0 ? rate : 44100.0;
}

float LimiterControl::msToSamples (double ms) const { return (float) (ms * sampleRate() / 1000.0); }

double LimiterControl::samplesToMs (float samples) const { return (double) samples * 1000.0 / sampleRate(); }

void LimiterControl::refreshFromLimiter()
{
    enableButton.setToggleState (limiter.useLimiter.load(), dontSendNotification);
    thresholdSlider.setValue (limiter.thresholdDb.load(), dontSendNotification);
    attackSlider.setValue (samplesToMs (limiter.attackSamples.load()), dontSendNotification);
    releaseSlider.setValue (samplesToMs (limiter.releaseSamples.load()), dontSendNotification);
}

void LimiterControl::changeListenerCallback (ChangeBroadcaster*) { refreshFromLimiter(); }

void LimiterControl::resized()
{
    const int w = getWidth(), h = getHeight();
    enableButton.setBounds (0, 0, 20, 20);
    // Below 74 px of panel height this height is negative, which setBounds takes as none.
    thresholdSlider.setBounds (0, 70, 20, (int) (h - 70 - 4.0));
    if (w > 50)
    {
        attackSlider.setBounds ((int) (w - 4.0 - 33), (int) (h / 3 - 16.5), 33, 33);
        releaseSlider.setBounds ((int) (w - 4.0 - 33), (int) (2 * h / 3 - 16.5 + 10), 33, 33);
    }
}

float LimiterControl::reductionProportion (float gain) noexcept
{
    // A gain of zero or less has no logarithm and counts as -100 dB. A gain of 0.5 is about -6 dB,
    // so the proportion is 1 - 18 / 24 = 0.25.
    const float dB = gain > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
    return jlimit (0.0f, 1.0f, 1.0f - (dB + 24.0f) / 24.0f);
}

Rectangle<int> LimiterControl::getReductionBarBounds() const
{
    if (! limiter.useLimiter.load())
        return {};
    const float u = reductionProportion (limiter.currentGain.load());
    const auto t = thresholdSlider.getBounds();
    // Inset by 2 px within the track. With a track 176 px high, a proportion of 0.25 gives 44 px,
    // and full reduction is cut from 176 to 172.
    return { t.getX() + 2, t.getY() + 2, jmax (t.getWidth() - 4, 0),
             jmin (jmax (t.getHeight() - 4, 0), (int) ((float) t.getHeight() * u)) };
}

Colour LimiterControl::barColour (float u)
{
    const auto gold = Colour (0xffffd700).withBrightness (0.3f + 0.6f * u);
    return gold.withHue (gold.getHue() + 0.07f * u);
}

bool LimiterControl::hasNewFrame()
{
    const auto bar = getReductionBarBounds();
    // Two empty bars count as equal whatever their position or colour; otherwise a switched-off
    // limiter, whose bar is a default rectangle, could ask for repaints with nothing to draw.
    if (bar.isEmpty() || paintedBar.isEmpty())
        return bar.isEmpty() != paintedBar.isEmpty();
    return bar != paintedBar || barColour (reductionProportion (limiter.currentGain.load())) != paintedBarColour;
}

void LimiterControl::repaintFrame()
{
    // The old area must be included, or a shrinking bar would leave its lower end on screen.
    repaint (paintedBar.getUnion (getReductionBarBounds()));
}

void LimiterControl::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::surfaceColourId).withAlpha ((uint8) 0xa8));

    paintedBar = getReductionBarBounds();
    if (limiter.useLimiter.load())
    {
        paintedBarColour = barColour (reductionProportion (limiter.currentGain.load()));
        g.setColour (paintedBarColour);
        g.fillRect (paintedBar);
    }

    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 0xa8));
    const auto a = attackSlider.getBounds(), r = releaseSlider.getBounds();
    g.drawText ("A", a.getX(), a.getY() - 20, a.getWidth(), 17, Justification::centred, true);
    g.drawText ("R", r.getX(), r.getY() - 20, r.getWidth(), 17, Justification::centred, true);

    // Reads upwards in the left column between the button and the threshold bar.
    Graphics::ScopedSaveState state (g);
    // A quarter turn anticlockwise about (10, 53), a point on the text box's middle line, puts the
    // 38 x 20 box at x 0 to 20, y 25 to 63.
    g.addTransform (AffineTransform::rotation (-MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText (String ("Limiter").toUpperCase(), 0, 43, 38, 20, Justification::centredLeft, true);
}
