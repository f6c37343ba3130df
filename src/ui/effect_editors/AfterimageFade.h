#pragma once

#include <juce_graphics/juce_graphics.h>

/** Multiplies every alpha of an ARGB afterimage by factor (0..1), as Image::multiplyAllAlphas
    does, pixel for pixel; the empty pixels that make up most of an afterimage are only read.
    Returns the rows that still hold a pixel afterwards. Message thread. */
inline juce::Range<int> fadeAfterimage (juce::Image& image, float factor)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return {};
    const int multiplier = (int) (factor * 255.0f);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    int first = -1, last = -1;
    for (int y = 0; y < data.height; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        juce::uint32 any = 0;
        for (int x = 0; x < data.width; ++x)
            if (p[x].getNativeARGB() != 0)
            {
                p[x].multiplyAlpha (multiplier);
                any |= p[x].getNativeARGB();
            }
        if (any != 0)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}
