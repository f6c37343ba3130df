/*
 * Runs the account form from tab press to stored account. A tab press switches the fields between
 * signing up and logging in, and the action button sends the typed values through a short-lived
 * API_Adaptor whose answer comes back as a return value. acceptAnswer judges that answer and puts
 * the new account into the shared user data; fetchAccount must run after it, since it asks for the
 * account by the e-mail now stored there. Field texts are mostly set without notification, so code
 * that changes them calls updatePlaceholderStyles itself.
 */
#include "LoginLayout.h"
#include "online/AccountData.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/StyleSheet.h"
#include "web/API_Adaptor.h"

using namespace juce;

namespace
{
    // The shared data can hold a signed-out marker in place of an address, so a non-empty text
    // alone does not prove that an e-mail is known.
    bool isStoredEmail (const String& email)
    {
        return email.isNotEmpty() && email != MySharedData::signedOutEmail;
    }

    // A coarse check: "a.b@c" passes, "a@b" fails for want of a dot. The placeholder "email" has
    // no '@', so an empty field read through readField is refused as well.
    bool isInvalidEmail (const String& email)
    {
        return email.isEmpty() || ! email.containsChar ('@') || ! email.containsChar ('.') || email.containsChar (' ');
    }

    // Filtering drops each character outside the allowed set, so a changed result means a
    // forbidden one: "jo-e" becomes "joe" and is refused. "username" would pass that filter, so it
    // is ruled out by name; it is what readField returns for an empty field.
    bool isInvalidUserName (const String& name)
    {
        static const String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        return name.isEmpty() || name == "username" || name == "username or email" || name.retainCharacters (allowed) != name;
    }
}

void showDisplayMessageIn (Component* parent, const String& text)
{
    if (parent == nullptr)
    {
        showDisplayMessage (text);
        return;
    }
    // A Component does not own its children, so the raw pointer is left to the notice's own
    // deletion or to the form's destructor.
    auto* notice = new DisplayWindow (text);
    parent->addAndMakeVisible (notice);
    notice->setCentrePosition (parent->getLocalBounds().getCentre());
}

//==============================================================================
LoginLayout::Field::Field (const String& name, const String& placeholder) : Label (name, {})
{
    setPlaceholder (placeholder);
    // One click opens the editor, and losing the focus keeps the typed text instead of discarding
    // it.
    setEditable (true, false, false);
}

void LoginLayout::Field::setPlaceholder (const String& placeholder)
{
    // Kept in the component's properties rather than in a member, so placeholderOf can read it
    // from a plain Label reference.
    getProperties().set (StyleSheet::placeholderProperty, placeholder);
    repaint();
}

void LoginLayout::Field::paint (Graphics& g)
{
    if (getText().isNotEmpty() || isBeingEdited())
    {
        Label::paint (g);
        return;
    }
    g.setColour (findColour (Label::textColourId));
    g.setFont (getFont());
    g.drawFittedText (placeholderOf (*this), getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(),
                      1, getMinimumHorizontalScale());
}

//==============================================================================
LoginLayout::LoginLayout()
{
    const auto text = LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId);
    // A Label copies its explicitly set colours to the editor it opens, which is why a TextEditor
    // colour is set on a label here.
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
    {
        field->setColour (Label::outlineColourId, text);
        field->setColour (TextEditor::textColourId, text);
        field->addListener (this);
        addAndMakeVisible (*field);
    }
    for (auto* button : { &signUpTab, &loginTab, &actionButton })
    {
        button->setColour (TextButton::buttonColourId, Colour (0xff800080));
        button->setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // Someone with a stored e-mail starts on the login tab, others on sign-up. The toggles must be
    // set before updateMode, which reads them.
    const auto email = sharedData->getUserEmail();
    const bool known = isStoredEmail (email);
    signUpTab.setToggleState (! known, dontSendNotification);
    loginTab.setToggleState (known, dontSendNotification);
    emailField.setText (known ? email : String(), dontSendNotification);

    updateMode();
    updatePlaceholderStyles();
}

// The loop counts down because deleting a notice also removes it from the child list. The fields
// and buttons are members and must not be deleted here.
LoginLayout::~LoginLayout()
{
    clearPasswords();
    // Notices shown inside the form go with it.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* notice = dynamic_cast<DisplayWindow*> (getChildComponent (i)))
            delete notice;
}

String LoginLayout::placeholderOf (const Label& field)
{
    return field.getProperties()[StyleSheet::placeholderProperty].toString();
}

String LoginLayout::readField (const Label& field)
{
    const auto text = field.getText();
    return text.isEmpty() ? placeholderOf (field) : text;
}

// A user id of -1 means nobody is signed in. Both branches overwrite the user field, so a name
// typed there is lost on a tab switch, while the e-mail and password texts stay.
void LoginLayout::updateMode()
{
    if (sharedData->getUserId() != -1 || signUpTab.getToggleState())
    {
        emailField.setVisible (true);
        confirmField.setVisible (true);
        userField.setText ({}, dontSendNotification);
        userField.setPlaceholder ("username");
        actionButton.setButtonText ("Register");
    }
    else
    {
        emailField.setVisible (false);
        confirmField.setVisible (false);
        const auto email = sharedData->getUserEmail();
        userField.setText (isStoredEmail (email) ? email : String(), dontSendNotification);
        userField.setPlaceholder ("username or email");
        actionButton.setButtonText ("Login");
    }
    resized();
}

void LoginLayout::updatePlaceholderStyles()
{
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        field->setFont (Font (12.0f, field->getText().isEmpty() ? Font::italic : Font::plain));
}

