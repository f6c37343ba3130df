/*
 * Runs the account calls of the web client against a test service and checks both the answers and
 * the requests that arrived. A test scripts an address or sets up accounts, makes the call, then
 * reads back the recorded requests to see which fields were sent. Some calls only queue their
 * request and need pumping, while others have finished by the time they return. Several tests
 * prove an absence: no request, no password, no report.
 */
#include "WebServiceFixture.h"
#include <gtest/gtest.h>

namespace api_account_test
{

using Answer = TestWebService::Answer;

class AccountRequests : public WebServiceTest {};

TEST_F (AccountRequests, getUserInfoQueuesOnlyRealUserIds)
{
    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"name": "Ana"})")));
    API_Adaptor client;
    // Ids below 1 are turned away before anything is queued, which the queue count confirms
    // without waiting.
    for (int id : { 0, -1 })
        EXPECT_FALSE (client.getUserInfo (id).isValid());
    EXPECT_EQ (client.getNumQueued(), 0);

    // A valid id also gives an invalid tree at first, because the request is only queued. The
    // answer is later picked up by its address.
    EXPECT_FALSE (client.getUserInfo (1).isValid());
    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponse (url ("registration/get_user_info/")).status == 200; }));
    const auto requests = service.getRequests ("registration/get_user_info/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].fieldNames(), juce::StringArray ({ "user_id" }));
    EXPECT_EQ (requests[0].field ("user_id"), "1");
}

TEST_F (AccountRequests, fetchUserDataSendsAnEmptyEmailToo)
{
    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json ("{}")));
    API_Adaptor client;
    client.fetchUserData ({}, true);
    // Read straight after the call with no pumping, so the request must have been made before
    // fetchUserData() returned.
    const auto requests = service.getRequests ("registration/get_user_info/");
    ASSERT_EQ (requests.size(), 1);
    // Presence is checked apart from the value, because a field sent empty and a field left out
    // are different requests.
    EXPECT_TRUE (requests[0].hasField ("user_email"));
    EXPECT_EQ (requests[0].field ("user_email"), "");
}

TEST_F (AccountRequests, setUserInfoSendsTheProfileButNoSecretsOrIdentities)
{
    ASSERT_TRUE (service.script ("registration/set_user_info/", Answer::json ("{}")));
    // The sender's address is taken from the process-wide user data and not from the tree passed
    // in, which carries a decoy below.
    processUserData().setProperty ("email", "ana@example.test", nullptr);

    juce::ValueTree info ("userData");
    info.setProperty ("headline", "Beats & bass", nullptr)
        .setProperty ("url", "", nullptr)
        .setProperty ("followers", 7, nullptr);
    // Each value is "x-" plus its key, so a leaked one is easy to recognise. The decoy user_email
    // must also lose to the address set above.
    for (auto* key : { "password", "balance", "id", "userId", "user_id", "email", "user_email" })
        info.setProperty (key, juce::String ("x-") + key, nullptr);

    API_Adaptor client;
    client.setUserInfo (info);

    const auto requests = service.getRequests ("registration/set_user_info/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].fieldNames(), juce::StringArray ({ "user_email", "headline", "followers" }));
    EXPECT_EQ (requests[0].field ("user_email"), "ana@example.test");
    EXPECT_EQ (requests[0].field ("headline"), "Beats & bass");
    EXPECT_EQ (requests[0].field ("followers"), "7");
}

TEST_F (AccountRequests, aStalledLoginGivesATreeWithoutProperties)
{
    ASSERT_TRUE (service.script ("customer/login/", Answer::json (R"({"userId": 3})").withDelay (20000)));
    // The answer is held back for 20 seconds, so the shortened timeout has to end the call first.
    API_Adaptor::setTimeoutScale (0.1);

    API_Adaptor client;
    const auto answer = client.login ("ana@example.test", "pw");
    // The caller still gets a usable tree of the normal type, and failure shows only as missing
    // properties.
    EXPECT_EQ (answer.getType().toString(), "response");
    EXPECT_EQ (answer.getNumProperties(), 0);
    // One request means that a timeout does not lead to a second attempt.
    EXPECT_EQ (service.countRequests ("customer/login/"), 1);
}

TEST_F (AccountRequests, thePasswordGoesOnlyToLoginAndSignUpAndIsNeverLogged)
{
    struct CapturingLogger : juce::Logger
    {
        // A logger can be called from several threads at once, so the list is guarded by a lock.
        void logMessage (const juce::String& message) override { const juce::ScopedLock sl (lock); lines.add (message); }
        juce::CriticalSection lock;
        juce::StringArray lines;
    } logger;
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&logger);

    ASSERT_TRUE (service.setAccounts ({}));
    const juce::String password ("s3cret-Pa55");
    API_Adaptor client;
    auto signedUp = client.registerUser ("ana@example.test", "ana", password);
    EXPECT_EQ ((int) signedUp["userId"], 1);
    auto loggedIn = client.login ("ana", password);
    EXPECT_EQ (loggedIn["email"].toString(), "ana@example.test");

    processUserData().setProperty ("email", "ana@example.test", nullptr);
    auto account = client.fetchUserData ("ana@example.test", true);
    // The tree now holds the password when it goes to setUserInfo(), which has to drop it while
    // still sending the headline.
    account.setProperty ("password", password, nullptr);   // as if a caller merged a form into it
    account.setProperty ("headline", "hello", nullptr);
    client.setUserInfo (account);
    // The capturing logger lives on the stack, so the previous one is put back before it goes out
    // of scope.
    juce::Logger::setCurrentLogger (previous);

    EXPECT_EQ (service.getAccounts()[0]["headline"].toString(), "hello");
    int carrying = 0;
    for (auto& r : service.getRequests())
    {
        // Both the query string and the body's field names are searched, so the password is
        // noticed whichever way it travels.
        const bool carries = r.query.contains (password) || r.fieldNames().contains ("password");
        if (carries)
        {
            ++carrying;
            EXPECT_TRUE (r.path == "/customer/login/" || r.path == "/customer/register/") << r.path;
        }
    }
    // Exactly two, one sign-up and one login. This also guards against the loop passing because no
    // request was recorded.
    EXPECT_EQ (carrying, 2);
    for (auto& line : logger.lines)
        EXPECT_FALSE (line.contains (password)) << line;
}

