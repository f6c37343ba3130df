/*
 * Puts a spectrum view over a row of band knobs and paints the backdrop behind that view. The
 * constructor creates the spectrum before setSize, which calls resized at once and would otherwise
 * dereference null. A parent's paint runs before its children's, so the glow and frame lie under
 * the spectrum.
 */
#include "MultiBandEQ_UI.h"
#include "FFTGraphView.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    /** Bounds as fractions of w x h, rounded as Component::setBoundsRelative rounds. */
    Rectangle<int> multiBandRelative (int w, int h, float x, float y, float rw, float rh)
    {
        return { roundToInt (x * (float) w), roundToInt (y * (float) h), roundToInt (rw * (float) w), roundToInt (rh * (float) h) };
    }
}

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* p) : EffectEditor (*p)
{
    setName ("MultiBand EQ");
    setMouseCursor (MouseCursor::DraggingHandCursor);
    spectrum = std::make_unique<FFTGraphView> (&p->analyser);
    addAndMakeVisible (*spectrum);
    createKnobs (7, 1, MultiBandEQProcessor::numBands);
    setSize (450, 250);
}

MultiBandEQ_UI::~MultiBandEQ_UI() = default;

void MultiBandEQ_UI::resized()
{
    const int w = getWidth(), h = getHeight();
    spectrum->setBounds (multiBandRelative (w, h, 0.0f, 0.0f, 1.0f, 0.58f));
    beginKnobLayout();
    // At 450 x 250 the spectrum ends at y 145 and the knobs start at 150, 100 px high. Knob
    // numbers start at 1, bands at 0.
    for (int band = 0; band < MultiBandEQProcessor::numBands; ++band)
        placeKnob (band + 1, multiBandRelative (w, h, 0.25f * (float) band, 0.6f, 0.25f, 0.4f));
    endKnobLayout();
}

void MultiBandEQ_UI::paint (Graphics& g)
{
    const auto area = spectrum->getBounds();
    g.setColour (findColour (StyleSheet::deepBackgroundColourId));
    g.fillRect (area);
    Graphics::ScopedSaveState state (g);
    // Clips in the editor's coordinates, before the origin moves to the spectrum's top left for
    // both painters.
    g.reduceClipRegion (area);
    g.setOrigin (area.getPosition());
    paintGlowBackground (g, *spectrum);
    paintShadedFrame (g, *spectrum);
}
