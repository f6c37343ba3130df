#pragma once

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"

/** A colour-shifting view that repaints itself from the display's vertical blank, at most
    maxRepaintRate times a second and only when hasNewFrame says so, never while it is hidden,
    while it or an ancestor is disabled or while the shared "No Graph Painting" switch is on.
    Message thread. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** True, and the time stored, when at least 1 / maxRepaintRate seconds have passed since the
        last true answer. */
    bool isDueForRepaint();

    /** The vertical-blank callback: repaints the whole view when due, showing and changed. */
    void onVBlank();

    /** Whether what the view shows may have changed since its last vertical-blank repaint.
        The base answers yes; a view that can tell cheaply from its data answers from it, so
        an unchanged view costs nothing at the blanks. */
    virtual bool hasNewFrame() { return true; }

    /** Asks for the vertical-blank repaint once hasNewFrame said yes. The base repaints the
        whole view; a view that knows which areas its new frame changes repaints only those. */
    virtual void repaintFrame() { repaint(); }

    /** True when the component and all its ancestors are visible (a window need not be
        there). */
    static bool isVisibleWithAncestors (const juce::Component& c) noexcept;
    /** isShowing for paint: visible with its ancestors on a window, without asking the window
        system whether the window is minimised (a round trip per frame); a minimised window is
        not painted. */
    static bool isShownInWindow (const juce::Component& c) noexcept { return isVisibleWithAncestors (c) && c.getPeer() != nullptr; }

    /** Time of the last vertical-blank repaint, seconds of the repaint clock. */
    double lastRepaintTime = 0.0;
    /** Upper bound of vertical-blank repaints per second. */
    float maxRepaintRate = 40.0f;
    /** Set at every vertical-blank repaint; paint may test and clear it to redo costly work
        only for those. */
    bool needsRepaint = true;

protected:
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    std::unique_ptr<juce::VBlankAttachment> vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};
