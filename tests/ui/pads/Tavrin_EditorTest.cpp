/*
 * Checks the main editor around a live processor: how it divides its area, keeps its row of pads
 * in step with the players, and points the details row at the focused chain. Changes in the
 * processor reach the editor by message, so tests make a change, deliver pending messages and then
 * inspect the editor; some call the change listener directly instead. The fixture holds the
 * processor while each test makes its own editor or frame, so the processor outlives them. The
 * remaining tests cover the header meters and the painted pixels.
 */
#include "ui/pads/Tavrin_Editor.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/ChainTestKit.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayerTestKit.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/UiTestKit.h"
#include "ui/pads/LoopSpaceDisplay.h"
#include "ui/pads/PadDetailsRow.h"
#include "ui/pads/EffectRowUI.h"
#include "ui/pads/SamplerPad.h"
#include "ui/effect_editors/TolvaneEditor.h"
#include "ui/pads/TavrinControlPanel.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/MidiLevelIndicator.h"
#include "ui/widgets/StyleSheet.h"

namespace tavrin_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class MainEditor : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // The processor member is built before SetUp runs. Any messages pending by then are
            // delivered now, so that a test's first delivery carries its own changes alone.
            ASSERT_TRUE (test::deliverPending());
        }

        // Adds to the one pad a new processor already has, so addPads (2) makes three. No messages
        // are delivered here; the caller decides when the editor hears of it.
        void addPads (int count)
        {
            for (int i = 0; i < count; ++i)
                processor.addPad();
        }

        // Lists the players in the order of the editor's pads. Comparing it with players() checks
        // order and binding, not just the count.
        static std::vector<SamplePlayer*> shownPlayers (Tavrin_Editor& editor)
        {
            std::vector<SamplePlayer*> players;
            for (int i = 0; i < editor.getNumPads(); ++i)
                players.push_back (editor.getPad (i)->getPlayer());
            return players;
        }

        std::vector<SamplePlayer*> players() const
        {
            std::vector<SamplePlayer*> list;
            for (int i = 0; i < processor.getNumPads(); ++i)
                list.push_back (processor.getPad (i));
            return list;
        }

        TavrinProcessor processor;
    };
}

TEST_F (MainEditor, theContainerSplitsItsAreaAndPutsThePadsOverTheDisplaysBottomLeft)
{
    ASSERT_EQ (processor.getNumPads(), 1);
    Tavrin_Editor editor (processor);
    EXPECT_EQ (editor.getName(), "Container");
    ASSERT_EQ (editor.getBounds(), Rectangle<int> (0, 0, 750, 550));
    // Both splits are at two thirds, in integer division: 2 * 750 / 3 = 500 and 2 * 550 / 3 = 366.
    // The details row takes 550 / 3 = 183, so the panels end at 366 + 183 = 549 and leave one
    // pixel row at the bottom uncovered.
    EXPECT_EQ (editor.getLoopDisplay().getBounds(), Rectangle<int> (0, 0, 500, 366));
    EXPECT_EQ (editor.getControlPanel().getBounds(), Rectangle<int> (500, 0, 250, 366));
    EXPECT_EQ (editor.getDetailsRow().getBounds(), Rectangle<int> (0, 366, 750, 183));
    ASSERT_EQ (editor.getNumPads(), 1);
    EXPECT_EQ (editor.getPad (0)->getBounds(), Rectangle<int> (4, 2 * 550 / 3 - 34, 30, 30));

    addPads (2);
    ASSERT_TRUE (test::deliverPending());
    editor.setSize (600, 400);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (editor.getPad (i)->getBounds(), Rectangle<int> (4 + 30 * i, 2 * 400 / 3 - 34, 30, 30)) << i;
    EXPECT_EQ (editor.getDetailsRow().getBounds(), Rectangle<int> (0, 266, 600, 133));

    // Back to front: details row, control panel, loop display, pads in order.
    std::vector<Component*> expected { &editor.getDetailsRow(), &editor.getControlPanel(), &editor.getLoopDisplay(),
                                       editor.getPad (0), editor.getPad (1), editor.getPad (2) };
    std::vector<Component*> order;
    for (auto* c : editor.getChildren())
        order.push_back (c);
    EXPECT_EQ (order, expected);
    // At 600 by 400 the panels end at 266 + 133 = 399, so row 399 is bare background. The x works
    // out as 749 * 600 / 750 = 599, the last column.
    EXPECT_EQ (snapshot (editor).getPixelAt (749 * 600 / 750, 399), Colour (0xff000000)) << "the black background";
}

