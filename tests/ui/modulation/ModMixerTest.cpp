/*
 * Checks ModMixer, a pop-up with a slider and a button for each modulator of a processor, bound to
 * one parameter by index. The fixture's processor holds an LFO, a step modulator and an empty
 * slot, and each test reads the result from the value object, the widgets or the static list of
 * open mixers. Mixers that should stay put are locals; those expected to close themselves are made
 * with new and not deleted by the test. Additions, clicks and focus changes arrive through the
 * message loop, so the tests pump it before looking.
 */
#include "ModViewKit.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ModMixer.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"

namespace mod_mixer_test
{

using namespace juce;
using namespace test::ui;
using test::modviews::ModsProcessor;

namespace
{
    // A mixer made with new may outlive a failed assertion. TearDown deletes such leftovers while
    // p, a member, is still alive.
    class Mixer : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // Slot 0 is retyped and two more are appended, which gives three columns.
            p.setTypes ({ 1, 4, 0 });
        }
        void TearDown() override
        {
            // The list is read afresh on each pass and walked from the end, so a mixer that leaves
            // it when deleted doesn't shift the entries still to come.
            for (int i = ModMixer::getOpenMixers().size(); --i >= 0;)
                delete ModMixer::getOpenMixers()[i];
        }

        ModsProcessor p;
    };
}

TEST_F (Mixer, aColumnPerModulatorWithItsSliderAndButton)
{
    ModMixer mixer (&p, 1);
    // Three columns give 30 * 3 + 10 = 100; the test that adds a fourth expects 130.
    EXPECT_EQ (mixer.getWidth(), 100);
    EXPECT_EQ (mixer.getHeight(), 150);
    ASSERT_EQ (mixer.amountSliders.size(), 3);
    ASSERT_EQ (mixer.buttons.size(), 3);
    // The columns are 21 wide and 28 apart, so the gap is 7.
    const int xs[] = { 10, 38, 66 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (mixer.amountSliders[i]->getBounds(), Rectangle<int> (xs[i], 10, 21, 106)) << i;
        EXPECT_EQ (mixer.buttons[i]->getBounds(), Rectangle<int> (xs[i], 120, 21, 26)) << i;
        // Button names count from 1 while the arrays count from 0.
        EXPECT_EQ (mixer.buttons[i]->getName(), "mod " + String (i + 1));
        EXPECT_EQ (mixer.amountSliders[i]->getModulator(), p.getModulator (i).get());
    }
    writeArtefact (snapshot (mixer), "mod-mixer");
}

TEST_F (Mixer, slidersSetAndShowTheAmountsInPercent)
{
    auto* vo = p.getParam (1)->getValueObject();
    // Set before the mixer exists, so the slider has to pick up a stored amount rather than follow
    // a change.
    vo->setModScalar (2, -0.25f);
    ModMixer mixer (&p, 1);
    test::deliverPending();
    EXPECT_DOUBLE_EQ (mixer.amountSliders[2]->getValue(), -25.0);
    EXPECT_EQ (mixer.amountSliders[2]->getTextFromValue (-25.0), "-25 %");

    // The synchronous notification runs the listeners inside the call, so 50 % can be read back as
    // 0.5 on the next line.
    mixer.amountSliders[0]->setValue (50.0, sendNotificationSync);
    EXPECT_FLOAT_EQ (vo->getModScalar (0), 0.5f);
    EXPECT_FLOAT_EQ (vo->getModScalar (2), -0.25f);
}

TEST_F (Mixer, aModulatorAddedElsewhereAddsAColumn)
{
    ModMixer mixer (&p, 0);
    p.appendModulator (2);
    ASSERT_TRUE (test::pumpUntil ([&] { return mixer.amountSliders.size() == 4; }));
    EXPECT_EQ (mixer.getWidth(), 130);
    // The fourth column continues the spacing: 10 + 3 * 28 = 94.
    EXPECT_EQ (mixer.amountSliders[3]->getX(), 94);
}

