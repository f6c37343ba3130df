/*
 * Shows packs in a left column and the selected pack's items in a right one, both fed from a
 * results tree that is filled elsewhere. Additions to the tree arrive as listener callbacks and
 * are passed to the message thread before components change. Clicks select a pack or item and
 * steer the library client's current query, whose further pages are requested by the button, by
 * scrolling or when the list is too short to scroll. Downloads, purchases and loading start from
 * the rows and depend on whether the item's file is already cached.
 */
#include "online/SearchCols.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "online/PurchaseConfirmation.h"
#include "online/SearchColsPackItem.h"
#include "online/SearchColsPresetItem.h"
#include "presets_library/LibraryManager.h"
#include "web/API_Adaptor.h"
#include "web/WebCache.h"

#include <utility>

using namespace juce;

namespace
{
    // A default File stands for an item without a link and counts as not cached.
    bool isExistingColsFile (const File& file) { return file != File() && file.existsAsFile(); }

    File colsCacheFileOf (const URL& url) { return url.isEmpty() ? File() : getLocalFileForURL (url); }
}

// Picks the link that serves both as download address and as cache key. Inside "asset" the
// download link comes before the preview link, but a "preview_link" on the item itself replaces
// either.
URL getItemURL (const ValueTree& item)
{
    String link;
    if (const auto asset = item.getChildWithName ("asset"); asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            link = asset["download_link"].toString();
        else if (asset.hasProperty ("preview_link"))
            link = asset["preview_link"].toString();
    }
    if (item.hasProperty ("preview_link"))
        link = item["preview_link"].toString();
    return link.isEmpty() ? URL() : URL (link);
}

SearchCols::SearchCols (InternalPlugin* p)
    : processor (p),
      packColumn (std::make_unique<PackColumn>()),
      presetColumn (std::make_unique<PresetColumn>())
{
    for (auto* viewport : { &packViewport, &presetViewport })
    {
        addAndMakeVisible (*viewport);
        viewport->setScrollBarsShown (true, false, false, false);
        viewport->getVerticalScrollBar().addListener (this);
    }
    // The false leaves ownership with the unique_ptr; otherwise the viewport would delete the
    // column as well.
    packViewport.setViewedComponent (packColumn.get(), false);
    presetViewport.setViewedComponent (presetColumn.get(), false);
    // Includes nested children, so presses on rows and tiles arrive in this class with
    // eventComponent naming the component hit.
    addMouseListener (this, true);
    // Puts the vertical bar of the packs on the left, at the outer edge.
    packViewport.setScrollBarPosition (false, true);
    presetColumn->getLoadMoreButton().onClick = [this] { requestMoreResults(); };
    libraryClient = &sharedData->getLibraryManager().getWebClient();
}

// The tree given to setResults must still exist here, since its address is used to unregister. The
// columns are detached so that the viewports keep no pointer to them, whichever is destroyed
// first.
SearchCols::~SearchCols()
{
    if (listenedTree != nullptr)
        listenedTree->removeListener (this);
    removeMouseListener (this);
    for (auto* viewport : { &packViewport, &presetViewport })
    {
        viewport->getVerticalScrollBar().removeListener (this);
        viewport->setViewedComponent (nullptr, false);
    }
}

void SearchCols::setResults (ValueTree& tree)
{
    if (listenedTree != nullptr)
        listenedTree->removeListener (this);
    results = tree;
    // Listeners belong to one ValueTree object, not to the shared node, so the caller's own object
    // is watched. That is also what makes valueTreeRedirected fire when the caller assigns another
    // tree to it. The object must outlive its use here.
    listenedTree = &tree;
    tree.addListener (this);
}

ValueTree SearchCols::itemListOf (const ValueTree& pack)
{
    const auto presets = pack.getChildWithName ("presets");
    return presets.isValid() ? presets : pack.getChildWithName ("clips");
}

