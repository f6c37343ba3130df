/*
 * Shows one optional child component and refits it on every resize.
 */
#include "engine/SimpleHolder.h"

SimpleHolder::SimpleHolder (juce::Component* c)
    : content (c)
{
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        // A size change runs resized() at once, so 100 by 40 content becomes 92 by 32.
        setSize (content->getWidth(), content->getHeight());
    }
}

SimpleHolder::~SimpleHolder() = default;

void SimpleHolder::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds().reduced (inset));
}
