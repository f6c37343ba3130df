/*
 * Runs the search view: it sends queries to the web client, searches the local presets on a thread
 * and files both kinds of result into one tree of packs with "presets" lists, plus an "All" pack
 * that the table shows. A new search replaces the tree and then starts the local and the online
 * search, whose results may arrive in either order. Web answers come in through the client's
 * change messages, local matches through a posted call guarded by a generation number. The query
 * belongs to the client, and browserLock is held while items are filed.
 */
#include "online/SearchLayout.h"

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "core/ThreadUtils.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/StyleSheet.h"

#include <map>

using namespace juce;

namespace
{
    StyleSheet* layoutStyleSheet() { return dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()); }

    /** A web item as filed: never a local path of its own (only the cache look-up sets one). */
    ValueTree webItemCopy (const ValueTree& item)
    {
        auto copy = item.createCopy();
        for (auto* key : { "path", "source", "originalFile" })
            copy.removeProperty (key, nullptr);
        return copy;
    }

    String packOf (const ValueTree& item)
    {
        const auto pack = item["pack"].toString();
        return pack.isEmpty() ? String ("User") : pack;
    }

    bool containsText (const ValueTree& tree, std::initializer_list<const char*> keys, const String& text)
    {
        // Case is ignored and a part of a value is enough: "bas" finds "Deep Bass". An empty text
        // would match at once, so callers test for that themselves.
        for (auto* key : keys)
            if (tree[key].toString().indexOfIgnoreCase (text) >= 0)
                return true;
        return false;
    }

    /** The nodes of one "presets" list by "id" (for items that have one) and by "name", kept
        up to date while items are filed into it. */
    struct ListIndex
    {
        explicit ListIndex (ValueTree l) : list (std::move (l))
        {
            for (const auto& child : list)
                add (child);
        }

        /** The node of item's "id", else the first of its "name"; invalid when none. Only an
            item with an id is found by it: local presets have none, and two missing ids are
            not the same item. */
        ValueTree find (const ValueTree& item) const
        {
            // An id that is not in the list falls through to the name, so a web preset still meets
            // a local one of the same name.
            if (item.hasProperty ("id"))
                if (const auto it = byId.find (item["id"].toString()); it != byId.end())
                    return it->second;
            const auto it = byName.find (item["name"].toString());
            return it != byName.end() ? it->second : ValueTree();
        }

        /** Appends a copy of a new item; a known one takes item's properties and children when
            update is set. */
        void file (const ValueTree& item, bool update)
        {
            auto existing = find (item);
            if (! existing.isValid())
            {
                // A node can have only one parent, and the same item is filed in its pack and in
                // "All", so each list gets its own copy.
                auto copy = item.createCopy();
                list.appendChild (copy, nullptr);
                add (copy);
            }
            else if (update)
            {
                // The old keys must go before the properties are replaced, because afterwards the
                // node no longer tells under which id and name it was indexed.
                forget (existing);
                existing.copyPropertiesAndChildrenFrom (item, nullptr);
                add (existing);
            }
        }

        void add (const ValueTree& child)
        {
            // emplace leaves a present key alone, so of two nodes with the same id the first in
            // the list is the one found.
            if (child.hasProperty ("id"))
                byId.emplace (child["id"].toString(), child);
            byName.emplace (child["name"].toString(), child);   // the first of a name stays
        }

        void forget (const ValueTree& child)
        {
            // An entry is removed only when it leads to this very node, since another node with
            // the same id or name may hold it.
            if (const auto it = byId.find (child["id"].toString()); it != byId.end() && it->second == child)
                byId.erase (it);
            if (const auto it = byName.find (child["name"].toString()); it != byName.end() && it->second == child)
                byName.erase (it);
        }

        ValueTree list;
        std::map<String, ValueTree> byId, byName;
    };

    /** A stored path as a file of this system (written with "/" on Windows: "\" and drive C:). */
    File localFileOf (String path)
    {
       #if JUCE_WINDOWS
        path = path.replaceCharacter ('/', '\\');
        // Two leading separators name a network share and get no drive: "/Music/a.fx" becomes
        // "C:\Music\a.fx", while "//host/a.fx" becomes "\\host\a.fx".
        if (path.startsWithChar ('\\') && ! path.startsWith ("\\\\"))
            path = "C:" + path;
       #endif
        return File::isAbsolutePath (path) ? File (path) : File();
    }
}

