/*
 * Edits a MIDI parameter's active range from typed numbers or slider thumbs, and its MIDI mappings
 * from a learn button and a clickable list. Edits go out through setRange, addMapping and
 * setMappingFine; the panel listens to the parameter, and refresh brings changes back into the
 * fields and thumbs. Editor and list hold separate weak references, so their handlers look the
 * parameter up first and return when it is gone. Fields and thumbs are written back without
 * notification, which keeps refresh from setting off another edit.
 */
#include "ParameterEditor.h"
#include "StyleSheet.h"

using namespace juce;

// ---- mapping list --------------------------------------------------------------------------

ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* p) : parameter (p)
{
    setName ("MidiMapUI");
}

void ParameterEditor::MidiMapUI::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    g.setFont (13.0f);
    const auto mappings = p->getMappings();
    for (int i = 0; i < mappings.size(); ++i)
    {
        const auto& m = mappings.getReference (i);
        g.setColour (m.fine ? Colour (0xff008000) : Colours::white);
        g.drawText (m.message.getDescription(), 4, 2 + rowHeight * i, getWidth() - 8, 20, Justification::centredLeft, true);
    }
}

// Dividing by the row height ignores the 2-pixel offset of the text: a click at y = 50 gives 50 /
// 22 = 2, the third row, whose text spans 46 to 66. A click below the last mapping fails the range
// check and changes nothing.
void ParameterEditor::MidiMapUI::mouseDown (const MouseEvent& e)
{
    auto* p = parameter.get();
    const int row = roundToInt (e.position.y) / rowHeight;
    if (p == nullptr)
        return;
    const auto mappings = p->getMappings();
    if (! isPositiveAndBelow (row, mappings.size()))
        return;
    const auto entry = mappings[row];
    p->setMappingFine (entry.message, ! entry.fine);
    repaint();
}

// ---- editor --------------------------------------------------------------------------------

ParameterEditor::ParameterEditor (MidiParam* p) : mapList (p), parameter (p)
{
    setName ("Parameter");
    for (auto* l : { &rangeStart, &rangeEnd })
    {
        l->setEditable (true);
        l->setJustificationType (Justification::centred);
        l->onTextChange = [this] { applyRange(); };
        addAndMakeVisible (l);
    }
    resetButton.onClick = [this] {
        if (auto* q = parameter.get())
        {
            const auto& full = q->getDefaultRange();
            q->setRange (full.start, full.end);
            refresh();
        }
    };
    addAndMakeVisible (resetButton);

    // A thumb acts only while the user drags it: a change from elsewhere does nothing.
    rangeSlider.onValueChange = [this] {
        if (isMouseButtonDown (true))
            applyRangeSlider();
    };
    addAndMakeVisible (rangeSlider);
    learnButton.onClick = [this] { learn(); };
    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mapList);

    if (p != nullptr)
        p->addChangeListener (this);
    refresh();
    setSize (420, 400);
}

ParameterEditor::~ParameterEditor()
{
    // The parameter may outlive the panel and must not keep a pointer to a dead listener.
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
}

void ParameterEditor::refresh()
{
    if (auto* p = parameter.get())
    {
        const auto& current = p->getCurrentRange();
        rangeStart.setText (String (current.start), dontSendNotification);
        rangeEnd.setText (String (current.end), dontSendNotification);
        // A range change made by a drag can come back here, and moving a thumb under the mouse
        // would fight the drag.
        if (! rangeSlider.isMouseButtonDown())
        {
            const auto& full = p->getDefaultRange();
            // An empty full range cannot be given to the slider. The range goes in before the
            // thumb values because the slider limits those to the range it has.
            if (full.end > full.start)
            {
                rangeSlider.setRange (full.start, full.end, 0.0);
                // The thumbs move as the parameter's own mapping does.
                rangeSlider.setSkewFactor (full.skew);
            }
            rangeSlider.setMinAndMaxValues (current.start, current.end, dontSendNotification);
        }
    }
    mapList.repaint();
    repaint();
}

void ParameterEditor::applyRange()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    const auto& full = p->getDefaultRange();
    // With a full range of 0 to 10, typing 12 and 3 gives 10 and 3, swapped to 3 and 10. Text that
    // is no number reads as 0 before limiting. Equal ends are not applied, and refresh then puts
    // the current range back in the fields.
    auto a = jlimit (full.start, full.end, rangeStart.getText().getFloatValue());
    auto b = jlimit (full.start, full.end, rangeEnd.getText().getFloatValue());
    if (a > b)
        std::swap (a, b);
    if (a < b)
        p->setRange (a, b);
    refresh();
}

void ParameterEditor::applyRangeSlider()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    // Works in slider proportions so that a gap stays between the ends: both thumbs at 0.5 give
    // 0.5 and 0.51, both at the far right give 0.99 and 1. Snapping can still merge the two values
    // in a coarse range, hence the second check before setRange.
    auto lower = jlimit (0.0, 0.99, rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()));
    auto upper = jlimit (0.1, 1.0, rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    if (upper <= lower)
        upper = lower + 0.01;
    const auto full = p->getDefaultRange();
    const auto a = full.snapToLegalValue (full.convertFrom0to1 ((float) lower));
    const auto b = full.snapToLegalValue (full.convertFrom0to1 ((float) jmin (1.0, upper)));
    if (a < b)
        p->setRange (a, b);
    repaint();
}

void ParameterEditor::learn()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    const auto& m = monitor.getSelectedMessage();
    if (m.isNoteOnOrOff() || m.isController())
    {
        auto entry = MidiLearner::entryFromMessage (m, {});
        // A controller picked at 0 to 3 is stored with value 0, so a control resting almost at its
        // bottom counts as being there.
        if (m.isController() && m.getControllerValue() <= 3)
            entry.value = 0.0f;
        p->addMapping (entry);
        mapList.repaint();
    }
    // Anything else picked (or nothing, the monitor's empty message) leaves the mappings alone.
}

void ParameterEditor::paint (Graphics& g)
{
    g.fillAll (findColour (10001));
    g.setColour (findColour (10006));
    g.setFont (14.0f);
    auto* p = parameter.get();
    g.drawText (p != nullptr ? p->getName (100) : String ("none"), 120, 10, getWidth() - 130, 20, Justification::centredLeft);
    g.setFont (12.0f);
    g.drawText ("Range", 10, 34, 60, 22, Justification::centredLeft);
    g.drawText ("Midi Map", 10, 70, 100, 20, Justification::centredLeft);
}

void ParameterEditor::resized()
{
    const int w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    rangeStart.setBounds (70, 34, 90, 22);
    rangeEnd.setBounds (170, 34, 90, 22);
    resetButton.setBounds (270, 34, 140, 22);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, w / 2 - 8, 200);
    mapList.setBounds (w / 2, 120, w / 2 - 8, 200);
}
