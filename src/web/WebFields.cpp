/*
 * Supplies the values that requests carry about the user, the product and the system, and adds
 * them to an address. The user fields come from processUserData() at each call, so a sign-in or
 * sign-out shows in the next request built. The address helpers return or assign a changed copy.
 */
#include "WebFields.h"
#include "core/MySharedData.h"
#include "ui/widgets/DisplayWindow.h"

namespace WebFields
{
    juce::String versionText()
    {
        return juce::String (9.07f);
    }

    juce::String operatingSystemText()
    {
        return juce::SystemStats::getOperatingSystemName() + " (64)";
    }

    juce::String productName()
    {
        juce::String name ("Tavrin");
        return name.startsWith ("OB ") ? name.substring (3) : name;
    }

    juce::String userEmail()
    {
        // Signed-out user data can hold a marker text instead of an address; it is turned into
        // empty text here.
        auto email = processUserData().getProperty ("email").toString();
        return email == MySharedData::signedOutEmail ? juce::String() : email;
    }

    int userId()
    {
        auto& data = processUserData();
        return data.hasProperty ("id") ? (int) data.getProperty ("id") : -1;
    }

    juce::URL withUserEmail (const juce::URL& url, const juce::String& fieldName)
    {
        auto email = userEmail();
        return email.isEmpty() ? url : url.withParameter (fieldName, email);
    }

    juce::URL withStoredEmail (const juce::URL& url, const juce::String& fieldName)
    {
        auto& data = processUserData();
        // Unlike withUserEmail, this passes the stored text on unfiltered, the signed-out marker
        // included.
        return data.hasProperty ("email") ? url.withParameter (fieldName, data.getProperty ("email").toString()) : url;
    }

    bool isNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    bool addUserId (juce::URL& url)
    {
        auto id = userId();
        // The address stays unchanged on this path.
        if (id == -1)
        {
            showDisplayMessage ("Not Logged In!");
            return false;
        }
        url = url.withParameter ("user_id", juce::String (id));
        return true;
    }
}
