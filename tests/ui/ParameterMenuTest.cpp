/*
 * Builds a parameter's context menu to check which items it offers, and passes item ids straight
 * to OB_Slider::parameterMenuResult to check what a choice does, without showing the menu. Ids
 * either name one action or carry an index or type added to a base. Some actions change the
 * parameter at once; others open a Screen or ModMixer on the desktop, which the tests find there
 * and delete themselves. Actions that concern modulation depend on which processor owns the knob's
 * parameter, so knobs are placed inside an editor or deliberately left outside one.
 */
#include "UiTestKit.h"
#include "MenuTestKit.h"
#include "support/ParamTestHost.h"
#include "support/TestProcessors.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ModMixer.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/ParameterEditor.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/ParameterMenu.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/StyleSheet.h"

namespace parameter_menu_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // A mapping entry for the given controller on channel 1 at value 64, with its other fields
    // left at their defaults.
    MidiMapEntry controller (int number)
    {
        MidiMapEntry e;
        e.message = MidiMessage::controllerEvent (1, number, 64);
        return e;
    }

    // Supplies one registered parameter and swaps the global notice sink for a silent one.
    // TearDown closes any menu still open before it restores the sink, so neither leaks into the
    // next test.
    class ParameterMenu : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            previousSink = MidiLearner::noticeSink();
            MidiLearner::noticeSink() = [] (const String&) {};
            param = host.registerParam (new MidiParam ("Delay Time", NormalisableRange<float> (0.0f, 1.0f)));
        }

        void TearDown() override
        {
            PopupMenu::dismissAllActiveMenus();
            MidiLearner::noticeSink() = previousSink;
        }

        test::ParamTestHost host;
        MidiParam* param = nullptr;
        std::function<void (const String&)> previousSink;
    };
}

TEST_F (ParameterMenu, OffersMidiLearnMixAndInvertAndQuantisationWhereItApplies)
{
    // The second argument says whether the user is an administrator, which adds internal details
    // to the menu.
    auto menu = createParameterMenu (param, false);
    EXPECT_EQ (menuTexts (menu), StringArray ({ "Midi Learn", "Mods", "Add Modulator", "Invert", "Edit Parameter" }));
    const auto* midi = findSubMenu (menu, "Midi Learn");
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (menuTexts (*midi), StringArray ({ "Add Midi Trigger", "Clear Shortcuts" }));
    const auto* add = findSubMenu (menu, "Add Modulator");
    ASSERT_NE (add, nullptr);
    EXPECT_EQ (menuTexts (*add), StringArray ({ "LFO Mod", "ADSR Mod", "Step Mod", "Meta Mod", "Envelope Mod" }));
    // Types run from 1 to 5 in the order of the names above, so an LFO is the base plus 1 and an
    // envelope the base plus 5.
    for (int type = 1; type <= 5; ++type)
        EXPECT_TRUE (hasItemId (*add, ParameterMenuIds::addModulatorBase + type)) << type;
    param->modulationDisabled = true;
    EXPECT_EQ (findSubMenu (createParameterMenu (param, false), "Add Modulator"), nullptr) << "nothing to add to";
    // Switched back on because the menus built further down come from the same parameter.
    param->modulationDisabled = false;

    // With just a beat range there is one kind of quantisation and the item has a plain name. Once
    // a pitch range joins it, both items are named by kind and the plain name must be gone.
    param->setModeRange (ParameterValueObject::beatMode, NormalisableRange<float> (0.0f, 4.0f), false);
    menu = createParameterMenu (param, false);
    EXPECT_TRUE (menuTexts (menu).contains ("Quantization"));

    param->setModeRange (ParameterValueObject::pitchMode, NormalisableRange<float> (0.0f, 127.0f), true);
    menu = createParameterMenu (param, false);
    const auto texts = menuTexts (menu);
    EXPECT_TRUE (texts.contains ("Beat Quantization"));
    EXPECT_TRUE (texts.contains ("Pitch Quantization"));
    EXPECT_FALSE (texts.contains ("Quantization"));
    ASSERT_NE (findSubMenu (menu, "Base Key"), nullptr);
    // Index 3 is three semitones above C, and choosing that line stores 3 as the base key.
    EXPECT_EQ (menuTexts (*findSubMenu (menu, "Base Key"))[3], "Eb");

    // This parameter belongs to no host: the different wording for inverting goes with the
    // parameter itself.
    MidiParam crossfader ("Crossfade", NormalisableRange<float> (0.0f, 1.0f));
    EXPECT_TRUE (menuTexts (createParameterMenu (&crossfader, false)).contains ("Hamster Style (inverted)"));
}

