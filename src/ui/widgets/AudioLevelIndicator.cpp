/*
 * Turns a strip's linear levels into heights on a dB scale and draws them as bars for two
 * channels. setMidiParam sets the ends of that scale, resized builds the gradient for the current
 * height, and paintLevels reads the strip, draws and records what it drew. hasNewFrame compares
 * fresh readings with that record. With a null strip nothing is drawn and no frame is reported.
 */
#include "AudioLevelIndicator.h"
#include "ParameterMenu.h"

using namespace juce;

namespace
{
    // Sign is dropped, and zero is caught before the logarithm; 0.1 gives -20 dB, and nothing
    // falls below -100.
    float levelToDb (float level) noexcept
    {
        level = std::abs (level);
        return level <= 0.0f ? -100.0f : jmax (20.0f * std::log10 (level), -100.0f);
    }

    Colour stopColour (Colour c) { return c.withBrightness (0.9f).withSaturation (0.9f); }

    // An empty gradient, as before the first resized, gives a transparent colour.
    Colour gradientAt (const ColourGradient& gradient, float position)
    {
        if (gradient.getNumColours() < 2 || position <= 0.0f)
            return gradient.getNumColours() > 0 ? gradient.getColour (0) : Colour();
        return gradient.getColourAtPosition (position);
    }
}

AudioLevelIndicator::AudioLevelIndicator (AudioNode* s, const String& name) : strip (s)
{
    // The name goes first because setMidiParam replaces an empty one with the parameter's short
    // name.
    setName (name);
    setWantsKeyboardFocus (false);
    if (strip != nullptr)
        setMidiParam (&strip->getVolume(), true);
}

AudioLevelIndicator::~AudioLevelIndicator() = default;

float AudioLevelIndicator::toScale (float level) const noexcept
{
    const auto span = topDb - floorDb;
    // Equal ends would divide by zero below. With -80 to 0 dB, a level of 0.1 is -20 dB and lands
    // at 0.75.
    if (span <= 0.0f)
        return 0.0f;
    return jlimit (0.0f, 1.0f, (levelToDb (level) - floorDb) / span);
}

void AudioLevelIndicator::setMidiParam (MidiParam* parameter, bool takeRange)
{
    fader.reset();
    if (parameter == nullptr)
        return;
    fader = std::make_unique<OB_Slider> (parameter);
    addAndMakeVisible (fader.get());

    if (getName().isEmpty())
        setName (getShortParamName (*parameter));
    fader->setDisplayName (getName());
    fader->sliderStyle = 1;
    fader->setDefaultValue (0.0);

    if (takeRange)
    {
        const auto& range = parameter->getCurrentRange();
        floorDb = range.start;
        topDb = jmax (topDb, floorDb);
        topDb = range.end;
        // Keeps the floor from exceeding the top, so a reversed range gives a zero span and
        // toScale returns 0.
        floorDb = jmin (floorDb, topDb);
    }
    // The new fader has no bounds yet; resized places it.
    resized();
}

void AudioLevelIndicator::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (fader != nullptr)
    {
        fader->setBounds (0, 0, w, h);
        fader->setVisible (w >= 11 && h >= 31);
    }

    const Colour darkGreen (0xff006400);
    // Runs from the bottom edge up, so a position in the gradient equals a height on the scale; it
    // depends on h and must be rebuilt on every resize.
    meterGradient = ColourGradient (Colour (darkGreen.getHue(), 0.9f, darkGreen.getBrightness(), (uint8) 0), 0.0f, (float) h,
                                    Colours::red, 0.0f, 0.0f, false);
    meterGradient.addColour (0.45, stopColour (Colour (0xff008000)));
    meterGradient.addColour (0.6, stopColour (Colour (0xffffff00)));
    meterGradient.addColour (0.8, stopColour (Colour (0xffffa500)));
}

void AudioLevelIndicator::paint (Graphics& g)
{
    if (isShownInWindow (*this))
        paintLevels (g);
}

void AudioLevelIndicator::paintLevels (Graphics& g)
{
    if (strip == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    for (int i = 0; i < 2; ++i)
    {
        // Centres at a quarter and three quarters leave a one-pixel gap: at width 20, two 9-pixel
        // bars around 5 and 15.
        const auto x = w * (i == 0 ? 0.25f : 0.75f);
        g.setGradientFill (meterGradient);

        const auto nRms = toScale (strip->getRmsLevel (i));
        auto& meter = strip->getMeter (i);
        // hasNewFrame reads the peak without this call, so the meter advances only when painted.
        meter.update();
        const auto nPeak = toScale (meter.getPeak());

        g.drawLine (x, h, x, (1.0f - nRms) * h, w * 0.5f - 1.0f);
        drawnRms[(size_t) i] = nRms;
        drawnPeak[(size_t) i] = nPeak;

        const auto peakColour = scaledPeakColour (nPeak);
        auto& held = heldPeak[(size_t) i];
        // A marker at 1.0 over a peak of 0.5 drops to 0.975. The fall is counted in repaints, not
        // time.
        held = nPeak > held ? nPeak : (float) ((double) held * 0.95 + (double) nPeak * 0.05);

        g.setColour (peakColour);
        g.drawLine (x, (1.0f - held) * h, x, (1.0f - held) * h + 2.0f, w * 0.5f);

        if (nPeak > 0.85f)
        {
            // The tint starts at 0.85 and reaches a third at full scale: a peak of 1.0 gives 0.33,
            // alpha 84.
            const auto a = jlimit (0.0f, 1.0f, (nPeak - 0.85f) * 0.33f / 0.15f);
            g.setColour (Colours::red.withAlpha ((uint8) (a <= 0.0f ? 0 : (a >= 1.0f ? 255 : roundToInt (a * 255.0f)))));
            g.drawLine (x, h, x, (1.0f - nRms) * h, w * 0.5f - 1.0f);
        }
    }
}

bool AudioLevelIndicator::hasNewFrame()
{
    if (strip == nullptr)
        return false;
    // A marker within a hundredth of a pixel of the peak has stopped falling.
    const auto settled = 0.01f / (float) jmax (1, getHeight());
    for (int i = 0; i < 2; ++i)
    {
        const auto nRms = toScale (strip->getRmsLevel (i));
        const auto nPeak = toScale (strip->getMeter (i).getPeak());
        // The initial -1 lies outside the scale, so the first check reports a frame.
        if (nRms != drawnRms[(size_t) i] || nPeak != drawnPeak[(size_t) i]
            || std::abs (heldPeak[(size_t) i] - nPeak) > settled)
            return true;
    }
    return false;
}

Colour AudioLevelIndicator::scaledPeakColour (float nPeak) const
{
    const auto c = gradientAt (meterGradient, nPeak);
    return c.withBrightness (jmin (1.0f, c.getBrightness() * 1.25f));
}
