#pragma once

#include "presets_library/ValueTreeSorter.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class MySharedData;

/** A table whose rows are the children of one value tree (shared with the caller, sorted in
    place) and whose columns are property names of those children. Every cell is a
    CellComponent. A chosen row is kept as a copy in a tree typed "focusedItem"; a double click
    announces it with a change message. Scrolling past the end asks the library's web client
    for the next page; a row whose link is an absolute local path is dragged out as that file.
    Rows may change on the message thread only. Message thread. */
class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    /** A table over rows; when rows has a child, one column per property of the first child. */
    explicit ValueTreeTable (juce::ValueTree rows);
    ~ValueTreeTable() override;

    /** Replaces all columns by names (shown up to their first "_"; a repeated name only once,
        at its first place), then makes columns 1, 2, 3
        120, 65 and 70 pixels wide where their minima allow. */
    void setColumns (const juce::StringArray& names);
    /** Adds one column per property of item, from its last property to its first; ids are the
        property index + 1. */
    void addColumnsFromItem (const juce::ValueTree& item);

    /** The copy of the row chosen last; the empty "focusedItem" tree when none was. */
    juce::ValueTree getFocusedItem() const;
    /** The "focusedItem" tree itself (shared; its one child is the focused copy). */
    juce::ValueTree getFocusedTree() const { return focusedItem; }
    /** Makes item the focused row (a copy), selects it when it is a row; announce sends a
        change message. */
    void setFocusedItem (const juce::ValueTree& item, bool announce);

    /** Shows the children of newRows from now on (the owner's current results). */
    void setRows (juce::ValueTree newRows);
    const juce::ValueTree& getRows() const noexcept { return rows; }

    /** Asks the library's web client for the next page unless it is busy, then scrolls the
        list back to 95 % of its range so that a later scroll can ask again. */
    void loadNextPage();
    /** True when the list's content is taller than its view and the view is at its end. */
    bool isListAtEnd();

    /** The list (for owners and tests). */
    juce::TableListBox& getList() noexcept { return list; }

    /** True for a drive letter and a colon, a leading backslash, or an absolute path of this
        system. */
    static bool isAbsoluteLocalPath (const juce::String& text);
    /** Starts the external drag of one local file (replaceable; tests). */
    static std::function<void (const juce::String& path)>& externalFileDrag();

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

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

    /** A finished download of the library's client: the cells look their local files up. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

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
    juce::SharedResourcePointer<MySharedData> sharedData;
    bool refreshing = false, refreshPending = false;
    juce::uint32 lastDownloadSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
