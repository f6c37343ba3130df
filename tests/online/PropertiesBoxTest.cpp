/*
 * Checks how a properties box turns an item tree into a title, tags, comment text and an author
 * lookup. Most cases paint boxes of one size into images and count the pixels that differ, so a
 * look is judged against a reference picture and not against fixed coordinates. The tag layout is
 * checked without painting, through the label and rectangle pairs that layOutTags returns. The
 * author lookup runs against the scripted web service of the account fixture, so the case that
 * needs it waits for requests and for the answer to appear.
 */
#include "online/PropertiesBox.h"
#include "online/AccountTestFixture.h"
#include "online/BrowserTestItems.h"

#include <gtest/gtest.h>

namespace properties_box_test
{

using namespace juce;
using Answer = TestWebService::Answer;
using test::online::makeItem;

namespace
{
    class PropertiesBoxFixture : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"name": "Ravi", "id": 5, "userId": 5})")));
        }

        // Each picture comes from a fresh box, so nothing of an earlier item can leak into a
        // comparison. The size is fixed because pictures are compared pixel by pixel.
        Image shotOf (const ValueTree& item)
        {
            PropertiesBox box (item);
            box.setSize (300, 300);
            return test::ui::snapshot (box);
        }

        // One font for every layout case, since the tag widths, and with them the wrap points,
        // depend on it.
        static Font tagFont() { return Font (22.0f); }
    };
}

TEST_F (PropertiesBoxFixture, WithoutAPresetTheWelcomeTextShowsAndTheUserBoxHides)
{
    // A box without an item gives the reference picture that the later states are held against.
    PropertiesBox box ({});
    box.setSize (300, 300);
    const auto invalid = test::ui::snapshot (box);
    EXPECT_FALSE (box.getUserInfoBox().isVisible());
    test::ui::writeArtefact (invalid, "properties_box_welcome");

    box.setItem (makeItem ({ { "name", "Kick" } }));
    EXPECT_TRUE (box.getUserInfoBox().isVisible());
    const auto preset = test::ui::snapshot (box);
    EXPECT_GT (test::ui::countDifferences (invalid, preset, 8), 100);

    box.setItem (ValueTree ("object"));   // a tree without properties
    EXPECT_EQ (test::ui::countDifferences (invalid, test::ui::snapshot (box), 2), 0);
    EXPECT_FALSE (box.getUserInfoBox().isVisible());

    // Going from one empty state to another must change nothing either.
    box.setItem ({});
    EXPECT_EQ (test::ui::countDifferences (invalid, test::ui::snapshot (box), 2), 0);
}

TEST_F (PropertiesBoxFixture, TheTitleIsThePresetNameElseTheName)
{
    // The same word under either property must paint the same picture, and preset_name wins when
    // both are set. The last comparison, with another name, proves that a different title does
    // show up in the count.
    const auto byPresetName = shotOf (makeItem ({ { "preset_name", "Kick" } }));
    EXPECT_EQ (test::ui::countDifferences (byPresetName, shotOf (makeItem ({ { "name", "Kick" } })), 2), 0);
    EXPECT_EQ (test::ui::countDifferences (byPresetName, shotOf (makeItem ({ { "preset_name", "Kick" }, { "name", "Snare" } })), 2), 0);
    EXPECT_GT (test::ui::countDifferences (byPresetName, shotOf (makeItem ({ { "name", "Snare" } })), 8), 20);
}

