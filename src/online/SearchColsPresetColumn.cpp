/*
 * Keeps a column of row components in step with a list of item nodes, reusing rows where it can. A
 * switch of list reassigns the rows by position and only marks the two duplicate-check sets as
 * stale; the next addition rebuilds them from the rows and then extends them item by item. Both
 * paths end in resized, which places the rows and the button and sets the column's height.
 */
#include "online/SearchColsPresetColumn.h"

#include "online/SearchColsPresetItem.h"

using namespace juce;

SearchCols::PresetColumn::PresetColumn()
{
    loadMoreButton.setColour (TextButton::buttonColourId, Colour (0xffff8c00).withAlpha ((uint8) 168));
}

// Defined here, where PresetItem is a complete type, because the OwnedArray member deletes the
// rows.
SearchCols::PresetColumn::~PresetColumn() = default;

void SearchCols::PresetColumn::setPresets (const ValueTree& list)
{
    if (! list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        items.clear();
    }
    shownList = list;
    // Switching lists stays cheap: the names are gathered when an item is next added.
    shownNamesStale = true;

    int i = 0;
    // i counts rows, not nodes: for A, a node without name or title, and B, row 0 shows A and row
    // 1 shows B.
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
            // Assigning the tree moves the row's listener to the new node and calls
            // valueTreeRedirected, so the look is worked out again at the next paint.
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

void SearchCols::PresetColumn::noteShown (const ValueTree& item)
{
    if (item.hasProperty ("title"))
        shownTitles.insert (item["title"].toString());
    if (item.hasProperty ("name"))
        shownNames.insert (item["name"].toString());
}

bool SearchCols::PresetColumn::addRowFor (const ValueTree& item)
{
    const auto hasTitle = item.hasProperty ("title"), hasName = item.hasProperty ("name");
    if (! hasTitle && ! hasName)
        return false;
    if ((hasTitle && shownTitles.count (item["title"].toString()) > 0)
        || (hasName && shownNames.count (item["name"].toString()) > 0))
        return false;

    auto* row = new PresetItem (item);
    addAndMakeVisible (row);
    // An answer appends its items: look at the end of the list before searching it.
    const auto parent = item.getParent();
    const auto last = parent.getNumChildren() - 1;
    const auto index = parent.getChild (last) == item ? last : parent.indexOf (item);
    // Nodes without a row make the node index run ahead of the rows: node 5 with only 4 rows is
    // appended.
    if (index < items.size())
        items.insert (index, row);
    else
        items.add (row);
    noteShown (item);
    return true;
}

void SearchCols::PresetColumn::addPreset (const ValueTree& item)
{
    addPresets ({ item });
}

void SearchCols::PresetColumn::addPresets (const Array<ValueTree>& newItems)
{
    if (shownNamesStale)
    {
        shownTitles.clear();
        shownNames.clear();
        for (auto* row : items)
            noteShown (row->tree);
        shownNamesStale = false;
    }

    bool anyListed = false;
    for (const auto& item : newItems)
    {
        if (! item.getParent().isValid())
            continue;
        anyListed = true;
        addRowFor (item);
    }

    if (anyListed)
    {
        resized();
        repaint();
    }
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
    shownTitles.clear();
    shownNames.clear();
    shownNamesStale = false;
    selectedPreset = {};
}

void SearchCols::PresetColumn::resized()
{
    const auto w = getWidth();
    for (int k = 0; k < items.size(); ++k)
        items.getUnchecked (k)->setBounds (0, 24 * k, w, 20);

    // removeAllChildren takes the button out as well, so it is put back here.
    if (loadMoreButton.getParentComponent() != this)
        addAndMakeVisible (loadMoreButton);
    loadMoreButton.toFront (false);
    // With 3 rows the button lies at 3 * 24 + 8 = 80 and ends at 100, so the column becomes 116
    // high.
    loadMoreButton.setBounds (0, 24 * items.size() + 8, w, 20);
    setBounds (getX(), getY(), w, loadMoreButton.getBottom() + 16);
}
