#pragma once

#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/FastImageDraw.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

/** Drawing pieces of the pad views (the pad grid and the loop display share them): where a
    level window reads the clip, the live waveform band and the screen-following light. Free
    of any player type, so each view hands in its own level source. Message thread. */

/** The clip sample a level window reads for index: inside 0..length - 1 as is; outside, a
    loop wraps by a true modulo (a window that starts more than one clip before the clip
    still lands inside it) and a one-shot gives -1, meaning nothing is read. -1 for an empty
    clip. */
int wrapPadSampleIndex (int index, int length, bool loop) noexcept;

/** Mean level of count clip samples from start (both channels); the caller's source. */
using PadLevelSource = std::function<float (int start, int count)>;

/** The live waveform of a w x h pad: a window of windowSamples clip samples centred on
    centre (on 0 when centre lies beyond the clip's end), read every 2 pixels from right to
    left, levels in dB mapped from -60..0 to the height, then squeezed into the band
    h/2 .. 3h/4 with its mirror image from 3h/4 to 7h/8. Two empty sub-paths at (0, 0) and
    (w, h) fix the path's bounds to the pad. */
juce::Path makePadWaveformPath (float w, float h, double centre, int windowSamples, int clipLength, bool loop,
                                const PadLevelSource& levelAt);

/** The levels that path reads, one per point from the right edge to the left (none when w or
    h is not positive): the path is made of them and the pad's size alone. */
void readPadWaveformLevels (std::vector<float>& levels, float w, float h, double centre, int windowSamples, int clipLength,
                            bool loop, const PadLevelSource& levelAt);
/** The live waveform path of a w x h pad from its levels. */
juce::Path makePadWaveformPath (float w, float h, const std::vector<float>& levels);

/** Shades mask (SingleChannel, the path's coordinates) with the coverage of path's lines
    stroked thickness wide with round joints and ends: each pixel by how far its centre lies
    from the nearest line, as an anti-aliased stroke of that width shades it (a line through
    a pixel's centre covers it fully and its neighbours by the rest of its width). Tracing the
    outline of a short polyline for an edge table costs many times more. For line-only paths
    (a curve counts as a line to its end). Returns the area shaded (empty when none). */
juce::Rectangle<int> drawPadOutlineCoverage (const juce::Path& path, float thickness, juce::Image& mask);

/** One gradient fill of a path, drawing the pixels g.setGradientFill and g.fillPath draw: the
    gradient is kept as a picture while its colours and the area stay, the filled shape while
    the path (named by pathKey) stays. */
class PadGradientFill
{
public:
    /** gradient in g's coordinates; w x h the area it covers from g's origin. */
    void fill (juce::Graphics& g, const juce::Path& path, juce::uint64 pathKey, const juce::ColourGradient& gradient, int w, int h);
    /** Fills through a coverage mask (SingleChannel, at g's origin) as g.setGradientFill and
        g.drawImageAt (mask, 0, 0, true) do; shaded bounds the mask's non-zero pixels. */
    void fillMask (juce::Graphics& g, const juce::Image& mask, juce::Rectangle<int> shaded, const juce::ColourGradient& gradient,
                   int w, int h);
    /** How often the gradient's picture was drawn; tests read it. */
    int getPictureRenderCount() const noexcept { return renders; }

private:
    const juce::Image& pictureOf (const juce::ColourGradient& gradient, int w, int h);

    CachedPicture::Key pictureKey;
    juce::Image picture;
    FastImageDraw::PathShape shape;
    int renders = 0;
};

/** Where a pad's background light sits: its centre moved towards the centre of the user area
    of the display that shows it, by (distance / user-area width) x the pad's width. The
    pad's centre when no display is known. Local coordinates. */
juce::Point<float> getPadLightCentre (const juce::Component& pad);