CriticalSection& SearchLayout::browserLock()
{
    static CriticalSection lock;
    return lock;
}

SearchLayout::SearchLayout (InternalPlugin* p)
    : processor (p)
{
    setName ("search layout");
    // Set before anything else uses the query, because getQuery reads through this pointer.
    libraryClient = &sharedData->getLibraryManager().getWebClient();

    setColour (StyleSheet::deepBackgroundColourId, Colours::transparentBlack);
    // The columns must exist before the first refreshModeButton, which calls resized and reaches
    // through this pointer in the narrow layout.
    columns = std::make_unique<SearchCols> (processor);
    addAndMakeVisible (*columns);
    columns->setResults (results);
    getQuery().productName = processor->getName();

    addAndMakeVisible (searchBox);
    searchBox.setEditable (true, false, false);
    searchBox.addListener (this);

    addAndMakeVisible (table);
    table.setColumns ({ "name", "user_name" });

    setAlwaysOnTop (true);
    toFront (false);

    addAndMakeVisible (modeButton);
    modeButton.setButtonText ("Presets");
    modeButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    modeButton.addListener (this);
    modeButton.setTooltip ("Search Audio or Presets");
    modeButton.setToggleState (false, dontSendNotification);
    modeButton.setColour (TextButton::buttonColourId, Colour (0xff00008b));
    modeButton.setColour (StyleSheet::widgetColourId, Colours::blue.withAlpha ((uint8) 0x33));

    addAndMakeVisible (libraryButton);
    if (auto* sheet = layoutStyleSheet())
        libraryButton.setImages (&sheet->cloudIcon, nullptr, nullptr, nullptr, &sheet->bookIcon);
    libraryButton.setClickingTogglesState (true);
    libraryButton.setTooltip ("Search online or local presets");
    libraryButton.setConnectedEdges (Button::ConnectedOnTop | Button::ConnectedOnBottom);
    libraryButton.setToggleState (false, dontSendNotification);
    libraryButton.addListener (this);
    libraryButton.setColour (StyleSheet::widgetColourId, Colours::transparentBlack);

    libraryClient->addChangeListener (this);
    table.addChangeListener (this);

    // A listener belongs to this ValueTree object and not to the node behind it, so the member has
    // to stay alive while listening and is the one the destructor removes it from.
    focused = table.getFocusedTree();
    focused.addListener (this);

    canSwitchMode = processor->isPadPlayer;
    refreshModeButton();
    setInterceptsMouseClicks (true, true);

    // The kind must be set before restartSearch, which sends a copy of the query. 2 goes with
    // "Presets" on the button, and 0 with "Audio" for the "Sample Player".
    getQuery().kind = 2;
    if (processor->getName() == "Sample Player")
    {
        canSwitchMode = true;
        refreshModeButton();
        getQuery().kind = 0;
        modeButton.setButtonText ("Audio");
    }

    restartSearch();
    refreshModeButton();
}

SearchLayout::~SearchLayout()
{
    // Unhooked first, so that no change message or tree callback reaches a layout that is being
    // destroyed. Matches that are still posted find their safe pointer empty.
    libraryClient->removeChangeListener (this);
    table.removeChangeListener (this);
    focused.removeListener (this);
    stopThreadCooperatively (searchThread, 1000);
}

SearchQuery& SearchLayout::getQuery()
{
    return libraryClient->getCurrentQuery();
}

//==============================================================================
// Queries

void SearchLayout::restartSearch()
{
    // The old results go first, because both searches file into the tree that is current when they
    // finish.
    clearResults();
    searchLocalPresets();
    libraryClient->runSearch (SearchQuery (getQuery()), true);
    refreshModeButton();
}

void SearchLayout::clearResults()
{
    results = ValueTree ("Results");
    // Until "All" exists the table shows an empty list.
    table.setRows (ValueTree ("presets"));
}

