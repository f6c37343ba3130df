#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the "Download Updates" window, over the tree of installed versions (the
    shared user data). Message thread. */
class UpdatePanel : public juce::Component
{
public:
    explicit UpdatePanel (juce::ValueTree installedVersions);

    void paint (juce::Graphics&) override;

private:
    juce::ValueTree versions;
};
