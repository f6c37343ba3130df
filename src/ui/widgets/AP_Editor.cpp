#include "AP_Editor.h"
#include "core/InternalPlugin.h"

AP_Layout::AP_Layout (InternalPlugin* p) : processor (p)
{
    title.setText (p != nullptr ? p->getName() : juce::String(), juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);
}

void AP_Layout::addHeaderComponent (juce::Component* c)
{
    extraComponents.add (c);
    addAndMakeVisible (c);
    resized();
}

void AP_Layout::showPresetControls()
{
    presetControlsShown = true;
    resized();
}

void AP_Layout::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.4f));
}

void AP_Layout::resized()
{
    auto area = getLocalBounds().reduced (4);
    title.setBounds (area.removeFromLeft (160));
    for (auto* c : extraComponents)
        c->setBounds (area.removeFromLeft (juce::jmax (40, c->getWidth())).reduced (2));
}

AP_Editor::AP_Editor (juce::Component* contentComponent, InternalPlugin* processor)
    : juce::AudioProcessorEditor (processor), owner (processor), layout (processor), content (contentComponent)
{
    addAndMakeVisible (layout);
    if (content != nullptr)
        addAndMakeVisible (*content);
    auto w = content != nullptr && content->getWidth() > 0 ? content->getWidth() : 800;
    auto h = content != nullptr && content->getHeight() > 0 ? content->getHeight() : 500;
    setResizable (true, true);
    setSize (w, h + AP_Layout::headerHeight);
}

AP_Editor::~AP_Editor() = default;

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AP_Editor::resized()
{
    auto area = getLocalBounds();
    layout.setBounds (area.removeFromTop (AP_Layout::headerHeight));
    if (content != nullptr)
        content->setBounds (area);
}
