/*
 * Shows a pad's clip as a filled outline with playhead, trail and cue markers, and turns the mouse
 * into scrubbing, dragging out and dropping in. A message from the pad or the navigator leads to
 * refreshFromPlayer, which picks the visible range, then to resized for the layout and to
 * rebuildWaveformPath for the outline that paint draws. viewStart and viewWidth, fractions of the
 * clip, are shared by the outline, the playhead, the markers and the mouse. The pad may be gone or
 * exchanged, so methods fetch it again.
 */
#include "ui/pads/WaveformViewer.h"
#include "core/Decibels.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/RepaintClock.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
    /** Height of a level in the outline, 0..1: -48 dB at the centre line, +3 dB at the edge. */
    float waveformLevelHeight (float level)
    {
        // The range spans 51 dB, so 0 dB reaches 48 / 51, about 0.94 of the half height; levels
        // outside the range are clamped.
        return juce::jlimit (0.0f, 1.0f, (gainToDb (level) + 48.0f) / 51.0f);
    }

    StyleSheet* waveformStyleSheet (juce::Component& c)
    {
        // Null under any other look-and-feel; the caller then leaves the button images as they
        // are.
        return dynamic_cast<StyleSheet*> (&c.getLookAndFeel());
    }

    /** The rate the pad reads its clip at, as its parameters give it (negative: backwards). */
    float waveformPlaybackRate (SamplePlayer& pad)
    {
        auto value = [&pad] (int index) { return pad.getParam (index)->getRealValue(); };
        const float semis = value (SamplePlayer::speedParam) + value (SamplePlayer::pitchSemisParam);
        // Speed and pitch add up as semitones: 7 + 5 = 12 gives a factor of 2. That factor is
        // always positive, so the direction comes from the signs of the other two.
        return value (SamplePlayer::freqParam) * std::exp2 (semis / 12.0f) * value (SamplePlayer::tempoParam);
    }

    /** Whether the user may take the clip elsewhere: an item of the store only when available;
        audio that is no store item (a recording, a file of the user's) always. */
    bool waveformClipIsUsable (SamplePlayer& pad)
    {
        return pad.getAssetId() <= 0 || pad.isAvailable();
    }

    bool waveformRecordsOrStacks (const SamplePlayer& pad)
    {
        // Both states are drawn in red and make hasNewFrame rebuild the outline on a clock.
        return pad.isRecording() || pad.isStacking();
    }
}

WaveformViewer::WaveformViewer (SamplePlayer* p)
{
    unlockButton.setTooltip ("Purchase Audio");
    unlockButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    setName ("WaveformViewer");
    // Kept as a replaceable function; mouseDrag tests that it is set. The false argument means the
    // receiving program may copy the file but not move it away.
    startExternalDrag = [] (const juce::File& file)
    {
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false);
    };
    // Runs before the markers exist, so its marker loop finds nothing here; the markers created
    // below get the pad through their constructor. With a null p no navigator is made.
    setSamplePlayer (p);

    addChildComponent (refreshButton);
    refreshButton.setColour (StyleSheet::widgetColourId, juce::Colour (0xffff0000));
    refreshButton.setButtonText ("R");
    refreshButton.setTooltip ("Refresh\nAsk the web service about this clip again");
    refreshButton.addListener (this);

    addAndMakeVisible (loadButton);
    loadButton.setConnectedEdges (15);
    loadButton.setWantsKeyboardFocus (false);
    const auto background = findColour (StyleSheet::backgroundColourId);
    loadButton.setColour (juce::DrawableButton::backgroundColourId, background);
    loadButton.setColour (juce::DrawableButton::backgroundOnColourId, background);
    loadButton.setColour (StyleSheet::textColourId, juce::Colour (0xffff0000));
    loadButton.addListener (this);

    addChildComponent (unlockButton);
    unlockButton.setColour (juce::DrawableButton::backgroundColourId, findColour (StyleSheet::surfaceColourId));
    unlockButton.addListener (this);
    refreshLoadButtonImages();

    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        auto* marker = markers.add (new PositionIndicator (getSamplePlayer()));
        marker->index = i;
        addAndMakeVisible (marker);
        marker->updatePosition (0.0f, 1.0f);
        // Clicking a marker selects it and deselects the others. i is captured by value, since the
        // loop variable is gone when the click comes.
        marker->onClick = [this, i]
        {
            selectedMarker = i;
            for (auto* m : markers)
                m->selected = m->index == i;
            repaint();
        };
    }

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    viewStart = 0.0f;
    viewWidth = 1.0f;
    setOpaque (true);
    selectedMarker = 0;
    markers[0]->selected = true;
    // Repeated at the end because the first pass, inside setSamplePlayer, ran before the markers
    // and buttons were set up.
    refreshFromPlayer();
}

