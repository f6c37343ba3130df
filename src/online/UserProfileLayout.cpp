/*
 * Lets the signed-in user see and edit the account. The shared user data is the common state: a
 * property change there calls refreshFromUserData, an edit writes to it before the file and the
 * service get it, and an answer from the service is merged into it. Logging out empties the
 * account, saves and then tells the page's listeners. While nobody is signed in, the editors are
 * disabled and neither the labels nor a new layout are produced.
 */
#include "UserProfileLayout.h"
#include "online/AccountData.h"
#include "core/SafeImageDecoder.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // Ties an editor to the two names of its value, so that one loop in textEditorFocusLost serves
    // all three editors.
    struct ProfileRow
    {
        TextEditor* editor;
        const char* userDataKey;   // where an edit is kept
        const char* sentKey;       // what the service is sent
    };
}

UserProfileLayout::UserProfileLayout()
{
    // This handle shares its data with sharedData->userData. A ValueTree listener belongs to the
    // handle it was added to, so the member must live as long as the page listens and be the one
    // it is removed from.
    userData = sharedData->userData;
    userData.addListener (this);

    const auto email = sharedData->getUserEmail();
    const String texts[] = { userData.getProperty ("name").toString(), userData.getProperty ("headline").toString(),
                             userData.getProperty ("url").toString() };

    accountButton.setButtonText ("Login");
    addAndMakeVisible (accountButton);
    accountButton.addListener (this);
    accountButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    // The placeholder address of a signed-out session counts as no account. refreshFromUserData,
    // at the end of the constructor, sets the text again by the user id.
    if (email.isNotEmpty() && email != MySharedData::signedOutEmail)
        accountButton.setButtonText ("Logout");

    addAndMakeVisible (imageBox);
    if (imageBox.getImageFile().existsAsFile())
        imageBox.setImage (SafeImageDecoder::loadFrom (imageBox.getImageFile()));
    // The image box already took this id when it was built, so the call returns early and the
    // picture loaded from the file stays; a different id would clear it.
    imageBox.setUserId (sharedData->getUserId());

    const auto hint = LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId).withAlpha ((uint8) 128);
    const char* placeholders[] = { "Your Name", "Your headline!", "Your Website!" };
    // Walks the placeholders and texts in step with the editors, so the three lists must keep the
    // same order.
    int i = 0;
    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty (placeholders[i], hint);
        editor->setText (texts[i], true);
        editor->addListener (this);
        ++i;
    }

    setRepaintsOnMouseActivity (true);
    webClient.addChangeListener (this);
    webClient.getUserInfo (sharedData->getUserId());
    refreshFromUserData();
}

UserProfileLayout::~UserProfileLayout()
{
    userData.removeListener (this);
    webClient.removeChangeListener (this);
}

void UserProfileLayout::refreshFromUserData()
{
    const int id = sharedData->getUserId();
    if (id == -1)
    {
        nameEditor.setText ({}, true);
        nameEditor.setEnabled (false);
        accountButton.setButtonText ("Login");
        imageBox.setUserId (-1);
    }
    else
    {
        nameEditor.setEnabled (true);
        nameEditor.setText (sharedData->getUserName(), true);
        imageBox.setUserId (id);
        accountButton.setButtonText ("Logout");
    }
    headlineEditor.setEnabled (id != -1);
    websiteEditor.setEnabled (id != -1);
    resized();
    repaint();
}

// ValueTree listeners also hear changes in child trees, so a change in a product's child refreshes
// the page too.
void UserProfileLayout::valueTreePropertyChanged (ValueTree&, const Identifier&)
{
    refreshFromUserData();
}

void UserProfileLayout::buttonClicked (Button* button)
{
    if (button != &accountButton || sharedData->getUserId() == -1)
        return;
    // The change message goes last: listeners find the account already removed and the save done.
    AccountData::removeAccount (*sharedData);
    sharedData->saveUserData();
    sendChangeMessage();
}

