/*
 * Lets one mouse drag draw a curve across a row of band gains. The bars ignore the mouse
 * themselves; the editor listens to them and to the spectrum, turns the position into a band and a
 * value, and writes that to the parameter, which the bar reads when it paints. Parameters 0 and 1
 * are not bands, so band b is knob b + 2 throughout. Parameters changed during a drag are
 * remembered in one list until their host gestures are closed.
 */
#include "GraphicEQUI.h"
#include "FFTGraphView.h"
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

GraphicEQUI::EQSlider::EQSlider (MidiParam* bandParameter) : OB_Slider (bandParameter)
{
    sliderStyle = 7;
    hideLabel();
}

void GraphicEQUI::EQSlider::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    if (getLabel().isVisible())
        hideLabel();
    auto* p = getMidiParam();
    const float d = p != nullptr ? jlimit (0.0f, 1.0f, p->getNormalisedValue()) : 0.0f;
    // With h = 142 a value of 0.75 puts the top at 35.5. The clamp to h - 2 leaves a bar one pixel
    // high at 0.
    const float top = jlimit (0.0f, (float) (h - 2), (1.0f - d) * (float) h);
    const auto* parent = getParentComponent();
    // The hue offset grows with the bar's position, from 0 at the left edge towards 0.15 at the
    // right.
    const float m = parent != nullptr && parent->getWidth() > 0 ? (float) getX() * 0.15f / (float) parent->getWidth() : 0.0f;

    const auto c0 = findColour (StyleSheet::outlineColourId);
    const auto c1 = c0.withBrightness (0.5f + 0.5f * d);
    const auto c2 = c1.withRotatedHue (0.1f * d + m);
    const Rectangle<float> bar (1.0f, top, (float) w - 2.0f, (float) h - top - 1.0f);
    g.setColour (c2.withAlpha ((uint8) 0x26));
    g.fillRect (bar);
    g.setColour (c2.withSaturation (0.5f).withAlpha ((uint8) 0xb2));
    g.drawRect (bar, 1.0f);
}

GraphicEQUI::GraphicEQUI (GraphicEQProcessor* p) : GraphicEQUI (*p, &p->analyser) {}

GraphicEQUI::GraphicEQUI (InternalPlugin& p, FFTProcessor* analyser) : EffectEditor (p)
{
    for (int i = 0; i < p.getNumParams(); ++i)
    {
        auto* bar = new EQSlider (p.getParam (i));
        knobs.add (bar);
        addAndMakeVisible (bar);
        bar->addMouseListener (this, true);
    }
    if (analyser != nullptr)
    {
        spectrum = std::make_unique<FFTGraphView> (analyser);
        addAndMakeVisible (*spectrum);
        spectrum->setTrailPersistence (0.0f);
        spectrum->addMouseListener (this, true);
    }
    setSize (450, 150);
}

GraphicEQUI::~GraphicEQUI()
{
    // An editor deleted in mid-drag gets no mouseUp(), so open gestures are closed here.
    endGestures();
}

int GraphicEQUI::bandAt (float x) const noexcept
{
    const int n = getNumBands();
    if (n <= 0)
        return -1;
    // With ten bands at width 450 the span is 442, so x = 225 gives 221 / 442 * 10 = 5, band 5.
    const auto span = jmax (1.0f, (float) getWidth() - 8.0f);
    // Truncation toward zero, as the layout's columns are counted.
    return jlimit (0, n - 1, (int) ((x - 4.0f) / span * (float) n));
}

void GraphicEQUI::setBandFromMouse (const MouseEvent& event)
{
    // Events from the bars and the spectrum carry their own coordinates, so they are converted to
    // the editor's first.
    const int band = bandAt (event.getEventRelativeTo (this).position.x);
    auto* bar = getKnob (band + 2);
    auto* p = bar != nullptr ? bar->getMidiParam() : nullptr;
    if (p == nullptr)
        return;
    const auto pos = event.getEventRelativeTo (this).position;
    const float v = jlimit (0.0f, 1.0f, 1.0f - pos.y / (float) jmax (1, getHeight()));
    // A drag that returns to a band finds it listed already, which keeps one beginGesture() to
    // each endGesture().
    if (! touched.contains (p))
    {
        touched.add (p);
        p->beginGesture();
    }
    p->applyValue (v, true);
}

void GraphicEQUI::endGestures()
{
    // The references are weak, so a parameter deleted during the drag reads as null and is
    // skipped.
    for (auto& p : touched)
        if (p != nullptr)
            p->endGesture();
    touched.clear();
}

void GraphicEQUI::mouseDown (const MouseEvent& e) { setBandFromMouse (e); }
void GraphicEQUI::mouseDrag (const MouseEvent& e) { setBandFromMouse (e); }
void GraphicEQUI::mouseUp (const MouseEvent&) { endGestures(); }

void GraphicEQUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (spectrum != nullptr)
        spectrum->setBounds (4, 4, (int) (w - 8.0), (int) (h - 8.0));
    const int a = getNumBands();
    beginKnobLayout();
    if (a > 0)
    {
        // Kept fractional so that rounding does not add up: ten bands in 442 pixels are 44.2 wide
        // and the last starts at 401, not 400.
        const double bw = (w - 8.0) / a;
        for (int c = 0; c < a; ++c)
            placeKnob (c + 2, { (int) (c * bw + 4), 4, (int) bw, (int) (h - 8.0) });
    }
    endKnobLayout();
}

void GraphicEQUI::paint (Graphics& g)
{
    refreshShiftedColours();
    paintShiftingGradient (g, getLocalBounds().toFloat(), findColour (StyleSheet::deepBackgroundColourId));
}
