/*
 * Keeps an owner's parameter list in step with the indexes others ask for, mirrors another owner's
 * parameters, and builds the menu for picking one. Asking for a missing index or linking to a
 * longer source grows the list with generated parameters. Linking makes parameters share value
 * objects, and the menu later compares those objects to tell which entry is current.
 */
#include "ObjectWithParamArray.h"

ObjectWithParamArray::~ObjectWithParamArray()
{
    // Parameters handed to the host belong to the JUCE processor, which deletes them itself.
    for (int i = params.size(); --i >= 0;)
        if (! params.getUnchecked (i)->isOwnedByHost())
            delete params.getUnchecked (i);
    // The array holds plain pointers, so clearing it deletes nothing.
    params.clear();
    groups.clear();
}

juce::String ObjectWithParamArray::findGroupName (int index) const
{
    juce::String name;
    // The search runs on after a match: with groups 0..9 and then 4..5, index 4 gets the second
    // name.
    for (auto& g : groups)
        if (g.first <= index && index <= g.last)
            name = g.name;
    return name;
}

MidiParam* ObjectWithParamArray::getOrCreateParam (int index)
{
    // With three parameters, index 5 appends 3, 4 and 5. A negative index appends nothing.
    while (index >= params.size())
        appendGeneratedParam();
    return getParam (index);
}

void ObjectWithParamArray::linkParamsTo (ObjectWithParamArray* source)
{
    if (source == nullptr)
    {
        for (auto* p : params)
            p->linkTo (nullptr, false);
        return;
    }

    const int sourceCount = source->getNumParams();
    // Growing first lets i reach each source index and keeps j, which never passes i, in range.
    while (params.size() < sourceCount)
        appendGeneratedParam();

    // j advances only on a link, so skipped entries leave no gap: if source entry 1 of 4 is
    // "Enabled", targets 0, 1, 2 take sources 0, 2, 3 and target 3 is unlinked below.
    int j = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        if (i < sourceCount)
        {
            auto* from = source->getParam (i);
            if (from == nullptr || from->getName (1024) == "Enabled")
                continue;
            params.getUnchecked (j++)->linkTo (from, true);
        }
        else
        {
            params.getUnchecked (i)->linkTo (nullptr, false);
        }
    }

    // Parameters left over by skipped "Enabled" entries must not keep a previous link.
    for (int k = j; k < juce::jmin (sourceCount, params.size()); ++k)
        params.getUnchecked (k)->linkTo (nullptr, false);
}

void ObjectWithParamArray::fillParamMenu (juce::PopupMenu& menu, ObjectWithParamArray* source, MidiParam* current)
{
    menu = juce::PopupMenu();
    if (source == nullptr)
        return;

    auto* processor = dynamic_cast<juce::AudioProcessor*> (source);
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto baseColour = lf.isColourSpecified (10006) ? lf.findColour (10006) : juce::Colours::grey;

    juce::String previousGroup;
    int groupCount = 0;

    for (int i = 0; i < source->getNumParams(); ++i)
    {
        const auto* shared = source->getParamValueObject (i);
        const bool ticked = current != nullptr && shared != nullptr && current->getValueObject() == shared;
        // Skipped parameters leave gaps in the ids, so id minus the base is still the index.
        const int id = paramMenuIdBase + i;

        if (processor != nullptr)
        {
            const auto& hostParams = processor->getParameters();
            if (! juce::isPositiveAndBelow (i, hostParams.size()))
                continue;
            const auto text = hostParams.getUnchecked (i)->getName (1024);
            if (text.isEmpty())
                continue;

            const auto group = source->findGroupName (i);
            if (group.isEmpty())
            {
                menu.addItem (id, text, true, ticked);
                continue;
            }
            // Ungrouped items leave previousGroup alone, so a group resuming after them gets no
            // second header.
            if (group != previousGroup)
            {
                menu.addSectionHeader (group);
                previousGroup = group;
                ++groupCount;
            }
            // Each header turns the hue by a tenth, so the eleventh repeats the first.
            const auto colour = baseColour.withSaturation (0.5f).withRotatedHue ((float) groupCount / 10.0f);
            menu.addColouredItem (id, text, colour, true, ticked);
        }
        else
        {
            auto* p = source->getOrCreateParam (i);
            const auto text = p != nullptr ? p->getName (1024) : juce::String();
            if (text.isNotEmpty())
                menu.addItem (id, text, true, ticked);
        }
    }
}

void ObjectWithParamArray::saveMidiMaps (juce::ValueTree settings)
{
    for (auto* p : params)
        p->saveMidiMap (settings);
}

// Parameters appended after this call receive nothing from it.
void ObjectWithParamArray::loadMidiMaps (juce::ValueTree settings)
{
    for (auto* p : params)
        p->loadMidiMap (settings);
}