//==============================================================================
void SearchCols::resized()
{
    const auto t1 = packViewport.getScrollBarThickness();
    const auto t2 = presetViewport.getScrollBarThickness();
    const auto half = getWidth() / 2;
    // Each column leaves room for its own scroll bar: with a total width of 400 and bars of 10,
    // both are 200 - 4 - 10 = 186 wide.
    packColumn->setBounds (t1 + 4, 0, half - 4 - t1, getHeight());
    presetColumn->setBounds (4, 0, half - 4 - t2, getHeight());
    packViewport.setBoundsRelative (0.0f, 0.0f, 0.5f, 1.0f);
    presetViewport.setBoundsRelative (0.5f, 0.0f, 0.5f, 1.0f);
}

void SearchCols::rebuildColumns()
{
    const auto packs = results.getChildWithName ("packs");
    if (! packs.isValid())
        return;

    packColumn->addPacks (packs);
    // The selected pack's list is set again because its items may have come with the packs.
    if (const auto selected = packColumn->getSelectedPack(); selected.isValid())
        if (const auto list = itemListOf (selected); list.isValid())
            presetColumn->setPresets (list);
    updateLoadMoreButton();
}

// Decides whether more items should be fetched without scrolling. With a "preset_count" of 12 and
// 5 items shown, the button appears and a request goes out at once; with 12 shown it is hidden.
// Once the list has a scroll bar, scrollBarMoved takes over.
void SearchCols::updateLoadMoreButton()
{
    const auto selected = packColumn->getSelectedPack();
    const auto shown = presetColumn->getShownList().getNumChildren();
    const auto received = selected.getChildWithName ("presets").getNumChildren();
    // The default of 1 makes a pack without a count ask for items while its list is empty.
    const auto total = (int) selected.getProperty ("preset_count", 1);
    const auto wanted = jmax (total, received);
    auto& button = presetColumn->getLoadMoreButton();

    if (presetViewport.getVerticalScrollBar().isVisible() || wanted <= shown)
    {
        button.setVisible (false);
        return;
    }
    button.setVisible (true);
    requestMoreResults();
}

void SearchCols::requestMoreResults()
{
    const auto selected = packColumn->getSelectedPack();
    const auto id = (int) selected.getProperty ("id", -1);
    const auto& q = libraryClient->getCurrentQuery();
    // Paging continues when the current query already covers what is selected: a text search with
    // no pack id, or this very pack without a text. With pack 7 selected and a query for pack 3,
    // the selected pack is explored instead.
    if ((id == -1 && q.searchText.isNotEmpty()) || (id == q.packId && q.searchText.isEmpty()))
        libraryClient->nextPage();
    else
        packColumn->exploreSelected();
}

void SearchCols::scrollBarMoved (ScrollBar* bar, double)
{
    if (bar != &presetViewport.getVerticalScrollBar() || ! bar->isVisible())
        return;

    const auto total = (int) bar->getMaximumRangeLimit();
    const auto visibleEnd = bar->getCurrentRange().getEnd();
    // The next page is due within 15 units of the end: with a limit of 600 and 200 visible, from a
    // start of 385 on. Limits of 30 or less are ignored.
    if (! (visibleEnd + 15.0 >= (double) total && total > 30))
        return;
    // The worker lives as long as its client: "busy" is a request in flight or waiting.
    if (libraryClient->hasWork())
        return;

    if (const auto selected = packColumn->getSelectedPack(); selected.isValid())
        libraryClient->getCurrentQuery().packId = (int) selected.getProperty ("id", 0);
    libraryClient->nextPage();
}

//==============================================================================
void SearchCols::valueTreeChildAdded (ValueTree& parent, ValueTree& child)
{
    if (parent == results.getChildWithName ("packs"))
    {
        // The SafePointer turns null if this component is deleted before the message is handled.
        MessageManager::callAsync ([safe = Component::SafePointer<SearchCols> (this)]
        {
            if (safe != nullptr)
                safe->rebuildColumns();
        });
        return;
    }

    const auto selected = packColumn->getSelectedPack();
    if (selected.isValid() && parent.getParent() == selected)
    {
        {
            // One message per answer rather than per item: an answer of n items lays out once.
            const ScopedLock sl (pendingRowsLock);
            pendingRows.add (child);
            // For an answer of 20 items the first one posts the message and the other 19 just join
            // the list.
            if (std::exchange (rowsPosted, true))
                return;
        }
        MessageManager::callAsync ([safe = Component::SafePointer<SearchCols> (this)]
        {
            if (safe != nullptr)
                safe->addPendingRows();
        });
        return;
    }

    if (parent.hasType ("pack") && parent["name"] == child["pack"]
        && (int) child.getProperty ("id", -1) != (int) parent.getProperty ("id", -1) && processor != nullptr)
    {
        // When the library knows no pack of this name, the child keeps the id it has.
        const auto info = sharedData->getLibraryManager().getPackByName (processor->getName(), child["pack"].toString());
        if (info.hasProperty ("id"))
            child.setProperty ("id", info["id"], nullptr);
    }
}

