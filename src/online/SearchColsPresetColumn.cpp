#include "online/SearchColsPresetColumn.h"

#include "online/SearchColsPresetItem.h"

using namespace juce;

SearchCols::PresetColumn::PresetColumn()
{
    loadMoreButton.setColour (TextButton::buttonColourId, Colour (0xffff8c00).withAlpha ((uint8) 168));
}

SearchCols::PresetColumn::~PresetColumn() = default;

void SearchCols::PresetColumn::setPresets (const ValueTree& list)
{
    if (! list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        items.clear();
    }
    shownList = list;

    int i = 0;
    for (const auto& child : list)
    {
        if (! child.hasProperty ("name") && ! child.hasProperty ("title"))
            continue;
        if (i == items.size())
        {
            addAndMakeVisible (items.add (new PresetItem (child)));
        }
        else if (auto* row = items.getUnchecked (i); row->tree != child)
        {
            row->tree = child;
            row->selected = child == selectedPreset;
            row->repaint();
        }
        ++i;
    }

    while (items.size() > i)
    {
        removeChildComponent (items.getLast());
        items.removeLast();
    }
    resized();
}

void SearchCols::PresetColumn::addPreset (const ValueTree& item)
{
    const auto addRow = [this, &item]
    {
        if (! item.hasProperty ("name") && ! item.hasProperty ("title"))
            return false;
        for (auto* row : items)
            if ((item.hasProperty ("title") && row->tree["title"] == item["title"])
                || (item.hasProperty ("name") && row->tree["name"] == item["name"]))
                return false;
        return true;
    };

    if (! item.getParent().isValid())
        return;

    if (addRow())
    {
        auto* row = new PresetItem (item);
        addAndMakeVisible (row);
        const auto index = item.getParent().indexOf (item);
        if (index < items.size())
            items.insert (index, row);
        else
            items.add (row);
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::setSelectedPreset (const ValueTree& item)
{
    selectedPreset = item;
    for (auto* row : items)
        row->selected = row->tree == item;
    repaint();
}

void SearchCols::PresetColumn::clear()
{
    removeAllChildren();
    items.clear();
    selectedPreset = {};
}

void SearchCols::PresetColumn::resized()
{
    const auto w = getWidth();
    for (int k = 0; k < items.size(); ++k)
        items.getUnchecked (k)->setBounds (0, 24 * k, w, 20);

    if (loadMoreButton.getParentComponent() != this)
        addAndMakeVisible (loadMoreButton);
    loadMoreButton.toFront (false);
    loadMoreButton.setBounds (0, 24 * items.size() + 8, w, 20);
    setBounds (getX(), getY(), w, loadMoreButton.getBottom() + 16);
}
