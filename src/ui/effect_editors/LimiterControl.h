#pragma once

#include "ui/widgets/SyncRepaintComponent.h"

class SimpleLimiter;

/** The compact panel of a SimpleLimiter that other effects carry: an enable button at the
    top left, a vertical threshold bar (-12 .. -3 dB) down the left edge with the limiter's
    gain reduction drawn into it as a gold bar growing downwards (full at 24 dB), and, when
    the panel is wider than 50 px, attack (0.1 .. 20 ms) and release (5 .. 2500 ms) sliders
    at the right edge. The sliders show milliseconds and write samples at the shared sample
    rate; setting the attack also sets the limiter's hold to half of it.

    Only the user's edits write into the limiter: refreshFromLimiter (run on the limiter's
    change messages) sets the controls without notification, so a limiter set outside the
    sliders' ranges keeps its settings when a panel opens.

    The owner adds the panel and sets its bounds. The reduction bar is animated at the
    vertical-blank rate; a blank repaints only where the bar changed. Message thread; the limiter must outlive the panel. */
class LimiterControl : public SyncRepaintComponent,
                       public juce::ChangeListener
{
public:
    /** limiter must not be null. */
    explicit LimiterControl (SimpleLimiter* limiter);
    ~LimiterControl() override;

    /** Copies the limiter's enabled flag, threshold, attack and release into the controls,
        without notification (nothing is written back). */
    void refreshFromLimiter();

    /** The limiter's change messages (a loaded state): refreshFromLimiter. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void resized() override;
    void paint (juce::Graphics&) override;
    /** Whether the reduction bar moved or changed colour since it was painted. */
    bool hasNewFrame() override;
    /** Only where the bar was and is. */
    void repaintFrame() override;

    /** The gain-reduction bar's share of the threshold bar for a linear gain: 0 at unity (or
        above), 1 at 24 dB of reduction or more. */
    static float reductionProportion (float gain) noexcept;

    /** Where the reduction bar is drawn now (local pixels); empty while the limiter is off or
        reduces nothing. */
    juce::Rectangle<int> getReductionBarBounds() const;

    /** Milliseconds to samples at the shared sample rate, and back. */
    float msToSamples (double ms) const;
    double samplesToMs (float samples) const;

    SimpleLimiter& getLimiter() const noexcept { return limiter; }

    /** The panel colour of the threshold track and the enable button: contrasts with the
        theme's panel colour in the dark and the light theme. */
    static const juce::Colour panelColour;

    juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageOnButtonBackground };
    juce::Slider thresholdSlider, attackSlider, releaseSlider;

private:
    double sampleRate() const;
    /** The bar's colour for a reduction proportion. */
    static juce::Colour barColour (float proportion);
    /** The bar as painted last: its area and colour. */
    juce::Rectangle<int> paintedBar;
    juce::Colour paintedBarColour;

    SimpleLimiter& limiter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
