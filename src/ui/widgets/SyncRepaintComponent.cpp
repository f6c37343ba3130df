/*
 * Turns the display's vertical blanks into throttled repaints: a blank has to pass the shared
 * switch, the enabled and visibility tests, the rate limit and hasNewFrame before repaintFrame
 * runs.
 */
#include "SyncRepaintComponent.h"
#include "RepaintClock.h"

SyncRepaintComponent::SyncRepaintComponent()
{
    vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { onVBlank(); });
}

SyncRepaintComponent::~SyncRepaintComponent()
{
    vblank.reset();
}

bool SyncRepaintComponent::isDueForRepaint()
{
    const auto now = RepaintClock::now();
    if (now - lastRepaintTime >= (double) (1.0f / maxRepaintRate))
    {
        lastRepaintTime = now;
        return true;
    }
    return false;
}

void SyncRepaintComponent::onVBlank()
{
    if (sharedData->noGraphPainting.load())
        return;
    if (! isEnabled() || ! isVisibleWithAncestors (*this))
        return;
    // The time is stored before hasNewFrame is asked, so a no also uses up the interval and a
    // costly comparison runs at the capped rate.
    if (! isDueForRepaint() || ! hasNewFrame())
        return;

    needsRepaint = true;
    repaintFrame();
}

bool SyncRepaintComponent::isVisibleWithAncestors (const juce::Component& c) noexcept
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}
