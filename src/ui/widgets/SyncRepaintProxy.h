#pragma once

#include "core/MySharedData.h"

/** Mix-in beside another JUCE component base: repaints the given component from its
    display's vertical blank, at most maxRepaintRate times a second and only when hasNewFrame
    says so, never while the target is hidden, while it or an ancestor is disabled or while
    "No Graph Painting" is on. Message thread. */
class SyncRepaintProxy
{
public:
    /** target must outlive the proxy (it is normally the object that derives from it). */
    explicit SyncRepaintProxy (juce::Component* target);
    virtual ~SyncRepaintProxy();

    /** The vertical-blank callback; t is the blank's time in seconds. */
    void handleVBlank (double t);

    /** Whether what the target shows may have changed since its last repaint from here; the
        base answers yes (see SyncRepaintComponent::hasNewFrame). */
    virtual bool hasNewFrame() { return true; }

    /** Time of the last repaint, seconds. */
    double lastRepaintTime = 0.0;
    /** Upper bound of repaints per second. */
    float maxRepaintRate = 40.0f;

protected:
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    juce::Component* target;
    std::unique_ptr<juce::VBlankAttachment> vblank;

    JUCE_DECLARE_NON_COPYABLE (SyncRepaintProxy)
};
