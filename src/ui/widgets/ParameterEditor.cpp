#include "ParameterEditor.h"

using namespace juce;

ParameterEditor::ParameterEditor (MidiParam* p) : parameter (p)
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
    mappingList.setModel (&mappings);
    mappingList.setRowHeight (20);
    addAndMakeVisible (mappingList);

    if (p != nullptr)
        p->addChangeListener (this);
    refresh();
    setSize (420, 400);
}

ParameterEditor::~ParameterEditor()
{
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
    mappingList.setModel (nullptr);
}

void ParameterEditor::refresh()
{
    auto* p = parameter.get();
    mappings.lines.clear();
    if (p != nullptr)
    {
        const auto& current = p->getCurrentRange();
        rangeStart.setText (String (current.start), dontSendNotification);
        rangeEnd.setText (String (current.end), dontSendNotification);
        for (const auto& m : p->mappings)
            mappings.lines.add (m.message.getDescription());
    }
    mappingList.updateContent();
    repaint();
}

void ParameterEditor::applyRange()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    const auto& full = p->getDefaultRange();
    auto a = jlimit (full.start, full.end, rangeStart.getText().getFloatValue());
    auto b = jlimit (full.start, full.end, rangeEnd.getText().getFloatValue());
    if (a > b)
        std::swap (a, b);
    if (a < b)
        p->setRange (a, b);
    refresh();
}

void ParameterEditor::paint (Graphics& g)
{
    g.fillAll (findColour (10001));
    g.setColour (findColour (10006));
    g.setFont (14.0f);
    auto* p = parameter.get();
    g.drawText (p != nullptr ? p->getName (100) : String ("none"), 10, 6, getWidth() - 20, 20, Justification::centredLeft);
    g.setFont (12.0f);
    g.drawText ("Range", 10, 34, 60, 22, Justification::centredLeft);
    g.drawText ("Midi Map", 10, 70, 100, 20, Justification::centredLeft);
}

void ParameterEditor::resized()
{
    rangeStart.setBounds (70, 34, 90, 22);
    rangeEnd.setBounds (170, 34, 90, 22);
    resetButton.setBounds (270, 34, 140, 22);
    mappingList.setBounds (10, 92, getWidth() - 20, getHeight() - 102);
}

void ParameterEditor::Mappings::paintListBoxItem (int row, Graphics& g, int w, int h, bool selected)
{
    if (selected)
        g.fillAll (Colours::white.withAlpha (0.1f));
    g.setColour (Colours::green);
    g.setFont (12.0f);
    g.drawText (lines[row], 4, 0, w - 8, h, Justification::centredLeft);
}
