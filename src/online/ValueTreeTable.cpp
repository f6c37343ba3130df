/*
 * Presents the children of a ValueTree as table rows, with columns made from property names. The
 * tree is both model and sort target: sorting reorders its children, and added children or
 * finished downloads lead to refreshList, the one place that updates the list. Clicks copy the
 * selected row into focusedItem, and a double click also announces it. Scrolling or dragging at
 * the end of the list asks the library manager's web client for the next page, while a drag
 * elsewhere can hand a local file to another program.
 */
#include "online/ValueTreeTable.h"

#include "online/CellComponent.h"
#include "core/MySharedData.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    constexpr int defaultFlags = TableHeaderComponent::defaultFlags;

    /** The column's shown name: the part before the first "_" (empty when it starts with one). */
    String shownName (const String& name)
    {
        return name.containsChar ('_') ? name.upToFirstOccurrenceOf ("_", false, false) : name;
    }

    /** Least width of a column: 1.5 x the name's width in the default font. */
    int leastWidth (const String& name)
    {
        // The width is rounded up before it is scaled and cut off after: 33.2 becomes 34, then 51.
        return (int) (std::ceil (Font().getStringWidthFloat (name)) * 1.5f);
    }

    int textWidth (const String& text) { return (int) StyleSheet::getTextBounds (Font(), text).getWidth(); }
}

ValueTreeTable::ValueTreeTable (ValueTree rowTree)
    : rows (std::move (rowTree))
{
    setRepaintsOnMouseActivity (true);
    list.setModel (this);

    if (rows.getNumChildren() > 0)
    {
        const auto first = rows.getChild (0);
        // Column ids are the property index plus one, because a table header does not accept 0 as
        // an id.
        for (int i = 0; i < first.getNumProperties(); ++i)
            list.getHeader().addColumn (first.getPropertyName (i).toString(), i + 1, 150, 150, 300, defaultFlags);
    }

    list.setHeaderHeight (20);
    list.setOutlineThickness (2);
    list.setColour (ListBox::outlineColourId, findColour (StyleSheet::surfaceColourId)
                                                  .interpolatedWith (findColour (StyleSheet::widgetColourId), 0.5f));
    list.setOpaque (false);
    addAndMakeVisible (list);

    list.getHeader().setSortColumnId (1, true);
    list.setMultipleSelectionEnabled (false);
    list.updateContent();

    // With true, events of all nested children arrive as well, so the wheel and drag handlers work
    // over cells and scroll bars. Their positions are relative to the child concerned.
    addMouseListener (this, true);
    focusedItem.addListener (this);
    rows.addListener (this);
    sharedData->getLibraryManager().getWebClient().addChangeListener (this);
}

ValueTreeTable::~ValueTreeTable()
{
    sharedData->getLibraryManager().getWebClient().removeChangeListener (this);
    removeMouseListener (this);
    focusedItem.removeListener (this);
    rows.removeListener (this);
    // The list is a member and outlives this body; without its model it can no longer call into a
    // table that is being destroyed.
    list.setModel (nullptr);
}

void ValueTreeTable::setRows (ValueTree newRows)
{
    // ValueTree equality means the same underlying tree, so another tree with equal content is
    // still taken over.
    if (newRows == rows)
        return;

    rows.removeListener (this);
    rows = std::move (newRows);
    rows.addListener (this);

    // Columns that exist are kept, even when the new rows have other properties.
    if (list.getHeader().getNumColumns (false) == 0 && rows.getNumChildren() > 0)
        addColumnsFromItem (rows.getChild (0));
    refreshList();
}

void ValueTreeTable::changeListenerCallback (ChangeBroadcaster*)
{
    // A download that has just ended may be the local file of a shown row.
    uint32 newest = 0;
    for (const auto& answer : sharedData->getLibraryManager().getWebClient().getResponses())
        if (answer.url.toString (false).startsWith ("file"))
            newest = jmax (newest, answer.time);

    // Answers stay in the client's list, so the newest time seen is kept: with 500 seen, a
    // download at 800 refreshes once, and further messages with the same answers do nothing.
    if (newest > lastDownloadSeen)
    {
        lastDownloadSeen = newest;
        refreshList();
    }
}