void SearchLayout::labelTextChanged (Label* label)
{
    if (label != &searchBox)
        return;

    const auto text = searchBox.getText();
    auto& query = getQuery();
    // The exact text "search" counts as no text: it drops a search text that was set and does
    // nothing when there was none.
    if (text != "search")
    {
        query.searchText = text;
        query.page = 1;
        query.packId = -1;
        query.packName = {};
    }
    else
    {
        if (query.searchText.isEmpty())
            return;
        query.searchText = {};
    }

    clearResults();
    searchLocalPresets();
    libraryClient->runSearch (SearchQuery (getQuery()), true);
    refreshModeButton();
}

void SearchLayout::buttonClicked (Button* button)
{
    if (button == &modeButton)
    {
        restartSearch();
    }
    else if (button == &libraryButton)
    {
        refreshModeButton();
        restartSearch();
    }
}

void SearchLayout::refreshModeButton()
{
    const auto kind = getQuery().kind;
    // Kinds 2 and 3 are shown as presets and the others as audio. fillPackInfo draws the same line
    // when it takes 0 and 1 for the "Sample Player" library.
    if (kind == 2 || kind == 3)
    {
        modeButton.setButtonText ("Presets");
        modeButton.setColour (TextButton::buttonOnColourId, Colour (0xffff4500));
    }
    else
    {
        modeButton.setButtonText ("Audio");
        modeButton.setColour (TextButton::buttonOnColourId, Colour (0xff008080));
    }
    modeButton.setVisible (! libraryButton.getToggleState() && canSwitchMode);
    resized();
}

//==============================================================================
// Answers

void SearchLayout::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == &table)
    {
        const auto name = table.getFocusedItem()["name"].toString();
        if (name.isNotEmpty())
            processor->loadPreset (name, false);
    }
    else if (source == libraryClient)
    {
        handleLibraryAnswers();
    }

    if (getQuery().searchText.isEmpty())
        refreshModeButton();
}

void SearchLayout::handleLibraryAnswers()
{
    if (libraryClient->getResponseCount() >= 10)
        libraryClient->expireResponses();
    const auto answers = libraryClient->getResponses();

    // The newest request's outcome tells whether the service can be reached.
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        // Answers from local files say nothing about the service, so the search goes on to the
        // next older one. The first web answer ends the loop, whether or not it was counted
        // before.
        if (answer.url.toString (false).startsWith ("file"))
            continue;
        if (answer.time > lastStatusTime)
        {
            lastStatusTime = answer.time;
            // exchange returns the former state, so the layout is repainted only when the service
            // has come or gone.
            if (sharedData->isOnline.exchange (answer.succeeded()) != answer.succeeded())
                repaint();
        }
        break;
    }

    const auto base = API_Adaptor::getServiceAddress();
    const auto isEndpoint = [&base] (const String& address, std::initializer_list<const char*> paths)
    {
        for (auto* path : paths)
            if (address == base + path)
                return true;
        return false;
    };

    // Every answer of the known endpoints is handled once, newest first.
    std::set<String> stillStored;
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        // The time is part of the key, so the same address asked again later counts as a new
        // answer.
        const auto key = String (answer.time) + " " + API_Adaptor::fullTextOf (answer.url);
        // Answers handled earlier are noted too, so the clean-up at the end keeps their keys for
        // as long as the client holds them.
        stillStored.insert (key);
        if (handledAnswers.count (key) > 0)
            continue;

        const auto address = API_Adaptor::addressOf (answer.url);
        auto tree = answer.tree;
        bool handled = true;

        if (isEndpoint (address, { "audioclip/search_audio/", "pack/search/", "presets/get_presets/", "presets/search_packs/" }))
        {
            handleSearchResults (tree.createCopy());
        }
        else if (isEndpoint (address, { "customer/get_purchases/" }))
        {
        }
        else if (isEndpoint (address, { "presets/get_pack/", "clip/get_pack_info/" }))
        {
            const bool clipPack = isEndpoint (address, { "clip/get_pack_info/" });
            auto info = tree.createCopy();
            // A clip pack's answer may carry its name as "pack_name", but packs are looked up by
            // "name".
            if (clipPack && info.hasProperty ("pack_name"))
                info.setProperty ("name", info["pack_name"], nullptr);
            if (info.hasProperty ("name"))
            {
                auto pack = packsNode().getChildWithProperty ("name", info["name"]);
                sharedData->getLibraryManager().updatePackInfo (clipPack ? String ("Sample Player") : processor->getName(), info);
                // Only a pack that is already in the tree is updated here; the library manager
                // receives the info in either case.
                if (pack.isValid())
                {
                    const ScopedLock sl (browserLock());
                    pack.copyPropertiesFrom (info, nullptr);
                }
            }
        }
        else if (isEndpoint (address, { "presets/purchase/", "clip/purchase/" }))
        {
            const auto field = isEndpoint (address, { "clip/purchase/" }) ? "clip_id" : "preset_id";
            // A missing field gives -1, and only ids above 0 go on, so nodes whose id reads as 0
            // are not marked.
            const auto id = (int) tree.getProperty (field, -1);
            if (id > 0)
                markOwned (results, id);
        }
        else if (answer.url.toString (false).startsWith ("file"))
        {
            processor->handleApiResponse (answer);
        }
        else
        {
            handled = false;
        }

        // An answer of an unknown address is not recorded as handled, so it is looked at again on
        // the next call, and its pagination is left alone.
        if (! handled)
            continue;

        handledAnswers.insert (key);
        if (const auto pagination = tree.getChildWithName ("pagination"); pagination.isValid())
        {
            getQuery().page = (int) pagination.getProperty ("page", 1);
            getQuery().pages = (int) pagination.getProperty ("pages", 1);
        }
        refreshModeButton();
    }

    // Forget the answers the client no longer holds.
    for (auto it = handledAnswers.begin(); it != handledAnswers.end();)
        it = stillStored.count (*it) > 0 ? std::next (it) : handledAnswers.erase (it);
}