WaveformViewer::~WaveformViewer()
{
    // The pad can outlive the viewer, so the viewer must leave its listener list, or a later
    // message would reach a deleted object.
    stopTimer();
    if (navigator != nullptr)
        navigator->removeChangeListener (this);
    if (auto* pad = getSamplePlayer())
        pad->removeChangeListener (this);
}

SamplePlayer* WaveformViewer::getSamplePlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

void WaveformViewer::setSamplePlayer (SamplePlayer* newPlayer)
{
    // Null is ignored rather than detaching: the viewer keeps the pad it has. Setting the same pad
    // again does not rebuild the navigator.
    if (newPlayer == nullptr || newPlayer == getSamplePlayer())
        return;

    for (auto* m : markers)
        m->setSamplePlayer (newPlayer);
    if (navigator != nullptr)
    {
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
    }
    // getSamplePlayer still returns the old pad here; this has to come before player is assigned,
    // or the old pad would keep the viewer as a listener.
    if (auto* old = getSamplePlayer())
        old->removeChangeListener (this);
    player = newPlayer;
    newPlayer->addChangeListener (this);
    loadButton.setToggleState (newPlayer->hasAudio(), juce::dontSendNotification);

    // The assignment destroys the old strip, which was detached above. The new one starts with the
    // full range and stays hidden until refreshFromPlayer asks whether the pad is a track.
    navigator = std::make_unique<WaveNavigator> (newPlayer);
    addChildComponent (*navigator);
    navigator->addChangeListener (this);
    // Drops the old pad's outline even if the rebuild is put off; paint builds a new one when it
    // finds the path empty.
    waveformPath.clear();
    refreshFromPlayer();
}

bool WaveformViewer::hasUsableClip() const
{
    auto* pad = getSamplePlayer();
    return pad != nullptr && pad->hasClip();
}

int WaveformViewer::getClipLength() const
{
    auto* pad = getSamplePlayer();
    // A clip still loading counts as length 0, so no outline or playhead is computed from it.
    if (pad == nullptr || pad->getClip().isLoading())
        return 0;
    return pad->getClip().getNumSamples();
}

double WaveformViewer::fractionAtX (float x) const
{
    const int w = juce::jmax (1, getWidth());
    // Example: at width 400 with viewStart 0.25 and viewWidth 0.5, x = 100 gives 0.25 * 0.5 + 0.25
    // = 0.375 of the clip.
    return (double) x / (double) w * (double) viewWidth + (double) viewStart;
}

void WaveformViewer::refreshFromPlayer()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return;

    if (navigator != nullptr)
        navigator->setVisible (pad->isTrack());
    const int length = getClipLength();
    // Only clips over a minute follow the navigator's range; at 48000 Hz that is more than 2880000
    // samples. Shorter ones are shown whole, whatever range the strip holds.
    if ((double) length > 60.0 * sharedData->sampleRate.load() && navigator != nullptr)
    {
        viewStart = (float) navigator->viewStart;
        viewWidth = (float) navigator->viewWidth;
    }
    else
    {
        viewStart = 0.0f;
        viewWidth = 1.0f;
    }
    // Hidden first; resized then either places them through updatePosition or keeps them hidden.
    for (auto* m : markers)
        m->setVisible (false);
    loadButton.setToggleState (pad->hasAudio(), juce::dontSendNotification);
    refreshLoadButtonImages();
    // Called directly although the size may be unchanged: the layout depends on whether the pad
    // has audio, and the outline on the range just chosen.
    resized();
    repaint();
}

