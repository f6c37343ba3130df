#pragma once

#include <juce_core/juce_core.h>

/** The fields that identify the user, the product and the system in requests to the web
    service. User fields are read from the process's user data when a request is built
    (the building thread). */
namespace WebFields
{
    /** "9.07": the program's version as the service expects it. */
    juce::String versionText();

    /** The system's name followed by " (64)". */
    juce::String operatingSystemText();

    /** The product name with a leading "OB " removed ("Tavrin"). */
    juce::String productName();

    /** The signed-in user's e-mail; empty when nobody is signed in. */
    juce::String userEmail();

    /** The signed-in user's id; -1 when nobody is signed in. */
    int userId();

    /** url with the field name = the user's e-mail, added only when someone is signed in. */
    juce::URL withUserEmail (const juce::URL& url, const juce::String& fieldName);

    /** url with the field name = the user data's "email" whenever it has one, also when
        that text is empty. */
    juce::URL withStoredEmail (const juce::URL& url, const juce::String& fieldName);

    /** True for a number in an answer (an integer or a floating-point value); texts,
        booleans, null and missing values are none. */
    bool isNumber (const juce::var& value);

    /** Adds "user_id". When nobody is signed in, shows "Not Logged In!" and returns false;
        the caller then sends nothing. */
    bool addUserId (juce::URL& url);
}
