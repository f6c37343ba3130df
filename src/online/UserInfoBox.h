#pragma once

#include "online/UserImageBox.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** A web-service user's name, headline and website beside the user's profile image. Filled
    from an information tree its owner gives it or that its own client receives
    ("registration/get_user_info/"); the signed-in user's own information is editable, and
    an edit is stored in the user data, written to its file and sent to the service.
    Message thread. */
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    UserInfoBox();
    ~UserInfoBox() override;

    /** Shows info: "label_name" (else "name"), "headline" and "url", "-" for a missing one;
        the image of its "id" (-1 when missing). */
    void setUserInfo (juce::ValueTree info);
    /** Enables the editors only for the signed-in user's own information ("userId"); the
        headline and website editors show when editable or not empty. */
    void refreshEditable();

    juce::ValueTree getUserInfo() const { return info; }
    /** The client owners queue getUserInfo on; its answer is shown. */
    API_Adaptor& getWebClient() noexcept { return webClient; }
    UserImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getWebsiteEditor() noexcept { return websiteEditor; }

    void textEditorFocusLost (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree info;
    UserImageBox imageBox;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, websiteEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
