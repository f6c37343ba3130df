/*
 * Checks how ObjectWithParamArray keeps its indexed parameters, links them to those of another
 * object, and turns them into menus and saved MIDI settings. Linking makes a slot's parameter use
 * the source parameter's value object, so most link checks compare those pointers and not the
 * values. Groups are index ranges that supply the menu headings, and menu ids are derived from the
 * parameter index. Slots are never removed by linking, so a shorter source leaves extra ones that
 * must be cut loose.
 */
#include "core/ObjectWithParamArray.h"
#include "support/ParamTestHost.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace object_with_param_array_test
{

namespace
{
    // Opens up what the tests need from the base class: a short way to add a named parameter, and
    // the groups member.
    struct Array : ObjectWithParamArray
    {
        // The range starts at 0 and ends at the given value, so real and normalised values differ
        // unless end is 1. The new object is handed to addParam and is not deleted by the tests.
        MidiParam* declare (const juce::String& name, float end = 1.0f)
        {
            return addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, end)));
        }
        using ObjectWithParamArray::groups;
    };

    // Flattens a menu into pairs that can be compared in one step. Section headers are reported as
    // -1, so they cannot be confused with the item ids from 30000 up.
    std::vector<std::pair<int, juce::String>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.emplace_back (item.isSectionHeader ? -1 : item.itemID, item.text);
        }
        return items;
    }
}

TEST (ParamArray, lookupsOutOfRangeReturnNull)
{
    Array a;
    a.declare ("One");
    a.declare ("Two");
    EXPECT_EQ (a.getNumParams(), 2);
    EXPECT_EQ (a.getParam (-1), nullptr);
    EXPECT_EQ (a.getParam (2), nullptr);
    EXPECT_EQ (a.getParamValueObject (-1), nullptr);
    EXPECT_EQ (a.getParamValueObject (2), nullptr);
    EXPECT_EQ (a.getParamValueObject (1), a.getParam (1)->getValueObject());
    // The parameter at index 0 is called One, yet this call gives a fixed text; the real name
    // comes from the parameter's own getParamName.
    EXPECT_EQ (a.getParamName (0), "gah");
}

TEST (ParamArray, getOrCreateParamGrowsTheListWithNumberedParameters)
{
    Array a;
    // Asking for index 2 of an empty list creates 0, 1 and 2, each named after its index, and
    // returns the last.
    auto* third = a.getOrCreateParam (2);
    ASSERT_EQ (a.getNumParams(), 3);
    EXPECT_EQ (third, a.getParam (2));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (a.getParam (i)->getParamName(), "Parameter" + juce::String (i));
        EXPECT_EQ (a.getParam (i)->getParameterID(), "Parameter" + juce::String (i));
    }
    EXPECT_EQ (a.getOrCreateParam (0), a.getParam (0));   // never shortened or replaced
    EXPECT_EQ (a.getNumParams(), 3);
}

TEST (ParamArray, linkingSkipsEnabledAndLeavesNoStaleLink)
{
    // Enabled sits in the middle on purpose: skipping it shifts what follows, so slot 1 must take
    // source index 2. Three source parameters thus fill only two slots.
    Array source;
    source.declare ("Freq", 20000.0f);
    source.declare ("Enabled");
    source.declare ("Gain", 24.0f);

    // The slot was linked to an earlier effect first: that link must not survive.
    Array earlier;
    for (auto* name : { "A", "B", "C" })
        earlier.declare (name);

    Array slot;
    slot.linkParamsTo (&earlier);
    ASSERT_EQ (slot.getNumParams(), 3);
    EXPECT_EQ (slot.getParam (2)->getValueObject(), earlier.getParam (2)->getValueObject());

    slot.linkParamsTo (&source);
    ASSERT_EQ (slot.getNumParams(), 3);
    EXPECT_EQ (slot.getParam (0)->getValueObject(), source.getParam (0)->getValueObject());
    EXPECT_EQ (slot.getParam (1)->getValueObject(), source.getParam (2)->getValueObject());
    EXPECT_EQ (slot.getParam (0)->getName (100), "Freq");
    EXPECT_EQ (slot.getParam (1)->getName (100), "Gain");

    // The third slot has no partner now. It must hold neither the earlier link nor any value of
    // the new source, and its displayed name is empty.
    auto* surplus = slot.getParam (2);
    EXPECT_NE (surplus->getValueObject(), earlier.getParam (2)->getValueObject());
    for (int i = 0; i < 3; ++i)
        EXPECT_NE (surplus->getValueObject(), source.getParam (i)->getValueObject());
    EXPECT_EQ (surplus->getName (100), "");

    // 12 on a range of 0 to 24 is 0.5 normalised. Reading 12 back through the slot shows that the
    // link carries the source's range along with its value.
    source.getParam (2)->setRealValue (12.0f);
    EXPECT_FLOAT_EQ (slot.getParam (1)->getRealValue(), 12.0f);
}

TEST (ParamArray, linkingNamesGrownParametersLikeGetOrCreateParam)
{
    Array source;
    source.declare ("X");
    source.declare ("Y");

    Array slot;
    // Linking to two parameters grows the empty slot to two. Their own names stay numbered, while
    // getName shows the linked name as in the test above, and later growth continues from index 2.
    slot.linkParamsTo (&source);
    ASSERT_EQ (slot.getNumParams(), 2);
    EXPECT_EQ (slot.getParam (0)->getParamName(), "Parameter0");
    EXPECT_EQ (slot.getParam (1)->getParamName(), "Parameter1");
    EXPECT_EQ (slot.getOrCreateParam (2)->getParamName(), "Parameter2");
}

