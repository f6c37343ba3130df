/*
 * Checks the tempo and key module of one sample player: what its lists show, what a pick writes
 * back, how its controls are laid out and when the tempo knob is disabled. The fixture holds the
 * player, and each test builds a view on it, so values travel through the player's parameters in
 * both directions. Values set before the view is built test its starting state; later changes
 * reach it once pending messages are delivered.
 */
#include "ui/UiTestKit.h"
#include "engine/SamplePlayerTestKit.h"
#include "ui/pads/SyncControl.h"
#include "ui/widgets/StyleSheet.h"

namespace sync_control_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class TempoAndKey : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        float value (int index) { return pad.getParam (index)->getRealValue(); }
        void set (int index, float v) { pad.getParam (index)->setRealValue (v); }

        padtest::PadRig rig;
        SamplePlayer& pad = rig.pad;
    };
}

TEST_F (TempoAndKey, TheListsShowThePlayersValuesWithNothingTicked)
{
    set (SamplePlayer::measureLengthParam, 3.0f);
    set (SamplePlayer::pitchSemisParam, -5.0f);
    SyncControl view (&pad);
    EXPECT_EQ (view.getName(), "Tempo & Key");
    EXPECT_EQ (view.getLengthList().getName(), "length");
    EXPECT_EQ (view.getKeyList().getName(), "key");
    // Id 0 is JUCE's "nothing selected". The current value appears as placeholder text instead, so
    // a value without a list entry can still be shown.
    EXPECT_EQ (view.getLengthList().getSelectedId(), 0);
    EXPECT_EQ (view.getKeyList().getSelectedId(), 0);
    EXPECT_EQ (view.getLengthList().getTextWhenNothingSelected(), "3");
    EXPECT_EQ (view.getKeyList().getTextWhenNothingSelected(), "-5");

    StringArray lengths, keys;
    for (int i = 0; i < view.getLengthList().getNumItems(); ++i)
        lengths.add (String (view.getLengthList().getItemId (i)) + "=" + view.getLengthList().getItemText (i));
    EXPECT_EQ (lengths.joinIntoString (" "), "1=1 2=2 3=3 4=4 6=6 8=8 12=12 16=16");
    auto& k = view.getKeyList();
    // The keys run from high to low while their ids rise with the pitch: id = semitones + 13. So
    // index 0 is +12 with id 25, and index 24 is -12 with id 1. No key gets id 0, which a ComboBox
    // reserves for no selection.
    ASSERT_EQ (k.getNumItems(), 25);
    EXPECT_EQ (k.getItemText (0), " +12");
    EXPECT_EQ (k.getItemId (0), 25);
    EXPECT_EQ (k.getItemText (12), " 0");
    EXPECT_EQ (k.getItemText (11), " +1");
    EXPECT_EQ (k.getItemText (24), " -12");
    EXPECT_EQ (k.getItemId (24), 1);

    EXPECT_EQ (SyncControl::formatValue (0.5f), "0.5");
    EXPECT_EQ (SyncControl::formatValue (0.125f), "0.125");
    // Negative zero must lose its sign, or the list would read "-0".
    EXPECT_EQ (SyncControl::formatValue (-0.0f), "0");
}

TEST_F (TempoAndKey, PickingALengthOrAKeySetsThePlayer)
{
    SyncControl view (&pad);
    // The synchronous notification runs the list's callback before setSelectedId returns, so the
    // parameter can be read at once, without delivering messages.
    view.getLengthList().setSelectedId (6, sendNotificationSync);
    EXPECT_FLOAT_EQ (value (SamplePlayer::measureLengthParam), 6.0f);

    struct Case { int id; float semitones; };
    for (auto c : { Case { 16, 3.0f }, Case { 25, 12.0f }, Case { 13, 0.0f }, Case { 1, -12.0f } })
    {
        view.getKeyList().setSelectedId (c.id, sendNotificationSync);
        EXPECT_FLOAT_EQ (value (SamplePlayer::pitchSemisParam), c.semitones) << c.id;
    }
    EXPECT_FLOAT_EQ (value (SamplePlayer::measureLengthParam), 6.0f) << "keys leave the length alone";
}

