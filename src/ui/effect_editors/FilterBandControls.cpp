/*
 * Lets the user edit one equaliser band, the one processor->selectedBand points at, through a row
 * of controls. The constructor fills the boxes, installs the handlers and calls refreshFromBand,
 * which copies the band's state, colours and parameter bindings into the controls. In the other
 * direction the knobs work through their bound parameters, while the button and box handlers write
 * the band's fields directly, asking selected() afresh at each event. The refreshing flag
 * separates the two directions for the boxes, so a selection made by code is not taken for a
 * user's pick.
 */
#include "FilterBandControls.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // Scales the brightness and caps it at full: 0.6 times 2.5 would be 1.5 and becomes 1.0, while
    // 0.6 times 0.5 gives 0.3.
    Colour times (Colour c, float k) { return c.withBrightness (jmin (1.0f, c.getBrightness() * k)); }
}

TolvaneEditor::FilterBandControls::FilterBandControls (TolvaneEQAP* p) : processor (p)
{
    if (processor != nullptr)
    {
        // Band 0 is only a starting binding: refreshFromBand moves the knobs to the selected band,
        // and they stay on band 0 if none is selected yet.
        freqSlider.setMidiParam (processor->getFrequencyParam (0));
        gainSlider.setMidiParam (processor->getGainParam (0));
        qSlider.setMidiParam (processor->getQParam (0));
    }
    freqSlider.setDisplayName ("Freq");
    gainSlider.setDisplayName ("Gain");
    qSlider.setDisplayName ("Q");

    enableButton.setClickingTogglesState (true);
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        // The button keeps its own copies of the drawables, so these may go at the end of the
        // block.
        auto off = sheet->powerIcon.createCopy();
        auto on = sheet->powerOnIcon.createCopy();
        enableButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());

        // The position in this array fixes the id, and the id is the value stored as the band's
        // filterType. Reordering the icons would therefore change what a pick means.
        const DrawablePath* typeIcons[] = { &sheet->lowPassIcon, &sheet->highPassIcon, &sheet->bandPassIcon,
                                            &sheet->notchIcon, &sheet->lowShelfIcon, &sheet->highShelfIcon };
        for (int i = 0; i < 6; ++i)
            typeBox.addItem (*typeIcons[i], i + 1);
        // The peak item takes id 8, not 7, so its index (6) and its id do not follow the index + 1
        // pattern of the others.
        typeBox.addItem (sheet->peakIcon, 8);
    }

    // The id is the order value written to the band, at 12 dB per octave for each unit: id 4 is 48
    // dB.
    orderBox.addItem ("12 dB/Oct", 1);
    orderBox.addItem ("24 dB/Oct", 2);
    orderBox.addItem ("48 dB/Oct", 4);
    orderBox.addItem ("96 dB/Oct", 8);

    leftButton.setClickingTogglesState (true);
    rightButton.setClickingTogglesState (true);

    for (Component* c : std::initializer_list<Component*> { &enableButton, &typeBox, &orderBox, &freqSlider, &gainSlider,
                                                            &qSlider, &leftButton, &rightButton, &removeButton })
        addAndMakeVisible (c);

    enableButton.onClick = [this]
    {
        // An index of 0 or more also proves that the processor is not null, so the handlers need
        // no check of their own.
        if (const int b = selected(); b >= 0)
        {
            processor->getBand (b).enabled = enableButton.getToggleState();
            refreshCurves();
        }
    };
    removeButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0)
        {
            processor->getBand (b).inUse = false;
            refreshCurves();
        }
    };
    leftButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0)
            processor->getBand (b).use_L = leftButton.getToggleState();
    };
    rightButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0)
            processor->getBand (b).use_R = rightButton.getToggleState();
    };
    // The box reports a position, not an id, so it is translated first: index 6 stores type 8. The
    // refreshing test stops a selection made by refreshFromBand from redesigning the filter.
    typeBox.onChange = [this] (int index)
    {
        if (const int b = selected(); b >= 0 && ! refreshing && isPositiveAndBelow (index, typeBox.getNumItems()))
        {
            processor->getBand (b).filterType = typeBox.getItemId (index);
            processor->updateBandFilter (b);
        }
    };
    orderBox.onChange = [this]
    {
        // An id of 0 means that nothing is selected, which must not reach the band as an order.
        if (const int b = selected(); b >= 0 && ! refreshing && orderBox.getSelectedId() > 0)
        {
            processor->getBand (b).order = orderBox.getSelectedId();
            processor->applyBandFilterType (b);
        }
    };

    refreshFromBand();
    if (processor != nullptr)
        processor->addChangeListener (this);
}

