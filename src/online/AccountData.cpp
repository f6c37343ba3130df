/*
 * Edits the account's properties in place inside the shared user data and matches server answers
 * to the signed-in user or to the user-info request. Replacing clears first, so properties absent
 * from the new answer do not linger.
 */
#include "AccountData.h"
#include "core/MySharedData.h"

namespace AccountData
{
    void removeAccount (MySharedData& shared)
    {
        auto& data = shared.userData;
        // Runs backwards because each removal shifts the later indices down.
        for (int i = data.getNumProperties(); --i >= 0;)
        {
            const auto name = data.getPropertyName (i);
            if (name.toString() != "directory")
                data.removeProperty (name, nullptr);
        }
    }

    void replaceAccount (MySharedData& shared, const juce::ValueTree& answer)
    {
        removeAccount (shared);
        shared.mergeUserData (answer);
    }

    bool isSignedInUsersAnswer (const MySharedData& shared, const juce::ValueTree& answer)
    {
        const int id = shared.getUserId();
        if (id == -1)
            return false;
        const auto email = shared.getUserEmail();
        if (answer.hasProperty ("email") && email != MySharedData::signedOutEmail
            && answer.getProperty ("email").toString().trim().equalsIgnoreCase (email.trim()))
            return true;
        // A differing e-mail does not reject the answer; an equal id is still enough.
        return answer.hasProperty ("userId") && (int) answer.getProperty ("userId") == id;
    }

    bool isUserInfoAnswer (const API_Response& answer)
    {
        const auto info = API_Adaptor::endpoint ("registration/get_user_info/");
        return ! info.isEmpty() && API_Adaptor::addressOf (answer.url) == API_Adaptor::addressOf (info);
    }
}
