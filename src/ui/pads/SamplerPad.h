#pragma once

#include "PadPainters.h"
#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/PlacedPictures.h"

#include "ui/widgets/SyncRepaintComponent.h"
#include "core/MidiParam.h"
#include <functional>

class InternalPlugin;
class SamplePlayer;

/** One pad of the pad row: a small button showing one SamplePlayer. Its top-left corner (the
    launch area, 0 < x < 0.55 w and 0 < y < 0.55 h) launches the player, or opens its load
    menu while it is empty; any left click selects the player. A right click opens the "Load"
    and "Midi Learn" menus of the player's "Launch" parameter. Accepts one dropped file, web
    links, file paths and plug-in ids from the program's own lists, and drags the player's
    audio file out once the pointer is more than 100 pixels away.

    The colour follows the player's state; a live waveform of the audio around the play
    position runs along the lower half while it has audio, and a ring fills while its audio
    downloads. The player is held weakly: a pad whose player died draws and does nothing.
    Message thread. */
class SamplerPad : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    /** player may be null (an unbound pad). */
    explicit SamplerPad (SamplePlayer* player);
    ~SamplerPad() override;

    /** Re-binds the pad to another player (or none): listening, launch parameter and the
        cached waveform follow. */
    void setPlayer (SamplePlayer* newPlayer);
    /** The shown player; null once it has died. */
    SamplePlayer* getPlayer() const;
    /** The player's first parameter, "Launch"; null without a player. */
    MidiParam* getLaunchParam() const { return launchParam.get(); }

    /** Inside the top-left corner (strict comparisons, local pixels). */
    bool isInLaunchArea (juce::Point<float> position) const noexcept;

    /** The right-click menu: "Load" (the player's load menu) and "Midi Learn" (the launch
        parameter's menu), then four information items for administrators. Needs a launch
        parameter. */
    juce::PopupMenu buildMenu();
    /** What a closed pad or load menu does with its result (0 = dismissed): the player's
        load-menu handling for every result, then 221 arms and 222 clears MIDI learn on the
        launch parameter. */
    void handleMenuResult (int result);

    /** Shows a pad menu; the default shows it at the mouse with its result bound to the pad's
        lifetime. Tests replace it. */
    static std::function<void (juce::PopupMenu&, SamplerPad&)>& menuShower();
    /** Starts the external drag of a file (no moving); tests replace it. */
    static std::function<void (const juce::String& path, SamplerPad&)>& fileDragStarter();

    static constexpr int nameMenuId = 1111, minMenuId = 1112, maxMenuId = 1113, unitsMenuId = 1114;
    static constexpr juce::uint32 adminItemColour = 0xffffa500;

    /** True while an acceptable drag hovers over the pad. */
    bool isDragOver() const noexcept { return dragOver; }
    /** The cached live waveform (empty while the player has no audio). */
    const juce::Path& getWaveformPath() const noexcept { return waveformPath; }
    /** Samples the live waveform covers: a quarter of a bar at the shared tempo. */
    int getWaveformWindow() const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    /** A new frame while the player plays, records or downloads, else only when something
        the pad shows changed. */
    bool hasNewFrame() override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Loads a dropped description: a web address (from the cache, else downloaded into it),
        an absolute file path, or a known plug-in's identifier (into the chain's first free
        slot). */
    void dropDescription (const juce::String& text);

private:
    void showMenu (juce::PopupMenu menu);
    void rebuildWaveform (SamplePlayer& player);
    void paintWaveform (juce::Graphics& g, SamplePlayer& player, juce::Colour state, juce::Colour frame);
    void paintDownloadRing (juce::Graphics& g, float percent, juce::Colour frame);
    void paintStateIcon (juce::Graphics& g, SamplePlayer& player, juce::Colour frame);
    bool showsAdminMarker (SamplePlayer& player);
    void setDragOver (bool over);

    juce::WeakReference<InternalPlugin> player;
    juce::WeakReference<MidiParam> launchParam;
    bool dragOver = false;
    bool fileDragStarted = false;
    juce::Path waveformPath;
    /** The levels and size the path was made of (the path is made again only when they
        change), a scratch list for the next ones, and a count of the path's changes. */
    std::vector<float> waveformLevels, nextWaveformLevels;
    int waveformWidth = -1, waveformHeight = -1;
    juce::uint64 waveformGeneration = 0;
    /** The outline of the waveform's stroke, for the path and pixel scale it was made from. */
    juce::Path waveformStroke;
    juce::uint64 strokedGeneration = 0, strokeGeneration = 0;
    float waveformStrokeScale = 0.0f;
    juce::Image outlineMask; // the outline's coverage at unit scale, made again for a new path
    juce::uint64 maskedGeneration = 0;
    juce::Rectangle<int> outlineShaded;
    /** The waveform's fill and the fill of its stroke. */
    PadGradientFill waveformFill, waveformStrokeFill;
    /** The outlines the pad strokes, made once per size, icon and pixel scale: filling them
        draws the pixels stroking would. */
    struct Strokes
    {
        float scale = 0.0f;
        int width = -1, height = -1;
        juce::Path frame, iconSource, icon, iconOutline;
        /** Counts the changes of these outlines, for the layers' keys. */
        int generation = 0;
    } strokes;
    /** The layers under and over the live waveform, kept per colour: their colours follow the
        player's level, which comes back to the same few values. */
    PlacedPictures background { 24 }, framePictures { 24 }, iconOutlinePictures { 24 }, iconPictures { 24 };
    void updateStrokes (float scale, const juce::Path& stateIcon);
    /** What the last paint showed, for hasNewFrame; not taken while the pad animates, when
        every vertical blank brings a frame anyway. */
    CachedPicture::Key paintedKey;
    bool paintedAnimated = false;
    bool isAnimated (SamplePlayer& player) const;
    /** What the pad shows of a player at rest. */
    CachedPicture::Key restingKey();

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplerPad)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPad)
};
