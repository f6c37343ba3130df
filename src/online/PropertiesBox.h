#pragma once

#include "online/UserInfoBox.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The panel beside the preset browser: the focused preset's name, its tags as small filled
    labels, its comments and, below them, its author (a UserInfoBox). Without a preset (an
    invalid tree or one without properties) it shows a welcome text. Message thread. */
class PropertiesBox : public ColorShiftingComponent
{
public:
    explicit PropertiesBox (juce::ValueTree item);
    ~PropertiesBox() override;

    /** Shows another preset; a valid one with an "id" of 0 or more queues its author's
        information (nothing is sent below 1). */
    void setItem (juce::ValueTree newItem);
    juce::ValueTree getItem() const { return item; }
    UserInfoBox& getUserInfoBox() noexcept { return *userInfoBox; }

    /** Where the tags of text go in a box of width boxWidth, in font: one rectangle per
        label (its fill is the rectangle grown by one pixel up and two to the right). */
    static juce::Array<std::pair<juce::String, juce::Rectangle<int>>> layOutTags (const juce::String& text,
                                                                                   const juce::Font& font, int boxWidth);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::ValueTree item;
    std::unique_ptr<UserInfoBox> userInfoBox;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
