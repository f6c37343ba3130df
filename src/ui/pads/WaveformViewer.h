#pragma once

#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/PlacedPictures.h"

#include "ui/pads/PositionIndicator.h"
#include "ui/pads/WaveNavigator.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include <functional>
#include <memory>

class InternalPlugin;
class SamplePlayer;

/** The waveform of one pad's clip: a filled outline (left channel above the centre line,
    right below), a shading that marks the loop's bars, the clip's title, the play or record
    position with a motion trail, and a highlight while something is dragged over it. A press
    auditions from the pressed sample, a drag scrubs (the play position chases the mouse through
    "Freq" while the host plays), a drag far out of the view exports the file. It owns the load
    button, the eight cue markers and, for a track, the overview strip that picks the part shown.

    Positions are fractions of the clip; the view shows viewStart .. viewStart + viewWidth (the
    whole clip unless the clip is a track). The outline is rebuilt only on the pad's change
    messages, resizes and, while recording, every 100 ms; paint only fills and strokes it.
    Its timer runs only while a drag scrubs. Message thread. */
class WaveformViewer : public SyncRepaintComponent,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    /** player may be null (setSamplePlayer binds one later); it is held weakly. */
    explicit WaveformViewer (SamplePlayer* player);
    ~WaveformViewer() override;

    /** Binds the view to a pad (nothing for null or the pad already shown): markers, a new
        overview strip, change messages, then refreshFromPlayer. */
    void setSamplePlayer (SamplePlayer* newPlayer);
    /** The pad shown, null when none or gone. */
    SamplePlayer* getSamplePlayer() const;

    /** Brings the view in line with the pad: strip visibility, view range, markers, load
        button, layout; repaints. */
    void refreshFromPlayer();
    /** Recomputes the outline and its gradient (only while the view is on screen). */
    void rebuildWaveformPath();
    /** x of the play (or record) position in the view, pixels; -1 when none is shown. */
    float getPlayheadX();

    /** The clip fraction an x of the view stands for (x / w x viewWidth + viewStart). */
    double fractionAtX (float x) const;
    /** The text drawn as the clip's title: the preset meta's "title", else the pad's name,
        else the clip file's name without extension; a trailing "_p" dropped. */
    juce::String getTitleText() const;

    float getViewStart() const noexcept { return viewStart; }
    float getViewWidth() const noexcept { return viewWidth; }
    /** Sample under the mouse while scrubbing, -1 when not. */
    double getDragPosition() const noexcept { return dragPosition; }
    const juce::Path& getWaveformPath() const noexcept { return waveformPath; }
    WaveNavigator* getNavigator() const noexcept { return navigator.get(); }
    /** Cue marker i (0..7). */
    PositionIndicator* getMarker (int i) const { return markers[i]; }
    int getSelectedMarker() const noexcept { return selectedMarker; }
    bool isDragHovering() const noexcept { return dragHover; }
    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    /** "Purchase Audio": shown while the pad holds audio the user may not use. */
    juce::DrawableButton& getUnlockButton() noexcept { return unlockButton; }
    /** Asks the service about the clip again; shown to administrators only. */
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

    /** The administrator's information menu of a preset meta tree: one sub-menu per child
        (its properties as "name: value" items), then the tree's own properties. */
    static juce::PopupMenu createInfoMenu (const juce::ValueTree& meta);

    /** Starts the external drag of the clip file to other programs (replaceable for tests). */
    std::function<void (const juce::File&)> startExternalDrag;

    /** Views narrower than this draw nothing, pixels. */
    static constexpr int minDrawWidth = 70;
    /** Views this high or lower show only a progress bar and dot, pixels. */
    static constexpr int compactHeight = 30;

    void paint (juce::Graphics& g) override;
    /** A new frame while the player plays, records, stacks or downloads, else only when
        something the view shows changed. */
    bool hasNewFrame() override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

protected:
    /** True when the pad's clip is loaded, not loading and not empty. */
    bool hasUsableClip() const;
    /** The clip length in samples, 0 while loading or without a pad. */
    int getClipLength() const;
    /** The green-yellow frame drawn while something is dragged over the view. */
    void paintDragHoverFrame (juce::Graphics& g);
    /** The colour the outline is filled with (colour 10001, saturation x 0.33). */
    juce::Colour getWaveColour() const noexcept { return waveColour; }

private:
    void placeCornerButtons (bool padHasAudio);
    void paintTrail (juce::Graphics& g, float x);
    void refreshLoadButtonImages();

    juce::DrawableButton unlockButton { "unlock", juce::DrawableButton::ImageOnButtonBackground };
    juce::ColourGradient waveGradient;
    juce::Colour waveColour;
    juce::WeakReference<InternalPlugin> player;
    juce::Path waveformPath;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };
    double dragPosition = -1.0;
    /** When the outline was last rebuilt for a recording, seconds of the repaint clock. */
    double lastRecordingRebuild = 0.0;
    std::unique_ptr<WaveNavigator> navigator;
    juce::OwnedArray<PositionIndicator> markers;
    bool dragHover = false;
    /** What the view shows of a player at rest, and what the last paint showed. */
    CachedPicture::Key restingKey();
    CachedPicture::Key paintedKey;
    /** The bar lines' shading, which stays while the size and the bars do. */
    PlacedPictures barShading { 2 };
    int selectedMarker = 0;
    juce::TextButton refreshButton { "refresh" };
    float viewStart = 0.0f, viewWidth = 1.0f;
    // "Freq" as it was at the press, given back at the release (a reversed pad stays reversed).
    float freqAtPress = 1.0f;
    bool pressed = false;
    bool externalDragStarted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};