void WaveformViewer::refreshLoadButtonImages()
{
    auto* sheet = waveformStyleSheet (*this);
    if (sheet == nullptr)
        return;
    // The fifth image belongs to the toggled-on state, so an empty pad shows the folder and a
    // loaded one the cross. The toggle state therefore has to follow hasAudio.
    loadButton.setImages (&sheet->folderIcon, nullptr, nullptr, nullptr, &sheet->crossIcon);
    unlockButton.setImages (&sheet->dollarIcon, &sheet->starIcon);
}

void WaveformViewer::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmax (15, h / 4);
    waveColour = findColour (StyleSheet::surfaceColourId).withMultipliedSaturation (0.33f);
    // The gradient runs from the right edge (position 0) to the left edge (position 1);
    // rebuildWaveformPath computes its stops for that direction.
    waveGradient = juce::ColourGradient (waveColour, (float) w, (float) h / 2.0f, waveColour, 0.0f, (float) h / 2.0f, false);
    // The compact form paints just a bar and a dot, so the parent has to be drawn behind it; the
    // full form fills its whole area.
    setOpaque (h > compactHeight);

    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return;

    const bool compact = h <= compactHeight;
    const bool padHasAudio = pad->hasAudio();
    // With audio the button is a small one in the corner. Without, it sits centred just above the
    // middle, leaving the lower half to the hint text: at height 100 it is 25 pixels high, from y
    // = 25 to 50.
    if (padHasAudio)
        loadButton.setBounds (w - 20, 2, 18, 18);
    else
        loadButton.setBounds (w / 2 - b / 2, h / 2 - b, b, b);
    loadButton.setVisible (! compact);
    placeCornerButtons (padHasAudio && ! compact);

    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);

    // Markers show only over a usable clip in the full form.
    const bool markersShown = ! compact && hasUsableClip();
    for (int i = markers.size(); --i >= 0;)
    {
        if (markersShown)
            markers[i]->updatePosition (viewStart, viewWidth);
        else
            markers[i]->setVisible (false);
    }
    // Overrides what refreshFromPlayer decided for a track. It must come before the rebuild, which
    // reads the strip's visibility to shrink the outline.
    if (compact && navigator != nullptr)
        navigator->setVisible (false);
    rebuildWaveformPath();
}

void WaveformViewer::placeCornerButtons (bool padHasAudio)
{
    auto* pad = getSamplePlayer();
    const int w = getWidth();
    // The corner buttons line up from the right in steps of 20 pixels: load at w - 20, unlock at w
    // - 40, refresh at w - 60.
    unlockButton.setBounds (w - 40, 2, 18, 18);
    unlockButton.setVisible (pad != nullptr && padHasAudio && ! waveformClipIsUsable (*pad));
    refreshButton.setBounds (w - 60, 2, 18, 18);
    refreshButton.setVisible (pad != nullptr && getHeight() > compactHeight && sharedData->isAdminUser());
}

