/*
 * Centres a single always-rotary dial, bound to the automator's meta parameter, and keeps it
 * centred on every resize.
 */
#include "MetaEditor.h"
#include "modulation/MetaAutomator.h"

MetaEditor::MetaEditor (MetaAutomator* meta) : AutoModEditor (meta), knob (&meta->getMetaParam())
{
    addAndMakeVisible (knob);
    knob.alwaysRotary = true;
    setSize (400, 400);
}

void MetaEditor::resized()
{
    knob.setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
}
