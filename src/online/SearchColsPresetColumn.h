#pragma once

#include "online/SearchCols.h"

#include <unordered_set>

/** The right column of the store view: one row per item of the list it shows (a pack's
    "presets" or "clips"), 24 pixels apart, and the "Load More" button under the last row,
    whose click and visibility belong to SearchCols. Rows are reused when another list is
    shown. The column sets its own height. Message thread. */
class SearchCols::PresetColumn : public ColorShiftingComponent
{
public:
    class PresetItem;

    PresetColumn();
    ~PresetColumn() override;

    /** Shows list: row i is switched to the list's i-th item with a "name" or "title" (made
        when missing); surplus rows are deleted from the end. */
    void setPresets (const juce::ValueTree& list);
    /** Adds a row for an item newly added to the shown list, unless it is gone again, has no
        "name" or "title", or a row shows an item of the same "title" or "name". */
    void addPreset (const juce::ValueTree& item);
    /** addPreset for each of items in turn, laying the column out once. Costs O(1) per item
        when the items are appended to the shown list. */
    void addPresets (const juce::Array<juce::ValueTree>& newItems);
    /** Marks the row whose item is that very node as selected. */
    void setSelectedPreset (const juce::ValueTree& item);
    juce::ValueTree getSelectedPreset() const { return selectedPreset; }
    /** Removes and deletes every row; the shown list stays. */
    void clear();

    juce::ValueTree getShownList() const { return shownList; }
    int getNumRows() const noexcept { return items.size(); }
    PresetItem* getRow (int index) const noexcept { return items[index]; }
    juce::TextButton& getLoadMoreButton() noexcept { return loadMoreButton; }

    void resized() override;

private:
    juce::ValueTree shownList, selectedPreset;
    juce::TextButton loadMoreButton { "Load More" };
    juce::OwnedArray<PresetItem> items;
    // The "title"s and "name"s the rows show (compared case-sensitively), so an added item's
    // duplicate check does not scan every row.
    std::unordered_set<juce::String> shownTitles, shownNames;
    bool shownNamesStale = false;

    /** Adds a row for item unless addPreset's rules refuse it; true when a row was added. */
    bool addRowFor (const juce::ValueTree& item);
    void noteShown (const juce::ValueTree& item);

    JUCE_DECLARE_NON_COPYABLE (PresetColumn)
};
