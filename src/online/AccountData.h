#pragma once

#include "web/API_Adaptor.h"

class MySharedData;

/** The signed-in account inside the shared user data. The account is every property but
    "directory" (the program's own); children (the products' versions) are never the
    account's. Message thread. */
namespace AccountData
{
    /** Replaces the account by answer's properties (through MySharedData::mergeUserData,
        so no password is kept); children and "directory" stay. */
    void replaceAccount (MySharedData& shared, const juce::ValueTree& answer);
    /** Removes the account's properties; children and "directory" stay. */
    void removeAccount (MySharedData& shared);
    /** True when answer is about the signed-in user: its "email" is the signed-in e-mail
        (ignoring case) or its "userId" the signed-in id. False while nobody is signed in. */
    bool isSignedInUsersAnswer (const MySharedData& shared, const juce::ValueTree& answer);
    /** True for a stored answer of "registration/get_user_info/". */
    bool isUserInfoAnswer (const API_Response& answer);
}
