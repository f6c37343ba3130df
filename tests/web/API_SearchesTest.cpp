/*
 * Checks which form fields API_Adaptor sends for each kind of search, and how paging, clearing and
 * abandoning requests behave. A SearchQuery goes into runSearch, which keeps it as the client's
 * current query; nextPage and the pack calls then work from that stored copy. The kinds 0 to 3
 * match the order of the paths array. Requests travel in the background, so tests wait for their
 * arrival before reading them, and pump for a while when they must show that nothing more comes.
 */
#include "WebServiceFixture.h"
#include <gtest/gtest.h>

namespace api_searches_test
{

using Answer = TestWebService::Answer;

namespace
{
    // Indexed by SearchQuery::kind: 0 clips, 1 packs, 2 presets, 3 preset packs. The tests below
    // use paths[0] to paths[2] in that sense, so the order matters.
    const char* const paths[] = { "audioclip/search_audio/", "pack/search/", "presets/get_presets/", "presets/search_packs/" };

    /** "name=value" per field in the order sent. */
    juce::StringArray fieldsOf (const TestWebService::Request& r)
    {
        juce::StringArray out;
        for (auto& kv : r.fields)
            out.add (kv.first + "=" + kv.second);
        return out;
    }
}

class Searches : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // A failed assertion here is fatal in SetUp, so the test body does not run against a
        // service without its answers.
        for (auto* p : paths)
            ASSERT_TRUE (service.script (p, Answer::json ("{}")));
    }

    /** Runs the search on a fresh client and returns the fields of the one request sent. */
    juce::StringArray sent (const SearchQuery& q)
    {
        API_Adaptor client;
        // Counted before the search starts; taken afterwards, the count might already include the
        // new request and the wait would then run out.
        const auto before = service.countRequests();
        client.runSearch (q, false);
        // A search that sends nothing yields a marker text, which matches none of the expected
        // field lists and so shows up as a readable failure.
        if (! service.waitForRequests ({}, before + 1))
            return { "nothing sent" };
        return fieldsOf (service.getRequests().getLast());
    }
};

struct SearchCase
{
    const char* what;
    std::function<void (SearchQuery&)> set;
    bool signedIn;
    juce::StringArray expected;
};

TEST_F (Searches, eachKindSendsItsFieldsInOrderUnderItsConditions)
{
    // Builds the setter for a case: kind and the text "bass" first, then the case's own changes,
    // which can therefore override both.
    auto kind = [] (int k, std::function<void (SearchQuery&)> more = {})
    {
        return [k, more] (SearchQuery& q) { q.kind = k; q.searchText = "bass"; if (more) more (q); };
    };
    // Expected lists are compared in order, so moving a field breaks them. For clips, tempos of
    // 79.9 and 84.9 are left out while 80 and 85 are sent; for packs, 60 is sent and a tempo of 0
    // is not. With pages at 0, clip and pack searches omit the page, but both preset kinds still
    // send page=0. Signed out, kind 2 sends an empty user_email, whereas the other kinds leave the
    // email field out.
    const SearchCase cases[] = {
        { "clip, tempos just below", kind (0, [] (auto& q) { q.bpmLow = 79.9f; q.bpmHigh = 84.9f; }), false,
          { "search=bass", "searchPlatform=Tavrin", "page=1" } },
        { "clip, tempos at the bounds", kind (0, [] (auto& q) { q.bpmLow = 80.0f; q.bpmHigh = 85.0f; }), false,
          { "search=bass", "searchPlatform=Tavrin", "page=1", "bpm_low=80", "bpm_high=85" } },
        { "clip, fractional tempo", kind (0, [] (auto& q) { q.bpmLow = 92.5f; q.bpmHigh = 120.0f; }), false,
          { "search=bass", "searchPlatform=Tavrin", "page=1", "bpm_low=92.5", "bpm_high=120" } },
        { "clip, no page count yet", kind (0, [] (auto& q) { q.pages = 0; q.page = 0; }), false,
          { "search=bass", "searchPlatform=Tavrin" } },
        { "clip, pack id wins over its name, artist id over its name", kind (0, [] (auto& q)
          { q.packId = 4; q.packName = "Drums"; q.artistId = 9; q.artistName = "Sam"; q.type = "loop"; q.genre = "house"; }), true,
          { "search=bass", "searchPlatform=Tavrin", "pack_id=4", "page=1", "artist=9", "type=loop", "genre=house", "email=me@example.test" } },
        { "clip, pack and artist by name", kind (0, [] (auto& q) { q.packName = "Drums"; q.artistName = "Sam"; }), false,
          { "search=bass", "searchPlatform=Tavrin", "pack_name=Drums", "page=1", "artist=Sam" } },
        { "pack, any tempo but 0", kind (1, [] (auto& q) { q.bpmLow = 60.0f; q.packId = 3; q.packName = "x"; }), true,
          { "search=bass", "searchPlatform=Tavrin", "page=1", "bpm_low=60", "email=me@example.test" } },
        { "pack, tempo 0 and no pages", kind (1, [] (auto& q) { q.pages = 0; }), false,
          { "search=bass", "searchPlatform=Tavrin" } },
        { "presets, signed out, page 0", kind (2, [] (auto& q) { q.productName = "Reverb"; q.pages = 0; q.page = 0; }), false,
          { "product_name=Reverb", "user_email=", "page=0", "search=bass" } },
        { "presets, a pack, owned only", kind (2, [] (auto& q) { q.productName = "Reverb"; q.packId = 2; q.ownedOnly = true; }), true,
          { "product_name=Reverb", "user_email=me@example.test", "page=1", "pack_id=2", "search=bass", "owned_only=1" } },
        { "preset packs, empty search, page 0", [] (auto& q) { q.kind = 3; q.productName = "Reverb"; q.pages = 0; q.page = 0; }, false,
          { "search=", "product_name=Reverb", "page=0" } },
        { "preset packs, signed in", kind (3, [] (auto& q) { q.productName = "Reverb"; }), true,
          { "search=bass", "product_name=Reverb", "page=1", "email=me@example.test" } },
    };

    for (auto& c : cases)
    {
        // The email is set in both branches because the cases share the user data; otherwise a
        // signed-in case would carry over into the next signed-out one.
        if (c.signedIn)
            processUserData().setProperty ("email", "me@example.test", nullptr);
        else
            processUserData().setProperty ("email", MySharedData::signedOutEmail, nullptr);
        SearchQuery q;
        c.set (q);
        EXPECT_EQ (sent (q), c.expected) << c.what;
    }
}

