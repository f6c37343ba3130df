/*
 * Arranges a goniometer, a filter graph and an LFO graph, each with two axes bound to parameters,
 * and places the matching knobs along their edges. The constructor creates knobs and graphs before
 * setSize, because resized positions them. The noise switch works in both directions: a click
 * writes the parameter in buttonClicked, while change messages and the value watcher bring it back
 * to the button through refreshNoiseButton. That update sends no notification, so it cannot
 * trigger another write.
 */
#include "BitCrusherUI.h"
#include "FilterGraph.h"
#include "WaveGeneratorGraph.h"
#include "effects/saturation/BitCrusherProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    using BC = BitCrusherProcessor;

    /** A copy of one of the look and feel's icons, filled (and stroked when width > 0). */
    std::unique_ptr<Drawable> crusherIcon (const DrawablePath& icon, Colour fill, float strokeWidth)
    {
        // The copy is recoloured so that the look and feel's shared icon stays as it is; it comes
        // back as a plain Drawable, hence the cast to reach the path's fill and stroke.
        auto copy = icon.createCopy();
        if (auto* path = dynamic_cast<DrawablePath*> (copy.get()))
        {
            path->setFill (fill);
            if (strokeWidth > 0.0f)
            {
                path->setStrokeFill (fill);
                path->setStrokeThickness (strokeWidth);
            }
        }
        return copy;
    }
}

BitCrusherUI::BitCrusherUI (BitCrusherProcessor* p)
    : EffectEditor (*p), crusher (*p), goniometer (&p->getScopeQueue (0), &p->getScopeQueue (1))
{
    getProperties().set ("miniview", true);
    createKnobs (7);

    filterGraph = std::make_unique<FilterGraph> (&p->getFilter());
    filterGraph->plugin = p;
    filterGraph->setAxes (p->getParamAt (BC::filterFreqIndex), p->getParamAt (BC::filterResIndex));
    addAndMakeVisible (*filterGraph);
    filterGraph->showTypeSelector();

    lfoGraph = createLfoGraph (*p, p->getParamAt (BC::filterFreqIndex));
    // The LFO graph can be null, so resized checks it too and then leaves out the LFO bars.
    if (lfoGraph != nullptr)
    {
        lfoGraph->paramX = p->getParamAt (BC::filterLfoFreqIndex);
        lfoGraph->paramY = p->getParamAt (BC::filterLfoAmpIndex);
        addAndMakeVisible (*lfoGraph);
        lfoGraph->getWaveBox().setSelectedId (lfoGraph->getGenerator()->getWaveType());
        lfoGraph->getWaveBox().setVisible (true);
    }

    addAndMakeVisible (goniometer);
    // The axes match the bars around the goniometer: bits runs along the bottom edge, rate along
    // the left.
    goniometer.paramX = p->getParamAt (BC::bitsIndex);
    goniometer.paramY = p->getParamAt (BC::rateIndex);

    // Under another look and feel the cast gives null and the button gets no images.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        const auto off = crusherIcon (sheet->noiseIcon, Colour (0xffffa500).withSaturation (0.4f), 0.0f);
        const auto on = crusherIcon (sheet->sineIcon, Colour (0xff90ee90), 2.0f);
        // The button makes its own copies, so the local icons may go at the end of this block. The
        // fifth image is the one for the switched-on state.
        noiseButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    // The state flips before buttonClicked runs, so the handler reads the new state.
    noiseButton.setClickingTogglesState (true);
    noiseButton.setColour (TextButton::buttonColourId, Colour (0xff000000));
    noiseButton.setWantsKeyboardFocus (false);
    noiseButton.addListener (this);
    addAndMakeVisible (noiseButton);

    setKnobCaption (BC::rateIndex, "Rate Redux");
    setKnobCaption (BC::filterResIndex, "Res");
    setKnobCaption (BC::filterFreqIndex, "Freq");
    setKnobCaption (BC::filterLfoAmpIndex, "%");
    setKnobCaption (BC::filterLfoFreqIndex, "Freq");
    setKnobCaption (BC::filterLfoWarpIndex, "Skew");
    setKnobCaption (BC::filterLfoPhaseIndex, "Phase");

    crusher.addChangeListener (this);
    // Host automation of the switch shows at once, not only at the next change message.
    if (auto* mode = p->getParamAt (BC::noiseModeIndex))
        noiseModeWatcher = std::make_unique<ParamValueWatcher> (*mode, [this] (float) { refreshNoiseButton(); });
    refreshNoiseButton();
    setSize (620, 300);
}

BitCrusherUI::~BitCrusherUI()
{
    // The processor's listener list holds a plain pointer to this editor, which must be gone
    // before the editor is.
    crusher.removeChangeListener (this);
    noiseButton.removeListener (this);
}

void BitCrusherUI::refreshNoiseButton()
{
    auto* mode = crusher.getParamAt (BC::noiseModeIndex);
    // A missing parameter shows as off, and every value other than 0 shows as on.
    noiseButton.setToggleState (mode != nullptr && mode->getRealValue() != 0.0f, dontSendNotification);
}