TEST_F (Mixer, theBarsReachTowardsTheModulatorsOutput)
{
    // An output of 1 must colour the top end, -1 the bottom end and 0 neither. The slider stays at
    // 0 throughout, so the output alone decides.
    struct Case { float output; bool top, bottom; };
    const Case cases[] = { { 0.0f, false, false }, { 1.0f, true, false }, { -1.0f, false, true } };
    for (const auto& c : cases)
    {
        AutoMod::Ptr mod (new test::modviews::FixedMod (c.output));
        // Pure red lets the pixel test below tell the bar from the rest of the slider.
        mod->colour = 0xffff0000;
        ModSlider slider (mod);
        slider.setSize (21, 106);
        slider.setValue (0.0, dontSendNotification);
        const auto image = snapshot (slider);
        writeArtefact (image, "mod-slider-output-" + String (c.output));
        // The limits are loose so that a translucent or darkened red still counts.
        const auto reddish = [] (Colour px) { return px.getRed() > 60 && px.getGreen() < 40 && px.getAlpha() > 20; };
        // The bar columns at x 2..4, beside the slider's own track.
        EXPECT_EQ (countPixels (image, { 2, 0, 3, 6 }, reddish) > 0, c.top) << c.output;
        // Rows 100 to 105 are the last six of the slider's 106.
        EXPECT_EQ (countPixels (image, { 2, 100, 3, 6 }, reddish) > 0, c.bottom) << c.output;
    }
    ModSlider none (nullptr);
    none.setSize (21, 106);
    EXPECT_TRUE (isBlank (snapshot (none))) << "without a modulator nothing is drawn";
}

TEST_F (Mixer, aButtonOpensThePageOnItsModulatorAndClosesThePopUp)
{
    auto* mixer = new ModMixer (&p, 2);
    // A count taken beforehand, so that screens already open don't matter.
    const auto screens = Screen::getNumOpen();
    // triggerClick posts the click, so nothing has happened yet when it returns. Once the list is
    // empty the mixer pointer must not be used.
    mixer->buttons[1]->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return ModMixer::getOpenMixers().isEmpty(); }));
    ASSERT_EQ (Screen::getNumOpen(), screens + 1);
    AutoModLayout* page = nullptr;
    Screen* opened = nullptr;
    for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
            if (s->getWindow() != nullptr && (page = dynamic_cast<AutoModLayout*> (s->getWindow()->getContent())) != nullptr)
                opened = s;
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->getWindow()->getTitle(), "Mods");
    EXPECT_EQ (page->selectedModulator, 1);
    EXPECT_EQ (page->parameterIndex, 2);
    // page is the content of this screen's window, so the screen goes after the last look at it.
    delete opened;
}

TEST_F (Mixer, itFollowsDragsOfItsBackgroundAndClosesWhenTheFocusLeaves)
{
    auto* mixer = new ModMixer (&p, 0);
    test::modviews::show (*mixer);
    const auto start = mixer->getScreenPosition();
    // The start lies left of the first column (x 10) and below the sliders (they end at y 116), so
    // the background gets the drag, not a control.
    ASSERT_TRUE (dragOnScreen (*mixer, { 5, 140 }, { 45, 160 }));
    EXPECT_EQ (mixer->getScreenPosition(), start + Point<int> (40, 20));

    mixer->grabKeyboardFocus();
    // The focus has to be inside the mixer first, or there would be none to lose. The true also
    // accepts focus on a child.
    ASSERT_TRUE (test::pumpUntil ([&] { return mixer->hasKeyboardFocus (true); }));
    Component other;
    other.setWantsKeyboardFocus (true);
    other.setBounds (400, 400, 50, 50);
    other.addToDesktop (0);
    other.setVisible (true);
    other.grabKeyboardFocus();
    EXPECT_TRUE (test::pumpUntil ([] { return ModMixer::getOpenMixers().isEmpty(); }));
}

TEST_F (Mixer, closingTheProcessorOrTheFrameClosesThePopUp)
{
    {
        // A processor of its own, so that it can be destroyed while the fixture's lives on.
        auto owner = std::make_unique<ModsProcessor>();
        auto* mixer = new ModMixer (owner.get(), 0);
        test::modviews::show (*mixer);
        owner.reset();
        EXPECT_TRUE (ModMixer::getOpenMixers().isEmpty()) << "gone with its processor, at once";
        // Runs the messages still queued, now that mixer and processor are both gone.
        test::deliverPending();
    }
    {
        std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
        // No pointer is kept, as closing the editor should delete the mixer. p survives, so the
        // closing can't come from the processor.
        new ModMixer (&p, 0);
        editor.reset();
        EXPECT_TRUE (ModMixer::getOpenMixers().isEmpty()) << "gone with the editor frame";
    }
}

} // namespace mod_mixer_test