void SearchCols::addPendingRows()
{
    Array<ValueTree> batch;
    {
        const ScopedLock sl (pendingRowsLock);
        // The list is taken and the flag reset under one lock, so an item added afterwards posts a
        // new message instead of being left behind. Rows are built outside the lock, so the adding
        // thread is not held up by layout.
        batch.swapWith (pendingRows);
        rowsPosted = false;
    }
    // Items posted before another pack was picked belong to a list no longer shown.
    const auto shown = presetColumn->getShownList();
    batch.removeIf ([&shown] (const ValueTree& item) { return item.getParent() != shown; });
    presetColumn->addPresets (batch);
}

void SearchCols::valueTreePropertyChanged (ValueTree& tree, const Identifier&)
{
    // Tiles are matched by shared node, so a change inside a pack's child refreshes no tile.
    for (int i = 0; i < packColumn->getNumTiles(); ++i)
        if (auto* tile = packColumn->getTile (i); tile->tree == tree)
            tile->refresh();
}

void SearchCols::valueTreeRedirected (ValueTree& tree)
{
    // The tiles and rows refer to the old tree, so they go before results moves to the new root.
    // Nothing is rebuilt here; that follows when packs are added.
    packColumn->clear();
    presetColumn->clear();
    results = tree.getRoot();
    repaint();
}

//==============================================================================
int SearchCols::rowIndexOf (const Component* c) const
{
    // Compares the row itself, so a press on a component inside a row gives -1.
    for (int i = 0; i < presetColumn->getNumRows(); ++i)
        if (presetColumn->getRow (i) == c)
            return i;
    return -1;
}

int SearchCols::tileIndexOf (const Component* c) const
{
    for (int i = 0; i < packColumn->getNumTiles(); ++i)
        if (packColumn->getTile (i) == c)
            return i;
    return -1;
}

void SearchCols::mouseDown (const MouseEvent& event)
{
    // "Load More" asks for the next page itself when clicked: asking here too would fetch two.
    if (event.eventComponent == &presetColumn->getLoadMoreButton())
        return;
    if (const auto n = rowIndexOf (event.eventComponent); n >= 0)
        pressRow (n, event);
    else if (const auto m = tileIndexOf (event.eventComponent); m >= 0)
        selectPack (packColumn->getTile (m)->tree, event);
    // Runs after the selection has changed, because it compares the new pack's count with the rows
    // now shown.
    updateLoadMoreButton();
}

// Shows what is already known of the pack at once, then searches for the rest. The pack is taken
// by value, so the handle stays valid even if its tile is removed meanwhile.
void SearchCols::selectPack (ValueTree pack, const MouseEvent& event)
{
    packColumn->setSelectedPack (pack);
    if (const auto list = itemListOf (pack); list.isValid())
        presetColumn->setPresets (list);
    else
        presetColumn->clear();

    // This is a reference to the client's own query, so the changes below also apply to later
    // pages. A pack is addressed either by id with an empty name, or by name with id -1.
    auto& q = libraryClient->getCurrentQuery();
    if (pack.hasProperty ("id"))
    {
        q.packId = (int) pack["id"];
        q.packName = {};
    }
    else if (pack.hasProperty ("name"))
    {
        q.packId = -1;
        q.packName = pack["name"].toString();
    }
    // Requests for the former selection are dropped before the page counters restart for this
    // pack.
    libraryClient->clearRequests();
    q.page = 0;
    q.pages = 0;
    // The search gets its own copy of the query, separate from the one that q refers to.
    libraryClient->runSearch (SearchQuery (q), true);

    auto& bar = presetViewport.getVerticalScrollBar();
    // Returns to the top while keeping the length of the visible range.
    bar.setCurrentRange (bar.getMinimumRangeLimit(), bar.getMinimumRangeLimit() + bar.getCurrentRangeSize());

    if (sharedData->isAdminUser() && event.mods.isRightButtonDown())
        showItemPropertiesMenu (pack);
}