TEST_F (ParameterMenu, ShowsTheInternalsOnlyToAnAdministrator)
{
    const auto startsWithRange = [] (const String& s) { return s.startsWith ("range: ["); };
    // The same parameter is used for both menus, so the administrator flag alone accounts for the
    // extra range line.
    const auto user = menuTexts (createParameterMenu (param, false));
    const auto admin = menuTexts (createParameterMenu (param, true));
    EXPECT_TRUE (std::none_of (user.begin(), user.end(), startsWithRange));
    EXPECT_TRUE (std::any_of (admin.begin(), admin.end(), startsWithRange));
}

TEST_F (ParameterMenu, ChoicesActOnTheParameter)
{
    // Both modes need a range first, so that the beat, pitch and base key choices below have
    // something to act on.
    param->setModeRange (ParameterValueObject::beatMode, NormalisableRange<float> (0.0f, 4.0f), false);
    param->setModeRange (ParameterValueObject::pitchMode, NormalisableRange<float> (0.0f, 127.0f), true);
    OB_Slider k (param);
    auto& vo = *param->getValueObject();

    // Each id is a base plus the choice: 50000 + 3 sets beat index 3, 40000 + 2741 sets pitch
    // index 2741, and 60000 + 3 sets base key 3.
    OB_Slider::parameterMenuResult (50003, &k);
    EXPECT_EQ (vo.beatQIndex.load(), 3);
    OB_Slider::parameterMenuResult (42741, &k);
    EXPECT_EQ (vo.pitchQIndex.load(), 2741);
    OB_Slider::parameterMenuResult (60003, &k);
    EXPECT_EQ (vo.getBaseKey(), 3);

    // Inverting mirrors the current value as well as setting the flag, so 0.3 would become 0.7.
    // Choosing it again has to restore the value from before.
    param->applyValue (0.3f, true);
    const auto before = param->getValue();
    OB_Slider::parameterMenuResult (12, &k);
    EXPECT_TRUE (param->isInverted());
    EXPECT_FLOAT_EQ (param->getValue(), 1.0f - before);
    OB_Slider::parameterMenuResult (12, &k);
    EXPECT_FALSE (param->isInverted());
    EXPECT_FLOAT_EQ (param->getValue(), before);

    // Learning starts at once, but the knob's highlight effect follows later from the message
    // loop, so the test pumps messages until it appears or the limit runs out.
    OB_Slider::parameterMenuResult (221, &k);
    EXPECT_TRUE (param->isLearning());
    ASSERT_TRUE (pumpUntil ([&] { return k.getComponentEffect() != nullptr; }, 2000));
    // Gives the clear command something to remove. It must both drop the mappings and end the
    // learning that is still under way.
    param->addMapping (controller (7));
    OB_Slider::parameterMenuResult (222, &k);
    EXPECT_FALSE (param->isLearning());
    EXPECT_FALSE (param->hasMappings());
    EXPECT_TRUE (pumpUntil ([&] { return k.getComponentEffect() == nullptr; }, 2000));

    // JUCE reports 0 when a menu is closed without a choice, and a menu callback can get a null
    // component once its slider is gone. Both calls must simply return.
    OB_Slider::parameterMenuResult (0, &k);
    OB_Slider::parameterMenuResult (221, nullptr);
}

TEST_F (ParameterMenu, ParameterLinesShareTheOwnersValueObjects)
{
    test::ParamTestHost owner;
    auto* target = owner.registerParam (new MidiParam ("Cutoff", NormalisableRange<float> (0.0f, 1.0f)));
    OB_Slider k (param);
    // The link has to be set before the menu is built, because the Parameter submenu lists the
    // linked owner's parameters.
    k.link = &owner;
    const auto menu = k.buildParameterMenu();
    ASSERT_NE (findSubMenu (menu, "Parameter"), nullptr);

    // The id is 30000 plus the index in the owner's list, so this picks Cutoff. From here on both
    // parameters hold the same value object, not equal copies.
    OB_Slider::parameterMenuResult (30000, &k);
    EXPECT_EQ (param->getValueObject(), target->getValueObject());
    // A line past the owner's list makes the parameters up to it.
    OB_Slider::parameterMenuResult (30002, &k);
    // The list held one parameter and index 2 was asked for, so indexes 1 and 2 were created,
    // which makes three.
    ASSERT_EQ (owner.getNumParams(), 3);
    EXPECT_EQ (param->getValueObject(), owner.getParam (2)->getValueObject());
}

