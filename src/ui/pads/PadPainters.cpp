/*
 * Level windows become outlines, and outlines become pixels. The waveform functions read levels
 * through the caller's source, with wrapPadSampleIndex choosing the clip sample, and build a path
 * from them. PadGradientFill then fills a path or a coverage mask from a kept gradient picture,
 * falling back to plain Graphics calls where that is not possible. drawPadOutlineCoverage produces
 * such a mask together with the shaded area that fillMask takes. getPadLightCentre stands apart
 * and works from the pad's place on the screen.
 */
#include "PadPainters.h"
#include "ui/widgets/PlacedPictures.h"
#include <algorithm>
#include <cmath>
#include <cstring>

int wrapPadSampleIndex (int index, int length, bool loop) noexcept
{
    if (length <= 0)
        return -1;
    if (index >= 0 && index < length)
        return index;
    if (! loop)
        return -1;
    // C++ remainders take the sign of the index: with length 100, -250 gives -50, which becomes
    // 50, while -300 gives 0 and stays.
    const int r = index % length;
    return r < 0 ? r + length : r;
}

void readPadWaveformLevels (std::vector<float>& levels, float w, float h, double centre, int windowSamples, int clipLength,
                            bool loop, const PadLevelSource& levelAt)
{
    // Cleared before the size check, so a caller's reused vector never keeps old levels.
    levels.clear();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const double q = (double) windowSamples;
    const double middle = centre > (double) clipLength ? 0.0 : centre;
    const double start = middle - q * 0.5;
    // With w = 100, 1000 window samples and centre 200, the window starts at -300, x = 100 reads
    // index 700 and each level covers 10 samples. Points lie 2 pixels apart, so a level covers
    // about half the gap to the next one.
    const int perPoint = (int) (q / (double) w);

    // From the right edge to the left one.
    for (int x = (int) w; x >= 0; x -= 2)
    {
        const int index = (int) ((double) x / (double) w * q + start);
        const int at = wrapPadSampleIndex (index, clipLength, loop);
        levels.push_back (at >= 0 && levelAt != nullptr ? levelAt (at, perPoint) : 0.0f);
    }
}

juce::Path makePadWaveformPath (float w, float h, const std::vector<float>& levels)
{
    juce::Path path;
    // Both starts count in the path's bounds. Without them the scaling below would stretch a quiet
    // waveform to the full height of the band. The second one is also where the outline begins.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (w, h);
    if (w <= 0.0f || h <= 0.0f)
        return path;

    // From the bottom-right corner along the levels to the bottom-left one.
    int x = (int) w;
    for (const float level : levels)
    {
        // Zero skips the logarithm and lands on the floor. A level of 0.1 is -20 dB, so m is 2/3
        // and the point lies at h/3 from the top; -60 dB or less lies on the bottom edge.
        const float db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
        const float m = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        path.lineTo ((float) x, (1.0f - m) * h);
        // Must match the step in readPadWaveformLevels, or the levels land at the wrong x.
        x -= 2;
    }
    path.lineTo (0.0f, h);

    const auto bounds = path.getBounds();
    if (bounds.getHeight() > 0.0f)
    {
        // For h = 80 the outline is squeezed into 0..20. Its mirror is flipped within that range
        // and scaled into 20..30, so the two baselines meet at 20. The final shift by 40 puts them
        // at 40..60 and 60..70.
        path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.0f, w, h * 0.25f, false));
        auto mirror = path;
        mirror.applyTransform (juce::AffineTransform::verticalFlip (h * 0.25f));
        mirror.applyTransform (mirror.getTransformToScaleToFit (0.0f, h * 0.25f, w, h * 0.125f, false));
        path.addPath (mirror);
        path.applyTransform (juce::AffineTransform::translation (0.0f, h * 0.5f));
    }
    return path;
}

juce::Path makePadWaveformPath (float w, float h, double centre, int windowSamples, int clipLength, bool loop,
                                const PadLevelSource& levelAt)
{
    std::vector<float> levels;
    readPadWaveformLevels (levels, w, h, centre, windowSamples, clipLength, loop, levelAt);
    return makePadWaveformPath (w, h, levels);
}

