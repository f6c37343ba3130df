#pragma once

#include "core/MySharedData.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** The sign-up and login form the account window shows while nobody is signed in. Two tabs
    switch between signing up (e-mail, user name, password and its confirmation, checked on
    the spot) and logging in (user name or e-mail, and password). A field shows its
    placeholder while its text is empty; the checks read an empty field as its placeholder.
    A successful answer replaces the account in the shared user data, sends a change message
    and fetches the account information. The typed password lives only in the two password
    fields, which are emptied after a success and when the form hides. Message thread. */
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    /** Sign-up fields and "Register" while signing up (or while someone is signed in),
        otherwise the login fields with the stored e-mail and "Login"; then lays out. */
    void updateMode();
    /** Italic 12 pt for a field that shows its placeholder, plain 12 pt otherwise. */
    void updatePlaceholderStyles();
    bool isSigningUp() const { return signUpTab.getToggleState(); }

    /** The text a field stands for: what was typed, or its placeholder while empty. */
    static juce::String readField (const juce::Label& field);
    static juce::String placeholderOf (const juce::Label& field);

    juce::Label& getEmailField() noexcept { return emailField; }
    juce::Label& getUserField() noexcept { return userField; }
    juce::Label& getPasswordField() noexcept { return passwordField; }
    juce::Label& getConfirmField() noexcept { return confirmField; }
    juce::TextButton& getSignUpTab() noexcept { return signUpTab; }
    juce::TextButton& getLoginTab() noexcept { return loginTab; }
    juce::TextButton& getActionButton() noexcept { return actionButton; }

    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void visibilityChanged() override;
    void resized() override;

private:
    /** An in-place editable field that draws its placeholder while empty. */
    class Field : public juce::Label
    {
    public:
        Field (const juce::String& name, const juce::String& placeholder);
        void setPlaceholder (const juce::String& placeholder);
        void paint (juce::Graphics&) override;
    };

    void signUp();
    void logIn();
    /** Shows the outcome of a sign-up or login answer; true for a usable account. */
    bool acceptAnswer (const juce::ValueTree& answer);
    void fetchAccount (const juce::String& typedUser);
    void clearPasswords();

    juce::SharedResourcePointer<MySharedData> sharedData;
    Field emailField { {}, "email" }, userField { {}, "username or email" },
          passwordField { "password", "password" }, confirmField { "password2", "password (confirm)" };
    juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, actionButton { "Login" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};

/** Shows text as a notice inside parent: a DisplayWindow made parent's child, centred in it,
    which shrinks, fades and deletes itself (or goes with parent). Message thread. */
void showDisplayMessageIn (juce::Component* parent, const juce::String& text);
