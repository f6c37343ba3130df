/*
 * Passes the target's vertical blanks, stamped by the repaint clock, to handleVBlank, which asks
 * for a repaint when the target is enabled and visible, the interval has passed and hasNewFrame
 * agrees.
 */
#include "SyncRepaintProxy.h"
#include "RepaintClock.h"
#include "SyncRepaintComponent.h"

SyncRepaintProxy::SyncRepaintProxy (juce::Component* targetComponent)
    : target (targetComponent)
{
    jassert (target != nullptr);
    // JUCE 7's attachment passes no time stamp: the repaint clock supplies it.
    if (target != nullptr)
        vblank = std::make_unique<juce::VBlankAttachment> (target, [this] { handleVBlank (RepaintClock::now()); });
}

SyncRepaintProxy::~SyncRepaintProxy()
{
    vblank.reset();
}

void SyncRepaintProxy::handleVBlank (double t)
{
    if (target == nullptr || sharedData->noGraphPainting.load() || ! target->isEnabled() || ! SyncRepaintComponent::isVisibleWithAncestors (*target))
        return;

    // The time is stored only with a repaint: after a no from hasNewFrame the next blank asks
    // again.
    if (t - lastRepaintTime >= (double) (1.0f / maxRepaintRate) && hasNewFrame())
    {
        target->repaint();
        lastRepaintTime = t;
    }
}
