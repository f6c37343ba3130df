/*
 * Runs clip, preset and pack purchases through API_Adaptor against the scripted web service held
 * by the fixture. Each test sets up the answers and the user's id it needs, makes the calls, then
 * checks the return value, the notices shown and the requests that arrived. Clip purchases go
 * through the queue, so the test waits for their request, while preset and pack purchases have
 * their outcome ready when the call returns. The balance in processUserData() is shared state, so
 * tests that read it clear it around their checks.
 */
#include "WebServiceFixture.h"
#include <gtest/gtest.h>

namespace api_purchases_test
{

using Answer = TestWebService::Answer;

class Purchases : public WebServiceTest {};

TEST_F (Purchases, clipMinusOneDoesNothingAtAllEvenSignedOut)
{
    NoticeWatch notices;
    API_Adaptor client;
    // Clip -1 is turned away before the login check: with no user set, clip 7 gives a notice, but
    // -1 gives none.
    EXPECT_FALSE (client.purchaseClip (-1));
    EXPECT_TRUE (notices.shown().isEmpty());
    EXPECT_EQ (client.getNumQueued(), 0);
}

TEST_F (Purchases, signedOutEveryPurchaseSaysSoAndSendsNothing)
{
    NoticeWatch notices;
    API_Adaptor client;
    EXPECT_FALSE (client.purchaseClip (7));
    EXPECT_FALSE (client.purchasePreset (7));
    EXPECT_FALSE (client.purchasePack (7));
    EXPECT_EQ (notices.shown(), juce::StringArray ({ "Not Logged In!", "Not Logged In!", "Not Logged In!" }));
    // Waits before counting, because a request sent in the background would arrive after the calls
    // had returned.
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests(), 0);
}

TEST_F (Purchases, aClipPurchaseIsQueuedWithTheUserFirst)
{
    ASSERT_TRUE (service.script ("clip/purchase/", Answer::json (R"({"balance": 4})")));
    processUserData().setProperty ("id", 12, nullptr);
    API_Adaptor client;
    // Clip 0 is an ordinary id, unlike -1. True here means the request was queued, as the answer
    // has not been waited for.
    EXPECT_TRUE (client.purchaseClip (0));
    ASSERT_TRUE (service.waitForRequests ("clip/purchase/", 1));
    const auto r = service.getRequests ("clip/purchase/")[0];
    EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "user_id", "clip_id" }));
    EXPECT_EQ (r.field ("user_id"), "12");
    EXPECT_EQ (r.field ("clip_id"), "0");
}

// One answer from the service and what a preset or pack purchase must make of it: return value,
// notice and stored balance.
struct PurchaseCase
{
    bool pack;
    Answer answer;
    bool result;
    const char* notice;   // nullptr: none
    bool balanceWritten;
};

class PurchaseOutcomes : public WebServiceTest, public ::testing::WithParamInterface<PurchaseCase> {};

TEST_P (PurchaseOutcomes, areReturnedShownAndStored)
{
    const auto& c = GetParam();
    const juce::String path (c.pack ? "presets/purchase_pack/" : "presets/purchase/");
    ASSERT_TRUE (service.script (path, c.answer));
    processUserData().setProperty ("id", 12, nullptr);
    // A balance left from before would make the hasProperty check below pass without this purchase
    // having written anything.
    processUserData().removeProperty ("balance", nullptr);

    NoticeWatch notices;
    API_Adaptor client;
    ChangeCounter changes (client);
    EXPECT_EQ (c.pack ? client.purchasePack (31) : client.purchasePreset (31), c.result);
    EXPECT_EQ (notices.shown(), c.notice == nullptr ? juce::StringArray() : juce::StringArray (c.notice));
    EXPECT_EQ (changes.count, c.balanceWritten ? 1 : 0);

    EXPECT_EQ (processUserData().hasProperty ("balance"), c.balanceWritten);
    if (c.balanceWritten)
        EXPECT_DOUBLE_EQ ((double) processUserData()["balance"], 12.5);
    processUserData().removeProperty ("balance", nullptr);

    // No wait is needed: the purchase call returned a result taken from the answer, so its request
    // has already been recorded.
    const auto request = service.getRequests (path)[0];
    EXPECT_EQ (request.fieldNames(), juce::StringArray ({ "user_id", c.pack ? "pack_id" : "preset_id" }));
    EXPECT_EQ (request.field (c.pack ? "pack_id" : "preset_id"), "31");

    // The answer stays as the endpoint's newest, whatever it held.
    const auto stored = client.getResponse (url (path));
    EXPECT_EQ (stored.status, c.answer.status);
    EXPECT_EQ (stored.text, c.answer.body.toString()) << "the body is kept whatever the status";
}

