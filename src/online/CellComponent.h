#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class MySharedData;
class ValueTreeTable;

/** One cell of a ValueTreeTable: shows the text of its row's item under its column's key,
    coloured by where the item's media lies; a play square in the "name" and "title" columns
    previews the item; the "price" column holds a buy button that asks before buying. A
    single press focuses the row, a double click announces it; an administrator's right
    click opens the pack and delete menu. The table re-points reused cells at other rows.
    Message thread. */
class CellComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      private juce::ValueTree::Listener
{
public:
    /** A cell of table showing item under columnKey. */
    CellComponent (ValueTreeTable& table, juce::ValueTree item, const juce::String& columnKey);
    ~CellComponent() override;

    /** Points the cell at another row item and looks its local file up. */
    void setItem (juce::ValueTree newItem);
    /** The row item the cell shows (invalid for a row outside the table). */
    const juce::ValueTree& getItem() const noexcept { return item; }
    const juce::String& getColumnName() const noexcept { return columnKey; }

    /** The text shown for key on item: "$1.99" / "$5" / "$0.50" for "price" ("Owned" when
        owned), "mm:ss" or "h:mm:ss" for "length" (seconds), "user" from "user_name", else
        "artist"; a pack column prefers "pack_name"; a "path" shows "../" + its folder. */
    static juce::String getCellText (const juce::ValueTree& item, const juce::String& key);
    /** The text painted: getCellText, an absolute path shown as "../" + its folder's name. */
    static juce::String getShownText (const juce::ValueTree& item, const juce::String& key);

    /** The first present of "path", "download_link", "preview_link" (even when empty). */
    juce::String getMediaLink() const;
    /** The address previewed: the first web address of "download_link", "preview_link",
        "path"; else, for an "id" above 0, the service's "audioclip/download/<id>"; else
        the "path" text. */
    juce::String getPreviewUrl() const;
    /** True while the shared preview player sounds getPreviewUrl. */
    bool isPreviewPlaying() const;

    /** For a web item with a "download_link" whose cache file (below Downloads) exists:
        sets the item's "path" to that file. Nothing else ever sets a web item's "path". */
    static void lookUpLocalFile (juce::ValueTree item);

    /** The 200 x 20 image a dragged row or cell shows: a gradient in source's 10001, text in
        its 10006, a frame in its 10020. */
    static juce::Image makeDragImage (const juce::Component& source, const juce::String& text);

    /** The buy button (price column only; hidden elsewhere). */
    juce::DrawableButton& getBuyButton() noexcept { return buyButton; }
    /** Whether the buy button may be pressed: not owned or otherwise available, price above 0. */
    static bool canBuy (const juce::ValueTree& item);

    /** The administrator menu: "Packs" (the product's packs from "presets/list_packs/", ids
        1000 + id, the item's pack ticked), "Delete" (1), then one information line per
        property (2000 + index). Blocks up to 5000 ms for the pack list. */
    juce::PopupMenu buildAdminMenu();
    /** The administrator menu's result: 1 deletes the preset on the service and blanks this
        cell; 1000..1999 adds it to that pack; anything else does nothing. */
    static void menuItemChosen (int result, CellComponent* cell);
    /** Shows the administrator menu (replaceable; tests). */
    static std::function<void (juce::PopupMenu&, CellComponent&)>& adminMenuShower();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void buttonClicked (juce::Button* button) override;

private:
    bool isPriceColumn() const { return columnKey.equalsIgnoreCase ("price"); }
    bool showsPlayIcon() const;
    /** Works out what paint shows of the item, the disk and the user, so that painting does
        no lookups, string building or file checks. Called when the item or one of its
        properties changes and when the mouse enters, leaves or presses the cell. */
    void updateLook();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    /** What updateLook found. */
    struct Look
    {
        juce::String text, previewUrl;
        bool hasDownloadLink = false, noMedia = false, webMedia = false, previewCached = false, playIcon = false;
    };
    Look look;
    /** The play and stop icons fitted to iconHeight. */
    juce::Path playPath, stopPath;
    int iconHeight = -1;

    ValueTreeTable& table;
    juce::ValueTree item;
    juce::String columnKey;
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageOnButtonBackground };
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellComponent)
};
