#include "engine/SamplePlayerTestKit.h"
#include "ui/pads/EffectRowFactory.h"
#include "ui/widgets/ControlsContainer.h"
#include "engine/SimpleHolder.h"
#include "engine/ChainTestKit.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ADSR_ControlUI.h"
#include "ui/pads/AudioNodeUI.h"
#include "ui/pads/CueControl.h"
#include "ui/pads/EffectsRack.h"
#include "ui/pads/LoopRoller.h"
#include "ui/pads/SamplePlayerUI.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/pads/SyncControl.h"
#include "ui/modulation/AutoLfoEditor.h"
#include "ui/modulation/BlankAutoEditor.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/UiTestKit.h"

namespace sample_player_effects_host_test
{

using namespace padtest;

TEST (SamplePlayerEffectsHost, ModulesAreTheEightNamedViewsBoundToThePad)
{
    SamplePlayer pad;
    auto* chain = pad.getPadChain();
    ASSERT_NE (chain, nullptr);
    const auto names = chain->getModuleNames();
    ASSERT_EQ (names.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        std::unique_ptr<juce::Component> view (chain->createModule (i));
        ASSERT_NE (view, nullptr) << i;
        if (auto* envelope = dynamic_cast<ADSR_ControlUI*> (view.get()))
        {
            EXPECT_EQ (i, 7);
            auto& env = pad.getEnvelope();
            const MidiParam* stages[] = { &env.getAttackParam(), &env.getDecayParam(), &env.getSustainParam(),
                                          &env.getReleaseParam() };
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ (envelope->getKnob (k).getMidiParam(), stages[k]) << k;
        }
        else if (auto* transport = dynamic_cast<SamplePlayerUI*> (view.get()))
        {
            EXPECT_EQ (i, 1);
            EXPECT_EQ (transport->getName(), names[i]);
            EXPECT_EQ (transport->getWaveform().getSamplePlayer(), &pad);
        }
        else if (auto* mods = dynamic_cast<AutoModLayout*> (view.get()))
        {
            EXPECT_EQ (i, 6);
            EXPECT_EQ (mods->parameterIndex, 0);
        }
        else if (auto* sync = dynamic_cast<SyncControl*> (view.get()))
        {
            EXPECT_EQ (i, 2);
            EXPECT_EQ (sync->getName(), names[i]);
            EXPECT_EQ (sync->getPlayer(), &pad);
        }
        else if (auto* cues = dynamic_cast<CueControl*> (view.get()))
        {
            EXPECT_EQ (i, 3);
            EXPECT_EQ (cues->getSamplePlayer(), &pad);
        }
        else if (auto* rack = dynamic_cast<EffectsRack*> (view.get()))
        {
            EXPECT_EQ (i, 5);
            EXPECT_EQ (rack->getName(), names[i]);
            EXPECT_EQ (rack->getChain(), chain);
        }
        else if (auto* roll = dynamic_cast<LoopRoller*> (view.get()))
        {
            EXPECT_EQ (i, 4);
            EXPECT_EQ (roll->getName(), names[i]);
            EXPECT_EQ (roll->getPlayer(), &pad);
        }
        else
        {
            ASSERT_NE (dynamic_cast<AudioNodeUI*> (view.get()), nullptr) << i;
            EXPECT_EQ (i, 0);
        }
    }
    EXPECT_EQ (std::unique_ptr<juce::Component> (chain->createModule (8)).get(), nullptr);
    EXPECT_EQ (std::unique_ptr<juce::Component> (chain->createModule (-1)).get(), nullptr);

    std::unique_ptr<juce::Component> mixing (chain->createModule (0));
    EXPECT_EQ (dynamic_cast<AudioNodeUI&> (*mixing).getStrip(), &pad.getOutputNode());
    EXPECT_EQ (mixing->getName(), chain->getDisplayName());
}

TEST (SamplePlayerEffectsHost, ParameterIdsResolveToTheStripOrTheSlots)
{
    SamplePlayer pad;
    auto* chain = pad.getPadChain();
    auto& strip = pad.getOutputNode();
    struct Case { int id; MidiParam* expected; };
    for (const auto& c : { Case { 1102, &strip.getPan() }, Case { 1101, &strip.getVolume() }, Case { 1150, &strip.getVolume() },
                           Case { 500, &strip.getVolume() }, Case { 1250, nullptr }, Case { 3000, nullptr } })
        EXPECT_EQ (chain->getParam (c.id), c.expected) << c.id;
    EXPECT_EQ (chain->getParamName (1101), "Volume");
    EXPECT_EQ (chain->getParamName (1102), "Pan");
    EXPECT_EQ (chain->getParamName (1500), "none");

    chain->getOrAddSlot (1);
    chain->getSlot (1)->setDescription (test::builtInDescription (43, "Gain"), true);
    ASSERT_TRUE (test::waitForLoad (*chain->getSlot (1)));
    auto* p = chain->getParam (2050);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p, chain->getSlot (1)->getEffect()->getParams()[0]);
}