TEST_F (PropertiesBoxFixture, ShortTagsAreCentredOnOneRowAndAWideSetWrapsFromTheLeft)
{
    const auto shortSet = PropertiesBox::layOutTags ("dub techno", tagFont(), 300);
    ASSERT_EQ (shortSet.size(), 2);
    EXPECT_EQ (shortSet[0].second.getY(), 38);
    EXPECT_EQ (shortSet[1].second.getY(), 38);
    // The 20 is a fixed addition to the two widths. With widths of 40 and 60 the sum is 120, so
    // the first tag starts at 150 - 60 = 90 and the second at 90 + 40 + 5 = 135.
    const int sum = shortSet[0].second.getWidth() + shortSet[1].second.getWidth() + 20;
    EXPECT_EQ (shortSet[0].second.getX(), 150 - sum / 2);
    EXPECT_EQ (shortSet[1].second.getX(), shortSet[0].second.getRight() + 5);

    const auto wide = PropertiesBox::layOutTags ("ambient cinematic orchestral percussion strings texture", tagFont(), 300);
    ASSERT_EQ (wide.size(), 6);
    EXPECT_EQ (wide[0].second.getX(), 10);
    int rows = 1;
    // Neighbours are compared in pairs: an equal y means the same row, any other y means that the
    // layout wrapped between them.
    for (int i = 1; i < wide.size(); ++i)
    {
        const auto& previous = wide[i - 1].second;
        const auto& tag = wide[i].second;
        if (tag.getY() == previous.getY())
        {
            EXPECT_EQ (tag.getX(), previous.getRight() + 5);
            EXPECT_LT (tag.getRight(), 290);
        }
        else
        {
            ++rows;
            EXPECT_EQ (tag.getY(), previous.getY() + 12);
            EXPECT_EQ (tag.getX(), 10);
            // For example, a tag 80 wide after a right edge of 210 would end at 210 + 5 + 80 =
            // 295, past 290, so it starts a new row at x 10, 12 pixels lower.
            EXPECT_GE (previous.getRight() + 5 + tag.getWidth(), 290) << "wrapped only when it would reach W - 10";
        }
    }
    // Without this the loop could pass on a single row and leave the wrap branch untested.
    EXPECT_GE (rows, 2);
}

TEST_F (PropertiesBoxFixture, QuotedWordsMakeOneLabelAndEmptyTokensNone)
{
    // The double space and the trailing newline and tab are there to produce empty tokens. The
    // quotes hold two words together and are not part of the label.
    const auto tags = PropertiesBox::layOutTags ("\"deep house\"  dub\n\t", tagFont(), 600);
    ASSERT_EQ (tags.size(), 2);
    EXPECT_EQ (tags[0].first, "deep house");
    EXPECT_EQ (tags[1].first, "dub");
    EXPECT_TRUE (PropertiesBox::layOutTags ("", tagFont(), 300).isEmpty());
}

TEST_F (PropertiesBoxFixture, CommentsAreDrawnUnlessTheyReadComments)
{
    const auto none = shotOf (makeItem ({ { "name", "Pad" } }));
    EXPECT_EQ (test::ui::countDifferences (none, shotOf (makeItem ({ { "name", "Pad" }, { "comments", "comments" } })), 2), 0);
    const auto withText = makeItem ({ { "name", "Pad" }, { "tags", "warm \"slow attack\" analog" },
                                      { "comments", "Warm pad with a slow attack" } });
    const auto shot = shotOf (withText);
    EXPECT_GT (test::ui::countDifferences (none, shot, 8), 20);
    test::ui::writeArtefact (shot, "properties_box_preset");
}

TEST_F (PropertiesBoxFixture, TheAuthorIsAskedForByIdFromOneOnly)
{
    // One box goes through no id, 0, -3 and 5 in turn, so a request made for any of the first
    // three would add to the count below.
    PropertiesBox box (makeItem ({ { "name", "A" } }));                   // no id: 0
    box.setItem (makeItem ({ { "name", "B" }, { "id", 0 } }));
    box.setItem (makeItem ({ { "name", "C" }, { "id", -3 } }));
    box.setItem (makeItem ({ { "name", "D" }, { "id", 5 } }));
    ASSERT_TRUE (service.waitForRequests ("registration/get_user_info/", 1));
    // The arrival of the request does not mean that its answer is shown, so a second wait looks
    // for the name itself before the requests are counted.
    ASSERT_TRUE (test::pumpUntil ([&box] { return box.getUserInfoBox().getNameEditor().getText() == "Ravi"; }, 10000));
    const auto requests = service.getRequests ("registration/get_user_info/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].field ("user_id"), "5");
}

}
