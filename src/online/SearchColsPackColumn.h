#pragma once

#include "online/SearchCols.h"

/** The left column of the store view: one tile per pack of the result tree, in the order the
    packs arrived; the selected pack's tile is a W x W square, the others W x W / 2 strips,
    2 pixels apart and 16 below the last. The column sets its own height. Message thread. */
class SearchCols::PackColumn : public ColorShiftingComponent
{
public:
    class PackItem;

    PackColumn();
    ~PackColumn() override;

    /** Adds a tile for each child of packs with a "name" no tile shows yet (under the browser
        lock); selects the first tile's pack when none is selected. */
    void addPacks (const juce::ValueTree& packs);
    /** Marks the tile whose pack is that very node (not an equal copy) as selected. */
    void setSelectedPack (const juce::ValueTree& pack);
    juce::ValueTree getSelectedPack() const { return selectedPack; }
    /** Asks for the contents of the selected tile's pack again. */
    void exploreSelected();
    /** Removes and deletes every tile; nothing is selected afterwards. */
    void clear();

    int getNumTiles() const noexcept { return items.size(); }
    PackItem* getTile (int index) const noexcept { return items[index]; }

    void resized() override;

private:
    juce::ValueTree selectedPack;
    juce::OwnedArray<PackItem> items;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE (PackColumn)
};
