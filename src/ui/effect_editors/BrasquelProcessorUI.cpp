/*
 * Builds the equaliser's editor, two switches and the knobs, then places them in resized(), which
 * works from the equaliser's right edge outwards and from the switches down.
 */
#include "BrasquelProcessorUI.h"
#include "effects/saturation/BrasquelProcessor.h"

using namespace juce;

BrasquelProcessorUI::BrasquelProcessorUI (BrasquelProcessor* p)
    : EffectEditor (*p),
      limitSwitch (p->getParam (BrasquelProcessor::useLimiterIndex)),
      filterSwitch (p->getParam (BrasquelProcessor::filterMixIndex))
{
    createKnobs (7);
    for (auto* knob : knobs)
        if (knob != nullptr)
            knob->alwaysRotary = true;
    equaliserEditor.reset (p->getEqualiser().createUI());
    addAndMakeVisible (*equaliserEditor);
    addAndMakeVisible (limitSwitch);
    addAndMakeVisible (filterSwitch);
    // Sizing comes last because it runs resized(), which dereferences equaliserEditor.
    setSize (670, 280);
}

BrasquelProcessorUI::~BrasquelProcessorUI()
{
    // The nested editor goes first: it may still reach the shared parameters' knobs.
    equaliserEditor.reset();
}

void BrasquelProcessorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    equaliserEditor->setBounds (0, 4, jmax (0, (int) (w - 50 - 8.0)), jmax (0, (int) (h - 4.0)));
    const int x = (int) (equaliserEditor->getRight() + 4.0);
    limitSwitch.setBounds (x, 4, 50, 22);
    filterSwitch.setBounds (x, limitSwitch.getBottom(), 50, 22);

    const double y = filterSwitch.getBottom() + 4.0;
    // The two knobs share the height the switches leave. At 670 x 280, x is 616, y is 52 and hh is
    // 110, so they span rows 52 to 162 and 166 to 276.
    const double hh = jmax (0.0, (h - y - 8.0) * 0.5);
    const int kw = jmax (0, (int) (w - x - 4.0));
    beginKnobLayout();
    placeKnob (BrasquelProcessor::qIndex, { x, (int) y, kw, (int) hh });
    placeKnob (BrasquelProcessor::mixIndex, { x, (int) (y + hh + 4.0), kw, (int) hh });
    endKnobLayout();
}
