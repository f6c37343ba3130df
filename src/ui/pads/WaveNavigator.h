#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include <juce_audio_utils/juce_audio_utils.h>

class InternalPlugin;
class SamplePlayer;

/** The overview strip of a long clip (a track): the whole clip as a thumbnail with the part
    the waveform view shows framed. Dragging sideways centres that part on the mouse, dragging
    up widens it (150 pixels = the whole clip), down narrows it to no less than 5 %. Each change
    is announced with a change message. A file dropped on the strip loads into the pad. It
    repaints for a drag and for the thumbnail's progress, never on a timer.
    Message thread; the thumbnail reads its file on JUCE's own thread. */
class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public juce::FileDragAndDropTarget
{
public:
    /** player may be null; it is held weakly. */
    explicit WaveNavigator (SamplePlayer* player);
    ~WaveNavigator() override;

    /** Shows the thumbnail of file; an empty path, no existing file or the current one is
        ignored. */
    void setFile (const juce::File& file);
    const juce::String& getCurrentFile() const noexcept { return currentFile; }

    /** The framed part, fractions of the clip. */
    double viewStart = 0.0, viewWidth = 1.0;
    /** The narrowest view, a fraction of the clip. */
    static constexpr double minViewWidth = 0.05;

    juce::AudioThumbnail& getThumbnail() noexcept { return thumbnail; }

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    SamplePlayer* livePlayer() const;

    juce::String currentFile;
    juce::AudioFormatManager formatManager;
    juce::WeakReference<InternalPlugin> player;
    juce::AudioThumbnailCache thumbnailCache { 10 };
    double widthAtPress = 0.1;
    juce::AudioThumbnail thumbnail { 20, formatManager, thumbnailCache };
    double startTime = 0.0, endTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
