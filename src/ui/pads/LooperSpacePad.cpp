/*
 * Draws a player's clip as a ring whose thickness follows the level, with a line at the play
 * position while it plays. computeRingLevels() samples two bars around that position, and paint()
 * turns the levels into an outer and an inner outline. paint() also stores frameKey(), and
 * hasNewFrame() compares a fresh key with it to tell whether a repaint is due. The player can be
 * null, so getSamplePlayer() results are checked before use.
 */
#include "LooperSpacePad.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    Colour randomPadColour()
    {
        Random random;
        random.setSeedRandomly();
        // The constructor draws this random hue once, so a pad keeps its colour when
        // setSamplePlayer() gives it another player.
        return Colour::fromHSV (jmin (0.9999999f, random.nextFloat()), 1.0f, 1.0f, 1.0f);
    }

    /** 0..1 of a mean level on a 60 dB scale. */
    float ringLevelOf (float level) noexcept
    {
        // A level of 0.1 is -20 dB and ends as 0.67; 0.001 is -60 dB and ends as 0. A level of
        // zero gets the floor without a logarithm.
        const float dB = level > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
        return jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
    }

    bool isRecordingOrStacking (SamplePlayer& p) { return p.isRecording() || p.isStacking(); }
}

LooperSpacePad::LooperSpacePad (SamplePlayer* p)
    : colour (randomPadColour())
{
    setSamplePlayer (p);
}

LooperSpacePad::~LooperSpacePad() = default;

void LooperSpacePad::setSamplePlayer (SamplePlayer* p)
{
    player = p;
    repaint();
}

SamplePlayer* LooperSpacePad::getSamplePlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

double LooperSpacePad::samplesPerBar() const
{
    return (double) sharedData->getSamplesPerBar();
}

float LooperSpacePad::levelAt (SamplePlayer& pad, int64 index, int samplesPerPoint) const
{
    const auto length = (int64) pad.getClip().getNumSamples();
    if (length <= 0)
        return 0.0f;
    if (index < 0 || index >= length)
    {
        // A loop's window wraps however many clip lengths it reaches past either end; a
        // one-shot has nothing there.
        if (pad.getPlayMode() != SamplePlayer::loopMode)
            return 0.0f;
        // A C++ remainder keeps the sign, hence the second step: with length 10, -3 gives 7 and 23
        // gives 3.
        index = ((index % length) + length) % length;
    }
    return ringLevelOf (pad.getWaveformLevel ((int) index, samplesPerPoint, -1));
}

std::vector<float> LooperSpacePad::computeRingLevels (int width) const
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || width <= 0)
        return {};

    std::vector<float> levels ((size_t) width, 0.0f);
    if (! pad->hasClip())
        return levels;

    // With 88200 samples per bar and a width of 200, a point covers 882 samples, v = 0 lies one
    // bar before the play position and v = 100 right on it.
    const double window = 2.0 * samplesPerBar();
    const double position = pad->getPosition();
    const int perPoint = (int) (window / width);
    for (int v = width; --v >= 0;)
    {
        const auto index = (int64) (position - window / 2.0 + ((double) v / width) * window);
        levels[(size_t) v] = levelAt (*pad, index, perPoint);
    }
    return levels;
}

float LooperSpacePad::levelAtPlayPosition() const
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || ! pad->hasClip())
        return 0.0f;
    const int perLevel = jmax (1, (int) pad->getClip().getSamplesPerLevel());
    return levelAt (*pad, (int64) pad->getPosition(), perLevel);
}

CachedPicture::Key LooperSpacePad::frameKey() const
{
    // A changing value that paint() starts to use needs an entry here, or hasNewFrame() will not
    // notice it. The position counts in whole samples, so a smaller move makes no new frame.
    CachedPicture::Key key;
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return key;
    auto* chain = pad->getEffectsHost();
    key.add (getWidth()).add (getHeight()).add (angle).add ((float) samplesPerBar());
    key.add (pad->hasClip() ? 1 : 0).add ((juce::uint64) (juce::int64) pad->getPosition()).add (pad->isPlaying() ? 1 : 0);
    key.add (chain != nullptr && pad->getFocusedChain() == chain ? 1 : 0).add (isRecordingOrStacking (*pad) ? 1 : 0);
    key.add (pad->hasClip() ? pad->getClip().getNumSamples() : 0).add (findColour (StyleSheet::indicatorColourId));
    return key;
}

bool LooperSpacePad::hasNewFrame()
{
    auto* pad = getSamplePlayer();
    // A recording or stacking clip changes under a still position.
    return pad != nullptr && (isRecordingOrStacking (*pad) || frameKey() != paintedKey);
}

