#pragma once

#include "online/SearchColsPresetColumn.h"

/** One row of the item column: the item's "title" (clips) or "name", a play or stop symbol,
    and a faint online mark while the item exists only online. A press in the left 20 pixels
    previews the item through the shared preview player; a drag of 10 pixels or more starts
    an in-program drag of its path or link. Highlighted while hovered, fading out over half a
    second after the mouse leaves. Message thread. */
class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             public juce::DragAndDropContainer,
                                             private juce::Timer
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

private:
    void timerCallback() override;

    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE (PresetItem)
};