void SearchLayout::handleSearchResults (ValueTree answer)
{
    if (! answer.isValid() || answer.getNumChildren() == 0)
        return;

    if (const auto presets = answer.getChildWithName ("presets"); presets.isValid())
    {
        Array<std::pair<String, ValueTree>> items;
        for (const auto& item : presets)
            items.add ({ packOf (item), webItemCopy (item) });
        // With true the web data replaces what the local search has already filed under the same
        // id or name.
        fileItems (items, true);
    }
    else if (const auto clips = answer.getChildWithName ("clips"); clips.isValid())
    {
        addClips (clips);
    }

    if (const auto pagination = answer.getChildWithName ("pagination"); pagination.isValid())
    {
        // Missing numbers read as 0 for both, and 0 < 0 asks for no further page.
        const auto pages = (int) pagination.getProperty ("pages", 0);
        const auto page = (int) pagination.getProperty ("page", 0);
        getQuery().page = page;
        getQuery().pages = pages;
        // Each page asks for the next, up to page 20; later pages come when a view asks.
        if (page < pages && page < 20)
            libraryClient->nextPage();
    }
}

//==============================================================================
// The model

ValueTree SearchLayout::packsNode()
{
    return results.getOrCreateChildWithName ("packs", nullptr);
}

// Returns the pack of this name, made when missing. With fill, a new pack takes over what the
// library knows of it; mergePackNode leaves that out because it copies its own record onto the
// node.
ValueTree SearchLayout::findOrAddPack (const String& name, bool fill)
{
    auto packs = packsNode();
    auto pack = packs.getChildWithProperty ("name", name);
    if (! pack.isValid())
    {
        pack = ValueTree ("pack");
        pack.setProperty ("name", name, nullptr);
        packs.appendChild (pack, nullptr);
        if (fill)
            fillPackInfo (pack);
    }
    return pack;
}

void SearchLayout::followAllPack()
{
    // A missing "All" pack gives an invalid tree, and the look-up in it gives another, so one test
    // covers both cases.
    const auto all = packsNode().getChildWithProperty ("name", "All").getChildWithName ("presets");
    if (all.isValid())
        table.setRows (all);
}

ValueTree SearchLayout::allPackForPresets()
{
    auto packs = packsNode();
    auto all = packs.getChildWithProperty ("name", "All");
    if (! all.isValid())
    {
        all = ValueTree ("pack");
        // -1 is the value that fillPackInfo reads as having no library id.
        all.setProperty ("name", "All", nullptr).setProperty ("id", -1, nullptr);
        packs.appendChild (all, nullptr);
    }
    return all;
}

void SearchLayout::addItemToPacks (const String& packName, ValueTree item, bool updateExisting)
{
    fileItems ({ { packName, item } }, updateExisting);
}

