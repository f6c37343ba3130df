/*
 * Builds a label and a slider for each parameter in index order, so sliders[i], labels[i] and
 * getParam (i) belong together throughout. Values travel both ways: moving a slider writes to the
 * parameter, and the timer copies the parameter back to the slider.
 */
#include "GenericEffectUI.h"
#include "core/InternalPlugin.h"

GenericEffectUI::GenericEffectUI (InternalPlugin& p)
    : processor (p)
{
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* param = processor.getParam (i);
        auto* label = labels.add (new juce::Label ({}, param->getName (32)));
        addAndMakeVisible (label);

        auto* slider = sliders.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
        // Range, skew and units are read once here; the timer refreshes values only.
        const auto& r = param->getCurrentRange();
        slider->setRange (r.start, r.end);
        slider->setSkewFactor (param->getNormalisableRange().skew);
        slider->setTextValueSuffix (" " + param->getUnits());
        slider->setValue (param->getRealValue(), juce::dontSendNotification);
        // The slider owns this callback, so capturing its pointer cannot leave it dangling.
        slider->onValueChange = [this, i, slider]
        {
            if (auto* target = processor.getParam (i))
                target->setRealValue ((float) slider->getValue());
        };
        addAndMakeVisible (slider);
    }
    // Three parameters give 3 * 30 + 10 = 100 pixels, the 10 being the margins.
    setSize (320, juce::jmax (40, 30 * sliders.size() + 10));
    startTimerHz (15);
}

GenericEffectUI::~GenericEffectUI() { stopTimer(); }

void GenericEffectUI::resized()
{
    auto area = getLocalBounds().reduced (5);
    for (int i = 0; i < sliders.size(); ++i)
    {
        auto row = area.removeFromTop (30);
        labels[i]->setBounds (row.removeFromLeft (80));
        sliders[i]->setBounds (row);
    }
}

// A slider held by the mouse is skipped, so automation does not pull it away during a drag.
void GenericEffectUI::timerCallback()
{
    // Follow automation and MIDI without feeding the value back.
    for (int i = 0; i < sliders.size(); ++i)
        if (auto* param = processor.getParam (i); param != nullptr && ! sliders[i]->isMouseButtonDown())
            sliders[i]->setValue (param->getRealValue(), juce::dontSendNotification);
}