void BitCrusherUI::changeListenerCallback (ChangeBroadcaster*)
{
    refreshNoiseButton();
}

void BitCrusherUI::buttonClicked (Button* b)
{
    if (b != &noiseButton)
        return;
    auto* mode = crusher.getParamAt (BC::noiseModeIndex);
    if (mode == nullptr)
        return;
    // One gesture with host notification, so automation and undo see the click.
    const auto& range = mode->getNormalisableRange();
    mode->beginGesture();
    // The switch's real value, 0 or 1, goes through the parameter's range first because applyValue
    // is given a normalised value.
    mode->applyValue (range.convertTo0to1 (noiseButton.getToggleState() ? 1.0f : 0.0f), true);
    mode->endGesture();
}

void BitCrusherUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    if (isOnDesktop() && (w < 600 || h < 300))
    {
        // The other children keep their earlier bounds, so the goniometer is brought to the front
        // to cover them. This early exit also calls endKnobLayout, which keeps the pair matched.
        goniometer.setBounds (0, 0, w, h);
        goniometer.toFront (false);
        endKnobLayout();
        return;
    }

    // A square with 15 px kept free at the left and below for its two bars: at a height of 300 it
    // is 285 px wide and ends at x = 300.
    goniometer.setBounds (15, 0, h - 15, h - 15);
    const auto gon = goniometer.getBounds();
    placeKnob (BC::rateIndex, { gon.getX() - 15, gon.getY(), 15, gon.getHeight() });
    placeKnob (BC::bitsIndex, { gon.getX(), gon.getBottom(), gon.getWidth(), 15 });

    // At a height of 300, s is 100 and q is 25, so the two knobs sit at y = 25 and y = 175.
    const int s = h / 3, q = s / 4;
    placeKnob (BC::noiseIndex, { gon.getRight() + 10, q, s, s });
    placeKnob (BC::spreadIndex, { gon.getRight() + 10, h / 2 + q, s, s });

    const int noiseRight = gon.getRight() + 10 + s;
    const int xL = noiseRight + 25;
    // At 620 x 300, xL is 435 and pw is 161, so the graphs end at x = 596. The noise button ends
    // there too, 4 px before the mix bar.
    const int pw = (int) (w - xL - 20 - 4.0);
    noiseButton.setBounds ((int) (w - 60 - 4.0), 0, 40, 25);

    filterGraph->setBounds (xL, (int) (noiseButton.getBottom() + 2), pw, h / 2 + 10);
    const auto fg = filterGraph->getBounds();
    placeKnob (BC::filterResIndex, { fg.getX() - 15, fg.getY(), 15, fg.getHeight() });
    placeKnob (BC::filterFreqIndex, { fg.getX(), fg.getBottom(), fg.getWidth(), 15 });

    const int freqBottom = fg.getBottom() + 15;
    if (lfoGraph != nullptr)
    {
        // The height comes to about h / 2 - 71, which is 79 at the natural size; in an editor
        // lower than about 142 px it would turn negative, so it is held at 0.
        lfoGraph->setBounds (xL, (int) (freqBottom + 4.0), pw, jmax (0, (int) (h - freqBottom - 15 - 4.0)));
        const auto lg = lfoGraph->getBounds();
        placeKnob (BC::filterLfoAmpIndex, { lg.getX() - 15, lg.getY(), 15, lg.getHeight() });
        const int third = lg.getWidth() / 3;
        placeKnob (BC::filterLfoFreqIndex, { lg.getX(), lg.getBottom(), third, 15 });
        placeKnob (BC::filterLfoWarpIndex, { lg.getX() + lg.getWidth() / 3, lg.getBottom(), third, 15 });
        placeKnob (BC::filterLfoPhaseIndex, { lg.getX() + 2 * lg.getWidth() / 3, lg.getBottom(), third, 15 });
    }
    placeKnob (BC::mixIndex, { w - 20, 0, 20, h - 15 });
    endKnobLayout();
}

Rectangle<int> BitCrusherUI::getNoiseCaptionArea() const
{
    if (getWidth() < 100 || getHeight() < 100)
        return {};
    // At the natural size this is 161 - 40 - 2 = 119, so the band ends 2 px before the button. A
    // filter graph narrower than 102 px leaves under 60 px, and the caption is dropped.
    const int wd = filterGraph->getWidth() - noiseButton.getWidth() - 2;
    if (wd < 60)
        return {};
    return { filterGraph->getX(), noiseButton.getY(), wd, noiseButton.getHeight() };
}

void BitCrusherUI::paint (Graphics& g)
{
    // Taken from the children's current bounds at each paint, so the band follows the layout
    // without being stored.
    const auto band = getNoiseCaptionArea();
    if (band.isEmpty())
        return;
    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.fillRect (band);
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Noise Mode", band, Justification::centred, false);
}