void SearchLayout::fileItems (const Array<std::pair<String, ValueTree>>& items, bool updateExisting)
{
    // Each list is indexed once per batch, so a long answer files in one pass.
    const ScopedLock sl (browserLock());
    std::map<String, ListIndex> indices;
    const auto indexOf = [&indices] (const String& key, ValueTree pack) -> ListIndex&
    {
        auto found = indices.find (key);
        if (found == indices.end())
            found = indices.emplace (key, ListIndex (pack.getOrCreateChildWithName ("presets", nullptr))).first;
        // std::map keeps its elements in place, so the reference stays valid while further lists
        // are indexed.
        return found->second;
    };

    for (const auto& [packName, item] : items)
    {
        // "All" is fetched before the item's own pack, so in a new tree it becomes the first one:
        // an item of pack "Bass" gives "All", then "Bass".
        auto all = allPackForPresets();
        auto pack = findOrAddPack (packName, true);
        indexOf ("all", all).file (item, updateExisting);
        // An item whose pack is itself named "All" gets the same node here and is filed once. The
        // "pack:" prefix keeps a pack called "all" from sharing the index of the "All" list.
        if (pack != all)
            indexOf ("pack:" + packName, pack).file (item, updateExisting);
    }
    followAllPack();
}

void SearchLayout::addClips (ValueTree clips)
{
    const ScopedLock sl (browserLock());
    results.setProperty ("searchtype", "clips", nullptr);
    auto packs = packsNode();
    auto all = packs.getChildWithProperty ("name", "All");
    if (! all.isValid())
    {
        all = ValueTree ("pack");
        all.setProperty ("name", "All", nullptr);
        packs.appendChild (all, nullptr);
    }
    auto allItems = all.getOrCreateChildWithName ("presets", nullptr);

    for (const auto& clip : clips)
    {
        auto copy = webItemCopy (clip);
        auto packItems = findOrAddPack (packOf (clip), true).getOrCreateChildWithName ("presets", nullptr);
        // The pack's list and the "All" list are checked separately, so a clip that is missing in
        // only one of them is added there. Clips are matched by id alone, not by name.
        for (auto list : { packItems, allItems })
            if (! list.getChildWithProperty ("id", copy["id"]).isValid())
                list.appendChild (copy.createCopy(), nullptr);
    }
    followAllPack();
}

void SearchLayout::fillPackInfo (ValueTree pack)
{
    // A pack just made by findOrAddPack has only a name, so it reads as -1 and goes straight to
    // the look-up by name.
    const auto id = (int) pack.getProperty ("id", -1);
    const auto name = pack.getProperty ("name", "User").toString();
    const auto kind = getQuery().kind;
    const auto libraryName = kind == 0 || kind == 1 ? String ("Sample Player") : processor->getName();
    auto& library = sharedData->getLibraryManager();

    // The pack node keeps its own name: the model finds packs by it.
    const auto take = [&] (const ValueTree& info)
    {
        // The filing methods call this while they hold browserLock. Code that holds libraryLock
        // must therefore not wait for browserLock, or two threads could block each other.
        const ScopedLock sl (library.libraryLock);
        pack.copyPropertiesFrom (info, nullptr);
        pack.setProperty ("name", name, nullptr);
    };

    if (id != -1)
    {
        const auto info = library.getPackById (libraryName, id);
        // A record found by id counts only when its name agrees. With another name the node stays
        // as it is, and the look-up by name is skipped as well.
        if (info.isValid() && info.getNumProperties() > 0 && info["name"].toString() == name && (int) info["id"] == id)
            take (info);
        if (info.isValid())
            return;
    }

    const auto info = library.getPackByName (libraryName, name);
    if (info.isValid() && info.getNumProperties() > 0)
        take (info);
}

void SearchLayout::mergePackNode (ValueTree packInfo)
{
    const ScopedLock sl (browserLock());
    auto pack = findOrAddPack (packInfo["name"].toString(), false);
    pack.copyPropertiesFrom (packInfo, nullptr);
}

