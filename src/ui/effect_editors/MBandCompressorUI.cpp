/*
 * Builds the band meters and three parameter knobs, then places them at fixed offsets, with only
 * the meters' width following the editor. The constructor sets the size last, because setSize
 * calls resized at once and that dereferences the children.
 */
#include "MBandCompressorUI.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p) : processor (p)
{
    meters = std::make_unique<BandedAudioLevelIndicators> (p);
    addAndMakeVisible (*meters);

    std::unique_ptr<OB_Slider>* sliders[] = { &sliderA, &sliderB, &sliderC };
    for (int i = 0; i < 3; ++i)
    {
        // A missing parameter leaves the knob unbound rather than failing the editor.
        *sliders[i] = std::make_unique<OB_Slider> (p != nullptr ? p->getParam (sliderParams[i]) : nullptr);
        addAndMakeVisible (**sliders[i]);
    }
    setSize (400, 200);
}

MBandCompressorUI::~MBandCompressorUI()
{
    sliderA.reset();
    sliderB.reset();
    sliderC.reset();
    meters.reset();
}

OB_Slider& MBandCompressorUI::getSlider (int index) noexcept
{
    // Indexes out of range are clamped: below 0 gives the first knob, above 2 the third.
    return index <= 0 ? *sliderA : (index == 1 ? *sliderB : *sliderC);
}

void MBandCompressorUI::resized()
{
    sliderA->setBounds (10, 20, 35, 35);
    sliderB->setBounds (10, 60, 35, 35);
    sliderC->setBounds (10, 100, 35, 35);
    // setBounds takes a negative width as none.
    meters->setBounds (50, 20, jmax (0, getWidth() - 140), 120);
}

void MBandCompressorUI::paint (Graphics& g)
{
    refreshShiftedColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (12.0f, Font::italic));
    const int w = getWidth();
    // Captions are placed from the right edge: at width 400 their centres are at x 335 and 365.
    g.drawText ("slope", Rectangle<int> (w - 100, 10, 70, 17), Justification::centred, false);
    g.drawText ("thres", Rectangle<int> (w - 70, 10, 70, 17), Justification::centred, false);
}
