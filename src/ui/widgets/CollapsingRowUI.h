#pragma once

#include "ColorShiftingComponent.h"

/** A row of the pad and rack views: its children side by side, left to right at their own
    widths and the row's height. Panels inside it collapse to a strip on a click and expand
    again; the row follows their widths. Message thread. */
class CollapsingRowUI : public ColorShiftingComponent
{
public:
    CollapsingRowUI();

    /** Total width the children take, gaps included. */
    int getContentWidth() const;

    /** Pixels between two children. */
    int gap = 2;

    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void childrenChanged() override { resized(); }

private:
    bool laying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollapsingRowUI)
};