void SearchLayout::markOwned (ValueTree tree, int id)
{
    ValueTree first;
    // A std::function, because the lambda has to call itself. The whole tree is walked since the
    // same item sits in its pack and in "All".
    std::function<void (ValueTree)> mark = [&] (ValueTree node)
    {
        for (auto child : node)
        {
            if ((int) child["id"] == id && child.hasProperty ("id"))
            {
                child.setProperty ("owned", true, nullptr);
                if (! first.isValid())
                    first = child;
            }
            mark (child);
        }
    };
    mark (tree);

    // One record request per purchase: every marked node is the same item.
    if (first.hasProperty ("title"))
        libraryClient->getAudioInfoById (id, false, false);
    else if (first.isValid())
        libraryClient->getPresetById (id, false);
}

//==============================================================================
// Focus

void SearchLayout::valueTreePropertyChanged (ValueTree&, const Identifier& property)
{
    const auto item = table.getFocusedItem();
    if (property.toString() == "balance")
    {
        // When this changes the value, the listener is called again from within, this time for
        // "owned", and reaches the last test of this method.
        if (focused.getNumChildren() > 0)
            focused.getChild (0).setProperty ("owned", true, nullptr);

        if (const auto row = table.getList().getSelectedRow (0); row >= 0)
        {
            auto rowItem = table.getRows().getChild (row);
            // The selected row may hold another item than the focused one, so its record is
            // overwritten only when the ids agree.
            if (rowItem.isValid() && rowItem["id"] == item["id"])
                rowItem.copyPropertiesFrom (item, nullptr);
        }
        table.getList().updateContent();
        table.getList().repaint();

        // The refresh runs after this callback has returned. The layout may be gone by then, in
        // which case the safe pointer is null.
        MessageManager::callAsync ([safe = Component::SafePointer<SearchLayout> (this)]
        {
            if (safe != nullptr)
                safe->refreshModeButton();
        });
    }

    if (property.toString() == "owned" && (int) processor->getPresetMeta().getProperty ("id", 0) == (int) item.getProperty ("id", 0))
        processor->setPresetMeta (item);
}

//==============================================================================
// The local search

SearchLayout::SearchThread::~SearchThread()
{
    // The thread is stopped here, while the members that run reads still exist.
    stopThreadCooperatively (*this, 1000);
}

void SearchLayout::SearchThread::run()
{
    const auto now = ++runs;
    // Raises peakRuns to now unless it is already as high. A failed exchange loads the current
    // value into peak, so the loop ends once another run has stored the same or a higher number.
    for (auto peak = peakRuns.load(); now > peak && ! peakRuns.compare_exchange_weak (peak, now);)
    {
    }

    // The result is held by a shared pointer, so the posted call carries a pointer along and not
    // the lists themselves.
    auto matches = std::make_shared<LocalMatches> (findLocalMatches (text, presets, packs, [this] { return threadShouldExit(); }));
    // A cancelled search returns only part of the matches, which are dropped here.
    if (! threadShouldExit())
        MessageManager::callAsync ([safe = target, gen = generation, matches]
        {
            if (safe != nullptr)
                safe->fileLocalMatches (gen, *matches);
        });
    --runs;
}

void SearchLayout::searchLocalPresets()
{
    // Raised so that matches already posted by an earlier search are dropped: if search 4 has
    // posted its matches when search 5 begins, they arrive with 4 against 5 and fileLocalMatches
    // ignores them.
    ++searchGeneration;
    // The thread's fields below are written without a lock, so the former run has to end first.
    stopThreadCooperatively (searchThread, 1000);

    processor->refreshPresetList();
    {
        const ScopedLock sl (processor->getPresetLock());
        // Copied under the preset lock, so the thread works on its own tree and needs no lock
        // while it searches.
        searchThread.presets = processor->getPresetsTree().createCopy();
    }
    searchThread.packs = processor->getPacks().createCopy();
    searchThread.text = getQuery().searchText;
    searchThread.generation = searchGeneration;
    searchThread.target = this;
    searchThread.startThread();
}

