/*
 * Turns three sliders into a seed colour for the style sheet and has the window redraw with it
 * while they move. Slider changes and drags both end in apply, which sets the seed and then
 * announces the change. Closing takes two steps: a press outside or Escape only sets
 * closeRequested, and the timer later removes and deletes the panel. The panel therefore has to be
 * created with new, and its creator must not delete it after it has closed itself.
 */
#include "ColorShifter.h"
#include "ImageBox.h"
#include "StyleSheet.h"

using namespace juce;

ColorShifter::ColorShifter (Colour seed)
{
    for (auto* s : { &hueSlider, &saturationSlider, &brightnessSlider })
    {
        s->setSliderStyle (Slider::LinearHorizontal);
        s->setTextBoxStyle (Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible (s);
        s->addListener (this);
    }
    hueSlider.setRange (0.0, 1.0);
    saturationSlider.setRange (0.1, 0.66);
    brightnessSlider.setRange (0.05, 0.95);
    // Set without notification, since opening the panel must not change the theme. The sliders
    // hold the values to their ranges: a seed saturation of 0.9 becomes 0.66 and one of 0.05
    // becomes 0.1, so getSliderColour may differ from the seed.
    hueSlider.setValue (seed.getHue(), dontSendNotification);
    saturationSlider.setValue (jlimit (0.0f, 0.66f, seed.getSaturation()), dontSendNotification);
    brightnessSlider.setValue (seed.getBrightness(), dontSendNotification);

    addMouseListener (this, true);
    Desktop::getInstance().addGlobalMouseListener (&outsidePresses);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    Desktop::getInstance().removeGlobalMouseListener (&outsidePresses);
    removeMouseListener (this);
    for (auto* s : { &hueSlider, &saturationSlider, &brightnessSlider })
        s->removeListener (this);
}

Colour ColorShifter::getSliderColour() const
{
    return Colour ((float) hueSlider.getValue(), (float) saturationSlider.getValue(), (float) brightnessSlider.getValue(), (uint8) 255);
}

// Divides the height into three bands: at 128 pixels r is 40 and the sliders start at y 24, 64 and
// 104. The space above each one holds its caption, which paint draws 14 pixels higher.
void ColorShifter::resized()
{
    const int w = getWidth();
    const auto r = (float) (getHeight() - 8) / 3.0f;
    hueSlider.setBounds (10, (int) (0.5 * (double) r + 4.0), w - 20, 15);
    saturationSlider.setBounds (10, (int) (1.5 * (double) r + 4.0), w - 20, 15);
    brightnessSlider.setBounds (10, (int) (2.5 * (double) r + 4.0), w - 20, 15);
    repaint();
}

void ColorShifter::paint (Graphics& g)
{
    const auto w = (float) getWidth();
    g.fillAll (findColour (StyleSheet::surfaceColourId));

    const Colour red (0xffff0000);
    ColourGradient strip (red, 0.0f, 0.0f, red, w, 0.0f, false);
    // Both ends are red, as hue 1 equals hue 0; without the nine stops between them the strip
    // would be plain red.
    for (int i = 1; i <= 9; ++i)
        strip.addColour (i / 10.0, red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (strip);
    g.fillRect (hueSlider.getX(), hueSlider.getBottom(), hueSlider.getWidth(), 4);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (12.0f, Font::italic));
    const std::pair<Slider*, const char*> captions[] = { { &saturationSlider, "Saturation" },
                                                         { &brightnessSlider, "Brightness" },
                                                         { &hueSlider, "Color" } };
    for (auto& [slider, text] : captions)
        g.drawText (text, slider->getX(), slider->getY() - 14, slider->getWidth(), 12, Justification::centred, true);

    paintGradientFrame (g, *this);
}

void ColorShifter::sliderValueChanged (Slider*) { apply(); }

void ColorShifter::mouseDrag (const MouseEvent&) { apply(); }

void ColorShifter::mouseDown (const MouseEvent&)
{
    // Escape reaches keyPressed only while the panel or one of its children has the focus; a child
    // that has it already keeps it.
    if (! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

bool ColorShifter::keyPressed (const KeyPress& key)
{
    if (key != KeyPress::escapeKey)
        return false;
    closeRequested = true;
    return true;
}

void ColorShifter::OutsidePresses::mouseDown (const MouseEvent& e)
{
    auto* pressed = e.originalComponent;
    if (pressed != &owner && ! owner.isParentOf (pressed))
        owner.closeRequested = true;
}

// The seed is set before the change is sent, because components take over theme data in
// lookAndFeelChanged, as CollapsingRowUI does with its icon.
void ColorShifter::apply()
{
    const auto c = getSliderColour();
    repaint();
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->setSeedColour (c);
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

// Deleting here rather than in the mouse or key callback keeps the panel alive until that event
// has been fully delivered. No member may be touched after the delete.
void ColorShifter::timerCallback()
{
    if (! closeRequested)
        return;
    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    delete this;
}