TEST_F (MainEditor, thePadRowFollowsThePlayersOnTheNextMessage)
{
    Tavrin_Editor editor (processor);
    addPads (2);
    EXPECT_EQ (editor.getNumPads(), 1) << "nothing before the message";
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (editor.getNumPads(), 3) << "two players added before one message";
    EXPECT_EQ (shownPlayers (editor), players());

    auto* firstPad = editor.getPad (0);
    processor.removePad (2);
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (editor.getNumPads(), 2);
    EXPECT_EQ (shownPlayers (editor), players());
    EXPECT_EQ (editor.getPad (0), firstPad) << "remaining pads are re-bound, not made anew";

    // The focused pad goes: the focus is cleared with it, the row keeps nothing of it.
    processor.getPad (0)->grabFocus();
    ASSERT_TRUE (test::deliverPending());
    // Removes the first pad rather than the last, so the pad component that remains must show the
    // player that was second.
    processor.removePad (0);
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (editor.getNumPads(), 1);
    EXPECT_EQ (editor.getPad (0)->getPlayer(), processor.getPad (0));
    EXPECT_EQ (processor.getFocusedChain(), nullptr);
    EXPECT_FALSE (isBlank (snapshot (editor)));
}

TEST_F (MainEditor, theDetailsRowFollowsTheFocusAndKeepsItsChainWithoutOne)
{
    addPads (1);
    ASSERT_TRUE (test::deliverPending());
    processor.getPad (0)->grabFocus();
    ASSERT_TRUE (test::deliverPending());
    // Made after the focus change was delivered, so the editor must pick up the focused chain on
    // construction, with no message to prompt it.
    Tavrin_Editor editor (processor);
    auto& row = editor.getDetailsRow().getRow();
    EXPECT_EQ (row.getEffectsHost(), processor.getPad (0)->getEffectsHost());

    processor.getPad (1)->grabFocus();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (row.getEffectsHost(), processor.getPad (1)->getEffectsHost());

    // The focused pad goes: nothing has the focus, the row keeps what it showed.
    auto* shown = row.getControl (0);
    // Clears the focus alone and leaves pad 1 in the processor, so its effects host can still be
    // compared. Calling the listener directly makes the editor react without waiting for a
    // message.
    processor.getFocusScope().chain = nullptr;
    editor.changeListenerCallback (&processor);
    EXPECT_EQ (row.getEffectsHost(), processor.getPad (1)->getEffectsHost());
    EXPECT_EQ (row.getControl (0), shown);
}

TEST_F (MainEditor, aFocusedChainHoldingTheEqualiserShowsTheEqualisersEditorInItsEffectRow)
{
    addPads (1);
    ASSERT_TRUE (test::deliverPending());
    auto* pad = processor.getPad (0);
    pad->grabFocus();
    auto slot = pad->getPadChain()->getOrAddSlot (0);
    ASSERT_NE (slot, nullptr);
    slot->setDescription (test::builtInDescription (TolvaneEQAP::tolvaneTypeId, "Tolvane EQ"), true);
    // The load has to finish before the editor is built, so that the effect row finds the
    // equaliser in place and not a slot still loading.
    ASSERT_TRUE (test::waitForLoad (*slot, 30000));
    ASSERT_TRUE (test::deliverPending());

    Tavrin_Editor editor (processor);
    editor.setSize (750, 550);
    ASSERT_TRUE (test::deliverPending());
    auto& row = editor.getDetailsRow().getRow();
    ASSERT_EQ (row.getEffectsHost(), pad->getEffectsHost());

    EffectRowUI* effectRow = nullptr;
    // Finds the row by the slot it shows, so the test does not depend on its position among the
    // controls. Controls of other types fail the cast and are passed over.
    for (int i = 0; i < row.getNumControls() && effectRow == nullptr; ++i)
        if (auto* r = dynamic_cast<EffectRowUI*> (row.getControl (i)); r != nullptr && r->getSlot() == slot.get())
            effectRow = r;
    ASSERT_NE (effectRow, nullptr) << "the row shows the slot as an effect row";
    EXPECT_NE (dynamic_cast<TolvaneEditor*> (effectRow->getEmbeddedEditor()), nullptr);
}

TEST_F (MainEditor, aClickOnAPadSelectsItsPlayerInTheDetailsRow)
{
    addPads (1);
    ASSERT_TRUE (test::deliverPending());
    processor.getPad (0)->grabFocus();
    ASSERT_TRUE (test::deliverPending());
    Tavrin_Editor editor (processor);
    auto* pad = editor.getPad (1);
    ASSERT_NE (pad, nullptr);
    // Pad 0 has the focus, so the click has to move it. The point lies inside the 30 by 30 pad.
    sendMouseDown (*pad, { 25, 25 });
    sendMouseUp (*pad, { 25, 25 });
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (processor.getFocusedPadIndex(), 1);
    EXPECT_EQ (editor.getDetailsRow().getRow().getEffectsHost(), processor.getPad (1)->getEffectsHost());
}