void WaveformViewer::rebuildWaveformPath()
{
    const int w = getWidth(), h = getHeight();
    if (w < 20 || h < 10)
        return;

    // From here on a return leaves the path without an outline. The two end stops are put back at
    // once, so the gradient is complete even then.
    waveformPath.clear();
    waveGradient.clearColours();
    waveGradient.addColour (0.0, waveColour);
    waveGradient.addColour (1.0, waveColour);
    auto* pad = getSamplePlayer();
    // While hidden no levels are read; paint makes up for it at the first visible frame.
    if (! isShowing() || pad == nullptr)
        return;

    const double length = getClipLength();
    const double s = viewStart, v = viewWidth;
    const float mid = (float) h / 2.0f;
    waveformPath.startNewSubPath ((float) w, mid);
    if (length * v < 100.0)
        return;

    // Samples per pixel: 480000 samples at viewWidth 0.5 over 400 pixels give 600.
    const int n = (int) (length * v / w);
    auto sampleAt = [&] (int x) { return (int) (length * ((double) x / w * v + s)); };
    const bool red = waveformRecordsOrStacks (*pad);
    // The upper half is traced from right to left, every third pixel; the lower half then returns
    // from left to right, every pixel. Together they form one closed shape starting and ending at
    // the right.
    for (int x = w - 1; x > 1; x -= 3)
    {
        const float a = pad->getWaveformLevel (sampleAt (x), n, 0);
        waveformPath.lineTo ((float) x, mid - waveformLevelHeight (a) * mid);

        // Louder columns are brighter and more saturated: level 1 gives saturation 0.5 and
        // brightness 0.55 with the hue unchanged, level 0 gives 0.3 and 0.05 with the hue turned
        // by 0.1.
        auto c = waveColour.withSaturation (a * 0.2f + 0.3f).withBrightness (a * 0.5f + 0.05f).withRotatedHue ((1.0f - a) * 0.1f);
        // Fades towards both sides: 1 at the centre, 0.5 at x = 300 of 400, close to 0 at the
        // edges.
        const float edge = 1.0f - (float) (int) std::abs ((float) x - (float) w / 2.0f) * 2.0f / (float) w;
        c = c.withBrightness (juce::jlimit (0.0f, 1.0f, c.getBrightness() * edge));
        if (red)
            c = c.interpolatedWith (juce::Colour (0xffff0000), 0.5f);
        // Position 0 is the right edge, hence 1 - x / w.
        waveGradient.addColour (1.0 - (double) x / w, c);
    }
    for (int x = 2; x < w; ++x)
    {
        const float a = pad->getWaveformLevel (sampleAt (x), n, 1);
        waveformPath.lineTo ((float) x, mid + waveformLevelHeight (a) * mid);
    }
    waveformPath.closeSubPath();

    if (navigator != nullptr)
    {
        const bool strip = navigator->isVisible();
        const float m = strip ? (float) navigator->getHeight() / 2.0f : 0.0f;
        const float k = strip ? (float) navigator->getHeight() / 4.0f : 0.0f;
        // Leaves a 4-pixel margin. With the strip visible the outline is also flattened and moved
        // up, so its centre line sits in the middle of the space above the strip: at height 200
        // with a 50-pixel strip, y = 100 moves to 100 * 0.835 - 8.5 = 75.
        waveformPath.applyTransform (juce::AffineTransform::scale (((float) w - 8.0f) / (float) w, ((float) h - 8.0f - m) / (float) h)
                                         .translated (4.0f, 4.0f - k));
    }
}

float WaveformViewer::getPlayheadX()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return -1.0f;
    const bool recording = pad->isRecording();
    if (! recording && ! pad->isPlaying())
        return -1.0f;

    // While recording, the end of the take serves as the playhead.
    const double p = recording ? (double) pad->getTakeLength() : pad->getPosition();
    const double length = getClipLength();
    const double a = length * viewStart;
    const double b = length * viewWidth + a;
    // Strictly inside the view, otherwise -1 for "no playhead". With length 1000, viewStart 0.25
    // and viewWidth 0.5 the view is 250 to 750, and p = 500 falls at half the width. A length of 0
    // makes a equal to b, so the division is never reached.
    if (a < p && p < b)
        return (float) ((p - a) / (b - a) * getWidth());
    return -1.0f;
}

juce::String WaveformViewer::getTitleText() const
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return {};
    auto title = pad->getTitle();
    // The native file name: a path's separators are this system's, not always backslashes.
    if (title.isEmpty())
        title = pad->getClip().getAudioFile().getFileNameWithoutExtension();
    // A trailing "_p" is left out of the display: "kick_p" is shown as "kick".
    if (title.endsWith ("_p"))
        title = title.dropLastCharacters (2);
    return title;
}

