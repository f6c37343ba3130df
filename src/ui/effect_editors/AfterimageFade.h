#pragma once

#include <juce_graphics/juce_graphics.h>

/** Multiplies every alpha of an ARGB afterimage by factor (0..1), as Image::multiplyAllAlphas
    does, pixel for pixel; the empty pixels that make up most of an afterimage are only read.
    Message thread. */
inline void fadeAfterimage (juce::Image& image, float factor)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;
    const int multiplier = (int) (factor * 255.0f);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < data.width; ++x)
            if (p[x].getNativeARGB() != 0)
                p[x].multiplyAlpha (multiplier);
    }
}
