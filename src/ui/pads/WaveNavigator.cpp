/*
 * Draws a thumbnail of the pad's clip and lets the mouse move and resize a frame over it. A drag
 * writes viewStart and viewWidth as fractions of the clip and sends a change message, after which
 * a listener reads the two fields. The thumbnail's own messages arrive in changeListenerCallback,
 * which also picks up the clip's current file. The pad is looked up again for each use, since it
 * may be gone.
 */
#include "ui/pads/WaveNavigator.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

WaveNavigator::WaveNavigator (SamplePlayer* p)
    : player (p)
{
    formatManager.registerBasicFormats();
    thumbnail.addChangeListener (this);
    if (auto* pad = livePlayer(); pad != nullptr && pad->hasClip())
        setFile (pad->getClip().getAudioFile());
}

WaveNavigator::~WaveNavigator()
{
    // Unregistered first, so that no message caused by clearing the source comes back to the
    // strip.
    thumbnail.removeChangeListener (this);
    thumbnail.setSource (nullptr);
}

SamplePlayer* WaveNavigator::livePlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

void WaveNavigator::setFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // The same-path test keeps the thumbnail's progress messages, which lead back here, from
    // restarting the load each time.
    if (path.isEmpty() || ! file.existsAsFile() || path == currentFile)
        return;
    currentFile = path;
    thumbnail.setSource (new juce::FileInputSource (file));
    startTime = 0.0;
    endTime = thumbnail.getTotalLength();
    repaint();
}

void WaveNavigator::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    auto* pad = livePlayer();
    if (pad == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    // The length is known once the reader has opened; a source set early reports it later.
    const double end = endTime > 0.0 ? endTime : thumbnail.getTotalLength();
    if (pad->hasClip() && thumbnail.getTotalLength() > 0.0)
    {
        const auto c = findColour (StyleSheet::widgetColourId).withSaturation (0.33f).withBrightness (0.66f);
        juce::ColourGradient shade (c, 0.0f, 0.0f, c, 0.0f, (float) h, false);
        shade.addColour (0.5, c.withBrightness (c.getBrightness() * 0.5f));
        g.setGradientFill (shade);
        thumbnail.drawChannels (g, { 2, 2, w - 4, h - 4 }, startTime, end, 0.96f);
    }

    const int x0 = (int) (w * viewStart) + 1;
    const int fw = (int) (w * viewWidth) - 2;
    const auto frame = juce::Rectangle<int> (x0, 3, fw, h - 6).toFloat();
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text.withAlpha ((juce::uint8) 64));
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (text);
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);
    g.setColour (findColour (StyleSheet::outlineColourId));
    g.drawRect (getLocalBounds(), 1);
}

void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    widthAtPress = viewWidth;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;
    const int dy = e.getDistanceFromDragStartY();
    // Relative to the width at the press: from 0.1, 30 pixels up give 30 / 150 + 0.1 = 0.3.
    viewWidth = juce::jlimit (minViewWidth, 1.0, -dy / 150.0 + widthAtPress);
    // The upper limit depends on the new width, so the width is set first. At width 0.25 in a
    // 400-pixel strip, x = 200 gives 0.375, while x = 400 gives 0.875 and is cut to 0.75.
    viewStart = juce::jmin (1.0 - viewWidth, juce::jlimit (0.0, 1.0, e.position.x / (double) getWidth() - viewWidth / 2.0));
    repaint();
    sendChangeMessage();
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* pad = livePlayer(); pad != nullptr && pad->hasClip())
        setFile (pad->getClip().getAudioFile());
    repaint();
}

void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    if (auto* pad = livePlayer(); pad != nullptr && ! files.isEmpty())
        pad->loadFile (files[0]);
}
