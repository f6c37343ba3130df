#include "Tavrin_Editor.h"
#include "core/TavrinProcessor.h"

Tavrin_Editor::Tavrin_Editor (TavrinProcessor& p) : processor (p)
{
    setSize (900, 560);
}

void Tavrin_Editor::paint (juce::Graphics& g)
{
    auto bg = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    g.fillAll (bg);
    g.setColour (bg.contrasting (0.6f));
    g.setFont (22.0f);
    g.drawFittedText (processor.getName(), getLocalBounds().removeFromTop (60), juce::Justification::centred, 1);
}
