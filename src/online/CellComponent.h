#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ValueTreeTable;

/** One cell of a ValueTreeTable: shows the text of its row's item under its column's key and
    hands clicks on to the table (single click focuses the row, double click announces it).
    The table re-points reused cells at other rows. Message thread. */
class CellComponent : public juce::Component
{
public:
    /** A cell of table showing item under columnKey. */
    CellComponent (ValueTreeTable& table, juce::ValueTree item, const juce::String& columnKey);

    /** Points the cell at another row item. */
    void setItem (juce::ValueTree newItem);
    /** The row item the cell shows (invalid for a row outside the table). */
    const juce::ValueTree& getItem() const noexcept { return item; }

    /** The text shown for key on item: "$1.99" / "$5" / "$0.50" for "price" ("Owned" when
        owned), "mm:ss" or "h:mm:ss" for "length" (seconds), "user" from "user_name", else
        "artist"; a pack column prefers "pack_name"; a "path" shows "../" + its folder. */
    static juce::String getCellText (const juce::ValueTree& item, const juce::String& key);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    ValueTreeTable& table;
    juce::ValueTree item;
    juce::String columnKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellComponent)
};
