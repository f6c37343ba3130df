/*
 * Shows a user's name, headline and website beside the picture, from a tree handed to setUserInfo
 * by an owner or by changeListenerCallback when the box's own client has an answer. Each new tree
 * fills the editors, points the image box at the user and ends in refreshEditable, which opens the
 * editors only to the signed-in user. An edit is taken when its editor loses focus and goes to the
 * shared user data, then to the file, then to the service.
 */
#include "UserInfoBox.h"
#include "online/AccountData.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // Only a missing property gives "-". A property that is present but empty stays empty, and
    // refreshEditable hides such a headline or website from other users.
    String infoTextOrDash (const ValueTree& info, const char* key)
    {
        return info.hasProperty (key) ? info.getProperty (key).toString() : String ("-");
    }
}

UserInfoBox::UserInfoBox()
{
    // The image box takes the signed-in user's id when it is built; it is set back to nobody until
    // an information tree arrives.
    imageBox.setUserId (-1);
    addAndMakeVisible (imageBox);
    addAndMakeVisible (nameEditor);
    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
    {
        editor->setText ({}, false);
        editor->setColour (TextEditor::outlineColourId, Colours::transparentBlack);
        editor->setColour (TextEditor::backgroundColourId, Colours::transparentBlack);
        editor->addListener (this);
    }
    addAndMakeVisible (headlineEditor);
    addAndMakeVisible (websiteEditor);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    webClient.addChangeListener (this);
    webClient.getUserInfo (-1);
    setVisible (true);
    refreshEditable();
}

UserInfoBox::~UserInfoBox()
{
    webClient.removeChangeListener (this);
}

void UserInfoBox::setUserInfo (ValueTree newInfo)
{
    info = newInfo;
    const bool labelled = info.hasProperty ("label_name");
    nameEditor.setText (infoTextOrDash (info, labelled ? "label_name" : "name"), false);
    headlineEditor.setText (infoTextOrDash (info, "headline"), false);
    websiteEditor.setText (infoTextOrDash (info, "url"), false);
    // The picture goes by "id", while refreshEditable compares "userId".
    imageBox.setUserId (info.hasProperty ("id") ? (int) info.getProperty ("id") : -1);
    refreshEditable();
}

void UserInfoBox::refreshEditable()
{
    const int signedIn = sharedData->getUserId();
    // Without the first test, a signed-out session (-1) would match a tree without "userId" (also
    // -1) and open the editors.
    const bool own = signedIn != -1 && signedIn == (int) info.getProperty ("userId", -1);
    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
        editor->setEnabled (own);
    headlineEditor.setVisible (own || headlineEditor.getText().isNotEmpty());
    websiteEditor.setVisible (own || websiteEditor.getText().isNotEmpty());
}

// The same text has two names, one in the user data and one for the service: a headline is kept as
// "userHeadline" and sent as "headline". The tree that is sent holds just the edited property.
void UserInfoBox::textEditorFocusLost (TextEditor& editor)
{
    ValueTree change ("userInfo");
    const auto text = editor.getText();
    auto& data = sharedData->userData;
    if (&editor == &nameEditor)
    {
        data.setProperty ("user_name", text, nullptr);
        sharedData->saveUserData();
        change.setProperty ("name", text, nullptr);
    }
    else if (&editor == &headlineEditor)
    {
        data.setProperty ("userHeadline", text, nullptr);
        sharedData->saveUserData();
        change.setProperty ("headline", text, nullptr);
    }
    else if (&editor == &websiteEditor)
    {
        data.setProperty ("userURL", text, nullptr);
        sharedData->saveUserData();
        change.setProperty ("url", text, nullptr);
    }
    else
    {
        return;
    }
    webClient.setUserInfo (change);
}

void UserInfoBox::changeListenerCallback (ChangeBroadcaster*)
{
    if (webClient.getResponseCount() > 9)
        webClient.expireResponses();

    auto answers = webClient.getResponses();
    // Searches from the end and stops at the first match, so of several information answers the
    // one with the highest index is shown.
    for (int i = answers.size(); --i >= 0;)
    {
        if (AccountData::isUserInfoAnswer (answers.getReference (i)))
        {
            setUserInfo (answers.getReference (i).tree);
            break;
        }
    }
    repaint();
}

void UserInfoBox::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::surfaceColourId));
}

void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // In 300 x 100 the image is 92 x 92 and the editors start at x = 100, 195 wide. Below a height
    // of 90 only the image and the name are placed: in 200 x 28 the name gets 164 x 20 at x = 32.
    if (h >= 90)
    {
        imageBox.setBounds (4, 4, h - 8, h - 8);
        nameEditor.setBounds (h, 4, w - h - 5, 20);
        headlineEditor.setBounds (h, 29, w - h - 5, 20);
        websiteEditor.setBounds (h, 54, w - h - 5, 20);
        websiteEditor.setVisible (false);
    }
    else
    {
        imageBox.setBounds (0, 0, h, h);
        nameEditor.setBounds (h + 4, 4, w - h - 8, h - 8);
    }
}
