#include "PadPainters.h"
#include "ui/widgets/PlacedPictures.h"
#include <cmath>

int wrapPadSampleIndex (int index, int length, bool loop) noexcept
{
    if (length <= 0)
        return -1;
    if (index >= 0 && index < length)
        return index;
    if (! loop)
        return -1;
    const int r = index % length;
    return r < 0 ? r + length : r;
}

void readPadWaveformLevels (std::vector<float>& levels, float w, float h, double centre, int windowSamples, int clipLength,
                            bool loop, const PadLevelSource& levelAt)
{
    levels.clear();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const double q = (double) windowSamples;
    const double middle = centre > (double) clipLength ? 0.0 : centre;
    const double start = middle - q * 0.5;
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
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (w, h);
    if (w <= 0.0f || h <= 0.0f)
        return path;

    // From the bottom-right corner along the levels to the bottom-left one.
    int x = (int) w;
    for (const float level : levels)
    {
        const float db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
        const float m = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        path.lineTo ((float) x, (1.0f - m) * h);
        x -= 2;
    }
    path.lineTo (0.0f, h);

    const auto bounds = path.getBounds();
    if (bounds.getHeight() > 0.0f)
    {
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

void PadGradientFill::fill (juce::Graphics& g, const juce::Path& path, juce::uint64 pathKey, const juce::ColourGradient& gradient,
                            int w, int h)
{
    g.setGradientFill (gradient);
    if (w <= 0 || h <= 0 || ! PlacedPictures::keepsPictures())
        return g.fillPath (path);

    CachedPicture::Key key;
    key.add (w).add (h).add (gradient.point1).add (gradient.point2).add (gradient.isRadial ? 1 : 0);
    for (int i = 0; i < gradient.getNumColours(); ++i)
        key.add (gradient.getColour (i)).add ((float) gradient.getColourPosition (i));
    if (picture.isNull() || key != pictureKey)
    {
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
    if (! FastImageDraw::fillPathFromGradientPicture (g, path, pathKey, picture, shape))
        g.fillPath (path);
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
    if (distance <= 0.0f)
        return local;

    const float shift = distance / (float) display->userArea.getWidth() * (float) pad.getWidth();
    return local + towards / distance * shift;
}