void SearchCols::pressRow (int index, const MouseEvent& event)
{
    // The row's own item: rows skip nameless children, so the list's index n may be another item.
    auto* row = presetColumn->getRow (index);
    auto item = row->tree;
    presetColumn->setSelectedPreset (item);
    // An item sits in a list inside its pack, so the pack is two levels up.
    packColumn->setSelectedPack (item.getParent().getParent());

    if (sharedData->isAdminUser() && event.mods.isRightButtonDown())
        showItemPropertiesMenu (item);

    // The last 20 pixels act as a button: in a row 186 wide, x above 166. A file not yet cached is
    // downloaded, a cached one is offered for purchase. An item without a link takes the download
    // path, which then does nothing.
    if ((float) (row->getWidth() - 20) < event.position.x)
    {
        if (! isExistingColsFile (colsCacheFileOf (getItemURL (item))))
            downloadItem (item);
        else
            buyItem (item);
    }
}

void SearchCols::buyItem (ValueTree item)
{
    // A "title" marks a clip; anything else is bought as a preset.
    PurchaseConfirmation::confirmPurchase (item, item.hasProperty ("title") ? PurchaseConfirmation::Kind::clip
                                                                           : PurchaseConfirmation::Kind::preset);
}

void SearchCols::mouseDoubleClick (const MouseEvent& event)
{
    const auto n = rowIndexOf (event.eventComponent);
    if (n < 0 || processor == nullptr)
        return;
    auto item = presetColumn->getRow (n)->tree;

    if (libraryClient->getCurrentQuery().kind == 2)
    {
        if (item.hasProperty ("name"))
        {
            // The copy keeps the processor's metadata apart from the browser's node, which a plain
            // ValueTree would share. It is set before the preset is loaded.
            processor->setPresetMeta (item.createCopy());
            processor->loadPreset (item["name"].toString(), false);
        }
        return;
    }

    const auto url = getItemURL (item);
    const auto path = ! url.isEmpty() ? getLocalFileForURL (url).getFullPathName() : item["path"].toString();
    // The path may come from the item's own property, so it is checked to be absolute before a
    // File is made from it, as File expects absolute paths.
    if (path.isEmpty() || ! File::isAbsolutePath (path) || ! File (path).existsAsFile())
        downloadItem (item);
    else
        processor->loadFile (path);
}

void SearchCols::downloadItem (ValueTree item)
{
    const auto url = getItemURL (item);
    // The browser's "Download": an archive that arrives is installed.
    if (! url.isEmpty() && ! isExistingColsFile (getLocalFileForURL (url)))
        sharedData->getLibraryManager().downloadFromUrl (url, true);
}

//==============================================================================
std::function<void (PopupMenu&)>& SearchCols::propertiesMenuShower()
{
    // One shared function, returned by reference, so assigning to it changes how every later menu
    // is shown. An empty one shows no menu.
    static std::function<void (PopupMenu&)> show = [] (PopupMenu& menu) { menu.showMenuAsync (PopupMenu::Options()); };
    return show;
}

void SearchCols::showItemPropertiesMenu (ValueTree tree)
{
    // Numbering starts at 1 because a popup menu returns 0 when it is dismissed. The counter runs
    // on through the submenus, so no two entries share an id.
    int id = 1;
    const auto addProperties = [&id] (PopupMenu& menu, const ValueTree& node)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            menu.addItem (id++, name.toString() + " : " + node[name].toString());
        }
    };

    PopupMenu menu;
    // Children come first, one submenu per child and one level deep, followed by the tree's own
    // properties as lines such as "name : Warm Pad".
    for (const auto& child : tree)
    {
        PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, tree);
    if (auto& show = propertiesMenuShower())
        show (menu);
}
