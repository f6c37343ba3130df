#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Frames one component inside a chain's control list: owns it and lays it out 4 pixels in
    from every side. Message thread. */
class SimpleHolder : public juce::Component
{
public:
    /** Takes the component (null gives an empty holder) and its size. */
    explicit SimpleHolder (juce::Component* content);
    ~SimpleHolder() override;

    void resized() override;
    juce::Component* getContent() const noexcept { return content.get(); }

    static constexpr int inset = 4;

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};
