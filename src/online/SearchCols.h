#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

class API_Adaptor;
class InternalPlugin;
class MySharedData;

/** The store view of the browser: the packs of the result tree as tiles in a scrolling column
    on the left, the selected pack's presets or clips as rows in one on the right. It keeps
    both columns in step with the result tree (whichever thread files into it: component work
    is posted to the message thread), fetches further pages when the row column is scrolled to
    its end or "Load More" is pressed, and turns clicks into pack selection and searches,
    loading, downloads and purchases (which always ask first). Draws nothing itself.

    Every request goes through the library's web client, whose current query is the paging
    state read and written here. Message thread, except the tree callbacks. */
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    class PackColumn;
    class PresetColumn;

    /** The columns of a browser for processor (not owned). */
    explicit SearchCols (InternalPlugin* processor);
    ~SearchCols() override;

    /** Shows the result tree held in tree (the browser's member, which stays alive while
        this view does) and listens to it, so a replaced result tree clears both columns. */
    void setResults (juce::ValueTree& tree);

    /** Adds tiles for new packs and shows the selected pack's list. */
    void rebuildColumns();
    /** Shows "Load More" while the selected pack has more items than shown and the row column
        cannot scroll; a list too short to scroll then asks for its next page at once. */
    void updateLoadMoreButton();
    /** The next page of the current search when the selected pack is what it searches, else
        the selected pack's contents again ("Load More"). */
    void requestMoreResults();
    /** Downloads the item's media into the local cache unless it is there, as an install
        (an archive is installed when it arrives). */
    void downloadItem (juce::ValueTree item);
    /** The administrator's read-only menu of tree's properties and of its children's. */
    void showItemPropertiesMenu (juce::ValueTree tree);
    /** Shows a properties menu (replaceable; tests). */
    static std::function<void (juce::PopupMenu&)>& propertiesMenuShower();

    PackColumn& getPackColumn() noexcept { return *packColumn; }
    PresetColumn& getPresetColumn() noexcept { return *presetColumn; }
    juce::Viewport& getPackViewport() noexcept { return packViewport; }
    juce::Viewport& getPresetViewport() noexcept { return presetViewport; }
    juce::ValueTree getResults() const { return results; }

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    /** The selected pack's "presets" list, else its "clips" list; invalid when neither. */
    static juce::ValueTree itemListOf (const juce::ValueTree& pack);
    /** Index of c among the rows / the tiles; -1 when it is none of them. */
    int rowIndexOf (const juce::Component* c) const;
    int tileIndexOf (const juce::Component* c) const;
    void selectPack (juce::ValueTree pack, const juce::MouseEvent& event);
    void pressRow (int index, const juce::MouseEvent& event);
    /** Buys an item whose file is already here, asking first; owned or free items are not bought. */
    void buyItem (juce::ValueTree item);
    /** Gives the preset column the items of the selected pack added since the last call. */
    void addPendingRows();

    InternalPlugin* processor = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* libraryClient = nullptr;
    juce::ValueTree results;
    juce::ValueTree* listenedTree = nullptr;
    std::unique_ptr<PackColumn> packColumn;
    std::unique_ptr<PresetColumn> presetColumn;
    juce::Viewport packViewport, presetViewport;
    // Items added to the selected pack's list, waiting for the one message that shows them all.
    juce::CriticalSection pendingRowsLock;
    juce::Array<juce::ValueTree> pendingRows;
    bool rowsPosted = false;

    JUCE_DECLARE_NON_COPYABLE (SearchCols)
};

/** The media address of a result item: its own "preview_link", else its "asset" child's
    "download_link", else that child's "preview_link"; empty when none. Any thread. */
juce::URL getItemURL (const juce::ValueTree& item);
