/*
 * Checks the traffic between a LimiterControl and the SimpleLimiter it points to, in both
 * directions. Slider edits are turned from milliseconds into sample counts at the shared rate,
 * while the limiter's settings and loaded states flow back to the sliders without being written
 * again. The reduction bar is worked out from the limiter's current gain and its on/off flag, and
 * is checked as a proportion, as bounds and as painted pixels. In each test the limiter is
 * declared before the panel, so it outlives the pointer the panel holds.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/LimiterControl.h"
#include "effects/dynamics_eq/LimiterProcessor.h"

namespace limiter_control_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LimiterPanel : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // Set after the base set-up, so that the tests start at this rate: a millisecond is
            // then 44.1 samples.
            shared->sampleRate = 44100.0;
        }
    };

    /** Pixels of area close to the gold of the reduction bar (any brightness the bar takes). */
    int goldPixels (const Image& image, Rectangle<int> area)
    {
        return countPixels (image, area, [] (Colour c) {
            // Hue runs from 0 to 1, so this accepts 0.04 to 0.24. Greys and white have no
            // saturation and drop out whatever their hue.
            return c.getSaturation() > 0.8f && c.getBrightness() > 0.25f && std::abs (c.getHue() - 0.14f) < 0.1f;
        });
    }
}

TEST_F (LimiterPanel, SlidersWriteSamplesAtTheSharedRateAndTheAttackSetsTheHold)
{
    SimpleLimiter limiter;
    LimiterControl panel (&limiter);

    // The synchronous notification runs the panel's handler before setValue returns, so the
    // limiter can be read on the next line. 10 ms * 44.1 = 441 samples, and the hold is half of
    // that, 220.5, cut to 220.
    panel.attackSlider.setValue (10.0, sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 441.0f);
    EXPECT_EQ (limiter.holdLength.load(), 220);

    panel.releaseSlider.setValue (100.0, sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.releaseSamples.load(), 4410.0f);

    panel.thresholdSlider.setValue (-8.5, sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.thresholdDb.load(), -8.5f);

    // At another rate the same milliseconds give other sample counts.
    shared->sampleRate = 96000.0;
    // The conversion uses the rate at the time of the edit: 5 * 96 = 480 samples and a hold of
    // 240.
    panel.attackSlider.setValue (5.0, sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 480.0f);
    EXPECT_EQ (limiter.holdLength.load(), 240);
}

TEST_F (LimiterPanel, AFreshLimiterShowsItsSettingsInMilliseconds)
{
    SimpleLimiter limiter;
    LimiterControl panel (&limiter);
    EXPECT_DOUBLE_EQ (panel.thresholdSlider.getValue(), -6.0);
    // The limiter starts with 100 samples of attack and 10000 of release. The sliders keep the
    // fraction, 2.27 and 226.76 ms, and only their text is rounded.
    EXPECT_NEAR (panel.attackSlider.getValue(), 100.0 * 1000.0 / 44100.0, 1.0e-4);
    EXPECT_NEAR (panel.releaseSlider.getValue(), 10000.0 * 1000.0 / 44100.0, 1.0e-3);
    EXPECT_EQ (panel.attackSlider.getTextFromValue (panel.attackSlider.getValue()), "2ms");
    EXPECT_EQ (panel.releaseSlider.getTextFromValue (panel.releaseSlider.getValue()), "227ms");
    EXPECT_TRUE (panel.enableButton.getToggleState());
    EXPECT_EQ (panel.thresholdSlider.getSliderStyle(), Slider::LinearBarVertical);
}

