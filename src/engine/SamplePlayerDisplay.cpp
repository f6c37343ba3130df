// How a pad shows itself: its state icon, its colour and its waveform levels.

#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
    StyleSheet* styleSheet()
    {
        // Null when the application's default look and feel is of another class, so callers must
        // check before use.
        return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    }

    // The pointer refers to a member of the style sheet; the caller must neither delete it nor
    // keep it beyond the sheet's life.
    juce::DrawablePath* iconFor (StyleSheet& s, SamplePlayer::StateIcon role)
    {
        using R = SamplePlayer::StateIcon;
        switch (role)
        {
            case R::record: return &s.recordOnIcon;
            case R::play: return &s.playIcon;
            case R::oneShotLoaded: return &s.playDimIcon;
            case R::oneShotPlaying: return &s.playLitIcon;
            case R::trackPlaying: return &s.discBlueIcon;
            case R::loopLoaded: return &s.loopIcon;
            case R::armed: return &s.recordOffIcon;
            case R::empty: return &s.plusIcon;
        }
        return nullptr;
    }

    constexpr juce::uint32 stackingPlayColour = 0xff8b0000;
}

// Loop pads and other pads rank their states differently. While stacking, a loop pad shows the
// record icon, but another pad shows the play icon, which getStateIconColour then turns dark red.
SamplePlayer::StateIcon SamplePlayer::getStateIconRole() const
{
    // Without audio nothing else is considered, so an empty pad shows armed or empty even while a
    // recording flag is set.
    if (! hasAudio())
        return armToRecord ? StateIcon::armed : StateIcon::empty;

    const bool busyRecording = recording.load();
    if (playMode.load() == loopMode)
    {
        if (busyRecording || stacking.load())
            return StateIcon::record;
        const int s = playState.load();
        const bool recorderIdle = ! busyRecording;
        // A loop counts as playing only in play states 2 to 4; in any other state it shows the
        // plain loop icon.
        if (hasClip() && recorderIdle && s >= 2 && s <= 4)
            return StateIcon::play;
        return StateIcon::loopLoaded;
    }
    if (busyRecording)
        return StateIcon::record;
    if (stacking.load())
        return StateIcon::play;
    if (! isPlaying())
        return StateIcon::oneShotLoaded;
    return isTrack() ? StateIcon::trackPlaying : StateIcon::oneShotPlaying;
}

juce::Path SamplePlayer::getStateIcon() const
{
    auto* sheet = styleSheet();
    if (sheet == nullptr)
        return {};
    auto* icon = iconFor (*sheet, getStateIconRole());
    return icon != nullptr ? icon->getPath() : juce::Path();
}

juce::Colour SamplePlayer::getStateIconColour() const
{
    const auto role = getStateIconRole();
    // This case comes before the style sheet lookup, so the stacking colour appears even without a
    // style sheet.
    if (role == StateIcon::play && stacking.load() && playMode.load() != loopMode)
        return juce::Colour (stackingPlayColour);
    auto* sheet = styleSheet();
    auto* icon = sheet != nullptr ? iconFor (*sheet, role) : nullptr;
    // Without an icon the result is JUCE's default colour, transparent black.
    return icon != nullptr ? icon->getFill().colour : juce::Colour();
}

juce::Colour SamplePlayer::getStateColour()
{
    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto base = laf.findColour (StyleSheet::backgroundColourId);
    const auto surface = laf.findColour (StyleSheet::surfaceColourId);

    // The first matching state wins: recording or stacking, playing, loaded, busy, downloading. A
    // pad that is loaded and busy therefore shows as loaded.
    juce::Colour c = base;
    if (recording.load() || stacking.load())
    {
        c = base.interpolatedWith (juce::Colour (0xffff0000), 0.66f);
    }
    else if (isPlaying() && positionForViews.load() < (double) clip->getNumSamples())
    {
        const juce::Colour playing (playMode.load() == loopMode ? 0xff9acd32 : 0xff008000);
        const float level = 0.5f * (outNode.getMeter (0).getRms() + outNode.getMeter (1).getRms());
        // The hue tells loop from other modes and the brightness follows the output: the mean RMS
        // of both channels maps 0 to 0.2, 0.5 to 0.35 and 1 to 0.5, so a silent playing pad stays
        // visible.
        c = juce::Colour::fromHSV (playing.getHue(), playing.getSaturation(), level * 0.3f + 0.2f, playing.getFloatAlpha());
    }
    else if (hasAudio())
    {
        c = base.interpolatedWith (surface, 0.66f);
    }
    else if (isBusy())
    {
        c = base.interpolatedWith (juce::Colour (0xffffa500), 0.66f);
    }
    else if (isDownloading())
    {
        c = base.interpolatedWith (juce::Colour (0xff87ceeb), 0.66f);
    }

    // The selected pad is brighter and shifted in hue.
    if (effectsHost != nullptr && getFocusedChain() == effectsHost.get())
        c = juce::Colour::fromHSV (c.getHue() + 0.08f, c.getSaturation(), juce::jmin (1.0f, c.getBrightness() * 2.0f), c.getFloatAlpha());

    // Every state is finally drawn a third of the way to a mid-bright surface colour, which
    // softens the strong state colours.
    const auto target = juce::Colour::fromHSV (surface.getHue(), surface.getSaturation(), 0.5f, surface.getFloatAlpha());
    return c.interpolatedWith (target, 0.33f);
}

float SamplePlayer::getWaveformLevel (int start, int samplesPerPixel, int channel)
{
    // Channel may be -1, 0 or 1. A clip still loading, or a zero or negative zoom, draws as
    // silence.
    if (clip->isLoading() || samplesPerPixel <= 0 || channel < -1 || channel > 1)
        return 0.0f;

    const int b = samplesPerPixel;
    // The cached levels serve any zoom at least as coarse as they are. They are rebuilt only when
    // absent or when one level spans more samples than a pixel.
    int c = (int) clip->getSamplesPerLevel();
    if (c > b || c <= 0)
    {
        clip->computeLevels ((float) b);
        c = b;
    }
    const int length = clip->getNumSamples();
    if (start < 0 || start > length)
        return 0.0f;

    // The start is rounded down to a whole pixel so that a pixel averages the same levels while
    // the view scrolls: with b = 256, start 1000 becomes 768.
    int a = start;
    if (b != c)
        a -= a % b;
    // The pixel's own levels plus three neighbours smooth the outline. With b = 256 and c = 64,
    // seven levels are averaged, starting at 768 / 64 = 12.
    const int k = b / c + 3;
    const int first = a / c;
    // Summed in place: a repaint asks once per pixel, and copying both arrays each time
    // made a long track's outline cost its whole length per pixel.
    return clip->sumLevels (first, k, channel) / (float) k;
}
