#pragma once

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"

/** A colour-shifting view that repaints itself from the display's vertical blank, at most
    maxRepaintRate times a second, never while it or an ancestor is disabled or while the
    shared "No Graph Painting" switch is on. Message thread. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** True, and the time stored, when at least 1 / maxRepaintRate seconds have passed since the
        last true answer. */
    bool isDueForRepaint();

    /** The vertical-blank callback: repaints the whole view when due. */
    void onVBlank();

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