bool ValueTreeTable::isListAtEnd()
{
    auto* viewport = list.getViewport();
    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return false;

    // Content 440 high in a view of 200 gives a range of 240, so the end is reached at y = 240.
    // When all rows fit, the range is not positive: the list is not at its end, and the division
    // is skipped.
    const auto range = viewport->getViewedComponent()->getHeight() - viewport->getViewHeight();
    return range > 0 && (double) viewport->getViewPositionY() / (double) range >= 1.0;
}

void ValueTreeTable::loadNextPage()
{
    auto& client = sharedData->getLibraryManager().getWebClient();
    // Wheel and drag events come in quick succession; while the client is busy they must not ask
    // for more pages.
    if (client.hasWork())
        return;

    client.nextPage();

    if (auto* viewport = list.getViewport(); viewport != nullptr && viewport->getViewedComponent() != nullptr)
    {
        // Steps back from the end, for example from 2000 to 1900, so that the next event does not
        // count as being at the end and load yet another page.
        const auto range = viewport->getViewedComponent()->getHeight() - viewport->getViewHeight();
        viewport->setViewPosition (viewport->getViewPositionX(), jmax (0, roundToInt (0.95 * range)));
    }
}

void ValueTreeTable::mouseWheelMove (const MouseEvent&, const MouseWheelDetails&)
{
    if (isListAtEnd())
        loadNextPage();
}

bool ValueTreeTable::isAbsoluteLocalPath (const String& text)
{
    // Drive letters and backslashes are tested here because File::isAbsolutePath does not accept
    // them outside Windows.
    const bool driveLetter = text.length() >= 2 && CharacterFunctions::isLetter (text[0]) && text[1] == ':';
    return driveLetter || text.startsWithChar ('\\') || (text.isNotEmpty() && File::isAbsolutePath (text));
}

std::function<void (const String&)>& ValueTreeTable::externalFileDrag()
{
    static std::function<void (const String&)> drag = [] (const String& path)
    {
        // The false argument forbids the receiving program to move the file; it may only copy it.
        DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false);
    };
    return drag;
}

void ValueTreeTable::mouseDrag (const MouseEvent& event)
{
    // Dragging the scroll bar to the bottom arrives here too, so paging comes before any file
    // drag.
    if (isListAtEnd())
    {
        loadNextPage();
        return;
    }

    // Up to 9 pixels still count as a click: a distance of 9.4 rounds to 9 and starts nothing.
    if (isDragAndDropActive() || roundToInt (event.getDistanceFromDragStart()) <= 9)
        return;

    // Below the header and off the scroll bars: inside the viewport's visible area.
    auto* viewport = list.getViewport();
    const auto inView = event.getEventRelativeTo (viewport).getPosition();
    if (! Rectangle<int> (viewport->getMaximumVisibleWidth(), viewport->getMaximumVisibleHeight()).contains (inView))
        return;

    // The selected row is dragged, not the one under the mouse. Without a selection the index is
    // -1, rowAt gives an invalid tree and the empty link fails the path test.
    const auto link = getItemLink (rowAt (list.getSelectedRow (0)));
    if (! URL::isProbablyAWebsiteURL (link) && isAbsoluteLocalPath (link))
        if (auto& drag = externalFileDrag())
            drag (link);
}