// Gathers the values the picture of a resting pad depends on; hasNewFrame compares them with those
// of the last paint. Something newly drawn that can change without a repaint call needs an entry
// here, or the old picture stays.
CachedPicture::Key WaveformViewer::restingKey()
{
    CachedPicture::Key key;
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return key;
    key.add (getWidth()).add (getHeight()).add (getPlayheadX()).add ((float) pad->getPlayProgress());
    key.add (pad->hasAudio() ? 1 : 0).add (hasUsableClip() ? 1 : 0).add (dragHover ? 1 : 0).add (pad->isTrack() ? 1 : 0);
    key.add (pad->getParam (SamplePlayer::measureLengthParam)->getRealValue()).add (waveformPath.isEmpty() ? 1 : 0);
    key.add (pad->getOutputNode().getRmsLevel (-1)).add (findColour (StyleSheet::deepBackgroundColourId));
    key.add (getTitleText().hashCode64());
    return key;
}

bool WaveformViewer::hasNewFrame()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return false;
    if (waveformRecordsOrStacks (*pad))
    {
        // The take grows under the view: its outline is rebuilt ten times a second.
        const auto now = RepaintClock::now();
        if (now - lastRecordingRebuild >= 0.1)
        {
            lastRecordingRebuild = now;
            rebuildWaveformPath();
        }
        // A frame is asked for on every call, not just after a rebuild, because the playhead and
        // trail move in between.
        return true;
    }
    // These states animate by themselves, so the key is not even compared.
    if (pad->isPlaying() || pad->isDownloading() || pad->isBusy())
        return true;
    return restingKey() != paintedKey;
}

void WaveformViewer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto* pad = getSamplePlayer();
    if (w < minDrawWidth || h < 10 || pad == nullptr)
        return;
    refreshShiftedColours();
    // Taken before the path is rebuilt below. The key notes whether the path is empty, so an
    // outline created in this paint makes the next comparison differ and brings one more frame.
    paintedKey = restingKey();

    if (isShowing() && waveformPath.isEmpty())
        rebuildWaveformPath();

    const float fw = (float) w, fh = (float) h;
    if (h <= compactHeight)
    {
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (5.0f, fh / 2.0f - 2.0f, fw - 10.0f, 4.0f, 2.0f);
        const float d = 0.75f * fh;
        const float progress = (float) juce::jlimit (0.0, 1.0, pad->getPlayProgress());
        g.setColour (juce::Colours::white);
        // The dot's travel is the width less its diameter, so it stays inside at both ends: at 100
        // x 20 the diameter is 15 and the left edge runs from 0 to 85.
        g.fillEllipse ((fw - d) * progress, fh / 2.0f - d / 2.0f, d, d);
        return;
    }

    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    const auto text = findColour (StyleSheet::textColourId);
    if (hasUsableClip())
    {
        const bool red = waveformRecordsOrStacks (*pad);
        if (pad->hasAudio() && ! pad->isTrack())
        {
            const float bars = pad->getParam (SamplePlayer::measureLengthParam)->getRealValue();
            const auto c = juce::Colour (red ? 0xff8b0000 : 0xffffffff).withAlpha ((juce::uint8) 13);
            // The layer's drawing depends on the bar count and the tint, so both belong in the key
            // beside the size.
            CachedPicture::Key key;
            key.add (bars).add (c);
            barShading.draw (g, w, h, key, [c, bars, fw] (juce::Graphics& layer) {
                juce::ColourGradient shading (c, 0.0f, 0.0f, juce::Colours::transparentBlack, fw, 0.0f, false);
                // Each bar starts at the full tint and fades out until just before the next one.
                // For 4 bars the tint returns at 0.25, 0.5 and 0.75, with a clear stop 0.01 ahead
                // of each to make the edge sharp.
                for (int k = 1; (float) k < bars; ++k)
                {
                    shading.addColour ((double) k / bars - 0.01, juce::Colours::transparentBlack);
                    shading.addColour ((double) k / bars, c);
                }
                layer.setGradientFill (shading);
                layer.fillAll();
            });
        }

        const float x = getPlayheadX();
        if (x != -1.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 168));
            g.drawVerticalLine ((int) x, 0.0f, fh);
        }

        g.setGradientFill (waveGradient);
        g.fillPath (waveformPath);
        g.drawLine (4.0f, fh / 2.0f, fw - 8.0f, fh / 2.0f);
        const auto c1 = waveColour.withBrightness (0.7f);
        const auto c2 = c1.withSaturation (0.4f);
        const auto c4 = c2.withRotatedHue (0.1f).withBrightness (juce::jmin (1.0f, c2.getBrightness() * 0.4f));
        // The outline is stroked with its own radial gradient, from brightness 0.7 at the centre
        // down to 0.7 * 0.4 = 0.28 outside.
        g.setGradientFill (juce::ColourGradient (c2, fw / 2.0f, fh / 2.0f, c4, fw / 4.0f, fh, true));
        g.strokePath (waveformPath, juce::PathStrokeType (1.2f));

        if (pad->hasAudio())
        {
            g.setColour (text.withAlpha ((juce::uint8) 128));
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.drawText (getTitleText(), juce::Rectangle<int> (5, h - 20, 2 * w / 3, 20), juce::Justification::centredLeft, true);
        }
        if (x != -1.0f)
            paintTrail (g, x);
    }
    else if (pad->isDownloading())
    {
        juce::Path pie;
        // A full turn stands for a finished download; a progress of 0.5 fills half the circle.
        const float angle = juce::MathConstants<float>::twoPi * pad->getDownloadProgress();
        pie.addPieSegment (fw / 2.0f - 20.0f, fh / 2.0f - 20.0f, 40.0f, 40.0f, 0.0f, angle, 0.0f);
        g.setColour (text);
        g.fillPath (pie);
    }
    else
    {
        g.setColour (text.withAlpha ((juce::uint8) 128));
        g.setFont (juce::Font (11.0f, juce::Font::italic));
        g.drawText (pad->isBusy() ? "... loading ..." : "drop audio here", juce::Rectangle<int> (0, h / 2, w, h / 2),
                    juce::Justification::centred, true);
    }
    // Drawn last so that it lies over whatever the branches above painted.
    if (dragHover)
        paintDragHoverFrame (g);
}

