/*
 * Opens the editors of two processors and checks pixel bounds, which parameter each graph drags,
 * and how mouse clicks and host automation reach parameters and buttons. A test builds the
 * processor first and takes the editor from it, so at the end of the scope the editor goes before
 * the processor it edits. Tests that click or read pixels first put the editor in an OnScreen of
 * its natural size. Bounds are compared exactly, so moving one component by a pixel fails its
 * line.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "effects/saturation/BitCrusherProcessor.h"
#include "effects/saturation/BrasquelProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/BitCrusherUI.h"
#include "ui/effect_editors/BrasquelProcessorUI.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"

namespace crusher_editors_test
{

using namespace juce;
using namespace test::ui;
using BC = BitCrusherProcessor;

namespace
{
    class CrusherEditors : public test::fxui::EditorTest {};
}

TEST_F (CrusherEditors, BitCrusherLayoutAtItsNaturalSize)
{
    BC p;
    auto ui = test::fxui::openEditorAs<BitCrusherUI> (p);
    ASSERT_NE (ui, nullptr);
    EXPECT_TRUE ((bool) ui->getProperties()["miniview"]);
    // This has to come before the setSize further down, because it checks the size the editor
    // opens with.
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 620, 300));

    // The square leaves a 15 px strip on its left and another below it: 15 + 285 = 300, the full
    // height. The first two knobs in the table fill these strips.
    EXPECT_EQ (ui->getGoniometer().getBounds(), Rectangle<int> (15, 0, 285, 285));
    EXPECT_EQ (ui->getFilterGraph().getBounds(), Rectangle<int> (435, 27, 161, 160));
    // The button ends at 556 + 40 = 596, flush with the right edge of the filter graph at 435 +
    // 161. The caption takes the rest of that band, less a 2 px gap (435 + 119 = 554).
    EXPECT_EQ (ui->getNoiseButton().getBounds(), Rectangle<int> (556, 0, 40, 25));
    EXPECT_EQ (ui->getNoiseCaptionArea(), Rectangle<int> (435, 0, 119, 25));
    ASSERT_NE (ui->getLfoGraph(), nullptr);
    EXPECT_EQ (ui->getLfoGraph()->getBounds(), Rectangle<int> (435, 206, 161, 79));

    struct Placed { int index; Rectangle<int> bounds; const char* caption; };
    // Each caption serves twice: as the component name the knob must carry and as the label in a
    // failure message. The three knobs under the LFO graph share its 161 px width as 53 px each,
    // at 435, 488 and 542.
    const Placed placed[] = {
        { BC::rateIndex, { 0, 0, 15, 285 }, "Rate Redux" },
        { BC::bitsIndex, { 15, 285, 285, 15 }, "Bits" },
        { BC::noiseIndex, { 310, 25, 100, 100 }, "Noise" },
        { BC::spreadIndex, { 310, 175, 100, 100 }, "Spread" },
        { BC::filterResIndex, { 420, 27, 15, 160 }, "Res" },
        { BC::filterFreqIndex, { 435, 187, 161, 15 }, "Freq" },
        { BC::filterLfoAmpIndex, { 420, 206, 15, 79 }, "%" },
        { BC::filterLfoFreqIndex, { 435, 285, 53, 15 }, "Freq" },
        { BC::filterLfoWarpIndex, { 488, 285, 53, 15 }, "Skew" },
        { BC::filterLfoPhaseIndex, { 542, 285, 53, 15 }, "Phase" },
        { BC::mixIndex, { 600, 0, 20, 285 }, "Mix" },
    };
    for (const auto& k : placed)
    {
        auto* knob = ui->getKnob (k.index);
        ASSERT_NE (knob, nullptr) << k.caption;
        EXPECT_EQ (knob->getBounds(), k.bounds) << k.caption;
        EXPECT_EQ (knob->getName(), k.caption);
        EXPECT_TRUE (knob->isVisible()) << k.caption;
    }
    // These parameters have knobs too, which must stay hidden; the loop dereferences each one
    // without a null check.
    for (int i : { BC::enabledIndex, BC::noiseModeIndex, BC::filterEnabledIndex, BC::filterMixIndex, BC::filterGainIndex })
        EXPECT_FALSE (ui->getKnob (i)->isVisible()) << "knob " << i << " is not placed";

    // The graphs drag the bit crusher's own parameters, and the LFO is the one it sweeps with.
    EXPECT_EQ (ui->getGoniometer().paramX.get(), p.getParamAt (BC::bitsIndex));
    // Pointers are compared, so a different parameter that happens to hold the same value would
    // fail.
    EXPECT_EQ (ui->getGoniometer().paramY.get(), p.getParamAt (BC::rateIndex));
    EXPECT_EQ (ui->getFilterGraph().paramX.get(), p.getParamAt (BC::filterFreqIndex));
    EXPECT_EQ (ui->getFilterGraph().paramY.get(), p.getParamAt (BC::filterResIndex));
    ASSERT_NE (p.getLfo(), nullptr);
    // Same generator object, so the graph shows the shape the processor's LFO uses and not a copy
    // of it.
    EXPECT_EQ (ui->getLfoGraph()->getGenerator(), p.getLfo()->getGenerator());
    EXPECT_EQ (ui->getLfoGraph()->paramX.get(), p.getParamAt (BC::filterLfoFreqIndex));
    EXPECT_EQ (ui->getLfoGraph()->paramY.get(), p.getParamAt (BC::filterLfoAmpIndex));

    // The caption band is painted, and goes when the filter graph is too narrow for it.
    test::fxui::OnScreen screen (*ui, 620, 300);
    const auto image = screen.snapshot();
    const auto surface = ui->findColour (StyleSheet::surfaceColourId);
    // The sampled patch starts 2 px inside the top left corner of the caption area checked above.
    EXPECT_TRUE (regionIs (image, { 437, 2, 6, 4 }, surface, 3, 0.9f));
    // The editor loses 140 px and the filter graph takes all of it: 161 - 140 = 21. The snapshot
    // is already taken, so the resize cannot affect it.
    ui->setSize (480, 300); // graph 21 px wide: no band
    EXPECT_TRUE (ui->getNoiseCaptionArea().isEmpty());
}

TEST_F (CrusherEditors, TheNoiseButtonTogglesNoiseModeForTheHostAndFollowsAutomation)
{
    BC p;
    auto ui = test::fxui::openEditorAs<BitCrusherUI> (p);
    ASSERT_NE (ui, nullptr);
    test::fxui::OnScreen screen (*ui, 620, 300);
    auto* mode = p.getParamAt (BC::noiseModeIndex);
    // The values expected below, 0 after one click and 1 after two, hold only from this start.
    ASSERT_EQ (mode->getRealValue(), 1.0f) << "a new bit crusher follows the signal";
    EXPECT_TRUE (ui->getNoiseButton().getToggleState());

    test::fxui::HostRecorder host;
    // A reference, so values that arrive later show up here without another lookup.
    auto& heard = host.values[BC::noiseModeIndex];
    p.addListener (&host);
    const auto centre = ui->getNoiseButton().getBounds().getCentre();
    ASSERT_TRUE (clickOnScreen (*ui, centre));
    // The parameter and the button have changed as soon as the click returns; only the host's copy
    // needs the message loop to run.
    EXPECT_EQ (mode->getRealValue(), 0.0f);
    EXPECT_FALSE (ui->getNoiseButton().getToggleState());
    // The host hears each value as it is posted (two clicks in one tick would reach it as one).
    ASSERT_TRUE (pumpUntil ([&] { return heard.size() >= 1; }));
    ASSERT_TRUE (clickOnScreen (*ui, centre));
    EXPECT_EQ (mode->getRealValue(), 1.0f);
    // Waiting for the second gesture end as well as the second value makes the count of gesture
    // begins below final.
    ASSERT_TRUE (pumpUntil ([&] { return host.ends[BC::noiseModeIndex] >= 2 && heard.size() >= 2; }));
    // The host recorder is a local declared after the processor and is destroyed first, so it must
    // not stay registered.
    p.removeListener (&host);
    EXPECT_EQ (host.begins[BC::noiseModeIndex], 2) << "each click is one gesture";
    // Guards the index size - 2 below. Only the last two values are compared, so a repeated
    // earlier notification does no harm.
    ASSERT_GE (heard.size(), 2);
    EXPECT_EQ (heard[heard.size() - 2], 0.0f) << "the host hears both changes";
    EXPECT_EQ (heard.getLast(), 1.0f);

    // Automation from the host shows on the button (at the latest at the change message).
    mode->beginChangeGesture();
    mode->setValueNotifyingHost (0.0f);
    mode->endChangeGesture();
    p.sendChangeMessage();
    test::deliverPending();
    EXPECT_FALSE (ui->getNoiseButton().getToggleState());
    // Here the test sends neither a gesture nor a change message, so the button has to follow the
    // value notification by itself.
    mode->setValueNotifyingHost (1.0f);
    test::deliverPending();
    EXPECT_TRUE (ui->getNoiseButton().getToggleState());
}

TEST_F (CrusherEditors, ASmallDesktopWindowShowsOnlyTheGoniometer)
{
    BC p;
    auto ui = test::fxui::openEditorAs<BitCrusherUI> (p);
    ASSERT_NE (ui, nullptr);
    ui->setBounds (80, 80, 500, 250);
    ui->addToDesktop (0);
    ui->setVisible (true);
    // The bounds were set before the editor was on the desktop, so the layout is run again now
    // that it is a window of its own.
    ui->resized();
    EXPECT_EQ (ui->getGoniometer().getBounds(), Rectangle<int> (0, 0, 500, 250));
    for (int i = 0; i < ui->getNumKnobs(); ++i)
        EXPECT_FALSE (ui->getKnob (i)->isVisible()) << i;
    // The point is the centre of the window, and getComponentAt returns the frontmost visible
    // component there.
    EXPECT_EQ (ui->getComponentAt (250, 125), &ui->getGoniometer()) << "in front of the graphs";

    // Inside a parent the same size keeps the whole layout.
    ui->removeFromDesktop();
    Component parent;
    parent.setSize (500, 250);
    parent.addAndMakeVisible (*ui);
    ui->setBounds (0, 0, 500, 250);
    ui->resized();
    // The usual layout at a height of 250: the square is 250 - 15 = 235 and starts after the 15 px
    // strip.
    EXPECT_EQ (ui->getGoniometer().getBounds(), Rectangle<int> (15, 0, 235, 235));
    EXPECT_TRUE (ui->getKnob (BC::mixIndex)->isVisible());
    // The parent does not own the editor, which is detached before the parent goes out of scope.
    parent.removeChildComponent (ui.get());
}

TEST_F (CrusherEditors, BrasquelNestsItsEqualiserBesideSwitchesAndKnobs)
{
    BrasquelProcessor p;
    std::unique_ptr<Component> made (p.createUI());
    // A view of the object that made owns; it must not be deleted separately.
    auto* ui = dynamic_cast<BrasquelProcessorUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 670, 280));

    auto* eq = dynamic_cast<GraphicEQUI*> (&ui->getEqualiserEditor());
    ASSERT_NE (eq, nullptr) << "the inner equaliser's own editor";
    EXPECT_EQ (&eq->getProcessor(), &p.getEqualiser());
    // The right column starts 4 px after the equaliser (612 + 4 = 616) and ends 4 px before the
    // edge (666 of 670). Downwards, the switches end at 48 and the knobs span 52 to 162 and 166 to
    // 276, with 4 px between the groups.
    EXPECT_EQ (eq->getBounds(), Rectangle<int> (0, 4, 612, 276));
    EXPECT_EQ (ui->getLimitSwitch().getBounds(), Rectangle<int> (616, 4, 50, 22));
    EXPECT_EQ (ui->getFilterSwitch().getBounds(), Rectangle<int> (616, 26, 50, 22));
    EXPECT_EQ (ui->getKnob (BrasquelProcessor::qIndex)->getBounds(), Rectangle<int> (616, 52, 50, 110));
    EXPECT_EQ (ui->getKnob (BrasquelProcessor::mixIndex)->getBounds(), Rectangle<int> (616, 166, 50, 110));
    EXPECT_TRUE (ui->getKnob (BrasquelProcessor::qIndex)->alwaysRotary) << "caption below the knob";
    for (int i = 0; i < ui->getNumKnobs(); ++i)
        if (i != BrasquelProcessor::qIndex && i != BrasquelProcessor::mixIndex)
            EXPECT_FALSE (ui->getKnob (i)->isVisible()) << i;

    // A band drawn in the nested equaliser moves the Brasquel's linked band parameter.
    test::fxui::OnScreen screen (*ui, 670, 280);
    auto* firstBand = p.getParam (BrasquelProcessor::firstBandIndex);
    // The press is at the very top of the equaliser, so the band goes to its maximum, and x = 5
    // falls in the first band.
    sendMouseDown (*eq, { 5, 0 });
    sendMouseUp (*eq, { 5, 0 });
    EXPECT_NEAR (firstBand->getNormalisedValue(), 1.0f, 1.0e-4f);

    // The switches toggle their parameters.
    auto* limit = p.getParam (BrasquelProcessor::useLimiterIndex);
    // The starting state is not assumed; the click only has to change it.
    const float before = limit->getRealValue();
    ASSERT_TRUE (clickOnScreen (*ui, ui->getLimitSwitch().getBounds().getCentre()));
    EXPECT_NE (limit->getRealValue(), before);
}

} // namespace crusher_editors_test