TEST_F (Searches, anUnknownKindSendsNothing)
{
    API_Adaptor client;
    SearchQuery q;
    q.kind = 4;
    client.runSearch (q, false);
    // The query is still stored as the current one, even though no request follows from it.
    EXPECT_EQ (client.getNumQueued(), 0);
    EXPECT_EQ (client.getCurrentQuery().kind, 4);
}

TEST_F (Searches, nextPageMovesOnUntilTheLastPage)
{
    API_Adaptor client;
    SearchQuery q;
    q.kind = 0;
    q.searchText = "kick";
    q.page = 2;
    q.pages = 5;
    client.runSearch (q, false);
    ASSERT_TRUE (service.waitForRequests (paths[0], 1));
    // Repeats the stored query with the page raised by one, here from 2 to 3; the caller's own q
    // is not consulted.
    client.nextPage();
    ASSERT_TRUE (service.waitForRequests (paths[0], 2));
    const auto requests = service.getRequests (paths[0]);
    EXPECT_EQ (fieldsOf (requests[1]), juce::StringArray ({ "search=kick", "searchPlatform=Tavrin", "page=3" }));
    EXPECT_EQ (client.getCurrentQuery().page, 3);

    // Puts the client on the last page, 5 of 5, where nextPage must do nothing. The check on the
    // queue alone would miss a request already on its way, hence the wait and the second count.
    client.getCurrentQuery().page = 5;
    client.nextPage();
    EXPECT_EQ (client.getNumQueued(), 0);
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests (paths[0]), 2);
}

TEST_F (Searches, clearFirstDropsTheQueuedPageAndTheStoredAnswers)
{
    // The 600 ms answer keeps the sender occupied, so the searches that follow stay in the queue
    // where clearing can reach them.
    ASSERT_TRUE (service.script ("slow/", Answer::json ("{}").withDelay (600)));
    API_Adaptor client;
    client.sendRequest (url ("clip/get_pack_info/"), true);   // a stored answer of another endpoint (404)
    ASSERT_EQ (client.getResponseCount(), 1);

    client.addRequest (url ("slow/"), 1, {});
    ASSERT_TRUE (service.waitForRequests ("slow/", 1));
    SearchQuery q;
    q.kind = 1;
    q.page = 1;
    client.runSearch (q, false);
    // Just the page 1 search counts as queued: the slow request has reached the service and is no
    // longer in the queue.
    EXPECT_EQ (client.getNumQueued(), 1);
    q.page = 2;
    client.runSearch (q, true);
    EXPECT_EQ (client.getResponseCount(), 0);

    ASSERT_TRUE (service.waitForRequests (paths[1], 1));
    // Gives the dropped page 1 request time to turn up, were it still queued, before exactly one
    // request is asserted.
    test::pumpFor (300);
    const auto requests = service.getRequests (paths[1]);
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].field ("page"), "2");
}

