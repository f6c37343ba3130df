// Sign-up, login and the account information kept by the service.

#include "API_Adaptor.h"
#include "JsonToJuceReader.h"
#include "WebFields.h"
#include "core/MySharedData.h"
#include "ui/widgets/DisplayWindow.h"

juce::ValueTree API_Adaptor::registerUser (const juce::String& email, const juce::String& userName, const juce::String& password)
{
    auto url = endpoint ("customer/register/");
    // An empty endpoint sends nothing and yields a bare "response" tree, so the caller gets a
    // valid tree without properties and not a null one.
    if (url.isEmpty())
        return juce::ValueTree ("response");
    return postForTree (url.withParameter ("email", email).withParameter ("password", password)
                           .withParameter ("user_name", userName),
                        timeoutMs (Timeout::registerUser), "response", this);
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    auto url = endpoint ("customer/login/");
    if (url.isEmpty())
        return juce::ValueTree ("response");
    return postForTree (url.withParameter ("email", email).withParameter ("password", password),
                        timeoutMs (Timeout::login), "response", this);
}

juce::ValueTree API_Adaptor::getUserInfo (int userId)
{
    auto url = endpoint ("registration/get_user_info/");
    if (userId >= 1 && ! url.isEmpty())
        addRequest (url.withParameter ("user_id", juce::String (userId)), 1, {});
    // The returned tree is empty in every case: the request goes to addRequest, and an id below 1
    // sends nothing.
    return {};
}

bool API_Adaptor::isUnsentAccountKey (const juce::String& name)
{
    // The account tree handed back after a fetch also holds these: a password never
    // leaves through here, and identity and balance are the service's, not the user's.
    static const juce::StringArray keys { "password", "balance", "id", "userId", "user_id", "email", "user_email" };
    // Names are matched exactly, so each spelling the tree may use, such as userId and user_id,
    // needs its own entry.
    return keys.contains (name);
}

void API_Adaptor::setUserInfo (const juce::ValueTree& info)
{
    auto url = endpoint ("registration/set_user_info/");
    if (url.isEmpty())
        return;

    // The address comes from WebFields and not from the tree, whose own user_email is filtered out
    // below, so the parameter is added once.
    url = url.withParameter ("user_email", WebFields::userEmail());
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i).toString();
        const auto value = info.getProperty (info.getPropertyName (i)).toString();
        // withParameter returns a new URL, so its result has to be assigned back. Properties with
        // an empty value add nothing to the request.
        if (value.isNotEmpty() && ! isUnsentAccountKey (name))
            url = url.withParameter (name, value);
    }
    post (url, timeoutMs (Timeout::setUserInfo), this);
}

void API_Adaptor::uploadProfileImage (const juce::File& image)
{
    auto url = endpoint ("registration/upload_profile_image/");
    if (url.isEmpty() || ! image.existsAsFile())
    {
        showDisplayMessage ("connection error");
        return;
    }

    const auto email = WebFields::userEmail();
    // An empty address is sent as "none", so the field still carries a value.
    url = url.withParameter ("user_email", email.isEmpty() ? juce::String ("none") : email)
             .withFileToUpload ("profile_image", image, "image/jpeg");

    const auto answer = post (url, timeoutMs (Timeout::profileImage), this);
    juce::ValueTree tree ("response");
    const bool parsed = parseAnswer (answer, tree);
    // A failed parse gets the general message only if the tree holds no errorMessage; one that is
    // there falls through to the next test, which shows its text. The success message therefore
    // needs a parsed answer without errorMessage.
    if (! parsed && ! tree.hasProperty ("errorMessage"))
    {
        showDisplayMessage ("connection error");
        sendErrorReport ("ERROR", "connection error trying to upload preset");
        return;
    }
    if (tree.hasProperty ("errorMessage"))
    {
        const auto text = tree.getProperty ("errorMessage").toString();
        showDisplayMessage (text);
        sendErrorReport ("ERROR", "connection error " + text);
        return;
    }
    showDisplayMessage ("Profile Updated");
}
