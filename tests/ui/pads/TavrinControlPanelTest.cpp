/*
 * Checks the panel of recording, playback and sync controls against a whole processor: which
 * parameters its buttons and sliders drive, where they lie at two sizes, and how the tempo is
 * shown. A test builds a processor first and a panel on it; the kind of host is fixed when the
 * processor is made and decides whether the master lock button is visible. The tempo comes from a
 * play head in shared data, which a test changes before calling the panel's timer callback by hand
 * and comparing snapshots.
 */
#include "ui/pads/TavrinControlPanel.h"
#include "core/TavrinProcessor.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace tavrin_control_panel_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class ControlPanel : public test::DataRootsTest
    {
    protected:
        // The play head belongs to shared data that other holders also see, so the tempo is put
        // back to 120 after every test.
        ~ControlPanel() override { setTempo (120.0); }

        void setTempo (double bpm)
        {
            // Copies the current position and changes the bpm alone, so the other position fields
            // stay as they were. This needs the play head to hold a position already.
            auto info = *shared->playHead.getPosition();
            info.setBpm (bpm);
            shared->playHead.setPosition (info);
        }

        SharedResourcePointer<MySharedData> shared;
    };

    /** A processor built as if a host of the given kind had made it. */
    std::unique_ptr<TavrinProcessor> makeProcessorFor (AudioProcessor::WrapperType type)
    {
        // The AudioProcessor constructor takes its wrapperType from this setting, so it must be
        // set before the processor is made and reset afterwards, or later processors would get the
        // same type.
        AudioProcessor::setTypeOfNextNewPlugin (type);
        auto p = std::make_unique<TavrinProcessor>();
        AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);
        return p;
    }
}

TEST_F (ControlPanel, everyControlIsBoundToItsParameterWithItsEdgesAndTooltip)
{
    TavrinProcessor p;
    TavrinControlPanel panel (&p);
    // edges is a sum of JUCE's connected-edge flags: left 1, right 2, top 4, bottom 8. So 6 joins
    // right and top, 3 left and right, 5 left and top.
    struct Case { int param, edges; const char* tooltip; };
    const Case buttons[] = {
        { 0, 6, "Record\nRecord to a new loop" }, { 1, 3, "Stack New\nStack to a new loop" },
        { 2, 5, "Add New\nAdd a new loop" }, { 3, 6, "Record\nRecord to the selected loop" },
        { 4, 3, "Play\nPlay or loop the current sample" }, { 5, 3, "Stop\nStop the current sample" },
        { 6, 3, "Stack\nLayer new audio overtop the current loop" }, { 7, 5, "Clear Current Loop" },
        { 11, 3, "Resync" }, { 12, 3, "Sync Loop" }, { 13, 5, "Master Lock\nLock to DAW tempo" },
    };
    for (const auto& c : buttons)
    {
        SCOPED_TRACE (c.param);
        auto* b = panel.getButton (c.param);
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getMidiParam(), p.getParam (c.param));
        EXPECT_EQ (b->getConnectedEdges(), c.edges);
        EXPECT_EQ (b->getTooltip(), String (c.tooltip));
    }
    for (int param : { 8, 9, 10, 14 })
        EXPECT_EQ (panel.getSlider (param)->getMidiParam(), p.getParam (param)) << param;
    EXPECT_EQ (panel.getSlider (14)->getTooltip(), "Stack Decay\nAmount to decay when stacking");
    EXPECT_TRUE (panel.getButton (13)->isAlwaysOnTop());

    EXPECT_EQ (panel.getThruMeter().getName(), "thru");
    EXPECT_EQ (panel.getLoopsMeter().getName(), "loops");
    EXPECT_EQ (panel.getThruMeter().getFader()->getMidiParam(), &p.getThruNode().getVolume());
    EXPECT_EQ (panel.getLoopsMeter().getFader()->getMidiParam(), &p.getLoopsNode().getVolume());

    // A press on "Add New Loop" reaches the processor (the host hears the press before the release).
    auto* add = panel.getButton (2);
    sendMouseDown (*add, { 2, 2 });
    ASSERT_TRUE (test::deliverPending());
    sendMouseUp (*add, { 2, 2 });
    ASSERT_TRUE (test::deliverPending());
    // A new processor starts with one pad, so one press makes two.
    EXPECT_EQ (p.getNumPads(), 2);
}