TEST (ParamArray, linkingToAShorterSourceOrToNothingUnlinks)
{
    Array longer, shorter;
    for (auto* name : { "A", "B", "C", "D" })
        longer.declare (name);
    shorter.declare ("P");
    shorter.declare ("Q");

    Array slot;
    slot.linkParamsTo (&longer);
    // The slot keeps its four parameters: 0 and 1 move over to the new source, while 2 and 3 must
    // drop their links to the longer one.
    slot.linkParamsTo (&shorter);
    ASSERT_EQ (slot.getNumParams(), 4);
    EXPECT_EQ (slot.getParam (1)->getValueObject(), shorter.getParam (1)->getValueObject());
    for (int i : { 2, 3 })
    {
        EXPECT_NE (slot.getParam (i)->getValueObject(), longer.getParam (i)->getValueObject());
        EXPECT_EQ (slot.getParam (i)->getName (100), "");
    }

    // A null source is a valid request to unlink. Only the first two are checked, since 2 and 3
    // were already loose.
    slot.linkParamsTo (nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_NE (slot.getParam (i)->getValueObject(), shorter.getParam (i)->getValueObject());
}

TEST (ParamArray, theLaterOfTwoOverlappingGroupsNamesAnIndex)
{
    Array a;
    // Both ends of a range are included, so index 5 still belongs to Filter and 6 to no group. Env
    // is added later and wins at 3 and 4, where the two overlap.
    a.addParamGroup (0, 5, "Filter");
    a.addParamGroup (3, 4, "Env");
    EXPECT_EQ (a.findGroupName (2), "Filter");
    EXPECT_EQ (a.findGroupName (3), "Env");
    EXPECT_EQ (a.findGroupName (5), "Filter");
    EXPECT_EQ (a.findGroupName (6), "");
}

TEST (ParamArray, theParameterMenuUsesIdsFromThirtyThousandAndTicksTheSharedOne)
{
    Array source;
    source.declare ("Freq");
    source.declare ("");   // empty names are skipped
    source.declare ("Gain");
    // Has a different name from the source's Gain but shares its value, so the tick cannot depend
    // on matching names.
    MidiParam current ("Shown", source.getParam (2));

    juce::PopupMenu menu;
    // The id is 30000 plus the source index, not the position in the menu. The unnamed parameter
    // at index 1 leaves a gap, so Gain keeps 30002 although it is the second item.
    ObjectWithParamArray::fillParamMenu (menu, &source, &current);
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0], std::make_pair (30000, juce::String ("Freq")));
    EXPECT_EQ (items[1], std::make_pair (30002, juce::String ("Gain")));

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 30002);

    // The same menu is reused, so ending with no items shows that filling discards what was there
    // before, even without a source.
    ObjectWithParamArray::fillParamMenu (menu, nullptr, &current);
    EXPECT_EQ (menu.getNumItems(), 0);
}

TEST (ParamArray, aProcessorsMenuIsHeadedByItsGroups)
{
    test::ParamTestHost host;
    for (auto* name : { "Mix", "Cutoff", "Res", "Attack" })
        host.registerParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    // Mix at index 0 is left outside both groups, so it must appear first with no heading above
    // it. Each heading comes just before the first parameter of its range.
    host.addParamGroup (1, 2, "Filter");
    host.addParamGroup (3, 3, "Env");

    juce::PopupMenu menu;
    ObjectWithParamArray::fillParamMenu (menu, &host, nullptr);
    const std::vector<std::pair<int, juce::String>> expected {
        { 30000, "Mix" }, { -1, "Filter" }, { 30001, "Cutoff" }, { 30002, "Res" }, { -1, "Env" }, { 30003, "Attack" },
    };
    EXPECT_EQ (itemsOf (menu), expected);

    juce::Colour filterColour, envColour;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().itemID == 30001) filterColour = it.getItem().colour;
        if (it.getItem().itemID == 30003) envColour = it.getItem().colour;
    }
    // The tolerance allows for rounding, as a Colour stores its channels in 8 bits each.
    EXPECT_NEAR (filterColour.getSaturation(), 0.5f, 0.01f);
    EXPECT_NE (filterColour, envColour);   // each group advances the hue
}

TEST (ParamArray, midiMapsAreSavedAndLoadedForEveryParameterInOrder)
{
    Array a;
    // Each parameter gets one distinct setting, inversion for One and a kept value for Two, so the
    // load below can show that they are not mixed up.
    a.declare ("One")->setInverted (true);
    a.declare ("Two")->persistence = 1;
    a.getParam (1)->applyValue (0.75f, false);

    juce::ValueTree settings ("settings");
    a.saveMidiMaps (settings);
    ASSERT_EQ (settings.getNumChildren(), 2);
    EXPECT_TRUE (settings.getChild (0).hasType ("One"));
    // Each parameter has a child of its own name, and the kept value lies one level deeper in
    // another child with that same name.
    EXPECT_TRUE (settings.getChildWithName ("Two").getChildWithName ("Two").hasProperty ("value"));

    Array b;
    b.declare ("One");
    b.declare ("Two")->persistence = 1;
    // The second array starts from defaults with matching names, so the inversion and the 0.75 can
    // only come from the saved tree.
    b.loadMidiMaps (settings);
    EXPECT_TRUE (b.getParam (0)->isInverted());
    EXPECT_FALSE (b.getParam (1)->isInverted());
    EXPECT_FLOAT_EQ (b.getParam (1)->getValue(), 0.75f);
}

} // namespace object_with_param_array_test