TEST_F (Searches, aPacksClipsStartAtPageOneAndNextPageAsksForItAgainAsAClipSearch)
{
    processUserData().setProperty ("email", "me@example.test", nullptr);
    API_Adaptor client;
    // Set in advance to show what getPackClips resets and what it keeps: the search text is
    // emptied, the genre survives.
    client.getCurrentQuery().genre = "techno";
    client.getCurrentQuery().searchText = "old";
    client.getPackClips (7);

    const auto& q = client.getCurrentQuery();
    EXPECT_EQ (q.packId, 7);
    // The stored page is 0 although the request asks for page 1. With pages at 1, nextPage may
    // therefore advance once, from 0 to 1, and fetches page 1 again.
    EXPECT_EQ (q.page, 0);
    EXPECT_EQ (q.pages, 1);
    EXPECT_EQ (q.kind, 0);
    EXPECT_TRUE (q.searchText.isEmpty());
    EXPECT_EQ (q.genre, "techno");

    ASSERT_TRUE (service.waitForRequests (paths[0], 1));
    client.nextPage();
    ASSERT_TRUE (service.waitForRequests (paths[0], 2));
    const auto requests = service.getRequests (paths[0]);
    // The two requests for the same pack differ: the first names it "pack" and carries no genre,
    // while the second is built as a normal clip search, with "pack_id" and the kept genre.
    EXPECT_EQ (fieldsOf (requests[0]), juce::StringArray ({ "pack=7", "search=", "searchPlatform=Tavrin", "page=1", "email=me@example.test" }));
    EXPECT_EQ (fieldsOf (requests[1]), juce::StringArray ({ "search=", "searchPlatform=Tavrin", "pack_id=7", "page=1",
                                                             "genre=techno", "email=me@example.test" }));

    // Without an email property the preset request below carries no email field of either name.
    processUserData().removeProperty ("email", nullptr);
    client.getPackPresets (8);
    EXPECT_EQ (client.getCurrentQuery().kind, 2);
    ASSERT_TRUE (service.waitForRequests (paths[2], 1));
    EXPECT_EQ (fieldsOf (service.getRequests (paths[2])[0]), juce::StringArray ({ "pack_id=8", "search=", "page=1" }));
}

TEST_F (Searches, aPackSearchAbandonsTheStalledRequestWithoutWaitingOrStoringIt)
{
    API_Adaptor::setTimeoutScale (0.3);   // a stalled answer would be stored empty after 900 ms
    ASSERT_TRUE (service.script (paths[1], juce::Array<Answer> { Answer::json (R"({"page": 1})").withDelay (20000),
                                                                 Answer::json (R"({"page": 2})") }));
    API_Adaptor client;
    SearchQuery q;
    q.kind = 1;
    client.runSearch (q, false);
    ASSERT_TRUE (service.waitForRequests (paths[1], 1));
    // The first request must be under way when the second search starts, or there would be nothing
    // to abandon.
    ASSERT_TRUE (test::pumpUntil ([&] { return client.isBusy(); }));
    const auto storedBefore = API_Adaptor::getTotalStoredResponses();

    const auto start = juce::Time::getMillisecondCounter();
    q.page = 2;
    client.runSearch (q, false);
    // The unsigned subtraction stays right if the millisecond counter wraps. 500 ms is below the
    // 900 ms timeout, so waiting out the stalled request would fail here.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);

    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponse (url (paths[1])).tree["page"].toString() == "2"; }));
    // Outlasts the 900 ms after which the stalled request would have been stored empty. The total
    // then shows one stored answer more, that of page 2, rather than two.
    test::pumpFor (1200);
    EXPECT_EQ (API_Adaptor::getTotalStoredResponses(), storedBefore + 1);
    EXPECT_EQ (client.getResponseCount(), 1);
    EXPECT_EQ (service.countRequests (paths[1]), 2);
}

} // namespace api_searches_test