TEST_F (ParameterMenu, MappingLinesHaveNoActionEvenPastTheEighth)
{
    // Twelve mappings, for controllers 20 to 31, are enough to show ids that would run into those
    // of other commands if they were simply counted up.
    for (int i = 0; i < 12; ++i)
        param->addMapping (controller (20 + i));
    OB_Slider k (param);
    const auto menu = createParameterMenu (param, false);
    const auto* midi = findSubMenu (menu, "Midi Learn");
    ASSERT_NE (midi, nullptr);
    // Leaves out items with id 0 and the two commands 221 and 222, so one id per mapping should
    // remain.
    Array<int> mappingIds;
    for (PopupMenu::MenuItemIterator it (*midi); it.next();)
        if (it.getItem().itemID != 0 && it.getItem().itemID != 221 && it.getItem().itemID != 222)
            mappingIds.add (it.getItem().itemID);
    ASSERT_EQ (mappingIds.size(), 12);

    const auto screens = Screen::getNumOpen();
    // 11 opens the mixer, 12 inverts and 13 opens the parameter editor. A mapping line with one of
    // these ids would trigger that command, so the ids are compared first and then each is really
    // chosen.
    for (const auto id : mappingIds)
    {
        EXPECT_FALSE (id == 11 || id == 12 || id == 13) << id;
        OB_Slider::parameterMenuResult (id, &k);
    }
    EXPECT_FALSE (param->isInverted());
    EXPECT_EQ (Screen::getNumOpen(), screens);
    EXPECT_TRUE (param->hasMappings());
}

TEST_F (ParameterMenu, EditParameterOpensTheParameterEditor)
{
    OB_Slider k (param);
    EXPECT_TRUE (hasItemId (createParameterMenu (param, false), 13));
    // Other screens may already be open, so the test compares against the count taken here and
    // does not assume zero.
    const auto screens = Screen::getNumOpen();
    OB_Slider::parameterMenuResult (13, &k);
    ASSERT_EQ (Screen::getNumOpen(), screens + 1);

    // The menu action returns nothing, so the new Screen is found by walking the desktop for one
    // whose window holds a ParameterEditor. Screens without a window are passed over.
    Screen* opened = nullptr;
    for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
            if (s->getWindow() != nullptr && dynamic_cast<ParameterEditor*> (s->getWindow()->getContent()) != nullptr)
                opened = s;
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->getWindow()->getTitle(), "Parameter");
    EXPECT_EQ (opened->getWindow()->getContent()->getWidth(), 420);
    EXPECT_EQ (opened->getWindow()->getContent()->getHeight(), 400);
    // Deleted by hand so that the screen does not stay on the desktop and alter the counts of
    // later tests.
    delete opened;
}

TEST_F (ParameterMenu, MixModsOpensAMixerUnderAKnobOfTheEditor)
{
    test::PassThroughProcessor processor (3);
    // Two modulator slots, so the mixer has columns whose number can be compared with the
    // processor's.
    processor.resizeModulators (2);
    std::unique_ptr<AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);

    OB_Slider k (processor.getParam (1));
    // The knob must sit inside the editor's content: the mixer's processor is found through the
    // editor around it.
    k.setBounds (10, 10, 60, 70);
    frame->getContent()->addAndMakeVisible (k);
    // The editor goes on the desktop so that the knob has real screen coordinates, which the
    // mixer's position is checked against.
    editor->addToDesktop (0);
    editor->setVisible (true);

    OB_Slider::parameterMenuResult (11, &k);
    ASSERT_EQ (ModMixer::getOpenMixers().size(), 1);
    auto* mixer = ModMixer::getOpenMixers().getFirst();
    EXPECT_EQ (mixer->parameterIndex, 1);
    EXPECT_EQ (mixer->amountSliders.size(), processor.getNumModulators());
    EXPECT_TRUE (mixer->isOnDesktop());
    // The mixer hangs 2 pixels below the knob and shares its horizontal centre.
    EXPECT_EQ (mixer->getScreenY(), k.getScreenBounds().getBottom() + 2);
    EXPECT_EQ (mixer->getScreenBounds().getCentreX(), k.getScreenBounds().getCentreX());
    // Deleting the mixer also takes it off the list of open ones, which the later check for an
    // empty list relies on.
    delete mixer;
    frame->getContent()->removeChildComponent (&k);

    // Bound to the same parameter but placed in no editor, so there is no processor to open a
    // mixer for.
    OB_Slider outside (processor.getParam (1));
    OB_Slider::parameterMenuResult (11, &outside);
    EXPECT_TRUE (ModMixer::getOpenMixers().isEmpty());

    // The mixer is built directly here, to show that it checks the flag itself and does not rely
    // on the menu hiding the item.
    processor.getParam (2)->modulationDisabled = true;
    ModMixer refused (&processor, 2);
    EXPECT_TRUE (refused.amountSliders.isEmpty()) << "no amounts for a parameter that takes no modulation";
}

