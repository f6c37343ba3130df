#pragma once

#include "online/UserImageBox.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The account window's "MY ACCOUNT" page: the signed-in user's profile image, name,
    headline and website (editable; an edit is stored in the user data, written to its file
    and sent to the service) and a button that logs out. It follows the shared user data and
    merges the account information it asks for when that is the signed-in user's. Owned by
    the account window. Message thread. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    /** Empty disabled name and "Login" while nobody is signed in, else the user's name,
        image and "Logout"; then lays out and repaints. */
    void refreshFromUserData();

    API_Adaptor& getWebClient() noexcept { return webClient; }
    UserImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextButton& getAccountButton() noexcept { return accountButton; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getWebsiteEditor() noexcept { return websiteEditor; }

    void textEditorFocusLost (juce::TextEditor&) override;
    /** Logout: removes the account (not the products' children or "directory"), writes the
        user data file and sends a change message. Nothing while nobody is signed in. */
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int minimumHeight = 200;

private:
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;
    UserImageBox imageBox;
    juce::TextButton accountButton { "Login" };
    juce::ValueTree userData;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, websiteEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
