#pragma once

#include "ui/widgets/XY_Graph.h"

/** The rack panel's XY pad: drives two macro parameters of a slot (horizontal and vertical)
    and paints a glow that moves and changes hue with them. Message thread. */
class XY_EffectPad : public XY_Graph
{
public:
    /** Either parameter may be null (the pad then draws but drives nothing). */
    XY_EffectPad (MidiParam* horizontal, MidiParam* vertical);

    void renderGraph() override;
};