TEST_F (LimiterPanel, OpeningAPanelOrLoadingAStateWritesNothingBack)
{
    // Settings outside the panel's ranges: -20 dB (range -12..-3), 30 ms attack (..20 ms).
    SimpleLimiter limiter;
    limiter.setThreshold (-20.0f);
    // 30 ms at 44.1 samples each. Stored directly and not through a slider, so the hold below can
    // be given an unrelated value.
    limiter.attackSamples = 1323.0f;
    limiter.holdLength = 100; // not half of the attack: a write-back would recompute it
    limiter.setRelease (4000.0f * 44.1f);

    auto panel = std::make_unique<LimiterControl> (&limiter);
    // Lets queued messages run first, so that a delayed write-back would be caught as well.
    test::deliverPending();
    EXPECT_FLOAT_EQ (limiter.thresholdDb.load(), -20.0f);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 1323.0f);
    EXPECT_EQ (limiter.holdLength.load(), 100);
    EXPECT_FLOAT_EQ (limiter.releaseSamples.load(), 4000.0f * 44.1f);
    // Only the display is clamped; the limiter still holds -20, as checked above.
    EXPECT_DOUBLE_EQ (panel->thresholdSlider.getValue(), -12.0) << "shown at the end of its range";

    // A loaded state tells the panel, which follows without writing.
    ValueTree state ("state");
    state.setProperty ("useLimiter", false, nullptr);
    state.setProperty ("limThreshold", -30.0f, nullptr);
    // 50 ms of attack, again beyond the slider's range, and below it 10 ms of release, which fits.
    state.setProperty ("limAtt", 2205.0f, nullptr);
    state.setProperty ("limRel", 441.0f, nullptr);
    limiter.loadState (state);
    // The panel hears of the new state through the message loop. The button switching off shows
    // that the refresh has arrived, and the next call lets anything it queued run too.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! panel->enableButton.getToggleState(); }));
    test::deliverPending();
    EXPECT_FLOAT_EQ (limiter.thresholdDb.load(), -30.0f);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 2205.0f);
    // The state carries no hold, and half of the new attack would be 1102, so 100 shows that
    // nothing recomputed it.
    EXPECT_EQ (limiter.holdLength.load(), 100);
    EXPECT_FALSE (limiter.useLimiter.load()) << "the button's refresh does not click it";
    EXPECT_NEAR (panel->releaseSlider.getValue(), 10.0, 1.0e-4);
    EXPECT_NEAR (panel->attackSlider.getValue(), 20.0, 1.0e-9) << "50 ms shown at the end of its range";

    // Only the user's edits write.
    panel->enableButton.triggerClick();
    test::deliverPending();
    EXPECT_TRUE (limiter.useLimiter.load());
}