void ValueTreeTable::setColumns (const StringArray& requested)
{
    auto& header = list.getHeader();
    header.removeAllColumns();

    // One column per name: a repeated name would show the same cells twice.
    auto names = requested;
    // The comparison is case-sensitive: "Title" and "title" remain two columns.
    names.removeDuplicates (false);

    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        int preferred = textWidth (name) + 8;
        static const std::pair<const char*, int> preferredWidths[] = {
            { "name", 85 }, { "title", 100 }, { "group", 40 }, { "price", 50 },
            { "artist", 200 }, { "producer", 200 }, { "user", 100 }
        };
        for (auto& [key, width] : preferredWidths)
            if (name.equalsIgnoreCase (key))
                preferred = width;

        // The name's least width wins over a smaller preference; otherwise the preference is
        // capped at 200. "title" gets 100 + 10 = 110 and "artist" 200 + 10 = 210, which is also
        // the column's minimum.
        const auto least = leastWidth (name);
        const auto width = (preferred < least ? least : jmin (preferred, 200)) + 10;
        header.addColumn (shownName (name), i + 1, width, width, 250, defaultFlags);
    }

    // The header keeps these widths within each column's limits: "artist" as the second column
    // stays at 210 instead of 65.
    const int startWidths[] = { 120, 65, 70 };
    for (int id = 1; id <= 3; ++id)
        if (header.getIndexOfColumnId (id, false) >= 0)
            header.setColumnWidth (id, startWidths[id - 1]);

    header.resizeAllColumnsToFit (getWidth());
}

void ValueTreeTable::addColumnsFromItem (const ValueTree& item)
{
    // Runs backwards, so the columns appear in reverse property order while each id remains the
    // property index plus one: name, price, url gives the ids 3, 2, 1 from left to right.
    for (int i = item.getNumProperties(); --i >= 0;)
    {
        const auto name = item.getPropertyName (i).toString();
        const auto least = leastWidth (name);
        const bool wide = name.equalsIgnoreCase ("name") || name.equalsIgnoreCase ("title") || name.equalsIgnoreCase ("artist")
                          || name.equalsIgnoreCase ("producer") || name.equalsIgnoreCase ("user");
        const auto candidate = (wide ? 100 : textWidth (item.getProperty (item.getPropertyName (i)).toString())) + 8;
        const auto width = candidate < least ? least : jmin (candidate, 200);
        list.getHeader().addColumn (shownName (name), i + 1, width, width, 250, defaultFlags);
    }
}

ValueTree ValueTreeTable::getFocusedItem() const
{
    // With nothing focused, the empty container itself is returned, which is a valid tree without
    // the item's properties.
    return focusedItem.getNumChildren() > 0 ? focusedItem.getChild (0) : focusedItem;
}

void ValueTreeTable::setFocusedItem (const ValueTree& item, bool announce)
{
    // A tree can have only one parent, so a copy goes into focusedItem and the row stays where it
    // is. Later changes to the row do not reach the copy. An invalid item just clears the focus.
    focusedItem.removeAllChildren (nullptr);
    if (item.isValid())
        focusedItem.appendChild (item.createCopy(), nullptr);

    // indexOf looks for the same tree, not equal content; an item from elsewhere leaves the
    // selection as it was.
    if (const auto index = rows.indexOf (item); index >= 0)
        list.selectRow (index, false, true);

    if (announce)
        sendChangeMessage();

    refreshList();
}

void ValueTreeTable::paint (Graphics& g)
{
    g.fillAll (Colour (0xff008000));
}

void ValueTreeTable::resized()
{
    list.setBounds (getLocalBounds());
    repaint();
}

int ValueTreeTable::getNumRows()
{
    return rows.isValid() ? rows.getNumChildren() : 0;
}

void ValueTreeTable::paintRowBackground (Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    const auto base = findColour (StyleSheet::surfaceColourId);
    if (rowIsSelected)
        g.fillAll (base.interpolatedWith (findColour (StyleSheet::indicatorColourId), 0.5f));
    else
        g.fillAll ((rowNumber % 2) != 0 ? base : base.contrasting (0.1f));
}

ValueTree ValueTreeTable::rowAt (int index) const
{
    // The index may be -1 for no selection or lie past the last row; both give an invalid tree.
    return isPositiveAndBelow (index, rows.getNumChildren()) ? rows.getChild (index) : ValueTree();
}

