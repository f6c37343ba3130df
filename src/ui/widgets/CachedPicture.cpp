#include "CachedPicture.h"
#include <array>
#include <memory>
#include <vector>

void CachedPicture::draw (juce::Graphics& g, int w, int h, const Key& key, const std::function<void (juce::Graphics&)>& paintPicture)
{
    if (w <= 0 || h <= 0)
        return;
    // Scaled drawing of the image would blur it: such contexts draw the picture itself.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        paintPicture (g);
        return;
    }
    if (image.isNull() || image.getWidth() != w || image.getHeight() != h || key != imageKey)
    {
        if (image.isNull() || image.getWidth() != w || image.getHeight() != h)
            image = juce::Image (pixelFormat, w, h, pixelFormat != juce::Image::RGB, juce::SoftwareImageType());
        else if (pixelFormat != juce::Image::RGB)
            image.clear (image.getBounds());
        juce::Graphics ig (image);
        paintPicture (ig);
        imageKey = key;
        ++renders;
    }
    g.drawImageAt (image, 0, 0);
}

CachedPicture& CachedPicture::of (juce::Component& c, Slot slot)
{
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> owner;
        std::array<CachedPicture, numSlots> pictures;
    };
    static std::vector<std::unique_ptr<Entry>> entries;
    Entry* free = nullptr;
    for (auto& e : entries)
    {
        if (e->owner.getComponent() == &c)
            return e->pictures[(size_t) slot];
        if (e->owner == nullptr)
        {
            for (auto& p : e->pictures)
                p.clear();
            if (free == nullptr)
                free = e.get();
        }
    }
    if (free == nullptr)
    {
        entries.push_back (std::make_unique<Entry>());
        free = entries.back().get();
    }
    free->owner = &c;
    return free->pictures[(size_t) slot];
}