// u = (W - 8) / 8 in floating point; every coordinate truncates where the layout takes it.
TEST_F (ControlPanel, theLayoutFollowsAnEighthOfTheWidth)
{
    TavrinProcessor p;
    TavrinControlPanel panel (&p);
    struct Case { int w, h; std::vector<std::pair<int, Rectangle<int>>> buttons, sliders; Rectangle<int> thru, loops; };
    // At width 408 u is exactly 50; at 300 it is 36.5 and shows the truncation. The button rows
    // lose the half pixel at each step (x = 8, 44, 80), while slider 9 keeps it (8 + 2 * 36.5 =
    // 81). Vertically, sliders 8, 9 and 10 end where the bottom buttons start (203 + 253 = 456),
    // and slider 14 runs on to those buttons' lower edge (203 + 278 = 481).
    const Case cases[] = {
        { 408, 600,
          { { 13, { 204, 20, 150, 25 } }, { 0, { 8, 80, 50, 50 } }, { 1, { 58, 80, 50, 50 } }, { 2, { 108, 80, 50, 50 } },
            { 3, { 8, 130, 50, 50 } }, { 7, { 208, 130, 50, 50 } }, { 11, { 8, 540, 100, 35 } }, { 12, { 108, 540, 50, 35 } } },
          { { 8, { 8, 230, 50, 310 } }, { 10, { 58, 230, 50, 310 } }, { 9, { 108, 230, 50, 310 } }, { 14, { 208, 230, 50, 345 } } },
          { 300, 346, 50, 250 }, { 354, 346, 50, 250 } },
        // u = 36.5
        { 300, 500,
          { { 13, { 150, 20, 109, 25 } }, { 0, { 8, 80, 36, 36 } }, { 2, { 80, 80, 36, 36 } }, { 4, { 44, 130, 36, 36 } },
            { 7, { 152, 130, 36, 36 } }, { 11, { 8, 456, 73, 25 } }, { 12, { 81, 456, 36, 25 } } },
          { { 8, { 8, 203, 36, 253 } }, { 10, { 44, 203, 36, 253 } }, { 9, { 81, 203, 36, 253 } }, { 14, { 154, 203, 36, 278 } } },
          { 219, 313, 36, 182 }, { 259, 313, 36, 182 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        panel.setSize (c.w, c.h);
        for (auto& [param, bounds] : c.buttons)
            EXPECT_EQ (panel.getButton (param)->getBounds(), bounds) << "button " << param;
        for (auto& [param, bounds] : c.sliders)
            EXPECT_EQ (panel.getSlider (param)->getBounds(), bounds) << "slider " << param;
        EXPECT_EQ (panel.getThruMeter().getBounds(), c.thru);
        EXPECT_EQ (panel.getLoopsMeter().getBounds(), c.loops);
    }
}

TEST_F (ControlPanel, masterSyncShowsOnlyInsideAHost)
{
    for (auto [type, shown] : { std::pair { AudioProcessor::wrapperType_Standalone, false },
                                { AudioProcessor::wrapperType_VST3, true } })
    {
        auto p = makeProcessorFor (type);
        // Without this guard, a type that did not reach the processor could be mistaken for the
        // panel's own decision.
        ASSERT_EQ (p->wrapperType, type);
        TavrinControlPanel panel (p.get());
        panel.setSize (408, 600);
        EXPECT_EQ (panel.getButton (13)->isVisible(), shown) << (int) type;
    }
}

// The tempo is drawn as a whole number, truncated: 120.7 bpm reads "bpm 120".
TEST_F (ControlPanel, theTempoPollShowsTheWholeBpm)
{
    // Stand-alone, so no "Master Sync" button lies over the tempo.
    auto p = makeProcessorFor (AudioProcessor::wrapperType_Standalone);
    TavrinControlPanel panel (p.get());
    panel.setSize (408, 600);
    // The strip runs from the middle, 408 / 2 = 204, to 8 pixels short of the right edge.
    const Rectangle<int> tempoArea (204, 22, 204 - 8, 20);
    auto tempoPixels = [this, &panel, tempoArea] (double bpm)
    {
        setTempo (bpm);
        // Polls by hand, so the result does not wait on the real timer.
        panel.timerCallback();
        // getClippedImage shares its pixels with the snapshot; createCopy gives each result its
        // own.
        return snapshot (panel).getClippedImage (tempoArea).createCopy();
    };

    const auto whole = tempoPixels (120.0);
    EXPECT_EQ (panel.getShownTempo(), 120.0f);
    const auto fraction = tempoPixels (120.7);
    // The polled value keeps its fraction; the cut to 120 happens in the drawing.
    EXPECT_NEAR (panel.getShownTempo(), 120.7f, 1.0e-4f);
    const auto next = tempoPixels (121.0);

    // No pixel may change between 120.0 and 120.7, while 121 must look different. The count of
    // text-coloured pixels then shows that there is text in the strip at all.
    EXPECT_EQ (countDifferences (whole, fraction), 0);
    EXPECT_GT (countDifferences (whole, next), 5);
    EXPECT_GT (countPixels (whole, whole.getBounds(), [&panel] (Colour c)
                            { return channelDistance (c, panel.findColour (StyleSheet::secondTextColourId)) < 60; }), 10);
}

// Inside a host the tempo is written beside "Master Sync", never under it.
TEST_F (ControlPanel, theTempoStaysReadableBesideMasterSync)
{
    auto p = makeProcessorFor (AudioProcessor::wrapperType_VST3);
    TavrinControlPanel panel (p.get());
    // The size the main editor gives this panel when it is 750 by 550 itself.
    panel.setSize (250, 366);
    auto* master = panel.getButton (13);
    ASSERT_TRUE (master->isVisible());

    setTempo (120.0);
    panel.timerCallback();
    const auto at120 = snapshot (panel);
    setTempo (98.0);
    panel.timerCallback();
    const auto at98 = snapshot (panel);
    writeArtefact (at98, "control_panel_tempo_beside_master_sync");

    // Where the two tempos differ is where the text shows: all of it clear of the button.
    int shown = 0, hidden = 0;
    for (int y = 0; y < at120.getHeight(); ++y)
        for (int x = 0; x < at120.getWidth(); ++x)
            if (channelDistance (at120.getPixelAt (x, y), at98.getPixelAt (x, y)) > 40)
                ++(master->getBounds().contains (x, y) ? hidden : shown);
    // Guards the next check: had no text changed, hidden would be 0 for the wrong reason.
    EXPECT_GT (shown, 20);
    EXPECT_EQ (hidden, 0);
    // The pixel comparison sees only what differs between the two tempos. The area check also
    // covers text common to both, such as "bpm".
    EXPECT_FALSE (panel.getTempoTextArea().intersects (master->getBounds()));
}

TEST_F (ControlPanel, ArtefactsInBothThemes)
{
    auto p = makeProcessorFor (AudioProcessor::wrapperType_VST3);
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        // Each theme gets a new panel, built after the seed is set. The processor is of a hosted
        // type, so the master lock button is in the picture.
        TavrinControlPanel panel (p.get());
        panel.setSize (250, 366);
        const auto image = snapshot (panel);
        writeArtefact (image, String ("control_panel_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace tavrin_control_panel_test