// Draws the glow behind the playhead at x and lights the part of the outline just played. The
// caller must have a live pad, as paint does: the pointer is used unchecked.
void WaveformViewer::paintTrail (juce::Graphics& g, float x)
{
    auto& pad = *getSamplePlayer();
    const float fh = (float) getHeight();
    // The trail's length in pixels follows the playback rate: 10 at rate 1, and negative when
    // playing backwards, which mirrors the geometry below.
    const float rate = waveformPlaybackRate (pad) * 10.0f;
    const bool red = waveformRecordsOrStacks (pad);

    float meanDb = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& meter = pad.getOutputNode().getMeter (ch);
        meter.update();
        // The two channels are averaged in decibels, not as gains: -6 and -18 dB give -12 dB.
        meanDb += 0.5f * gainToDb (meter.getRms());
    }
    const float level = juce::jlimit (0.0f, 1.0f, dbToGain (meanDb));

    const auto c1 = juce::Colour (0xff9acd32).withRotatedHue (rate / 200.0f);
    // The level scales the brightness between 0.4 and 1, so the trail stays visible in silence.
    auto c2 = c1.withBrightness (juce::jmin (1.0f, (level * 0.6f + 0.4f) * c1.getBrightness())).withAlpha ((juce::uint8) 102);
    if (red)
        c2 = juce::Colour (0xffff0000);
    float f = 1.0f;
    // One-shot playback fades the trail with the envelope; loops and tracks keep full strength, as
    // does the red state. At f = 0.5 the alpha is halved and the hue turned by 0.15.
    if (pad.getPlayMode() != SamplePlayer::loopMode && ! pad.isTrack())
        f = pad.getEnvelope().getLevel();
    if (red)
        f = 1.0f;
    f = juce::jlimit (0.0f, 1.0f, f);
    const auto c3 = c2.withRotatedHue ((1.0f - f) * 0.3f).withAlpha (juce::jmin (1.0f, c2.getFloatAlpha() * f));

    juce::ColourGradient trail (juce::Colours::transparentBlack, x - rate, 0.0f, c3, x, 0.0f, false);
    // A second stop at position 1 cuts the glow off at the playhead; without it the last colour
    // would continue past x.
    trail.addColour (1.0, juce::Colours::transparentBlack);
    g.setGradientFill (trail);
    // A rectangle needs a positive width, so backward playback puts it to the right of x with the
    // sign turned.
    if (rate > 0.0f)
        g.fillRect (x - 2.0f * rate, 0.0f, 2.0f * rate, fh);
    else
        g.fillRect (x, 0.0f, -2.0f * rate, fh);
    // Below a fifth of normal speed the trail is too narrow to see, so a line marks the position.
    // Backward rates fall under this too.
    if (rate < 2.0f)
    {
        g.setColour (c3);
        g.drawLine (x, 0.0f, x, fh, 2.0f);
    }

    auto played = trail;
    played.point1 = { x - 4.0f * rate, 0.0f };
    // Both recolourings must precede addColour: index 1 is still the glow's stop here, and the
    // stop added at 0.99 would take over that index.
    played.setColour (0, juce::Colours::transparentBlack);
    played.setColour (1, juce::Colours::transparentBlack);
    played.addColour (0.99, red ? juce::Colour (0xffff4500).withAlpha (f) : juce::Colour (0xffffebcd).withAlpha ((juce::uint8) 168));
    g.setGradientFill (played);
    g.fillPath (waveformPath);
}

