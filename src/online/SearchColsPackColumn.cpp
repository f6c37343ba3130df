/*
 * Stacks the pack tiles and remembers which pack node is selected. Adding packs and selecting one
 * both end in resized(), which places the tiles from the top down and then fits the column's own
 * height to them.
 */
#include "online/SearchColsPackColumn.h"

#include "core/MySharedData.h"
#include "online/SearchColsPackItem.h"
#include "online/SearchLayout.h"

using namespace juce;

SearchCols::PackColumn::PackColumn() = default;

SearchCols::PackColumn::~PackColumn() = default;

void SearchCols::PackColumn::addPacks (const ValueTree& packs)
{
    const ScopedLock sl (SearchLayout::browserLock());
    for (const auto& pack : packs)
    {
        if (! pack.hasProperty ("name"))
            continue;
        const auto name = pack["name"].toString();
        // The name alone decides, so a second pack of the same name gets no tile even when its id
        // differs.
        const bool known = std::any_of (items.begin(), items.end(),
                                        [&name] (const PackItem* tile) { return tile->tree["name"].toString() == name; });
        if (known)
            continue;
        addAndMakeVisible (items.add (new PackItem (pack)));
    }

    if (! selectedPack.isValid() && ! items.isEmpty())
        setSelectedPack (items.getFirst()->tree);
    resized();
    repaint();
}

void SearchCols::PackColumn::setSelectedPack (const ValueTree& pack)
{
    selectedPack = pack;
    for (auto* tile : items)
    {
        const bool isSelected = tile->tree == pack;
        if (tile->selected != isSelected)
        {
            tile->selected = isSelected;
            tile->repaint();
        }
    }
    resized();
    repaint();
}

void SearchCols::PackColumn::exploreSelected()
{
    for (auto* tile : items)
        if (tile->selected)
            return tile->explore();
}

void SearchCols::PackColumn::clear()
{
    removeAllChildren();
    items.clear();
    selectedPack = {};
}

void SearchCols::PackColumn::resized()
{
    const auto w = getWidth();
    int y = 0;
    for (auto* tile : items)
    {
        const auto h = tile->selected ? w : w / 2;
        tile->setBounds (0, y, w, h);
        y += h + 2;
    }
    // A changed height makes JUCE call resized() again; that pass computes the same height and so
    // ends the recursion. At width 200, one selected and one unselected tile give 202 + 102 + 16 =
    // 320.
    setBounds (getX(), getY(), w, y + 16);
}
