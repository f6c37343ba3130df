#pragma once

#include "EffectEditor.h"
#include "EnvGraph.h"

class EnvFollowerProcessor;

/** The envelope follower's editor: its history graph over the upper half and one knob per
    parameter in a row across the lower half. It paints nothing itself and sets no size:
    the processor's createUI gives it its natural size. Message thread. */
class EnvFollowerUI : public EffectEditor
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);

    void resized() override;

    EnvGraph& getGraph() noexcept { return graph; }

private:
    EnvGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