void WaveformViewer::paintDragHoverFrame (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffadff2f));
    g.drawRect (getLocalBounds(), 2);
}

// Lists each child tree as a submenu of its properties, followed by the tree's own properties.
// Deeper levels are not shown.
juce::PopupMenu WaveformViewer::createInfoMenu (const juce::ValueTree& meta)
{
    juce::PopupMenu menu;
    // Ids run on through all submenus and start at 1, since a popup menu reserves 0 for "nothing
    // chosen".
    int id = 1;
    auto addProperties = [&id] (juce::PopupMenu& m, const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            m.addItem (id++, name.toString() + ": " + tree.getProperty (name).toString());
        }
    };
    for (const auto& child : meta)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, meta);
    return menu;
}

void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return;
    if (e.mods.isRightButtonDown() && sharedData->isAdminUser())
        createInfoMenu (pad->getPresetMeta()).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    if (! hasUsableClip())
        return;

    pressed = true;
    externalDragStarted = false;
    // Remembered before scratching starts, because mouseUp writes this value back to the
    // parameter.
    freqAtPress = pad->getParam (SamplePlayer::freqParam)->getRealValue();
    pad->setScratching (true);
    // The x position becomes a sample index: the middle of a fully shown clip of 96000 samples
    // starts at 48000.
    pad->startPlayback ((int) (getClipLength() * fractionAtX (e.position.x)), 1.0f);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    pad->grabFocus();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    // Events that started on a child component are ignored.
    if (e.eventComponent != this || pad == nullptr || ! hasUsableClip())
        return;

    const bool outside = ! getLocalBounds().contains (e.getPosition());
    // Dragging out needs the mouse outside the viewer and more than 200 pixels from the press, so
    // a scrub that slips over the edge does not start it.
    if (! externalDragStarted && outside && e.getDistanceFromDragStart() > 200 && waveformClipIsUsable (*pad))
    {
        const auto file = pad->getClip().getAudioFile();
        if (file.existsAsFile() && startExternalDrag)
        {
            // Once per press: every further drag event would start another system drag.
            externalDragStarted = true;
            startExternalDrag (file);
        }
    }
    // Only the target, in samples, is stored here; timerCallback passes it to the pad at its own
    // pace.
    dragPosition = getClipLength() * fractionAtX (e.position.x);
    if (! pad->isPlaying())
        pad->startPlayback ((int) dragPosition, 1.0f);
    if (! isTimerRunning())
        startTimer (10); // the scrub chases the mouse until the release
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    if (e.eventComponent != this || pad == nullptr)
        return;
    // Whatever happened to the clip meanwhile, the press's scrub speed is undone.
    if (pressed)
        pad->getParam (SamplePlayer::freqParam)->setRealValue (freqAtPress);
    pressed = false;
    // -1 tells timerCallback that no drag is going on.
    dragPosition = -1.0;
    stopTimer();
    pad->setScratching (false);
    if (! hasUsableClip())
        return;

    // If playback has ended by the release, it starts again at the mouse. In gated mode, or when
    // the clip is already at its end, it is released at once and just the tail sounds.
    if (! pad->isPlaying())
    {
        pad->startPlayback ((int) (getClipLength() * fractionAtX (e.position.x)), 1.0f);
        if (pad->getPlayMode() == SamplePlayer::gatedMode || pad->getPlayProgress() >= 1.0)
            pad->stopWithTail();
    }
}

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void WaveformViewer::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void WaveformViewer::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Component::mouseWheelMove (e, wheel); // passes it on to the parent
}