TEST (SamplePlayerEffectsHost, ControlListFramesMixingAndTransportThenControlsThenARowPerSlot)
{
    SamplePlayer pad;
    auto* chain = pad.getPadChain();
    chain->getOrAddSlot (1);
    ASSERT_EQ (chain->getNumSlots(), 2);

    auto list = chain->buildControlComponents();
    ASSERT_EQ (list.size(), 5u);
    auto nameInside = [] (juce::Component& c) {
        auto* holder = dynamic_cast<SimpleHolder*> (&c);
        return holder != nullptr && holder->getContent() != nullptr ? holder->getContent()->getName() : juce::String ("-");
    };
    EXPECT_EQ (nameInside (*list[0]), chain->getDisplayName());
    EXPECT_EQ (nameInside (*list[1]), "Transport");
    auto* controls = dynamic_cast<ControlsContainer*> (list[2].get());
    ASSERT_NE (controls, nullptr);
    EXPECT_EQ (controls->getTarget(), chain);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (effect_rows::slotOf (list[(size_t) (3 + i)].get()), chain->getSlot (i).get()) << i;
}

// The user opens the pad's "Automation" row, presses "+" and picks "lfo": the LFO's own
// editor, with its waveform and every knob, shows there at once, audio running or not.
TEST (SamplePlayerEffectsHost, AnLfoAddedFromTheAutomationRowShowsItsEditorThere)
{
    ensureStyleSheet();
    SamplePlayer pad;
    auto* chain = pad.getPadChain();
    ASSERT_NE (chain, nullptr);
    juce::Component window;
    window.setBounds (40, 40, 480, 200);
    ControlsContainer row (chain);
    window.addAndMakeVisible (row);
    row.setTopLeftPosition (0, 0);
    row.setSize (row.getWidth(), 200);
    window.addToDesktop (0);
    window.setVisible (true);
    row.showControl ("Automation");
    auto* page = dynamic_cast<AutoModLayout*> (row.getControlComponent());
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (test::deliverPending());

    const int before = pad.getNumModulators();
    page->getAddButton().triggerClick();
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (pad.getNumModulators(), before + 1);
    const int added = pad.getNumModulators() - 1;
    auto* blank = dynamic_cast<BlankAutoEditor*> (page->getEditor (added));
    ASSERT_NE (blank, nullptr) << "a new slot offers the types";
    ASSERT_TRUE (blank->isShowing());
    blank->getButton (2)->triggerClick(); // "lfo"
    ASSERT_TRUE (test::pumpUntil ([&] { return dynamic_cast<AutoLfoEditor*> (page->getEditor (added)) != nullptr; }, 5000));
    ASSERT_TRUE (test::deliverPending());

    auto* lfo = dynamic_cast<AutoLfoEditor*> (page->getEditor (added));
    EXPECT_EQ (pad.getModulator (added)->type.load(), 1);
    EXPECT_EQ (page->getNumTabs(), pad.getNumModulators());
    ASSERT_TRUE (lfo->isShowing());
    const auto visible = window.getLocalBounds();
    auto onScreen = [&] (juce::Component& c) { return visible.contains (window.getLocalArea (&c, c.getLocalBounds())); };
    EXPECT_TRUE (onScreen (*lfo)) << lfo->getBounds().toString();
    EXPECT_TRUE (onScreen (lfo->getGraph()));
    EXPECT_GT (lfo->getGraph().getHeight(), 10);
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_TRUE (lfo->getKnob (k).isShowing()) << k;
        EXPECT_FALSE (lfo->getKnob (k).getBounds().isEmpty()) << k;
        EXPECT_TRUE (onScreen (lfo->getKnob (k))) << k << " " << lfo->getKnob (k).getBounds().toString();
    }
    test::ui::writeArtefact (test::ui::snapshot (window), "automation_row_lfo_editor");
    row.clearControl();
}

TEST (SamplePlayerEffectsHost, SimpleHolderTakesItsChildsSizeAndInsetsItFourPixels)
{
    auto* child = new juce::Component();
    child->setSize (200, 80);
    SimpleHolder holder (child);
    EXPECT_EQ (holder.getWidth(), 200);
    EXPECT_EQ (holder.getHeight(), 80);
    EXPECT_EQ (child->getParentComponent(), &holder);
    EXPECT_TRUE (child->isVisible());
    holder.setSize (300, 100);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (4, 4, 292, 92));
}

TEST (SamplePlayerEffectsHost, ThePlayerIndexNamesTheChain)
{
    SamplePlayer pad;
    pad.setPlayerIndex (2);
    EXPECT_EQ (pad.getPlayerIndex(), 2);
    EXPECT_EQ (pad.getPadChain()->getDisplayName(), "Sampler 3");
}

} // namespace sample_player_effects_host_test