const juce::Image& PadGradientFill::pictureOf (const juce::ColourGradient& gradient, int w, int h)
{
    // The key holds everything the picture depends on: size, end points, kind, and each colour
    // with its position. Anything new that affects the gradient must be added here, or an old
    // picture would be reused.
    CachedPicture::Key key;
    key.add (w).add (h).add (gradient.point1).add (gradient.point2).add (gradient.isRadial ? 1 : 0);
    for (int i = 0; i < gradient.getNumColours(); ++i)
        key.add (gradient.getColour (i)).add ((float) gradient.getColourPosition (i));
    if (picture.isNull() || key != pictureKey)
    {
        // A picture of the right size is reused, but cleared first, since translucent colours
        // would otherwise blend with the previous gradient.
        if (picture.getWidth() != w || picture.getHeight() != h)
            picture = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        else
            picture.clear (picture.getBounds());
        juce::Graphics pg (picture);
        pg.setGradientFill (gradient);
        pg.fillRect (0, 0, w, h);
        pictureKey = key;
        ++renders;
    }
    return picture;
}

void PadGradientFill::fill (juce::Graphics& g, const juce::Path& path, juce::uint64 pathKey, const juce::ColourGradient& gradient,
                            int w, int h)
{
    // Set before the path is chosen, because both fallbacks to fillPath draw with it.
    g.setGradientFill (gradient);
    if (w <= 0 || h <= 0 || ! PlacedPictures::keepsPictures())
        return g.fillPath (path);
    if (! FastImageDraw::fillPathFromGradientPicture (g, path, pathKey, pictureOf (gradient, w, h), shape))
        g.fillPath (path);
}

void PadGradientFill::fillMask (juce::Graphics& g, const juce::Image& mask, juce::Rectangle<int> shaded,
                                const juce::ColourGradient& gradient, int w, int h)
{
    if (shaded.isEmpty())
        return;
    g.setGradientFill (gradient);
    // The fallback draws the mask's alpha with the gradient already set on g.
    if (w <= 0 || h <= 0 || ! PlacedPictures::keepsPictures()
        || ! FastImageDraw::fillMaskFromGradientPicture (g, mask, shaded, pictureOf (gradient, w, h)))
        g.drawImageAt (mask, 0, 0, true);
}

