#pragma once

#include "online/SearchColsPresetColumn.h"
#include "ui/widgets/CachedPicture.h"

/** One row of the item column: the item's "title" (clips) or "name", a play or stop symbol,
    and a faint online mark while the item exists only online. A press in the left 20 pixels
    previews the item through the shared preview player; a drag of 10 pixels or more starts
    an in-program drag of its path or link. Highlighted while hovered, fading out over half a
    second after the mouse leaves. What a row shows of its item is worked out when the item,
    one of its properties or children changes (or the row is switched to another item); a
    paint only asks the disk whether its files exist and the preview player whether it plays
    the item, and copies the row's picture while none of that changed. Message thread. */
class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             public juce::DragAndDropContainer,
                                             private juce::Timer,
                                             private juce::ValueTree::Listener
{
public:
    /** A row for item (shared with the result tree, not a copy). */
    explicit PresetItem (juce::ValueTree item);
    ~PresetItem() override;

    /** "title" when the item has one, else "name". */
    juce::String getText() const;
    /** Where the item lies on this computer, worked out afresh: the cache file of its media
        address; for an item without one, its "path", "source" or "originalFile" that names a
        file; a preset's Presets/<product_name>/<pack>/<text>.fx (each part sanitised, inside
        Presets) wins when it exists. May be a file that does not exist. */
    juce::File getLocalFile() const;
    /** True while the shared preview player plays this row's item. */
    bool isPlayingThisItem() const;
    /** The drag's description: the first non-empty of "path", "download_link", "preview_link". */
    juce::String getDragDescription() const;
    /** The 200 x 20 image the drag shows. */
    juce::Image makeDragImage() const;
    /** Starts a drag of a row (replaceable; tests): description, the row, its image. */
    static std::function<void (PresetItem&, const juce::String&, const juce::Image&)>& dragStarter();

    juce::ValueTree tree;
    bool selected = false;
    int fadeCount = 100;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    /** How often the row's picture was drawn anew; tests read it. */
    int getPictureRenderCount() const noexcept { return picture.getRenderCount(); }

private:
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { itemChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { itemChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { itemChanged(); }
    // The column repaints a row it switches to another item; its look is worked out then.
    void valueTreeRedirected (juce::ValueTree&) override { lookStale = true; }
    /** Works out the look again and repaints when it changed; from another thread, posted. */
    void itemChanged();
    /** Works out what paint needs of the item. */
    void updateLook() const;
    /** True when paint shows the online mark: the item has a media address and neither its
        pack folder's preset nor its cache file exists. */
    bool showsOnlineMark() const;

    /** What updateLook found. */
    struct Look
    {
        juce::String text, urlText, cachePath, ownPath;
        juce::File cacheFile, presetFile;
        bool hasUrl = false;
        /** 0 no icon, 1 play or stop at 0.75 (own path or preview), 2 play at 0.5 (asset preview). */
        int icon = 0;
        int generation = 0;
    };
    mutable Look look;
    mutable bool lookStale = false;
    /** The look, worked out first when the row was switched to another item. */
    const Look& currentLook() const;
    CachedPicture picture { juce::Image::RGB };
    juce::Font pictureFont;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE (PresetItem)
};