SearchLayout::LocalMatches SearchLayout::findLocalMatches (const String& text, const ValueTree& presets, const ValueTree& packs,
                                                          const std::function<bool()>& shouldExit)
{
    LocalMatches found;
    for (const auto& item : presets)
    {
        if (shouldExit())
            return found;
        if (text.isNotEmpty() && ! containsText (item, { "name", "pack", "title", "producer" }, text))
            continue;

        auto pack = packOf (item);
        if (item.hasProperty ("path"))
        {
            // A downloaded preset belongs to the pack folder it lies in, and only while it is there.
            const auto file = localFileOf (item["path"].toString());
            // A preset at Bass/Deep.fx in the downloads folder is filed under "Bass", whatever its
            // "pack" says. Files elsewhere keep their pack and are not checked on disk.
            if (file.isAChildOf (userDownloadsFolder))
            {
                if (! file.existsAsFile())
                    continue;
                pack = file.getParentDirectory().getFileName();
            }
        }
        found.items.add ({ pack, item.createCopy() });
    }

    for (const auto& pack : packs)
    {
        if (shouldExit())
            return found;
        if (text.isEmpty() || containsText (pack, { "name", "pack_name", "producer" }, text))
            found.packs.add (pack.createCopy());
    }
    return found;
}

void SearchLayout::fileLocalMatches (int generation, const LocalMatches& matches)
{
    if (generation != searchGeneration)
        return;

    // With false an item that a web answer has already filed keeps its data, so the web data stays
    // whichever search finishes first.
    fileItems (matches.items, false);
    // A matching pack gets a node even when none of its items matched.
    for (const auto& pack : matches.packs)
        mergePackNode (pack);
    followAllPack();
    ++localSearchesFiled;
}

//==============================================================================
// View

void SearchLayout::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Wide layout, a quarter for the search controls and the rest for the table. With w = 808, b
    // is 800 and c is 200: the search box runs from 79 to 196 and the table from 208 to 804, which
    // leaves 4 pixels at the right edge.
    if (w > 2 * h)
    {
        const auto b = (float) (w - 8);
        const auto c = (int) (b * 0.25f);
        libraryButton.setBounds (4, 4, 30, 20);
        modeButton.setVisible (canSwitchMode);
        modeButton.setBounds (libraryButton.getRight(), 4, 45, 20);
        const auto boxX = modeButton.getRight();
        searchBox.setBounds (boxX, 4, c - boxX - 4, 20);
        table.setVisible (true);
        table.setBounds (c + 8, 4, (int) (b * 0.75f) - 4, h - 8);
    }
    else
    {
        if (libraryButton.isVisible())
            libraryButton.setBounds (0, 0, 25, 20);
        // Narrow layout: with w = 300 and h = 400 the box runs from 75 to 225, the mode button
        // starts at 229, and the columns fill the 376 pixels below y = 24.
        searchBox.setBounds (w / 4, 0, w / 2, 20);
        modeButton.setBounds (searchBox.getRight() + 4, 0, 40, 20);
        const auto y = searchBox.getBottom() + 4;
        table.setBounds (0, y, w, h - y);
        table.setVisible (false);
        columns->setBounds (0, y, w, h - y);
    }
}

void SearchLayout::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
}

void SearchLayout::paintOverChildren (Graphics& g)
{
    if (API_Adaptor::getServiceAddress().isEmpty())
    {
        // Nothing is ever sent: said once, still, so nobody waits for online results.
        const auto box = Rectangle<float> ((float) (getWidth() / 2 - 140), (float) (getHeight() / 2 - 20), 280.0f, 40.0f);
        g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha ((uint8) 230));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (Font (14.0f));
        g.drawText (noServiceNotice, box, Justification::centred, true);
        return;
    }
    // While the client still has work the outcome is open, so no offline notice is drawn yet.
    if (libraryClient->hasWork() || sharedData->isOnline.load())
        return;

    const auto box = Rectangle<float> ((float) (getWidth() / 2 - 60), (float) (getHeight() / 2 - 20), 120.0f, 40.0f);
    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha ((uint8) 230));
    g.fillRoundedRectangle (box, 3.0f);
    // The remainder runs from 0 to 999, which gives 1 to 4 dots: at 650 ms, 650 / 300 is 2, plus 1
    // makes 3.
    const auto dots = 1 + (int) ((Time::getCurrentTime().getMilliseconds() % 1000) / 300);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (14.0f));
    g.drawText (" Offline " + String::repeatedString (".", jmin (4, dots)), box, Justification::centred, false);

    if (! isTimerRunning())
        startTimer (100);
}

void SearchLayout::timerCallback()
{
    // Repainted before the test, so the last tick also removes the notice once the service can be
    // reached.
    repaint();
    if (sharedData->isOnline.load())
        stopTimer();
}