TEST_F (MainEditor, theHeaderShowsTheInputAndOutputMetersAndTheMidiIndicator)
{
    // createEditor gives ownership to the caller, hence the unique_ptr. The main editor is not
    // this frame itself but the content of its layout.
    std::unique_ptr<AudioProcessorEditor> frame (processor.createEditor());
    auto* ap = dynamic_cast<AP_Editor*> (frame.get());
    ASSERT_NE (ap, nullptr);
    auto& header = ap->getLayout();
    auto* content = dynamic_cast<Tavrin_Editor*> (header.getContent());
    ASSERT_NE (content, nullptr);

    const auto items = content->getHeaderItems();
    ASSERT_EQ (items.size(), 5);
    auto* inLabel = dynamic_cast<Label*> (items[0]);
    auto* inMeter = dynamic_cast<AudioLevelIndicator*> (items[1]);
    auto* outLabel = dynamic_cast<Label*> (items[2]);
    auto* outMeter = dynamic_cast<AudioLevelIndicator*> (items[3]);
    ASSERT_TRUE (inLabel != nullptr && inMeter != nullptr && outLabel != nullptr && outMeter != nullptr);
    EXPECT_NE (dynamic_cast<MidiLevelIndicator*> (items[4]), nullptr);
    EXPECT_EQ (inLabel->getText(), "in");
    EXPECT_EQ (outLabel->getText(), "out");
    EXPECT_EQ (inMeter->getFader()->getMidiParam(), &processor.getInputNode().getVolume());
    EXPECT_EQ (outMeter->getFader()->getMidiParam(), &processor.getOutputNode().getVolume());

    const std::vector<int> widths { 20, 5, 25, 5, 5 };
    for (int i = 0; i < items.size(); ++i)
    {
        // The content supplies the items, but the header must be their parent. Each starts where
        // the one before it ends, so the five take 20 + 5 + 25 + 5 + 5 = 60 pixels without gaps.
        EXPECT_EQ (items[i]->getParentComponent(), &header) << i;
        EXPECT_TRUE (items[i]->isVisible()) << i;
        EXPECT_EQ (items[i]->getWidth(), widths[(size_t) i]) << i;
        EXPECT_EQ (items[i]->getHeight(), 21) << i;
        if (i > 0)
            EXPECT_EQ (items[i]->getX(), items[i - 1]->getRight()) << i;
    }
    frame.reset();
}

TEST_F (MainEditor, ArtefactsOfTheMainEditorInBothThemes)
{
    addPads (3);
    ASSERT_TRUE (test::deliverPending());
    const auto bar = processor.getSharedData().getSamplesPerBar();
    // Gives the four pads, one from the start and three added, clips of 1 to 4 bars, with the
    // other arguments rising from 110 to 440 and from 0.2 to 0.65, so that no two pads get the
    // same clip.
    for (int i = 0; i < 4; ++i)
        processor.getPad (i)->getClip().setAudio (padtest::sineClip (bar * (i + 1), 110.0 * (i + 1), 0.2f + 0.15f * (float) i), 48000.0);
    processor.getPad (1)->grabFocus();
    processor.getPad (1)->getEffectsHost()->getOrAddSlot (1);
    ASSERT_TRUE (test::deliverPending());

    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        std::unique_ptr<AudioProcessorEditor> frame (processor.createEditor());
        frame->sendLookAndFeelChange();
        const auto image = snapshot (*frame);
        writeArtefact (image, String ("main_editor_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

// The editor paints its black only where its panels' faces do not cover: painted onto noise
// it shows the pixels of painting onto black (its full fill), in both themes, whole and
// through a repaint of part of a panel.
TEST_F (MainEditor, TheBlackLeftUnderThePanelFacesNeverShows)
{
    addPads (3);
    processor.getPad (1)->grabFocus();
    processor.getPad (1)->getEffectsHost()->getOrAddSlot (1);
    ASSERT_TRUE (test::deliverPending());
    Tavrin_Editor editor (processor);
    editor.changeListenerCallback (&processor);

    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto seed : { StyleSheet::getDefaultSeed(), Colour (0xffd8e4f0) })
    {
        sheet->setSeedColour (seed);
        // This editor lives through the theme change, so it has to be told of it; pictures kept in
        // the old colours could otherwise be painted again.
        editor.sendLookAndFeelChange();
        // The second area covers part of two panels: with the split at y = 366, the span from 200
        // to 450 crosses from the control panel into the details row.
        for (auto area : { editor.getLocalBounds(), Rectangle<int> (560, 200, 120, 250) })
        {
            Image shown[2];
            // Round 0 paints onto a cleared, black image and round 1 onto noise. A pixel the
            // editor leaves unpainted stays black in one and noisy in the other, so it shows up as
            // a difference.
            for (int onNoise = 0; onNoise < 2; ++onNoise)
            {
                auto image = onNoise == 1 ? noiseImage (Image::RGB, editor.getWidth(), editor.getHeight(), editor.getLocalBounds(), 5)
                                          : Image (Image::RGB, editor.getWidth(), editor.getHeight(), true, SoftwareImageType());
                for (int paint = 0; paint < 2; ++paint) // the second from kept pictures
                {
                    Graphics g (image);
                    g.reduceClipRegion (area);
                    editor.paintEntireComponent (g, true);
                }
                shown[onNoise] = image.getClippedImage (area);
            }
            EXPECT_EQ (countDifferences (shown[0], shown[1]), 0) << seed.toString() << " " << area.toString();
        }
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace tavrin_editor_test