TEST_F (TempoAndKey, TheLayoutSplitsTheWidthIntoThreeKnobColumns)
{
    SyncControl view (&pad);
    EXPECT_EQ (view.getWidth(), 180);
    EXPECT_EQ (view.getHeight(), 150);
    view.setSize (180, 150);
    // The two buttons share the left half: 63 + 27 = 90 of 180. Each knob column is 180 / 3 = 60
    // wide, and the lists end at the bottom edge, 130 + 20 = 150.
    EXPECT_EQ (view.getResyncButton().getBounds(), Rectangle<int> (0, 0, 63, 20));
    EXPECT_EQ (view.getSyncLockButton().getBounds(), Rectangle<int> (63, 0, 27, 20));
    EXPECT_EQ (view.getTempoKnob().getBounds(), Rectangle<int> (0, 22, 60, 88));
    EXPECT_EQ (view.getPitchKnob().getBounds(), Rectangle<int> (60, 22, 60, 88));
    EXPECT_EQ (view.getFreqKnob().getBounds(), Rectangle<int> (120, 22, 60, 88));
    EXPECT_EQ (view.getLengthList().getBounds(), Rectangle<int> (0, 130, 60, 20));
    EXPECT_EQ (view.getKeyList().getBounds(), Rectangle<int> (60, 130, 60, 20));
    EXPECT_FALSE (view.getApplyButton().isVisible());
    EXPECT_FALSE (view.getSyncPositionButton().isVisible());
    EXPECT_TRUE (view.getResyncButton().isVisible());

    EXPECT_EQ (view.getTempoKnob().getMidiParam(), pad.getParam (SamplePlayer::tempoParam));
    EXPECT_EQ (view.getPitchKnob().getMidiParam(), pad.getParam (SamplePlayer::pitchSemisParam));
    EXPECT_EQ (view.getFreqKnob().getMidiParam(), pad.getParam (SamplePlayer::speedParam));
    // 2 is ConnectedOnRight and 1 is ConnectedOnLeft: the buttons meet at x = 63 and join there.
    EXPECT_EQ (view.getResyncButton().getConnectedEdges(), 2);
    EXPECT_EQ (view.getSyncLockButton().getConnectedEdges(), 1);
}

TEST_F (TempoAndKey, TheTempoKnobIsDisabledWhileSyncLockIsOn)
{
    // Set before the view exists, so the first check covers the state found on construction; the
    // later changes arrive by message.
    set (SamplePlayer::syncLockParam, 1.0f);
    SyncControl view (&pad);
    EXPECT_FALSE (view.getTempoKnob().isEnabled());

    set (SamplePlayer::syncLockParam, 0.0f);
    ASSERT_TRUE (test::deliverPending());
    EXPECT_TRUE (view.getTempoKnob().isEnabled());

    set (SamplePlayer::syncLockParam, 1.0f);
    ASSERT_TRUE (test::deliverPending());
    EXPECT_FALSE (view.getTempoKnob().isEnabled());
    EXPECT_TRUE (view.getPitchKnob().isEnabled());
}

TEST_F (TempoAndKey, ArtefactsInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        Component board;
        board.setSize (180, 150);
        SyncControl view (&pad);
        board.addAndMakeVisible (view);
        const auto image = render (180, 150, [&] (Graphics& g) {
            g.fillAll (sheet->findColour (StyleSheet::backgroundColourId));
            board.paintEntireComponent (g, true);
        });
        writeArtefact (image, String ("tempo_key_module_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    // The default look and feel is shared by the whole process, so a changed seed would carry over
    // into later tests.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace sync_control_test