void LooperSpacePad::paint (Graphics& g)
{
    auto* pad = getSamplePlayer();
    const int w = getWidth();
    if (pad == nullptr || w <= 0 || getHeight() <= 0)
        return;
    paintedKey = frameKey();

    const auto fw = (float) w, cx = fw / 2.0f, cy = (float) getHeight() / 2.0f;
    const auto levels = computeRingLevels (w);

    Path outer, inner;
    for (int v = w; --v >= 0;)
    {
        const auto m = levels[(size_t) v];
        const auto a = (float) v / fw * MathConstants<float>::twoPi + angle;
        // Silence puts both radii at 0.15 of the width, so the ring shrinks to a line; full level
        // gives 0.5 and 0.05. The minus sign turns the points by half a circle, so v = w / 2, the
        // play position, lies in the direction of angle: at the top for -pi/2.
        const auto rOut = -(0.15f + 0.35f * m) * fw;
        const auto rIn = -(0.15f - 0.1f * m) * fw;
        const Point<float> o (rOut * std::cos (a), rOut * std::sin (a)), i (rIn * std::cos (a), rIn * std::sin (a));
        if (v == w - 1)
        {
            outer.startNewSubPath (o);
            inner.startNewSubPath (i);
        }
        else
        {
            outer.lineTo (o);
            inner.lineTo (i);
        }
    }
    outer.closeSubPath();
    inner.closeSubPath();
    const auto centre = AffineTransform::translation (cx, cy);
    outer.applyTransform (centre);
    inner.applyTransform (centre);

    auto* chain = pad->getEffectsHost();
    const bool focused = chain != nullptr && pad->getFocusedChain() == chain;
    const bool red = isRecordingOrStacking (*pad);
    auto c = focused ? colour.withMultipliedBrightness (0.8f)
                     : colour.withMultipliedBrightness (0.3f).withMultipliedSaturation (0.5f);
    if (red)
        c = c.interpolatedWith (Colour (0xffff0000), 0.9f);

    // Filling the outline stroking makes draws the stroke's pixels; it is made again only for a new ring.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (outer != strokedRing || scale != ringStrokeScale)
    {
        strokedRing = outer;
        ringStrokeScale = scale;
        ringStroke.clear();
        PathStrokeType (2.0f, PathStrokeType::mitered, PathStrokeType::butt).createStrokedPath (ringStroke, outer, {}, scale);
        // Both fills are handed this number, so it has to change whenever the outline or its
        // stroke does.
        ++ringGeneration;
    }

    // Both gradients stay while the colours and the size do; the fills keep them as pictures.
    const Point<float> p1 (cx - cx * std::cos (angle), cy - cx * std::sin (angle));
    ColourGradient gradient (c.withRotatedHue (-0.3f).withAlpha ((uint8) 13), p1, c, p1 + Point<float> (2.0f * fw / 3.0f, 0.0f), true);
    gradient.addColour (0.5, c.withRotatedHue (-0.2f).withAlpha ((uint8) 26));
    if (! outer.isEmpty() && ! g.getClipBounds().isEmpty())
        ringFill.fill (g, outer, ringGeneration, gradient, w, getHeight());

    const auto rim = focused ? colour.withRotatedHue (0.15f)
                             : colour.withMultipliedBrightness (0.3f).withMultipliedSaturation (0.5f).withRotatedHue (0.1f);
    // Replacing just the last colour lets the rim share the body's centre and radius; it has to
    // wait until ringFill has used the old one.
    gradient.setColour (gradient.getNumColours() - 1, rim);
    rimFill.fill (g, ringStroke, ringGeneration, gradient, w, getHeight());

    if (pad->isPlaying())
    {
        const auto m = levelAtPlayPosition();
        // Half a turn on from angle is where v = w / 2 falls in the loop above, so the line spans
        // the ring at the play position.
        const auto a = angle + MathConstants<float>::pi;
        const auto rOut = -(0.15f + 0.35f * m) * fw, rIn = -(0.15f - 0.1f * m) * fw;
        g.setColour (findColour (StyleSheet::indicatorColourId));
        g.drawLine (cx + rOut * std::cos (a), cy + rOut * std::sin (a), cx + rIn * std::cos (a), cy + rIn * std::sin (a), 2.0f);
    }

    g.setColour (red ? Colour (0xff8b0000).withMultipliedBrightness (0.5f) : Colours::black);
    g.fillPath (inner);
}

void LooperSpacePad::mouseDown (const MouseEvent&)
{
    // The press goes to the player alone; the brighter focused colours appear when a later paint()
    // finds that its chain is the focused one.
    if (auto* pad = getSamplePlayer())
        pad->grabFocus();
}