void UserProfileLayout::textEditorFocusLost (TextEditor& editor)
{
    if (sharedData->getUserId() == -1)
        return;

    const ProfileRow rows[] = { { &nameEditor, "user_name", "name" },
                                { &headlineEditor, "userHeadline", "headline" },
                                { &websiteEditor, "userURL", "url" } };
    for (const auto& row : rows)
    {
        if (row.editor != &editor)
            continue;
        // The text is copied first, because setProperty calls valueTreePropertyChanged at once
        // when the value changes, and that refills the name editor.
        const auto text = editor.getText();
        userData.setProperty (row.userDataKey, text, nullptr);
        // The page shows "name" first: a name edit shows at once.
        if (&editor == &nameEditor)
            userData.setProperty ("name", text, nullptr);
        sharedData->saveUserData();
        ValueTree change ("userInfo");
        change.setProperty (row.sentKey, text, nullptr);
        webClient.setUserInfo (change);
        return;
    }
}

void UserProfileLayout::changeListenerCallback (ChangeBroadcaster*)
{
    if (webClient.getResponseCount() > 9)
        webClient.expireResponses();

    auto answers = webClient.getResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        // Only the signed-in user's own information is taken into the account.
        if (! AccountData::isUserInfoAnswer (answer) || ! AccountData::isSignedInUsersAnswer (*sharedData, answer.tree))
            continue;
        // Properties changed by the merge refill the name editor through refreshFromUserData, so
        // the editors are set after it.
        sharedData->mergeUserData (answer.tree);
        if (userData.hasProperty ("user_name"))
            nameEditor.setText (userData.getProperty ("user_name").toString(), true);
        headlineEditor.setText (userData.getProperty ("userHeadline").toString(), true);
    }
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    if (h < minimumHeight)
    {
        // setSize calls resized again with the minimum height, and that inner call does the
        // layout; this one has nothing left to do.
        setSize (w, minimumHeight);
        return;
    }
    if (sharedData->getUserId() == -1)
        return;

    imageBox.setVisible (true);
    nameEditor.setVisible (true);
    // With w = 600 the image is 150 wide, right is 160 and the editors run from x = 270 to 580.
    // The button sits at y = 150. With w = 200 the image ends at y = 70, and jmax puts the button
    // at 95, below the website row, which ends at 88.
    const int q = (int) (w * 0.25);
    const int right = 10 + q, top = 20;
    imageBox.setBounds (10, top, q, q);
    // The rows sit right of the image, under one another; the button below them.
    const int rowWidth = w - right - 130;
    nameEditor.setBounds (right + 110, top + 2, rowWidth, 16);
    headlineEditor.setBounds (right + 110, top + 27, rowWidth, 16);
    websiteEditor.setBounds (right + 110, top + 52, rowWidth, 16);
    accountButton.setBounds ((2 * w) / 3, jmax (top + q - 20, top + 75), w / 3 - 10, 20);
}

void UserProfileLayout::paint (Graphics& g)
{
    refreshShiftedColours();
    const int w = getWidth();
    const auto c1 = findColour (StyleSheet::widgetColourId).withRotatedHue (0.1f);
    const auto c2 = c1.withBrightness (jmin (1.0f, c1.getBrightness() * 0.8f));
    const int right = imageBox.getRight(), top = 20;

    if (sharedData->getUserId() == -1)
        return;

    const char* labels[] = { "Username", "Headline", "Website" };
    // The bars must match the rows set in resized: both step by 25 from the same top, and each
    // 16-pixel editor sits 2 pixels inside its 20-pixel bar.
    for (int row = 0; row < 3; ++row)
    {
        const int y = top + row * 25;
        g.setColour (c2);
        g.fillRect (right + 10, y, w - right - 20, 20);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (labels[row], right + 20, y, 100, 20, Justification::centredLeft, true);
    }
}