void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildWaveformPath();
    // This is where a new navigator range is taken over; the call ends in resized, which rebuilds
    // the outline for that range.
    refreshFromPlayer();
}

void WaveformViewer::buttonClicked (juce::Button* button)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return;

    if (button == &loadButton)
    {
        // The button has two roles: on a loaded pad it empties the pad, on an empty one it opens
        // the load menu.
        if (pad->hasAudio())
        {
            pad->clearClip();
            loadButton.setToggleState (false, juce::dontSendNotification);
            return;
        }
        // The menu answers later, when the viewer may be deleted or show another pad. So the weak
        // reference is tested and the pad fetched again at that point.
        juce::WeakReference<WaveformViewer> self (this);
        pad->createLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                             [self] (int result)
                                             {
                                                 if (self != nullptr)
                                                     if (auto* p = self->getSamplePlayer())
                                                         p->handleLoadMenuResult (result);
                                             });
        // Reached while the menu is still open: it undoes any toggle from the click, so the icon
        // keeps showing whether there is audio.
        loadButton.setToggleState (pad->hasAudio(), juce::dontSendNotification);
    }
    else if (button == &unlockButton)
    {
        pad->purchaseClip();
    }
    else if (button == &refreshButton)
    {
        // Queued: a waiting request would hold the message thread and its answer would bypass the pad.
        pad->requestAudioInfo (false);
    }
}

void WaveformViewer::timerCallback()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || dragPosition == -1.0)
    {
        stopTimer();
        return;
    }
    // While hidden the timer keeps running without scrubbing, so a drag can go on once the viewer
    // shows again.
    if (! isShowing())
        return;

    if (dragPosition != -1.0)
    {
        const auto position = sharedData->playHead.getPosition();
        // The pad is scrubbed only while the shared play head reports a position and is running.
        if (position.hasValue() && position->getIsPlaying())
            pad->scrubTo ((int) dragPosition);
    }
}

bool WaveformViewer::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text == "File Tree" || juce::File::isAbsolutePath (text) || juce::URL::isProbablyAWebsiteURL (text)
           || text == "Sample" || text == "drum";
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::itemDropped (const SourceDetails& details)
{
    if (auto* pad = getSamplePlayer())
    {
        // The description is either the item itself, as a path or web address, or the word "File
        // Tree", in which case the file is read from the tree's selection.
        const auto text = details.description.toString();
        if (text == "File Tree")
        {
            // The source component may have vanished during the drag; the cast then gives null and
            // nothing is loaded.
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (details.sourceComponent.get()))
                if (const auto file = tree->getSelectedFile (0); file != juce::File())
                    pad->loadFile (file.getFullPathName());
        }
        else if (juce::File::isAbsolutePath (text))
        {
            pad->loadFile (text);
        }
        else if (juce::URL::isProbablyAWebsiteURL (text))
        {
            // The library's road: the cached file when there is one, else a download that loads the pad.
            juce::ValueTree item ("Sample");
            item.setProperty ("download_link", text, nullptr);
            pad->loadLibraryItem (item);
        }
    }
    // A drop need not be followed by an exit call, so the hover state and cursor are reset here as
    // well.
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // Of several dropped files only the first is loaded; a pad holds one clip.
    if (auto* pad = getSamplePlayer(); pad != nullptr && ! files.isEmpty())
        pad->loadFile (files[0]);
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}
