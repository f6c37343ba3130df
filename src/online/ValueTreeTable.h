#pragma once

#include "presets_library/ValueTreeSorter.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A table whose rows are the children of one value tree (shared with the caller, sorted in
    place) and whose columns are property names of those children. Every cell is a
    CellComponent. A chosen row is kept as a copy in a tree typed "focusedItem"; a double click
    announces it with a change message. Rows may change on the message thread only. Message
    thread. */
class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeBroadcaster
{
public:
    /** A table over rows; when rows has a child, one column per property of the first child. */
    explicit ValueTreeTable (juce::ValueTree rows);
    ~ValueTreeTable() override;

    /** Replaces all columns by names (shown up to their first "_"), then makes columns 1, 2, 3
        120, 65 and 70 pixels wide where their minima allow. */
    void setColumns (const juce::StringArray& names);
    /** Adds one column per property of item, from its last property to its first; ids are the
        property index + 1. */
    void addColumnsFromItem (const juce::ValueTree& item);

    /** The copy of the row chosen last; the empty "focusedItem" tree when none was. */
    juce::ValueTree getFocusedItem() const;
    /** Makes item the focused row (a copy), selects it when it is a row; announce sends a
        change message. */
    void setFocusedItem (const juce::ValueTree& item, bool announce);

    /** The list (for owners and tests). */
    juce::TableListBox& getList() noexcept { return list; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override { repaint(); }
    void itemDropped (const SourceDetails&) override {}
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { refreshList(); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { refreshList(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { refreshList(); }

    /** The first non-empty of "path", "download_link", "preview_link" of item. */
    static juce::String getItemLink (const juce::ValueTree& item);

private:
    void refreshList();
    juce::ValueTree rowAt (int index) const;

    juce::ValueTree rows;
    int sortColumn = 1;
    int lastSortedColumn = 0;
    bool sortForwards = true;
    ValueTreeSorter sorter;
    juce::TableListBox list;
    juce::ValueTree focusedItem { "focusedItem" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
