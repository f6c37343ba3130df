/*
 * Drives the profile page against a scripted web service and the shared user data. Cases with a
 * user sign in before they build the page, then press its button or edit a field by calling the
 * page directly, and check the widgets, the shared tree, the user data file and the requests that
 * arrived. Answers come in later, so a case waits for a request or for an idle client before it
 * looks at their effect.
 */
#include "online/UserProfileLayout.h"
#include "online/AccountTestFixture.h"
#include "core/FileUtils.h"

#include <gtest/gtest.h>

namespace user_profile_layout_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    // SetUp only gives the service an account; a case that needs a signed-in user calls signInKim
    // itself, before it builds the page.
    class ProfileFixture : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            // A fatal failure in SetUp makes GoogleTest skip the body of the case, so no case runs
            // without the account.
            ASSERT_TRUE (service.setAccounts ({ account (21, "kim@tavrin.test", "kim_l", "Secret1!", "Kim") }));
        }

        void signInKim()
        {
            signIn (21, "kim@tavrin.test");
            // Two kinds of data on purpose: "name" belongs to the account and goes at logout,
            // while "directory" and the "Tavrin" child are the program's own and have to survive
            // it.
            shared->userData.setProperty ("name", "Kim", nullptr).setProperty ("directory", "/music/loops", nullptr);
            shared->userData.appendChild (ValueTree ("Tavrin").setProperty ("version", "9.07", nullptr), nullptr);
        }

        static void settle (UserProfileLayout& page)
        {
            // An idle client is waited for first and the queued messages are delivered after it,
            // so that what the last answer posted has also been handled.
            EXPECT_TRUE (test::pumpUntil ([&page] { return ! page.getWebClient().hasWork(); }, 10000));
            test::deliverPending();
        }
    };
}

TEST_F (ProfileFixture, SignedOutThePageOffersLoginAndDoesNothing)
{
    UserProfileLayout page;
    ChangeCounter changes (page);
    page.setSize (400, 300);
    EXPECT_EQ (page.getAccountButton().getButtonText(), "Login");
    EXPECT_TRUE (page.getNameEditor().getText().isEmpty());
    EXPECT_FALSE (page.getNameEditor().isEnabled());
    EXPECT_EQ (page.getImageBox().getUserId(), -1);

    page.getAccountButton().triggerClick();
    page.getNameEditor().setText ("Someone");
    // The page is on no desktop and cannot hold the keyboard focus, so its loss is reported by
    // hand.
    page.textEditorFocusLost (page.getNameEditor());
    settle (page);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (shared->userData.getNumProperties(), 0);
    // Counted without a path, so a request of any kind fails the case.
    EXPECT_EQ (service.countRequests(), 0);
}

TEST_F (ProfileFixture, LogoutRemovesTheAccountButKeepsTheProgramsOwnData)
{
    signInKim();
    UserProfileLayout page;
    ChangeCounter changes (page);
    page.setSize (400, 300);
    EXPECT_EQ (page.getAccountButton().getButtonText(), "Logout");
    EXPECT_EQ (page.getNameEditor().getText(), "Kim");
    EXPECT_EQ (page.getImageBox().getUserId(), 21);
    test::ui::writeArtefact (test::ui::snapshot (page), "user_profile");

    page.getAccountButton().triggerClick();
    test::deliverPending();
    for (auto* key : { "email", "id", "userId", "name" })
        EXPECT_FALSE (shared->userData.hasProperty (key)) << key;
    StringArray left;
    for (int i = 0; i < shared->userData.getNumProperties(); ++i)
        left.add (shared->userData.getPropertyName (i).toString());
    // The whole list is compared, so an account property that the loop above doesn't name would
    // fail here as well.
    EXPECT_EQ (left, StringArray ("directory"));
    EXPECT_TRUE (shared->userData.getChildWithName ("Tavrin").isValid());
    EXPECT_EQ (page.getAccountButton().getButtonText(), "Login");
    EXPECT_FALSE (page.getNameEditor().isEnabled());
    EXPECT_EQ (changes.count, 1);
    EXPECT_FALSE (readValueTreeFile (MySharedData::getUserDataFile()).hasProperty ("email")) << "the file is signed out too";
}

