#pragma once

#include "online/SearchBox.h"
#include "online/SearchCols.h"
#include "online/ValueTreeTable.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <set>

class InternalPlugin;
class MySharedData;

/** The browser of presets, audio clips and packs that a processor's windows embed: a search
    box, a table of the current results and the mode and library buttons. It owns the result
    model "Results" -> "packs" -> "pack" (by "name"; "All" holds every item once) ->
    "presets" -> items, filed from the library client's search answers and from the local
    preset search.

    Threads: the result trees change on the message thread only. The local search runs on
    its own thread over copies made on the message thread and posts its matches back, tagged
    with the query they belong to; matches of an older query are dropped. Message thread. */
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     private juce::Timer
{
public:
    /** A browser for processor (not owned); starts the current query at once. */
    explicit SearchLayout (InternalPlugin* processor);
    ~SearchLayout() override;

    /** Starts the current query again, locally and online. */
    void restartSearch();
    /** Replaces the results tree by a new empty "Results" tree; the table follows it. */
    void clearResults();
    /** Brings the mode button's text, colour and visibility up to date, then lays out. */
    void refreshModeButton();

    /** Files a search answer's "presets" (under their packs) or "clips"; a "pagination" below
        its page count and page 20 asks for the next page. Web items lose "path", "source" and
        "originalFile". */
    void handleSearchResults (juce::ValueTree answer);
    /** Files item under packName and under "All": a node with item's "id" (when it has
        one), else its "name", takes item's properties and children when updateExisting;
        otherwise a copy is added. */
    void addItemToPacks (const juce::String& packName, juce::ValueTree item, bool updateExisting);
    /** addItemToPacks for many items at once (pack name, item), in order. */
    void fileItems (const juce::Array<std::pair<juce::String, juce::ValueTree>>& items, bool updateExisting);
    /** Files a clip list (marks the results "searchtype" = "clips"); known ids stay. */
    void addClips (juce::ValueTree clips);
    /** The pack node of packInfo's "name" (created) takes its properties. */
    void mergePackNode (juce::ValueTree packInfo);
    /** A new pack node takes the library's record of its id, else of its name. */
    void fillPackInfo (juce::ValueTree pack);
    /** Every node below tree with that "id" becomes "owned"; the item's record is asked for
        again once (as a clip when it has a "title"). */
    void markOwned (juce::ValueTree tree, int id);

    /** The library client's current query (the paging state of every browser). */
    SearchQuery& getQuery();
    ValueTreeTable& getTable() noexcept { return table; }
    /** The pack and item columns (shown by the tall layout). */
    SearchCols& getColumns() noexcept { return *columns; }
    SearchBox& getSearchBox() noexcept { return searchBox; }
    juce::TextButton& getModeButton() noexcept { return modeButton; }
    juce::DrawableButton& getLibraryButton() noexcept { return libraryButton; }
    /** The current result tree. */
    juce::ValueTree getResults() const { return results; }
    /** True while the local search runs (tests). Any thread. */
    bool isLocalSearchRunning() const { return searchThread.isThreadRunning(); }
    /** The line shown over the results while no web service is set up (local results only). */
    static constexpr const char* noServiceNotice = "Offline: no web service is set up";
    /** Local searches that have filed their matches since construction (tests). */
    int getLocalSearchesFiled() const noexcept { return localSearchesFiled; }
    /** Most local searches seen running at once (tests). Any thread. */
    int getPeakConcurrentSearches() const noexcept { return searchThread.peakRuns.load(); }

    /** The one browser lock of the process: taken by every writer of a result tree. */
    static juce::CriticalSection& browserLock();

    /** The local search of one query: matches of the processor's presets and packs against
        text (the name, pack, title or producer of a preset; the name, pack name or producer
        of a pack; any when text is empty). A preset whose "path" lies in the Downloads
        folder is filed under that file's folder, and left out when the file has gone.
        shouldExit is asked at every preset and pack. Any thread. */
    struct LocalMatches
    {
        juce::Array<std::pair<juce::String, juce::ValueTree>> items;   ///< pack name, item
        juce::Array<juce::ValueTree> packs;
    };
    static LocalMatches findLocalMatches (const juce::String& text, const juce::ValueTree& presets,
                                          const juce::ValueTree& packs, const std::function<bool()>& shouldExit);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

private:
    /** The "Preset Search" thread: one pass over the copies it is given per start. */
    class SearchThread : public juce::Thread
    {
    public:
        explicit SearchThread (SearchLayout& o) : juce::Thread ("Preset Search"), owner (o) {}
        ~SearchThread() override;
        void run() override;

        SearchLayout& owner;
        /** Set on the message thread before each start; dereferenced only there. */
        juce::Component::SafePointer<SearchLayout> target;
        juce::String text;
        juce::ValueTree presets, packs;
        int generation = 0;
        std::atomic<int> runs { 0 }, peakRuns { 0 };
    };

    /** Restarts the local search over fresh copies of the processor's lists. */
    void searchLocalPresets();
    /** Files the matches of a local search unless a newer query has started. */
    void fileLocalMatches (int generation, const LocalMatches& matches);
    void handleLibraryAnswers();
    /** The "packs" child of the results (created). */
    juce::ValueTree packsNode();
    juce::ValueTree findOrAddPack (const juce::String& name, bool fill);
    /** The pack "All" as a preset filing makes it ("id" -1), created when missing. */
    juce::ValueTree allPackForPresets();
    /** Points the table at "All"'s "presets" list when that list is new. */
    void followAllPack();
    void timerCallback() override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* libraryClient = nullptr;
    InternalPlugin* processor = nullptr;
    juce::ValueTree focused { "focused" };
    juce::ValueTree results { "results" };
    SearchBox searchBox { "search", "search" };
    ValueTreeTable table { results };
    /** Made once the processor is known; gone before the results it listens to. */
    std::unique_ptr<SearchCols> columns;
    juce::DrawableButton libraryButton { "Library", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton modeButton;
    SearchThread searchThread { *this };
    bool canSwitchMode = false;

    /** Stored answers already handled, by time and full URL. */
    std::set<juce::String> handledAnswers;
    juce::uint32 lastStatusTime = 0;
    int searchGeneration = 0;
    int localSearchesFiled = 0;

    JUCE_DECLARE_NON_COPYABLE (SearchLayout)
};