void LoginLayout::labelTextChanged (Label*)
{
    updatePlaceholderStyles();
}

// The label creates a new editor each time editing starts, so the mask has to be set again on
// every opening.
void LoginLayout::editorShown (Label* label, TextEditor& editor)
{
    if ((label == &passwordField || label == &confirmField) && editor.getPasswordCharacter() != '*')
        editor.setPasswordCharacter ('*');
}

void LoginLayout::visibilityChanged()
{
    if (! isVisible())
        clearPasswords();
    updateMode();
    updatePlaceholderStyles();
    resized();
}

// Rows are 20 high and 30 apart, ending at 170. The hidden e-mail and confirmation fields keep
// their rows in login mode, so the others do not move.
void LoginLayout::resized()
{
    if (sharedData->getUserId() != -1)
        return;
    const int w = getWidth(), half = w / 2;
    signUpTab.setBounds (0, 0, half, 20);
    loginTab.setBounds (half, 0, half, 20);
    emailField.setBounds (0, 30, w, 20);
    userField.setBounds (0, 60, w, 20);
    passwordField.setBounds (0, 90, w, 20);
    confirmField.setBounds (0, 120, w, 20);
    actionButton.setVisible (true);
    actionButton.setBounds (0, 150, w, 20);
}

void LoginLayout::buttonClicked (Button* button)
{
    if (button == &signUpTab || button == &loginTab)
    {
        signUpTab.setToggleState (button == &signUpTab, dontSendNotification);
        loginTab.setToggleState (button == &loginTab, dontSendNotification);
        updateMode();
        updatePlaceholderStyles();
    }
    else if (button == &actionButton)
    {
        if (signUpTab.getToggleState())
            signUp();
        else
            logIn();
    }
}

void LoginLayout::signUp()
{
    const auto email = readField (emailField);
    if (isInvalidEmail (email))
    {
        showDisplayMessageIn (this, "Invalid Email");
        return;
    }
    const auto user = readField (userField);
    if (isInvalidUserName (user))
    {
        showDisplayMessageIn (this, "User Name Invalid");
        return;
    }
    // Both as read and as typed: an empty field never matches a typed placeholder word.
    if (readField (passwordField) != readField (confirmField) || passwordField.getText() != confirmField.getText())
    {
        // Two empty fields end here too, as their placeholders "password" and "password (confirm)"
        // differ. With an empty password and a typed confirmation "password", the read texts agree
        // and the comparison of typed texts refuses them.
        showDisplayMessageIn (this, "Passwords Don't Match");
        return;
    }

    API_Adaptor client;
    if (acceptAnswer (client.registerUser (email, user, passwordField.getText())))
        fetchAccount (user);
}

// Sends the texts as typed, without local checks; an empty field goes out empty, not as its
// placeholder.
void LoginLayout::logIn()
{
    const auto user = userField.getText();
    API_Adaptor client;
    if (acceptAnswer (client.login (user, passwordField.getText())))
        fetchAccount (user);
}

// After a refusal the password fields keep their text, so the user can correct and retry.
bool LoginLayout::acceptAnswer (const ValueTree& answer)
{
    if (answer.hasProperty ("error_message"))
    {
        // With "abc" typed, a message quoting "abc" shows "***" in its place.
        auto text = answer.getProperty ("error_message").toString();
        // A service that echoes the typed password never gets it onto the screen.
        for (auto* field : { &passwordField, &confirmField })
            if (field->getText().isNotEmpty())
                text = text.replace (field->getText(), String::repeatedString ("*", field->getText().length()));
        showDisplayMessage (text);
        return false;
    }
    // No answer (unreachable, not JSON, no account in it) is no success: nothing changes.
    if (answer.getNumProperties() == 0)
    {
        showDisplayMessage ("Network Error");
        return false;
    }

    showDisplayMessage ("Success!!");
    // The account is replaced before listeners are told, so they find the new one. The change
    // message is delivered asynchronously, not from within this call.
    AccountData::replaceAccount (*sharedData, answer);
    clearPasswords();
    sendChangeMessage();
    return true;
}

void LoginLayout::fetchAccount (const String& typedUser)
{
    API_Adaptor client;
    // The answer is merged only if it carries a user id and is accepted as the signed-in user's
    // own; otherwise the login stands and a notice appears.
    const auto info = client.fetchUserData (sharedData->getUserEmail(), true);
    if (info.isValid() && info.hasProperty ("userId") && AccountData::isSignedInUsersAnswer (*sharedData, info))
    {
        sharedData->mergeUserData (info);
        // Only a user name completes a missing public name: an e-mail address is private.
        if (info.getProperty ("name").toString().isEmpty() && typedUser.isNotEmpty() && ! typedUser.containsChar ('@'))
        {
            sharedData->userData.setProperty ("name", typedUser, nullptr);
            // A separate tree carries just the name, so no other account property is sent along.
            ValueTree change ("userInfo");
            change.setProperty ("name", typedUser, nullptr);
            client.setUserInfo (change);
        }
    }
    else
    {
        showDisplayMessage ("Network Error");
    }
    // Saves on both paths: the account taken over by acceptAnswer is kept even when its further
    // information could not be fetched.
    sharedData->saveUserData();
    updateMode();
    updatePlaceholderStyles();
}

void LoginLayout::clearPasswords()
{
    for (auto* field : { &passwordField, &confirmField })
    {
        // Closes an open editor with its contents discarded, so a half-typed password is not
        // committed to the label.
        if (field->isBeingEdited())
            field->hideEditor (true);
        field->setText ({}, dontSendNotification);
    }
    updatePlaceholderStyles();
}
