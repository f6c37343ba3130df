#include "FadingTrail.h"

using namespace juce;

namespace
{
    /** The smallest rectangle inside area that holds every pixel of image that is not fully
        transparent; empty when there is none. */
    Rectangle<int> visiblePart (Image& image, Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        if (area.isEmpty())
            return {};
        const Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      Image::BitmapData::readOnly);
        int left = data.width, right = -1, top = -1, bottom = -1;
        for (int y = 0; y < data.height; ++y)
        {
            const auto* row = reinterpret_cast<const uint32*> (data.getLinePointer (y));
            int first = -1, last = -1;
            for (int x = 0; x < data.width; ++x)
                if (row[x] != 0)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            if (first < 0)
                continue;
            left = jmin (left, first);
            right = jmax (right, last);
            if (top < 0)
                top = y;
            bottom = y;
        }
        if (top < 0)
            return {};
        return { area.getX() + left, area.getY() + top, right - left + 1, bottom - top + 1 };
    }
}

namespace
{
    /** Where drawing the picture through transform can put pixels: a resampled pixel reads
        its neighbours, so the copy reaches a pixel beyond what it turns. */
    RectangleList<int> turnedContent (const RectangleList<int>& content, const AffineTransform& transform, Rectangle<int> bounds)
    {
        RectangleList<int> turned;
        for (auto r : content)
            turned.add (r.toFloat().expanded (1.0f).transformedBy (transform).getSmallestIntegerContainer().getIntersection (bounds));
        return turned;
    }
}

void FadingTrail::setSize (int width, int height, bool keepPicture)
{
    width = jmax (1, width);
    height = jmax (1, height);
    picture = keepPicture ? picture.rescaled (width, height) : Image (Image::ARGB, width, height, true);
    content.clear();
    if (keepPicture)
        content.add (picture.getBounds());
    // The spare image's pixels are unknown: cleared whole before its next use.
    spareContent = RectangleList<int> (spare.getBounds());
}

void FadingTrail::step (float fade, const AffineTransform& transform)
{
    for (auto r : content)
        picture.getClippedImage (r).multiplyAllAlphas (fade);

    const auto turned = turnedContent (content, transform, picture.getBounds());

    // The copy replaces the picture: drawn over it, each step would give back the alpha the
    // fade took. The faded picture becomes the source and the spare image takes the copy.
    if (spare.getBounds() != picture.getBounds())
    {
        spare = Image (Image::ARGB, picture.getWidth(), picture.getHeight(), true);
        spareContent.clear();
    }
    std::swap (picture, spare);
    for (auto r : spareContent)
        picture.clear (r);
    spareContent = content;
    content.clear();
    if (! turned.isEmpty())
    {
        {
            Graphics g (picture);
            g.setImageResamplingQuality (Graphics::highResamplingQuality);
            if (g.reduceClipRegion (turned))
                g.drawImageTransformed (spare, transform);
        }
        // What the copy left visible, so that the areas do not grow by the reach at every step.
        for (auto r : turned)
            if (const auto visible = visiblePart (picture, r); ! visible.isEmpty())
                content.add (visible);
    }
}

RectangleList<int> FadingTrail::getStepReach (const AffineTransform& transform) const
{
    auto reach = turnedContent (content, transform, picture.getBounds());
    reach.add (content);
    return reach;
}

void FadingTrail::addDrawn (Rectangle<float> area)
{
    const auto r = area.getSmallestIntegerContainer().getIntersection (picture.getBounds());
    if (! r.isEmpty())
        content.add (r);
}

void FadingTrail::drawAtOrigin (Graphics& g) const
{
    for (auto r : content)
        g.drawImageAt (picture.getClippedImage (r), r.getX(), r.getY());
}