TolvaneEditor::FilterBandControls::~FilterBandControls()
{
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

// Checks the processor's selection on every call, so a null processor or an index outside
// 0..numBands - 1 gives -1 and callers can index the band without another test.
int TolvaneEditor::FilterBandControls::selected() const
{
    if (processor == nullptr || ! isPositiveAndBelow (processor->selectedBand, TolvaneEQAP::numBands))
        return -1;
    return processor->selectedBand;
}

// Call only after selected() has returned a band, since the processor is used unchecked.
void TolvaneEditor::FilterBandControls::refreshCurves()
{
    processor->refreshResponseCurves (processor->getResponseFrequencies().size());
}

// With no band selected the controls keep their last values and only the layout and painting are
// renewed.
void TolvaneEditor::FilterBandControls::refreshFromBand()
{
    if (const int b = selected(); b >= 0)
    {
        auto& band = processor->getBand (b);
        const auto c = band.colour;

        enableButton.setColour (TextButton::buttonColourId, times (c, 0.5f));
        enableButton.setColour (TextButton::buttonOnColourId, c);
        enableButton.setColour (TextButton::textColourOnId, times (c, 2.5f));
        enableButton.setColour (TextButton::textColourOffId, c);
        // Without notification, or the click handler would run and write the state back.
        enableButton.setToggleState (band.enabled.load(), dontSendNotification);

        // Rebinds only when the parameter differs, so a refresh of the same band leaves the knob's
        // binding alone.
        if (freqSlider.getMidiParam() != processor->getFrequencyParam (b))
            freqSlider.setMidiParam (processor->getFrequencyParam (b));
        if (gainSlider.getMidiParam() != processor->getGainParam (b))
            gainSlider.setMidiParam (processor->getGainParam (b));
        if (qSlider.getMidiParam() != processor->getQParam (b))
            qSlider.setMidiParam (processor->getQParam (b));
        freqSlider.setDisplayName ("Freq");
        gainSlider.setDisplayName ("Gain");
        qSlider.setDisplayName ("Q");

        for (auto* button : { &leftButton, &rightButton })
        {
            button->setColour (TextButton::buttonColourId, times (c, 0.5f));
            button->setColour (TextButton::buttonOnColourId, times (c, 0.9f));
            button->setColour (TextButton::textColourOnId, times (c, 2.5f));
            button->setColour (TextButton::textColourOffId, c);
        }
        leftButton.setToggleState (band.use_L.load(), dontSendNotification);
        rightButton.setToggleState (band.use_R.load(), dontSendNotification);

        // Showing the band never writes it back: a type or order the boxes do not list
        // stays as it is.
        const ScopedValueSetter<bool> quiet (refreshing, true);
        // Searches for the position whose id equals the stored type, because that position is what
        // the box is given below: type 8 gives index 6.
        int typeIndex = -1;
        for (int i = 0; i < typeBox.getNumItems(); ++i)
            if (typeBox.getItemId (i) == band.filterType.load())
                typeIndex = i;
        // A stored type 7 has no item: the box shows none and the band keeps its type.
        typeBox.setSelectedId (typeIndex);
        orderBox.setSelectedId (band.order.load(), dontSendNotification);

        setColour (StyleSheet::backgroundColourId, times (c, 0.25f));
        setColour (StyleSheet::widgetColourId, times (c, 0.7f));
        setColour (StyleSheet::surfaceColourId, times (c, 0.5f));

        // The visibility must be settled before resized() below, which shares out the row by it.
        auto* gain = processor->getGainParam (b);
        gainSlider.setVisible (gain != nullptr && gain->isEnabled());
        freqSlider.repaint();
        gainSlider.repaint();
        qSlider.repaint();
    }
    // Called directly because the strip's own size has not changed, yet the gain knob may have
    // appeared or gone.
    resized();
    repaint();
}

void TolvaneEditor::FilterBandControls::paint (Graphics& g)
{
    refreshShiftedColours();
    const int b = selected();
    const auto c = b >= 0 ? processor->getBand (b).colour : Colour (0xff555555);
    g.fillAll (c.withBrightness (0.5f).withAlpha ((uint8) 128));
}

void TolvaneEditor::FilterBandControls::resized()
{
    const int w = getWidth(), h = getHeight();
    // Squares are 8 px lower than the strip but never under 17 px. At a height of 28, s is 20 and
    // m is 4; below 17 the margin turns negative and the squares overhang evenly.
    const int s = jmax (h - 8, 17);
    const int m = (h - s) / 2;
    enableButton.setBounds (m, m, s, s);
    typeBox.setBounds (enableButton.getRight(), m, 2 * s, s);
    orderBox.setBounds (typeBox.getRight(), m, 75, s);
    const int e = orderBox.getRight();
    const int r = w - e;
    if (gainSlider.isVisible())
    {
        // Three knobs share what is left after six margins and three squares. With w = 600 and h =
        // 28, e is 139 and r is 461, so f = (461 - 24 - 60) / 3 = 125 and the remove button ends
        // at 594.
        const int f = (r - 6 * m - 3 * s) / 3;
        freqSlider.setBounds (e + m, m, f, s);
        gainSlider.setBounds (freqSlider.getRight() + m, m, f, s);
        qSlider.setBounds (gainSlider.getRight() + m, m, f, s);
    }
    else
    {
        // Without the gain knob there is one margin less and two knobs share the space: the same
        // strip gives (461 - 20 - 60) / 2 = 190 each.
        const int f = (r - 5 * m - 3 * s) / 2;
        freqSlider.setBounds (e + m, m, f, s);
        qSlider.setBounds (freqSlider.getRight() + m, m, f, s);
    }
    const int q = qSlider.getRight();
    leftButton.setBounds (q + m, m, s, s);
    rightButton.setBounds (q + s + m, m, s, s);
    removeButton.setBounds (q + 2 * s + 2 * m, m, s, s);
}