namespace
{
    /** The modulation pages open on the desktop. */
    Array<AutoModLayout*> openModulationPages()
    {
        Array<AutoModLayout*> pages;
        // A page is the content of a window inside a Screen, so each desktop component is
        // unwrapped in those steps and skipped as soon as one does not fit.
        for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
                if (s->getWindow() != nullptr)
                    if (auto* page = dynamic_cast<AutoModLayout*> (s->getWindow()->getContent()))
                        pages.add (page);
        return pages;
    }

    // Walks the desktop backwards, since deleting a Screen removes it from the list and shifts the
    // components after it down by one.
    void closeModulationPages()
    {
        for (int i = Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* s = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
                if (s->getWindow() != nullptr && dynamic_cast<AutoModLayout*> (s->getWindow()->getContent()) != nullptr)
                    delete s;
    }

    /** The main processor's editor on the desktop with a knob in it, as a pad module shows one. */
    struct PadKnobRig
    {
        // Pad 0 is given three modulators while the main processor keeps its own number, so a
        // mixer's column count tells which of the two it was opened for.
        PadKnobRig()
        {
            main.makeTopLevel();
            editor.reset (main.createEditor());
            frame = dynamic_cast<AP_Editor*> (editor.get());
            pad = main.getPad (0);
            pad->resizeModulators (3);
        }
        // Takes the knob out of the content while both still exist. The checks cover a rig whose
        // knob was never made or whose editor was of another type.
        ~PadKnobRig()
        {
            if (knob != nullptr && frame != nullptr)
                frame->getContent()->removeChildComponent (knob.get());
        }

        // Replaces any earlier knob and returns a reference that is valid until the next call or
        // the end of the rig.
        OB_Slider& knobOn (MidiParam* p)
        {
            knob = std::make_unique<OB_Slider> (p);
            knob->setBounds (10, 10, 60, 70);
            frame->getContent()->addAndMakeVisible (*knob);
            editor->addToDesktop (0);
            editor->setVisible (true);
            return *knob;
        }

        // Members are destroyed in reverse order: the knob goes first, then the editor, then the
        // processor it shows, and the data roots last. Keep this order when adding members.
        test::ScopedDataRoots roots;
        TavrinProcessor main;
        std::unique_ptr<AudioProcessorEditor> editor;
        AP_Editor* frame = nullptr;
        SamplePlayer* pad = nullptr;
        std::unique_ptr<OB_Slider> knob;
    };
}

// A pad knob is bound to its module's own parameter (the strip's volume), which the pad lists
// through a parameter sharing its value.
TEST_F (ParameterMenu, MixModsOnAPadKnobOpensTheMixerOfThePadsParameter)
{
    PadKnobRig rig;
    ASSERT_NE (rig.frame, nullptr);
    ASSERT_EQ (rig.main.getNumModulators(), 1);
    // This volume object comes from the output node, not from the pad's parameter list, so
    // searching the list for the same pointer would miss it. The owner has to be found through the
    // shared value object.
    auto& k = rig.knobOn (&rig.pad->getOutputNode().getVolume());
    // Filled in by findParameterOwner; -1 is no valid index, so a call that left it untouched
    // would fail the check.
    int index = -1;
    EXPECT_EQ (findParameterOwner (*k.getMidiParam(), &k, index), rig.pad);
    EXPECT_EQ (index, (int) SamplePlayer::volumeParam);

    OB_Slider::parameterMenuResult (ParameterMenuIds::mixMods, &k);
    ASSERT_EQ (ModMixer::getOpenMixers().size(), 1);
    auto* mixer = ModMixer::getOpenMixers().getFirst();
    EXPECT_EQ (mixer->parameterIndex, (int) SamplePlayer::volumeParam);
    EXPECT_EQ (mixer->amountSliders.size(), 3) << "one column per modulator of the pad";
    writeArtefact (snapshot (*mixer), "parameter_menu_pad_knob_mix_mods");
    delete mixer;
}

TEST_F (ParameterMenu, AddModulatorDrivesTheParameterFromItsOwnProcessorAndOpensThePageOnIt)
{
    struct Case { const char* where; int type; };
    // Type 1 is an LFO and type 4 a Meta Mod, as in the submenu's order. One round has the knob on
    // a plain effect and the other on a pad inside the main processor.
    for (auto c : { Case { "effect knob", 1 }, Case { "pad knob", 4 } })
    {
        SCOPED_TRACE (c.where);
        const bool onPad = String (c.where) == "pad knob";
        // Declared ahead of its editor and knob so that it is destroyed after them. The pad round
        // leaves it unused.
        test::PassThroughProcessor effect (3);
        std::unique_ptr<AudioProcessorEditor> effectEditor;
        std::unique_ptr<OB_Slider> effectKnob;
        std::unique_ptr<PadKnobRig> rig;
        InternalPlugin* owner = nullptr;
        OB_Slider* k = nullptr;
        int index = -1;
        if (onPad)
        {
            rig = std::make_unique<PadKnobRig>();
            owner = rig->pad;
            index = SamplePlayer::stackDecayParam;
            k = &rig->knobOn (rig->pad->getParam (index));
            owner->setModType (0, 2); // the first slot is taken: the next empty one is used
        }
        else
        {
            // One empty slot, so the new modulator is expected in slot 0 here, against slot 1 on
            // the pad.
            effect.resizeModulators (1);
            effectEditor.reset (effect.createEditor());
            auto* frame = dynamic_cast<AP_Editor*> (effectEditor.get());
            ASSERT_NE (frame, nullptr);
            owner = &effect;
            index = 1;
            effectKnob = std::make_unique<OB_Slider> (effect.getParam (index));
            effectKnob->setBounds (10, 10, 60, 70);
            frame->getContent()->addAndMakeVisible (*effectKnob);
            k = effectKnob.get();
        }
        // Taken before the choice to show that an empty slot is filled and the number of slots
        // does not grow.
        const int before = owner->getNumModulators();
        const int expectedSlot = onPad ? 1 : 0;

        OB_Slider::parameterMenuResult (ParameterMenuIds::addModulatorBase + c.type, k);
        // The addition completes through the message queue, so nothing about the new modulator can
        // be checked until the queue has run.
        ASSERT_TRUE (test::deliverPending());
        ASSERT_EQ (owner->getNumModulators(), before);
        auto mod = owner->getModulator (expectedSlot);
        ASSERT_NE (mod, nullptr);
        EXPECT_EQ (mod->type.load(), c.type);
        // The slot's scalar for this parameter is at full amount, so the modulator takes effect
        // without the user setting a depth first.
        EXPECT_EQ (owner->getParam (index)->getValueObject()->getModScalar (expectedSlot), 1.0f) << "it drives the parameter";

        const auto pages = openModulationPages();
        ASSERT_EQ (pages.size(), 1) << "the page opens on the new modulator";
        EXPECT_EQ (pages[0]->selectedModulator, expectedSlot);
        EXPECT_EQ (pages[0]->parameterIndex, index);
        writeArtefact (snapshot (*pages[0]), String ("parameter_menu_add_modulator_") + (onPad ? "pad" : "effect"));
        // Closed in each round, because the next one expects exactly one page and the processor
        // shown is destroyed when the round ends.
        closeModulationPages();
        if (effectKnob != nullptr)
            effectKnob->getParentComponent()->removeChildComponent (effectKnob.get());
    }

    // The fixture's parameter has a host, but this knob sits in no editor, so no owning processor
    // is found for it.
    OB_Slider outside (param);
    const auto pages = openModulationPages().size();
    OB_Slider::parameterMenuResult (ParameterMenuIds::addModulatorBase + 1, &outside);
    EXPECT_EQ (openModulationPages().size(), pages) << "no processor to add it to: nothing happens";
}

} // namespace parameter_menu_test
