#pragma once

#include "online/SearchColsPackColumn.h"
#include "ui/widgets/CachedPicture.h"

#include <atomic>

/** One pack tile: the pack's artwork (never enlarged), name and preset count; "Explore" asks
    for the pack's contents, "Download" installs the whole pack (or stops that) and the tile
    then shows the download's progress. An administrator replaces the pack's image on the
    service by dropping an image file on the tile. Artwork comes only through the library
    client's cache download, which takes https (or loopback) addresses alone. The texts are
    read from the pack when it changes, not at every paint. Message thread. */
class SearchCols::PackColumn::PackItem : public ColorShiftingComponent,
                                         public juce::FileDragAndDropTarget,
                                         private juce::Timer,
                                         private juce::ValueTree::Listener
{
public:
    /** A tile for pack (shared with the result tree, not a copy). */
    explicit PackItem (juce::ValueTree pack);
    ~PackItem() override;

    /** Brings the buttons and the artwork download up to date, then lays out. */
    void refresh();
    /** Asks for the pack's contents: its clips when it has "producer", else its presets. */
    void explore();
    /** Starts the pack's download, or stops it while it runs; the tile follows it every 100 ms. */
    void toggleDownload();

    /** True while the library's pack downloader works on this pack. */
    bool isDownloading() const;
    /** "name", else "pack_name". */
    juce::String getPackName() const;
    /** "All" and "User" are the local groups: no buttons, no count. */
    bool isLocalGroup() const;
    /** "preset_count", else the number of children of "presets"; as shown "<n> presets". */
    int getPresetCount() const;

    juce::ValueTree tree;
    bool selected = false;

    juce::DrawableButton& getViewButton() noexcept { return viewButton; }
    juce::DrawableButton& getDownloadButton() noexcept { return downloadButton; }
    const juce::Image& getImage() const noexcept { return image; }
    const juce::String& getLoadedImagePath() const noexcept { return loadedImagePath; }
    bool isFollowingDownload() const { return isTimerRunning(); }
    /** How often the tile's picture was drawn anew; tests read it. */
    int getTileRenderCount() const noexcept { return tile.getRenderCount(); }
    /** Whether an opaque tile is kept as a picture; tests compare it with drawing directly. */
    bool keepsWholePicture = true;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { packChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { packChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { packChanged(); }
    /** Reads the texts again and repaints when they changed; from another thread, posted once
        for however many changes arrive meanwhile. */
    void packChanged();
    void readTexts();
    /** "image_link", else "artwork_link". */
    juce::String artworkLink() const;
    /** Loads the artwork once it is in the cache (asking for it while it is not). */
    void loadArtwork();

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor& webClient;
    /** What paint shows of the pack, read when it changes. */
    juce::String shownName, shownCount;
    bool shownLocalGroup = false;
    int textsGeneration = 0;
    std::atomic<bool> changePosted { false };
    juce::String loadedImagePath;
    juce::Image image { juce::Image::RGB, 200, 200, true };
    /** The opaque tile: background, artwork, shade, texts, frames and glow. */
    CachedPicture tile { juce::Image::RGB };
    CachedPicture::ImageGeneration cachedImageGeneration;
    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };

    JUCE_DECLARE_NON_COPYABLE (PackItem)
};