Component* ValueTreeTable::refreshComponentForCell (int rowNumber, int columnId, bool, Component* existing)
{
    const auto name = list.getHeader().getIndexOfColumnId (columnId, false) >= 0 ? list.getHeader().getColumnName (columnId) : String();

    // A cell is reused with a new item but keeps the column name it was built with.
    if (auto* cell = dynamic_cast<CellComponent*> (existing))
    {
        cell->setItem (rowAt (rowNumber));
        return cell;
    }

    // The list hands over ownership of the existing component: it must be returned or deleted
    // here, and the new one then belongs to the list.
    delete existing;
    return new CellComponent (*this, rowAt (rowNumber), name);
}

void ValueTreeTable::cellClicked (int, int, const MouseEvent&)
{
    setFocusedItem (rowAt (list.getSelectedRow (0)), false);
}

void ValueTreeTable::cellDoubleClicked (int, int, const MouseEvent&)
{
    setFocusedItem (rowAt (list.getSelectedRow (0)), true);
}

void ValueTreeTable::sortOrderChanged (int newSortColumnId, bool)
{
    if (newSortColumnId == 0)
        return;

    // A second click on the same column reverses the order, as the header's arrow shows.
    sortForwards = newSortColumnId == lastSortedColumn ? ! sortForwards : true;
    sortColumn = lastSortedColumn = newSortColumnId;

    auto& header = list.getHeader();
    const auto name = header.getIndexOfColumnId (newSortColumnId, false) >= 0 ? header.getColumnName (newSortColumnId) : String();
    sorter.setSortProperties (name.toLowerCase(), {});

    struct Comparator
    {
        int compareElements (const ValueTree& a, const ValueTree& b) const
        {
            const auto order = sorter.compareElements (a, b);
            return forwards ? order : -order;
        }
        const ValueTreeSorter& sorter;
        bool forwards;
    } comparator { sorter, sortForwards };

    // Sorts the children in place, so every holder of this tree sees the new order. The last
    // argument keeps rows that compare equal in their present order, in both directions.
    rows.sort (comparator, nullptr, true);

    if (rows.getNumChildren() >= 2)
        refreshList();
}

int ValueTreeTable::getColumnAutoSizeWidth (int columnId)
{
    const auto name = list.getHeader().getColumnName (columnId);
    return name.contains ("artist") ? 100 : name.contains ("title") ? 130 : 28;
}

String ValueTreeTable::getItemLink (const ValueTree& item)
{
    // The order is the preference: an item with a local "path" yields that even when it also has a
    // download link.
    for (auto* key : { "path", "download_link", "preview_link" })
        if (auto link = item.getProperty (key).toString(); link.isNotEmpty())
            return link;
    return {};
}

var ValueTreeTable::getDragSourceDescription (const SparseSet<int>& selectedRows)
{
    if (selectedRows.isEmpty())
        return {};

    const auto link = getItemLink (rowAt (selectedRows[0]));
    // A void description starts no drag inside the program, which leaves local files to mouseDrag.
    return URL::isProbablyAWebsiteURL (link) ? var (link) : var();
}

void ValueTreeTable::valueTreeChildAdded (ValueTree&, ValueTree& child)
{
    // Also called when setFocusedItem adds its copy, since focusedItem is listened to as well.
    if (list.getHeader().getNumColumns (false) == 0)
        addColumnsFromItem (child);
    refreshList();
    resized();
}

void ValueTreeTable::refreshList()
{
    // A cell may set its row's local "path" while the list updates; that change updates again.
    if (refreshing)
    {
        // A nested call only leaves a mark; the running loop picks it up instead of updating the
        // list from within its own update.
        refreshPending = true;
        return;
    }

    const ScopedValueSetter<bool> guard (refreshing, true);
    // Repeats until a pass brings no new request: if a cell sets a path in the first pass, a
    // second follows, and the loop ends when that one changes nothing.
    do
    {
        refreshPending = false;
        list.updateContent();
    } while (refreshPending);
    list.repaint();
}