juce::Rectangle<int> drawPadOutlineCoverage (const juce::Path& path, float thickness, juce::Image& mask)
{
    const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
    // The code below writes one byte per pixel, so any other layout is left untouched and reported
    // as nothing shaded.
    if (data.pixelStride != 1)
        return {};
    const int w = mask.getWidth(), h = mask.getHeight();
    for (int y = 0; y < h; ++y)
        std::memset (data.getLinePointer (y), 0, (size_t) w);
    // The extra half pixel is the soft edge. For thickness 3 reach is 2: a centre 1 away is fully
    // covered, one 1.5 away gets 128, and one 2 away gets nothing.
    const float reach = thickness * 0.5f + 0.5f, reachSquared = reach * reach;
    // Starts inside out, so the first line sets all four sides and a path without lines is
    // recognised as empty at the end.
    int shadedLeft = w, shadedTop = h, shadedRight = 0, shadedBottom = 0;

    auto shadeLine = [&] (float x1, float y1, float x2, float y2) {
        const float dx = x2 - x1, dy = y2 - y1, lengthSquared = dx * dx + dy * dy;
        // A line of no length gets 0 here, which keeps t at 0 and shades a round dot instead of
        // dividing by zero.
        const float inverseLength = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;
        // Bounds by truncation (clamped at 0, one past at the far side): the distance test
        // below decides each pixel.
        const int left = juce::jmax (0, (int) (juce::jmin (x1, x2) - reach));
        const int right = juce::jmin (w, (int) (juce::jmax (x1, x2) + reach) + 1);
        const int top = juce::jmax (0, (int) (juce::jmin (y1, y2) - reach));
        const int bottom = juce::jmin (h, (int) (juce::jmax (y1, y2) + reach) + 1);
        if (left >= right || top >= bottom)
            return;
        const bool steep = std::abs (dy) > 1.0e-4f;
        // Half the width of the stroke's band measured along a row. For dx = 3, dy = 4 the length
        // is 5, so spread is 1.25 x reach. Nearly level lines skip this, as dividing by dy would
        // blow up, and scan their whole box.
        const float spread = steep ? reach * std::sqrt (lengthSquared) / std::abs (dy) : 0.0f, slope = steep ? dx / dy : 0.0f;
        for (int y = top; y < bottom; ++y)
        {
            auto* row = data.getLinePointer (y);
            const float cy = (float) y + 0.5f - y1;
            int from = left, to = right;
            if (steep)
            {
                // Only the centres within reach of the line through the segment, on this row.
                const float across = x1 + cy * slope - 0.5f;
                from = juce::jmax (from, (int) (across - spread));
                to = juce::jmin (to, (int) (across + spread) + 2);
            }
            for (int x = from; x < to; ++x)
            {
                const float cx = (float) x + 0.5f - x1;
                // Clamping t to the segment measures pixels beyond an end from the end point,
                // which makes the ends and joints round.
                const float t = std::min (1.0f, std::max (0.0f, (cx * dx + cy * dy) * inverseLength));
                const float ex = cx - t * dx, ey = cy - t * dy;
                const float distanceSquared = ex * ex + ey * ey;
                if (distanceSquared >= reachSquared)
                    continue;
                const auto level = (juce::uint8) (std::min (1.0f, reach - std::sqrt (distanceSquared)) * 255.0f + 0.5f);
                // The larger value wins instead of the sum, so joints and crossings do not turn
                // darker than a single line.
                row[x] = std::max (row[x], level);
            }
        }
        // Grows by the line's whole box, so the result contains every shaded pixel but may be
        // larger than needed.
        shadedLeft = juce::jmin (shadedLeft, left);
        shadedRight = juce::jmax (shadedRight, right);
        shadedTop = juce::jmin (shadedTop, top);
        shadedBottom = juce::jmax (shadedBottom, bottom);
    };

    juce::Path::Iterator element (path);
    float startX = 0.0f, startY = 0.0f, lastX = 0.0f, lastY = 0.0f;
    while (element.next())
    {
        if (element.elementType == juce::Path::Iterator::startNewSubPath)
        {
            startX = lastX = element.x1;
            startY = lastY = element.y1;
            continue;
        }
        float x = startX, y = startY; // closePath
        if (element.elementType == juce::Path::Iterator::lineTo)
            x = element.x1, y = element.y1;
        else if (element.elementType == juce::Path::Iterator::quadraticTo)
            x = element.x2, y = element.y2;
        else if (element.elementType == juce::Path::Iterator::cubicTo)
            x = element.x3, y = element.y3;
        // A new sub-path only moves the pen, so one with no lines after it shades nothing. A close
        // draws back to the sub-path's start.
        shadeLine (lastX, lastY, x, y);
        lastX = x;
        lastY = y;
    }
    if (shadedLeft >= shadedRight || shadedTop >= shadedBottom)
        return {};
    return { shadedLeft, shadedTop, shadedRight - shadedLeft, shadedBottom - shadedTop };
}

juce::Point<float> getPadLightCentre (const juce::Component& pad)
{
    const auto local = pad.getLocalBounds().toFloat().getCentre();
    const auto screen = pad.getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen);
    if (display == nullptr || display->userArea.getWidth() <= 0)
        return local;

    const auto padCentre = screen.toFloat().getCentre();
    const auto towards = display->userArea.toFloat().getCentre() - padCentre;
    const float distance = towards.getDistanceFromOrigin();
    // A pad exactly at the display's centre has no direction to move in, and the division below
    // would be by zero.
    if (distance <= 0.0f)
        return local;

    // On a user area 1920 wide, a pad 100 wide whose centre is 480 away gets its light moved by 25
    // pixels. The pad's width scales the vertical part too.
    const float shift = distance / (float) display->userArea.getWidth() * (float) pad.getWidth();
    return local + towards / distance * shift;
}
