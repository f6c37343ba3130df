/*
 * Checks how the box for a user's information fills its text fields, lays them out and decides who
 * may edit them. Information comes in as a tree, given by the test or made from an answer to the
 * box's own client. An edit goes the other way: when a field loses focus, its text is stored in
 * the user data, written to file and sent to the service.
 */
#include "online/UserInfoBox.h"
#include "online/AccountTestFixture.h"
#include "core/FileUtils.h"

#include <gtest/gtest.h>

namespace user_info_box_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    // A property left out stays missing, which is a different case from one set to an empty text;
    // the tests use both.
    ValueTree infoTree (std::initializer_list<std::pair<const char*, var>> properties)
    {
        ValueTree info ("userInfo");
        for (auto& [name, value] : properties)
            info.setProperty (name, value, nullptr);
        return info;
    }

    using UserInfoBoxFixture = test::online::AccountFixture;
}

TEST_F (UserInfoBoxFixture, TheTextsComeFromLabelNameElseNameWithADashForWhatIsMissing)
{
    struct Case
    {
        ValueTree info;
        const char* name;
        const char* headline;
        const char* website;
    };
    const Case cases[] = {
        { infoTree ({ { "label_name", "Studio K" }, { "name", "Kim" }, { "headline", "Beats" }, { "url", "k.example" } }),
          "Studio K", "Beats", "k.example" },
        { infoTree ({ { "name", "Kim" } }), "Kim", "-", "-" },
        { infoTree ({}), "-", "-", "-" },
    };
    UserInfoBox box;
    // One box serves all rows in turn, so the last row also shows that the texts of an earlier
    // user give way to dashes.
    for (const auto& c : cases)
    {
        box.setUserInfo (c.info);
        EXPECT_EQ (box.getNameEditor().getText(), c.name);
        EXPECT_EQ (box.getHeadlineEditor().getText(), c.headline);
        EXPECT_EQ (box.getWebsiteEditor().getText(), c.website);
    }
}

TEST_F (UserInfoBoxFixture, OnlyTheSignedInUsersOwnInformationIsEditable)
{
    signIn (4, "kim@tavrin.test");
    UserInfoBox box;

    box.setUserInfo (infoTree ({ { "name", "Other" }, { "headline", "" }, { "url", "" }, { "id", 9 }, { "userId", 9 } }));
    EXPECT_FALSE (box.getNameEditor().isEnabled());
    EXPECT_FALSE (box.getHeadlineEditor().isEnabled());
    EXPECT_FALSE (box.getWebsiteEditor().isEnabled());
    EXPECT_FALSE (box.getHeadlineEditor().isVisible()) << "another user's empty headline is hidden";
    EXPECT_EQ (box.getImageBox().getUserId(), 9);

    box.setUserInfo (infoTree ({ { "name", "Kim" }, { "headline", "" }, { "id", 4 }, { "userId", 4 } }));
    EXPECT_TRUE (box.getNameEditor().isEnabled());
    EXPECT_TRUE (box.getHeadlineEditor().isEnabled());
    EXPECT_TRUE (box.getHeadlineEditor().isVisible()) << "the own empty headline can be filled in";

    // Signed out, even a tree naming the id -1 is nobody's own.
    shared->userData.removeProperty ("id", nullptr);
    // A missing signed-in id may itself be read as -1, so comparing the two ids alone could take
    // this tree for the user's own.
    box.setUserInfo (infoTree ({ { "userId", -1 } }));
    EXPECT_FALSE (box.getNameEditor().isEnabled());
}

TEST_F (UserInfoBoxFixture, TallAndShortLayouts)
{
    UserInfoBox box;
    box.setUserInfo (infoTree ({ { "name", "Kim" }, { "url", "k.example" } }));
    ASSERT_TRUE (box.getWebsiteEditor().isVisible());

    box.setSize (300, 120);
    // The picture is a square with 4 pixels free above and below: 120 - 8 = 112. The texts begin 4
    // after it, at 120, and end 5 before the right edge: 300 - 120 - 5 = 175.
    EXPECT_EQ (box.getImageBox().getBounds(), Rectangle<int> (4, 4, 112, 112));
    EXPECT_EQ (box.getNameEditor().getBounds(), Rectangle<int> (120, 4, 175, 20));
    EXPECT_EQ (box.getHeadlineEditor().getBounds(), Rectangle<int> (120, 29, 175, 20));
    EXPECT_FALSE (box.getWebsiteEditor().isVisible());

    box.setSize (300, 60);
    // In the low box the picture takes the full height. The name starts at 60 + 4 = 64 and keeps 4
    // pixels free on its other sides.
    EXPECT_EQ (box.getImageBox().getBounds(), Rectangle<int> (0, 0, 60, 60));
    EXPECT_EQ (box.getNameEditor().getBounds(), Rectangle<int> (64, 4, 232, 52));
}

TEST_F (UserInfoBoxFixture, AnOwnEditIsKeptWrittenAndSentAsThatOneField)
{
    ASSERT_TRUE (service.script ("registration/set_user_info/", Answer::json ("{}")));
    signIn (4, "kim@tavrin.test");
    UserInfoBox box;
    box.setUserInfo (infoTree ({ { "name", "Kim" }, { "id", 4 }, { "userId", 4 } }));

    struct Case
    {
        TextEditor& editor;
        const char* text;
        const char* userDataKey;
        const char* sentKey;
    };
    const Case cases[] = { { box.getNameEditor(), "Kim Lee", "user_name", "name" },
                           { box.getHeadlineEditor(), "Loops daily", "userHeadline", "headline" },
                           { box.getWebsiteEditor(), "kim.example", "userURL", "url" } };
    int sent = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sentKey);
        c.editor.setText (c.text);
        // Losing focus is what commits the text, so the handler is called directly.
        box.textEditorFocusLost (c.editor);
        // The expected count rises with each row, so the wait ends with this row's request and
        // getLast below does not read an earlier edit.
        ASSERT_TRUE (service.waitForRequests ("registration/set_user_info/", ++sent));
        EXPECT_EQ (shared->userData[c.userDataKey].toString(), c.text);
        EXPECT_EQ (readValueTreeFile (MySharedData::getUserDataFile())[c.userDataKey].toString(), c.text);
        const auto request = service.getRequests ("registration/set_user_info/").getLast();
        // The list is exact: a request that also carried the other fields would fail.
        EXPECT_EQ (request.fieldNames(), StringArray ({ "user_email", c.sentKey }));
        EXPECT_EQ (request.field ("user_email"), "kim@tavrin.test");
        EXPECT_EQ (request.field (c.sentKey), c.text);
    }
}

TEST_F (UserInfoBoxFixture, TheNewestInformationAnswerOfItsClientIsShown)
{
    ASSERT_TRUE (service.script ("registration/get_user_info/",
                                 Answer::json (R"({"name": "Ravi", "headline": "Strings", "id": 12, "userId": 12})")));
    UserInfoBox box;
    box.setSize (300, 60);
    box.getWebClient().getUserInfo (12);
    // The name marks that the answer was handled. The other values are read without a further
    // wait, so they must be set along with it.
    ASSERT_TRUE (test::pumpUntil ([&box] { return box.getNameEditor().getText() == "Ravi"; }, 10000));
    EXPECT_EQ (box.getHeadlineEditor().getText(), "Strings");
    EXPECT_EQ (box.getImageBox().getUserId(), 12);
    EXPECT_EQ (service.getRequests ("registration/get_user_info/")[0].field ("user_id"), "12");
}

}