TEST_F (ProfileFixture, ANameEditIsSentSavedAndShownAtOnce)
{
    signInKim();
    UserProfileLayout page;
    page.setSize (400, 300);
    settle (page);
    // Building the page may send requests of its own, so the count is taken after settling and the
    // edits below are measured from it.
    const int before = service.countRequests ("registration/set_user_info/");

    page.getNameEditor().setText ("Kim Lee");
    page.textEditorFocusLost (page.getNameEditor());
    ASSERT_TRUE (service.waitForRequests ("registration/set_user_info/", before + 1));
    const auto request = service.getRequests ("registration/set_user_info/").getLast();
    // The exact list of fields shows that an edit sends the edited field and the email that names
    // the user, and not the rest of the profile.
    EXPECT_EQ (request.fieldNames(), StringArray ({ "user_email", "name" }));
    EXPECT_EQ (request.field ("name"), "Kim Lee");
    // The edit is stored as "user_name" while signInKim filled "name", so the editor shows "Kim
    // Lee" only if the page prefers the first.
    EXPECT_EQ (shared->userData["user_name"].toString(), "Kim Lee");
    EXPECT_EQ (readValueTreeFile (MySharedData::getUserDataFile())["user_name"].toString(), "Kim Lee");
    EXPECT_EQ (page.getNameEditor().getText(), "Kim Lee") << "the page shows the edit, not the older name";

    page.getHeadlineEditor().setText ("Loops daily");
    page.textEditorFocusLost (page.getHeadlineEditor());
    ASSERT_TRUE (service.waitForRequests ("registration/set_user_info/", before + 2));
    EXPECT_EQ (service.getRequests ("registration/set_user_info/").getLast().fieldNames(), StringArray ({ "user_email", "headline" }));
    EXPECT_EQ (shared->userData["userHeadline"].toString(), "Loops daily");
}

TEST_F (ProfileFixture, OnlyTheSignedInUsersInformationIsMerged)
{
    signInKim();
    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"email": "eve@tavrin.test", "userId": 99,
                                                                                  "id": 99, "name": "Eve", "balance": 500})")));
    {
        UserProfileLayout page;
        page.setSize (400, 300);
        // Waiting for the request first keeps settle from returning before the page has asked at
        // all.
        ASSERT_TRUE (service.waitForRequests ("registration/get_user_info/", 1));
        settle (page);
        EXPECT_EQ (shared->getUserId(), 21);
        EXPECT_EQ (shared->getUserName(), "Kim");
        EXPECT_FALSE (shared->userData.hasProperty ("balance"));
    }

    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"email": "kim@tavrin.test", "userId": 21,
                                                                                  "id": 21, "user_name": "kim_l", "balance": 3,
                                                                                  "userHeadline": "Loops"})")));
    UserProfileLayout page;
    page.setSize (400, 300);
    // Two, because the service still counts the request of the first page.
    ASSERT_TRUE (service.waitForRequests ("registration/get_user_info/", 2));
    ASSERT_TRUE (test::pumpUntil ([this] { return shared->userData.hasProperty ("balance"); }, 10000));
    settle (page);
    // The merged "user_name" wins over the "Kim" that signInKim stored as "name".
    EXPECT_EQ (page.getNameEditor().getText(), "kim_l");
    EXPECT_EQ (page.getHeadlineEditor().getText(), "Loops");
}

TEST_F (ProfileFixture, ThePageIsAtLeastTwoHundredHighAndLaysOutByAQuarterOfItsWidth)
{
    signInKim();
    UserProfileLayout page;
    page.setBounds (5, 7, 400, 150);
    // A height of 150 is raised to 200; the position and the width stay as given.
    EXPECT_EQ (page.getBounds(), Rectangle<int> (5, 7, 400, 200));
    // A quarter of the width of 400 gives the picture its side of 100.
    EXPECT_EQ (page.getImageBox().getBounds(), Rectangle<int> (10, 20, 100, 100));
    EXPECT_EQ (page.getAccountButton().getBounds(), Rectangle<int> (266, 100, 123, 20));
    EXPECT_EQ (page.getNameEditor().getBounds(), Rectangle<int> (220, 22, 160, 16));
    // The three editors are checked by their order from top to bottom only, with the last one
    // ending above the button.
    EXPECT_GT (page.getHeadlineEditor().getY(), page.getNameEditor().getBottom());
    EXPECT_GT (page.getWebsiteEditor().getY(), page.getHeadlineEditor().getBottom());
    EXPECT_LE (page.getWebsiteEditor().getBottom(), page.getAccountButton().getY());
}

}