TEST_F (LimiterPanel, TheReductionBarGrowsDownwardsWithTheGainReduction)
{
    struct Case
    {
        float gain;
        float proportion;
    };
    // The bar is full at 24 dB of reduction, so 6 dB is 6 / 24 = 0.25. A gain above 1 is no
    // reduction and gives 0; 0.0001 is -80 dB and stops at 1. Zero and negative gains have no
    // finite decibel value and count as full reduction.
    const Case cases[] = { { 1.0f, 0.0f }, { 1.5f, 0.0f }, { Decibels::decibelsToGain (-6.0f), 0.25f },
                           { Decibels::decibelsToGain (-12.0f), 0.5f }, { Decibels::decibelsToGain (-24.0f), 1.0f },
                           { 0.0001f, 1.0f }, { 0.0f, 1.0f }, { -1.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (LimiterControl::reductionProportion (c.gain), c.proportion, 1.0e-4f) << c.gain;

    SimpleLimiter limiter;
    limiter.setThreshold (-12.0f); // the slider's fill, drawn over the panel, is then empty
    auto panel = std::make_unique<LimiterControl> (&limiter);
    test::fxui::OnScreen screen (*panel, 120, 300);
    const auto track = panel->thresholdSlider.getBounds();
    EXPECT_EQ (track, Rectangle<int> (0, 70, 20, 226));

    limiter.currentGain = Decibels::decibelsToGain (-12.0f);
    const auto bar = panel->getReductionBarBounds();
    // Starts 2 px inside the track, at 72, and is half of 226 = 113 px high.
    EXPECT_EQ (bar, Rectangle<int> (2, 72, 16, 113)) << "half of the 226 px bar";
    auto image = screen.snapshot();
    writeArtefact (image, "limiter-panel-12dB");
    // At least half of the bar's 16 x 113 pixels must be gold, which leaves room for whatever else
    // is drawn there.
    EXPECT_GT (goldPixels (image, bar), bar.getWidth() * bar.getHeight() / 2);
    // Looks from 4 px below the bar, y = 189, to 4 px above the track's end, y = 292, so blended
    // edges do not count.
    EXPECT_LT (goldPixels (image, { 2, bar.getBottom() + 4, 16, track.getBottom() - bar.getBottom() - 8 }), 10)
        << "nothing below the bar";

    limiter.currentGain = Decibels::decibelsToGain (-40.0f);
    // Full reduction would ask for 226 px, but the margins of 2 px at top and bottom leave 222.
    EXPECT_EQ (panel->getReductionBarBounds().getHeight(), 222) << "never past the track";

    // The gain stays at -40 dB here, so it is the flag alone that removes the bar.
    limiter.useLimiter = false;
    EXPECT_TRUE (panel->getReductionBarBounds().isEmpty());
    image = screen.snapshot();
    EXPECT_LT (goldPixels (image, track.reduced (2)), 10) << "no bar while disabled";
}

TEST_F (LimiterPanel, AFrameIsAskedForOnlyWhenTheReductionBarChanges)
{
    SimpleLimiter limiter;
    auto panel = std::make_unique<LimiterControl> (&limiter);
    test::fxui::OnScreen screen (*panel, 120, 300);
    limiter.useLimiter = true;
    struct Step { float gainDb; bool enabled, newFrame; const char* what; };
    // The steps build on each other, because hasNewFrame compares with what was last painted.
    // Going from -6 to -6.01 dB would lengthen the bar by 0.01 / 24 * 226, about 0.1 px, so no
    // frame is asked for. Switching off at -12 dB removes a visible bar and needs one.
    const Step steps[] = { { -6.0f, true, true, "reduction begins" }, { -6.0f, true, false, "unchanged" },
                           { -6.01f, true, false, "too little to move or tint the bar" }, { -12.0f, true, true, "grows" },
                           { -12.0f, false, true, "limiter off" }, { -3.0f, false, false, "off: no bar whatever the gain" },
                           { 0.0f, true, false, "on without reduction: still no bar" } };
    for (auto s : steps)
    {
        limiter.currentGain = Decibels::decibelsToGain (s.gainDb);
        limiter.useLimiter = s.enabled;
        // Asked before the snapshot, since painting settles the question until the bar changes
        // again.
        EXPECT_EQ (panel->hasNewFrame(), s.newFrame) << s.what;
        screen.snapshot();
        EXPECT_FALSE (panel->hasNewFrame()) << s.what << ": painted";
    }
}

TEST_F (LimiterPanel, ANarrowPanelKeepsTheSlidersWhereTheyWere)
{
    SimpleLimiter limiter;
    LimiterControl panel (&limiter);
    panel.setSize (120, 300);
    const auto attack = panel.attackSlider.getBounds(), release = panel.releaseSlider.getBounds();
    EXPECT_EQ (attack, Rectangle<int> (83, 83, 33, 33));
    EXPECT_EQ (release, Rectangle<int> (83, 193, 33, 33));
    EXPECT_EQ (panel.enableButton.getBounds(), Rectangle<int> (0, 0, 20, 20));

    // At 50 px the two knobs at x = 83 lie past the right edge instead of being moved or squeezed.
    // Only the threshold bar follows the height, which less 74 px is 226 at 300 and 126 at 200.
    panel.setSize (50, 200);
    EXPECT_EQ (panel.attackSlider.getBounds(), attack);
    EXPECT_EQ (panel.releaseSlider.getBounds(), release);
    EXPECT_EQ (panel.thresholdSlider.getBounds(), Rectangle<int> (0, 70, 20, 126));
}

TEST_F (LimiterPanel, ArtefactsInBothThemes)
{
    SimpleLimiter limiter;
    limiter.currentGain = Decibels::decibelsToGain (-9.0f);
    // The function builds a new panel when called, on the same limiter, so both pictures show 9 dB
    // of reduction and differ by theme.
    const auto images = test::modui::artefactsInBothThemes ("limiter-panel", 120, 300, [&] {
        return std::unique_ptr<Component> (new LimiterControl (&limiter));
    });
    EXPECT_FALSE (isBlank (images[0]));
    EXPECT_GT (countDifferences (images[0], images[1], 8), 0);
}

} // namespace limiter_control_test
