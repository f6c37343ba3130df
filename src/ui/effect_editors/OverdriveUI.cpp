/*
 * Assembles the overdrive's editor from views bound to parts of one processor: its scope queue,
 * its compressor and its equaliser, which supplies its own editor. resized works from left to
 * right, each section starting from the bounds of the one before it, so the order of those steps
 * matters; paint then fits the headers into the strip left free above the sections.
 */
#include "OverdriveUI.h"
#include "DynamicsCurveGraph.h"
#include "OscScope.h"
#include "effects/saturation/OverdriveProcessor.h"
#include "ui/widgets/PanelPainters.h"

using namespace juce;

namespace
{
    using OD = OverdriveProcessor;

    /** Bounds with negative sizes made zero: the layout has no minimum size. */
    Rectangle<int> overdriveBounds (double x, double y, double w, double h)
    {
        return { (int) x, (int) y, jmax (0, (int) w), jmax (0, (int) h) };
    }
}

OverdriveUI::OverdriveUI (OverdriveProcessor* p) : EffectEditor (*p)
{
    createKnobs (7);
    for (int i = OD::fattenIndex; i <= OD::distEIndex; ++i)
        if (auto* knob = getKnob (i))
            knob->alwaysRotary = true;

    scope = std::make_unique<OscScope> (&p->getScopeQueue());
    addAndMakeVisible (*scope);
    curveView = std::make_unique<DynamicsCurveGraph> (&p->getCompressor());
    addAndMakeVisible (*curveView);
    equaliserEditor.reset (p->getEqualiser().createUI());
    addAndMakeVisible (*equaliserEditor);
    setSize (700, 220);
}

OverdriveUI::~OverdriveUI()
{
    equaliserEditor.reset();
    curveView.reset();
}

void OverdriveUI::resized()
{
    const double W = getWidth(), H = getHeight();
    beginKnobLayout();
    placeKnob (OD::preGainIndex, overdriveBounds (0, 0, 20, H));
    const int a = 20 + 4;

    scope->setBounds (overdriveBounds (a, 12, 0.4 * W, 0.7 * H - 12));
    const auto sc = scope->getBounds();

    // g is one knob's width. The offsets leave a gap of 0.2 after the first knob and none after
    // that, so the row ends at 4.2 + 1 = 5.2 widths, the width of the scope.
    const double y = sc.getBottom() + 4, g = 0.4 * W / 5.2;
    const double offsets[] = { 0.0, 1.2, 2.2, 3.2, 4.2 };
    for (int k = 0; k < 5; ++k)
        placeKnob (OD::fattenIndex + k, overdriveBounds (a + offsets[k] * g, y, g, H - y));

    equaliserEditor->setBounds (overdriveBounds (sc.getRight() + 4, 12, 0.2 * W, H - 17));
    // The 24 pixels leave room for the Threshold bar, the 40 for the Gain and Mix bars. At a width
    // of 700 the equaliser ends at 448 and the curve covers 472..660, with Gain at 665 and Mix at
    // 682..697.
    const double o = equaliserEditor->getRight() + 24;
    curveView->setBounds (overdriveBounds (o, 12, W - o - 40, H - 32));
    const auto cv = curveView->getBounds();

    placeKnob (OD::thresholdIndex, overdriveBounds (cv.getX() - 17, cv.getY(), 15, cv.getHeight()));
    placeKnob (OD::ratioIndex, overdriveBounds (cv.getX(), cv.getBottom(), cv.getWidth(), 15));
    const int v = cv.getRight() + 5;
    placeKnob (OD::gainIndex, overdriveBounds (v, cv.getY(), 15, cv.getHeight()));
    placeKnob (OD::mixIndex, overdriveBounds (v + 17, cv.getY(), 15, cv.getHeight()));
    endKnobLayout();
}

void OverdriveUI::paint (Graphics& g)
{
    const auto header = [&] (const String& title, Rectangle<int> below)
    {
        // The header takes the 10 pixels just above its section, rows 2 to 12 for sections that
        // start at 12.
        paintSectionHeader (g, *this, title, Rectangle<int> (below.getX(), below.getY() - 10, below.getWidth(), 10).toFloat());
    };
    header ("Distortion", scope->getBounds());
    header ("Equalizer", equaliserEditor->getBounds());
    header ("Compressor", curveView->getBounds());
}