TEST_F (AccountRequests, aPlainHttpServiceElsewhereIsNeverContacted)
{
    EXPECT_FALSE (API_Adaptor::setServiceAddress ("http://192.0.2.1/"));
    API_Adaptor client;
    EXPECT_EQ (client.login ("ana@example.test", "pw").getNumProperties(), 0);
    EXPECT_EQ (client.registerUser ("ana@example.test", "ana", "pw").getNumProperties(), 0);

    const auto start = juce::Time::getMillisecondCounter();
    // post() takes a full address and does not depend on the service address refused above, so it
    // needs its own refusal. Returning in under a second, against a limit of 8, shows that no
    // connection was waited for.
    const auto direct = API_Adaptor::post (juce::URL ("http://192.0.2.1/customer/login/").withParameter ("password", "pw"), 8000);
    EXPECT_EQ (direct.status, 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);   // refused, not timed out
    // The local service saw nothing either, so the calls did not fall back to it after the
    // refusal.
    EXPECT_EQ (service.countRequests(), 0);
}

TEST_F (AccountRequests, signUpAndLoginAnswerFromTheAccounts)
{
    ASSERT_TRUE (service.setAccounts ({ { "bo@example.test", "bo", "pw1", "Bo", 5, 0.0 } }));
    API_Adaptor client;
    // The user name is new but the email is taken, so the email alone is enough to refuse a
    // sign-up.
    EXPECT_EQ (client.registerUser ("bo@example.test", "bo2", "x")["error_message"].toString(), "User Already Exists");
    EXPECT_EQ (client.login ("bo@example.test", "wrong")["error_message"].toString(), "Invalid Login");
    // Login takes the user name as well as the email.
    EXPECT_EQ ((int) client.login ("bo", "pw1")["userId"], 5);

    const auto request = service.getRequests ("customer/register/")[0];
    EXPECT_EQ (request.fieldNames(), juce::StringArray ({ "email", "password", "user_name" }));
}

//==============================================================================
struct ProfileCase
{
    // The body the service gives to the upload; the two below are the text shown to the user and
    // the message of the error report.
    const char* answer;
    const char* notice;
    const char* report;   // nullptr: none sent
};

class ProfileImageOutcomes : public WebServiceTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P (ProfileImageOutcomes, areShownAndFailuresReported)
{
    const auto& c = GetParam();
    ASSERT_TRUE (service.script ("registration/upload_profile_image/", Answer::json (c.answer)));
    ASSERT_TRUE (service.script ("send_error_email/", Answer::json ("{}")));
    const auto image = roots.folder().getChildFile ("Profile Image.jpeg");
    // The content is plain text, so the image/jpeg type expected below cannot come from the bytes.
    ASSERT_TRUE (image.replaceWithText ("jpeg bytes"));

    // Created before the upload so that it is already watching when the notice appears.
    NoticeWatch notices;
    API_Adaptor client;
    client.uploadProfileImage (image);

    EXPECT_EQ (notices.shown(), juce::StringArray (c.notice));
    const auto upload = service.getRequests ("registration/upload_profile_image/");
    ASSERT_EQ (upload.size(), 1);
    EXPECT_EQ (upload[0].fieldNames(), juce::StringArray ({ "user_email" }));
    EXPECT_EQ (upload[0].field ("user_email"), "none");
    // The email field is the first part and the file the second, so the file is looked up at index
    // 1.
    ASSERT_EQ (upload[0].parts.size(), 2);
    EXPECT_EQ (upload[0].parts[1].name, "profile_image");
    EXPECT_EQ (upload[0].parts[1].contentType, "image/jpeg");
    EXPECT_EQ (upload[0].parts[1].fileName, "Profile Image.jpeg");

    const auto reports = service.getRequests ("send_error_email/");
    if (c.report == nullptr)
    {
        EXPECT_EQ (reports.size(), 0);
        return;
    }
    ASSERT_EQ (reports.size(), 1);
    EXPECT_EQ (reports[0].fieldNames(), juce::StringArray ({ "subject", "message" }));
    EXPECT_EQ (reports[0].field ("subject"), "ERROR");
    EXPECT_EQ (reports[0].field ("message"), c.report);
}

// An errorMessage is shown as it stands and reported with a prefix, an answer that is not JSON
// gets a general text, and an object without errorMessage counts as success and sends no report.
// The index gives each case a unique name, starting with answer0.
INSTANTIATE_TEST_SUITE_P (Answers, ProfileImageOutcomes, ::testing::Values (
    ProfileCase { R"({"errorMessage": "Too big"})", "Too big", "connection error Too big" },
    ProfileCase { "<html>oops</html>", "connection error", "connection error trying to upload preset" },
    ProfileCase { "", "connection error", "connection error trying to upload preset" },
    ProfileCase { "{}", "Profile Updated", nullptr }),
    [] (const auto& info) { return "answer" + std::to_string (info.index); });

} // namespace api_account_test