// A numeric balance with a normal status is a success; null, "abc", text that is not JSON, or
// status 500 with a good balance give the general failure notice. An error message is shown as it
// came, with status 402 too. "Already Owned" differs by kind: a preset counts as bought and shows
// nothing, a pack fails with the notice.
INSTANTIATE_TEST_SUITE_P (Answers, PurchaseOutcomes, ::testing::Values (
    PurchaseCase { false, Answer::json (R"({"balance": 12.5})"), true, "Purchase Complete!", true },
    PurchaseCase { true, Answer::json (R"({"balance": 12.5})"), true, "Purchase Complete!", true },
    PurchaseCase { false, Answer::json (R"({"error_message": "Already Owned"})"), true, nullptr, false },
    PurchaseCase { true, Answer::json (R"({"error_message": "Already Owned"})"), false, "Already Owned", false },
    PurchaseCase { false, Answer::json (R"({"error_message": "Insufficient Balance"})"), false, "Insufficient Balance", false },
    PurchaseCase { false, Answer::json (R"({"error_message": "Insufficient Balance"})", 402), false, "Insufficient Balance", false },
    PurchaseCase { false, Answer::json ("<html>not json</html>"), false, "Purchase Failed!", false },
    PurchaseCase { true, Answer::json (R"({"balance": 12.5})", 500), false, "Purchase Failed!", false },
    PurchaseCase { false, Answer::json (R"({"balance": null})"), false, "Purchase Failed!", false },
    PurchaseCase { true, Answer::json (R"({"balance": "abc"})"), false, "Purchase Failed!", false }),
    [] (const auto& info) { return "answer" + std::to_string (info.index); });

TEST_F (Purchases, theBalanceIsSpentAndASecondPurchaseIsAlreadyOwned)
{
    juce::StringPairArray prices;
    prices.set ("preset:4", "2.5");
    prices.set ("pack:9", "20");
    // Here the service keeps the accounts itself: user 3 starts with 10.0, preset 4 costs 2.5 and
    // pack 9 costs 20. One purchase leaves 7.5, the repeat costs nothing, and the pack is refused
    // because 20 is more than 7.5.
    ASSERT_TRUE (service.setAccounts ({ { "cy@example.test", "cy", "pw", "Cy", 3, 10.0 } }, prices));
    processUserData().setProperty ("id", 3, nullptr);

    NoticeWatch notices;
    API_Adaptor client;
    EXPECT_TRUE (client.purchasePreset (4));
    EXPECT_DOUBLE_EQ ((double) processUserData()["balance"], 7.5);
    EXPECT_TRUE (client.purchasePreset (4));   // already owned counts as bought
    EXPECT_FALSE (client.purchasePack (9));    // too dear
    EXPECT_DOUBLE_EQ ((double) processUserData()["balance"], 7.5);
    EXPECT_EQ (notices.shown(), juce::StringArray ({ "Purchase Complete!", "Insufficient Balance" }));
    EXPECT_DOUBLE_EQ ((double) service.getAccounts()[0]["balance"], 7.5);
    processUserData().removeProperty ("balance", nullptr);
}

} // namespace api_purchases_test
