/*
 * Drives the API_Adaptor client against a scripted test web service and checks what goes out, what
 * is stored and what each caller gets back. The tests that use WebServiceTest first script an
 * answer for a path and then ask for it. A request can go through sendRequest with true, which
 * blocks and returns its own answer, or through addRequest, which queues it so that its answer
 * turns up later in getResponse. Tests of the queued way therefore pump messages until the answer
 * shows. The service address and the user data are shared by the whole process, so a test that
 * changes them affects whatever runs after it.
 */
#include "WebServiceFixture.h"
#include "core/Constants.h"
#include "web/API_Adaptor_Deleting.h"
#include "web/WebFields.h"
#include <thread>

namespace api_adaptor_test
{

using Answer = TestWebService::Answer;

TEST (ServiceAddress, acceptsHttpsAndLoopbackHttpOnly)
{
    // The address is static state of API_Adaptor, so it is saved here and put back at the end for
    // the tests that follow.
    const auto previous = API_Adaptor::getServiceAddress();

    struct Case { const char* address; bool accepted; const char* stored; };
    const Case cases[] = {
        { "https://service.test/api/", true, "https://service.test/api/" },
        { "https://service.test", true, "https://service.test/" },
        { "HTTPS://service.test/", true, "HTTPS://service.test/" },
        { "http://127.0.0.1:8123/", true, "http://127.0.0.1:8123/" },
        { "http://127.10.0.1/", true, "http://127.10.0.1/" },
        { "http://localhost:9/x/", true, "http://localhost:9/x/" },
        { "http://[::1]:9/", true, "http://[::1]:9/" },
        { "", true, "" },
        { "http://service.test/", false, "" },
        { "http://127.0.0.1.service.test/", false, "" },
        { "http://128.0.0.1/", false, "" },
        { "http://10.0.0.1/", false, "" },
        { "https://user:pw@service.test/", false, "" },
        { "http://user@127.0.0.1/", false, "" },
        { "ftp://service.test/", false, "" },
        { "file:///etc/", false, "" },
        { "service.test/", false, "" },
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (API_Adaptor::setServiceAddress ("https://before.test/"));
        EXPECT_EQ (API_Adaptor::setServiceAddress (c.address), c.accepted) << c.address;
        EXPECT_EQ (API_Adaptor::getServiceAddress(), juce::String (c.stored)) << c.address;
    }

    API_Adaptor::setServiceAddress (previous);
}

TEST (RequestKey, tellsFieldSetsApartWithoutHoldingThem)
{
    juce::URL base ("https://service.test/customer/login/");
    // The two URLs differ in one character of the password, which is enough to require different
    // keys.
    auto a = base.withParameter ("email", "someone@example.test").withParameter ("password", "hunter2-secret");
    auto b = base.withParameter ("email", "someone@example.test").withParameter ("password", "hunter3-secret");

    auto key = API_Adaptor::requestKey (a);
    // The address stays readable in the key, but none of the field values may appear in it.
    EXPECT_TRUE (key.startsWith ("https://service.test/customer/login/"));
    EXPECT_FALSE (key.contains ("hunter2"));
    EXPECT_FALSE (key.contains ("someone"));
    EXPECT_FALSE (key.contains ("example"));
    // The same fields on a newly built URL must give the same key, since a repeated request is a
    // separate URL object with equal content.
    EXPECT_EQ (key, API_Adaptor::requestKey (base.withParameter ("email", "someone@example.test")
                                                 .withParameter ("password", "hunter2-secret")));
    EXPECT_NE (key, API_Adaptor::requestKey (b));
    EXPECT_NE (key, API_Adaptor::requestKey (base));
}

TEST (WebFieldsTest, identifyTheProductAndTheSignedInUser)
{
    EXPECT_EQ (WebFields::versionText(), "9.07");
    EXPECT_EQ (WebFields::productName(), "Tavrin");
    EXPECT_TRUE (WebFields::operatingSystemText().endsWith (" (64)"));

    auto& user = processUserData();
    // Starts with neither property present, whatever an earlier test left in the shared user data.
    user.removeProperty ("email", nullptr);
    user.removeProperty ("id", nullptr);

    juce::URL base ("https://service.test/x/");
    // A missing email and the signed-out placeholder are treated alike: the URL comes back without
    // the parameter, not with an empty one. The caller chooses the parameter's name, as user_email
    // shows below.
    EXPECT_TRUE (WebFields::withUserEmail (base, "email").getParameterNames().isEmpty());
    user.setProperty ("email", MySharedData::signedOutEmail, nullptr);
    EXPECT_TRUE (WebFields::withUserEmail (base, "email").getParameterNames().isEmpty());
    user.setProperty ("email", "me@example.test", nullptr);
    EXPECT_EQ (WebFields::withUserEmail (base, "user_email").getParameterValues(), juce::StringArray ({ "me@example.test" }));

    // Signed out, addUserId would refuse and show a notice, which needs a window manager.
    EXPECT_EQ (WebFields::userId(), -1);

    // addUserId changes the URL it is given, so it works on a copy and base stays without
    // parameters.
    auto url = base;
    user.setProperty ("id", 42, nullptr);
    EXPECT_TRUE (WebFields::addUserId (url));
    EXPECT_EQ (url.getParameterValues(), juce::StringArray ({ "42" }));

    user.removeProperty ("email", nullptr);
    user.removeProperty ("id", nullptr);
}

//==============================================================================
TEST_F (WebServiceTest, postsFormFieldsInOrderAndFileParts)
{
    ASSERT_TRUE (service.script ("clip/upload_audio/", Answer::json (R"({"ok": 1})")));

    juce::MemoryBlock audio;
    // Builds 15000 bytes out of a zero byte, a high byte and a line break, which would be cut or
    // altered if the upload were handled as text. The length of 5 must be given because the
    // literal begins with a zero byte.
    for (int i = 0; i < 3000; ++i)
        audio.append ("\x00\x01\xff\r\n", 5);

    API_Adaptor client;
    // The names are out of alphabetical order, one value is empty and one holds characters that
    // separate form fields. The service must see the fields in the order they were added, the
    // empty one included, with the value decoded back to what it was.
    auto plain = url ("clip/upload_audio/").withParameter ("zeta", "1").withParameter ("alpha", "a b&c=d")
                                           .withParameter ("mid", "");
    auto answer = client.sendRequest (plain, true);
    EXPECT_EQ ((int) answer.tree["ok"], 1);

    auto upload = url ("clip/upload_audio/").withParameter ("name", "Loop")
                      .withDataToUpload ("file", "loop.wav", audio, "audio/wav");
    client.sendRequest (upload, true);

    auto requests = service.getRequests ("clip/upload_audio/");
    ASSERT_EQ (requests.size(), 2);

    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].fieldNames(), juce::StringArray ({ "zeta", "alpha", "mid" }));
    EXPECT_EQ (requests[0].field ("alpha"), "a b&c=d");
    // The fields travel in the body of the POST, so nothing may be left in the query.
    EXPECT_TRUE (requests[0].query.isEmpty());

    // With a file attached, the plain field becomes a part of its own and comes first, which puts
    // the file at index 1.
    ASSERT_EQ (requests[1].parts.size(), 2);
    EXPECT_EQ (requests[1].field ("name"), "Loop");
    auto file = requests[1].parts[1];
    EXPECT_TRUE (file.isFile);
    EXPECT_EQ (file.name, "file");
    EXPECT_EQ (file.fileName, "loop.wav");
    EXPECT_EQ (file.contentType, "audio/wav");
    EXPECT_EQ (file.data.getSize(), audio.getSize());
    EXPECT_TRUE (file.data == audio);
}

TEST_F (WebServiceTest, sameEndpointAndFieldsWaitingTwiceArePostedOnceAndOneInFlightIsAskedAgain)
{
    // The 600 ms delay keeps the client occupied, so that both identical requests below are still
    // waiting when they are compared.
    ASSERT_TRUE (service.script ("slow/", Answer::json ("{}").withDelay (600)));
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json (R"({"id": 3})")));

    API_Adaptor client;
    client.addRequest (url ("slow/"), 1, {});
    // From here slow/ is in flight and no longer counts as queued, which is why the queue length
    // below is 1 for the merged pair.
    ASSERT_TRUE (service.waitForRequests ("slow/", 1));

    auto request = url ("presets/get_preset/").withParameter ("preset_name", "Warm");
    client.addRequest (request, 1, {});
    client.addRequest (request, 1, {});
    EXPECT_EQ (client.getNumQueued(), 1);

    ASSERT_TRUE (service.waitForRequests ("presets/get_preset/", 1));
    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponse (request).status == 200; }));
    // Leaves time for a second post to arrive, as the count would otherwise be taken too early to
    // notice it.
    test::pumpFor (400);
    EXPECT_EQ (service.countRequests ("presets/get_preset/"), 1);

    // Asked again while the same request is being sent: sent again, so each asker gets an
    // answer that was sent after it asked (the first may have been read before the second ask).
    ASSERT_TRUE (service.script ("slow/", juce::Array<Answer> { Answer::json (R"({"n": 1})").withDelay (800),
                                                                Answer::json (R"({"n": 2})").withDelay (800) }));
    // Notes each distinct n in the order it is seen. It has to read on every change message,
    // because the second answer replaces the first in the store. Being declared after client, it
    // is destroyed first, so its destructor still finds a living client to unregister from.
    struct Seen : juce::ChangeListener
    {
        explicit Seen (API_Adaptor& c) : client (c) { client.addChangeListener (this); }
        ~Seen() override { client.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (const auto answer = client.getResponse (API_Adaptor::endpoint ("slow/")); answer.status == 200)
                values.addIfNotAlreadyThere (answer.tree["n"].toString());
        }
        API_Adaptor& client;
        juce::StringArray values;
    } seen (client);
    // The first half of the test has already posted to slow/, so the later counts are taken
    // relative to this one.
    const int before = service.countRequests ("slow/");
    client.addRequest (url ("slow/"), 1, {});
    // Without this wait the second request could find the first still in the queue and be merged
    // with it, leaving one post instead of two.
    ASSERT_TRUE (service.waitForRequests ("slow/", before + 1));
    client.addRequest (url ("slow/"), 1, {});
    EXPECT_EQ (client.getNumQueued(), 1);
    // Change messages are delivered while pumping and several may merge into one. The 800 ms
    // before the second answer gives the message for the first time to arrive while that answer is
    // still stored.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! client.hasWork() && seen.values.size() == 2; }, 10000));
    EXPECT_EQ (service.countRequests ("slow/"), before + 2);
    EXPECT_EQ (seen.values, juce::StringArray ({ "1", "2" })) << "both answers reached the listener, in order";
}

TEST_F (WebServiceTest, differentFieldsArePostedInQueueOrderOneAtATime)
{
    ASSERT_TRUE (service.script ("slow/", Answer::json ("{}").withDelay (300)));
    ASSERT_TRUE (service.script ("pack/search/", Answer::echo()));

    API_Adaptor client;
    ChangeCounter changes (client);
    // Holds up the queue for 300 ms while the four pages line up behind it.
    client.addRequest (url ("slow/"), 1, {});
    for (int page = 1; page <= 4; ++page)
        client.addRequest (url ("pack/search/").withParameter ("page", juce::String (page)), 1, {});

    ASSERT_TRUE (service.waitForRequests ("pack/search/", 4, 8000));
    auto all = service.getRequests();
    ASSERT_EQ (all.size(), 5);
    // Requests are listed in order of arrival, so slow/ is at index 0 and page i is at index i.
    EXPECT_EQ (all[0].path, "/slow/");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (all[i].field ("page"), juce::String (i));

    // Only the newest answer of an address is kept, whatever its fields.
    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponse (url ("pack/search/")).tree["page"].toString() == "4"; }));
    // Five requests were answered, but they went to two addresses, and each address holds one
    // answer.
    EXPECT_EQ (client.getResponseCount(), 2);
    EXPECT_GT (changes.count, 0);

    auto stored = client.getResponse (url ("pack/search/"));
    API_Response other;
    // Removal compares the fields too, unlike the lookup by address. Page 3 does not match the
    // stored page 4, so nothing goes; passing the stored answer itself removes it.
    other.url = url ("pack/search/").withParameter ("page", "3");
    client.removeResponse (other);
    EXPECT_EQ (client.getResponseCount(), 2);
    client.removeResponse (stored);
    EXPECT_EQ (client.getResponseCount(), 1);
}

TEST_F (WebServiceTest, answersExpireAfter5000Milliseconds)
{
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (R"({"title": "x"})")));
    ASSERT_TRUE (service.script ("clip/get_pack_info/", Answer::json (R"({"name": "y"})")));

    // The clock can be asked from another thread while the test moves it, hence the atomic. It is
    // declared before client because the lambda refers to it for as long as the client lives.
    std::atomic<juce::uint32> fakeNow { 1000 };
    API_Adaptor client;
    client.setClock ([&] { return fakeNow.load(); });

    auto first = client.sendRequest (url ("clip/get_audio_info/"), true);
    EXPECT_EQ (first.time, 1000u);
    fakeNow = 3000;
    client.sendRequest (url ("clip/get_pack_info/"), true);
    ASSERT_EQ (client.getResponseCount(), 2);

    // The first answer is now 6000 - 1000 = 5000 ms old, which is still kept. One millisecond
    // later it is 5001 and goes, while the second, stored at 3000, is only 3001 old and stays.
    fakeNow = 6000;
    client.expireResponses();
    EXPECT_EQ (client.getResponseCount(), 2);

    fakeNow = 6001;
    client.expireResponses();
    ASSERT_EQ (client.getResponseCount(), 1);
    EXPECT_EQ (client.getLatestResponse().tree["name"].toString(), "y");

    // The tick counter wraps; ages are taken modulo 2^32.
    fakeNow = 0xfffff000u;
    // Stored at 0xfffff000 and checked at 0x100, the answer is 0x1100 = 4352 ms old by unsigned
    // subtraction, so it must survive. Comparing the two times directly would put the storing
    // after the check.
    client.sendRequest (url ("clip/get_audio_info/"), true);
    fakeNow = 0x00000100u;
    client.expireResponses();
    EXPECT_EQ (client.getResponse (url ("clip/get_audio_info/")).tree["title"].toString(), "x");
}

TEST_F (WebServiceTest, emptyServiceAddressSendsNothing)
{
    ASSERT_TRUE (service.script ("pack/search/", Answer::json ("{}")));
    // The target is a complete URL to the running service, so it is the cleared address setting
    // that stops the requests, not an unusable URL.
    auto target = url ("pack/search/");
    ASSERT_TRUE (API_Adaptor::setServiceAddress (""));

    API_Adaptor client;
    EXPECT_TRUE (API_Adaptor::endpoint ("pack/search/").isEmpty());
    auto sync = client.sendRequest (target, true);
    auto queued = client.sendRequest (target, false);
    // Blocking and queued calls refuse in the same way. The tree is empty but has its usual type,
    // so a caller can read properties from it without checking first.
    for (auto* r : { &sync, &queued })
    {
        EXPECT_TRUE (r->text.isEmpty());
        EXPECT_EQ (r->tree.getType().toString(), "response");
        EXPECT_EQ (r->tree.getNumProperties(), 0);
        EXPECT_EQ (r->time, 0u);
        EXPECT_TRUE (r->url.isEmpty());
    }
    EXPECT_TRUE (client.fetchUserData ("a@b.test", true).getNumProperties() == 0);

    test::pumpFor (300);
    EXPECT_EQ (service.countRequests(), 0);
    EXPECT_EQ (client.getResponseCount(), 0);
    // With nothing stored, the latest response is that same kind of empty record.
    EXPECT_EQ (client.getLatestResponse().tree.getType().toString(), "response");
}

TEST_F (WebServiceTest, synchronousRequestReturnsItsOwnAnswer)
{
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::echo()));
    ASSERT_TRUE (service.script ("pack/search/", Answer::echo()));

    API_Adaptor client;
    // Keeps the queue working during the blocking calls, so that answers from both ways are in
    // play at once.
    for (int i = 0; i < 5; ++i)
        client.addRequest (url ("pack/search/").withParameter ("page", juce::String (i)), 1, {});

    std::atomic<int> mismatches { 0 }, answered { 0 };
    // Every request carries a value no other one has, a0 to a7 and b0 to b7, and the service
    // echoes it. All of them go to one address, where the store holds a single answer, so a call
    // that read its result back from the store could get the other thread's.
    auto caller = [&] (const juce::String& who)
    {
        for (int i = 0; i < 8; ++i)
        {
            auto mine = who + juce::String (i);
            auto answer = client.sendRequest (url ("presets/get_presets/").withParameter ("n", mine), true);
            if (answer.tree["n"].toString() != mine || answer.url.getParameterValues()[0] != mine)
                ++mismatches;
            ++answered;
        }
    };
    std::thread a (caller, juce::String ("a")), b (caller, juce::String ("b"));
    a.join();
    b.join();

    EXPECT_EQ (answered.load(), 16);
    EXPECT_EQ (mismatches.load(), 0);
}

TEST_F (WebServiceTest, destroyingAClientAbandonsTheRequestInFlight)
{
    // The answer takes far longer than the 3000 ms allowed below, so the destructor cannot pass by
    // waiting for it.
    ASSERT_TRUE (service.script ("slow/", Answer::json (R"({"late": 1})").withDelay (10000)));

    const auto storedBefore = API_Adaptor::getTotalStoredResponses();
    auto client = std::make_unique<API_Adaptor>();
    client->addRequest (url ("slow/"), 1, {});
    // The extra field keeps this request from being merged with the first. It is still queued when
    // the client goes, and the final count of 1 shows that it is not sent afterwards.
    client->addRequest (url ("slow/").withParameter ("second", "1"), 1, {});
    ASSERT_TRUE (service.waitForRequests ("slow/", 1));
    test::pumpFor (200);

    const auto start = juce::Time::getMillisecondCounter();
    client.reset();
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_LT (elapsed, 3000u);
    test::pumpFor (200);
    // The total is static and can still be read after the client is gone, so an answer stored late
    // would show up here.
    EXPECT_EQ (API_Adaptor::getTotalStoredResponses(), storedBefore);
    EXPECT_EQ (service.countRequests ("slow/"), 1);
}

TEST_F (WebServiceTest, errorAnswersKeepTheirBodyAndStatusAndMissingOnesAreEmpty)
{
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json (R"({"name": "error page"})", 404)));
    ASSERT_TRUE (service.script ("presets/list_packs/", Answer::json (R"({"name": "cut"})").withEarlyClose (5)));
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json ("<html>not json</html>")));

    API_Adaptor client;
    // An error status does not discard the answer: it is not a success, but text and tree are
    // filled as usual and it is stored under its address.
    auto notFound = client.sendRequest (url ("presets/get_pack/"), true);
    EXPECT_EQ (notFound.status, 404);
    EXPECT_FALSE (notFound.succeeded());
    EXPECT_EQ (notFound.text, R"({"name": "error page"})");
    EXPECT_EQ (notFound.tree["name"].toString(), "error page") << "the body says why";
    EXPECT_EQ (client.getResponse (url ("presets/get_pack/")).status, 404);

    // An answer broken off early is reported with status 0 and no properties, even though its
    // status line promised a good one.
    auto cut = client.sendRequest (url ("presets/list_packs/"), true);
    EXPECT_EQ (cut.status, 0);
    EXPECT_EQ (cut.tree.getNumProperties(), 0);

    // Not JSON: stored as it came, with an empty tree.
    auto html = client.sendRequest (url ("presets/get_preset/"), true);
    EXPECT_EQ (html.status, 200);
    EXPECT_EQ (html.text, "<html>not json</html>");
    EXPECT_EQ (html.tree.getNumProperties(), 0);

    // Queued the same way; an unscripted path is the service's own 404.
    client.addRequest (url ("nowhere/"), 1, {});
    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponse (url ("nowhere/")).status == 404; }));
    EXPECT_TRUE (client.getResponse (url ("nowhere/")).text.isNotEmpty()) << "its body is kept too";

    // The free function needs no client and must treat an error body in the same way.
    auto fetched = fetchApiResponse (url ("presets/get_pack/"));
    EXPECT_EQ (fetched.status, 404);
    EXPECT_EQ (fetched.tree["name"].toString(), "error page");
}

TEST_F (WebServiceTest, queuedRequestTimesOutAfterThreeSeconds)
{
    // The answer would come after 8000 ms and the wait below ends at 7000, so the stored record
    // can only come from the client giving up.
    ASSERT_TRUE (service.script ("slow/", Answer::json (R"({"late": 1})").withDelay (8000)));

    API_Adaptor client;
    const auto start = juce::Time::getMillisecondCounter();
    client.addRequest (url ("slow/"), 1, {});
    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponseCount() == 1; }, 7000));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    // The lower bound lies half a second under the limit to allow for timing. A request that timed
    // out still leaves a record, with status 0 and no text, so whoever waits for it is not left
    // waiting.
    EXPECT_GE (elapsed, 2500u);
    EXPECT_EQ (client.getLatestResponse().status, 0);
    EXPECT_TRUE (client.getLatestResponse().text.isEmpty());
}

TEST_F (WebServiceTest, fetchApiResponseReturnsWithoutStoring)
{
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (R"({"title": "Loop", "bpm": 120})")));

    // The total covers all clients, so it would also reveal an answer stored by a client used
    // internally.
    const auto storedBefore = API_Adaptor::getTotalStoredResponses();
    auto answer = fetchApiResponse (url ("clip/get_audio_info/").withParameter ("id", "5"));
    EXPECT_EQ (answer.status, 200);
    EXPECT_EQ (answer.tree["title"].toString(), "Loop");
    EXPECT_EQ ((int) answer.tree["bpm"], 120);
    EXPECT_EQ (answer.url.getParameterValues(), juce::StringArray ({ "5" }));
    EXPECT_EQ (API_Adaptor::getTotalStoredResponses(), storedBefore);
    EXPECT_EQ (service.getRequests()[0].field ("id"), "5");
}

TEST_F (WebServiceTest, fetchUserDataSendsTheEmailAndReadsTheAccount)
{
    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"userId": 9, "name": "Ana"})")));

    API_Adaptor client;
    auto account = client.fetchUserData ("ana@example.test", true);
    EXPECT_EQ (account.getType().toString(), "userData");
    EXPECT_EQ ((int) account["userId"], 9);

    // The queued form has no account to return yet and gives an invalid tree. The answer is then
    // read from the store, under the address without its fields.
    EXPECT_FALSE (client.fetchUserData ("ana@example.test", false).isValid());
    ASSERT_TRUE (test::pumpUntil ([&] { return client.getResponse (url ("registration/get_user_info/")).status == 200; }));
    EXPECT_EQ (client.getResponse (url ("registration/get_user_info/")).tree["name"].toString(), "Ana");

    auto requests = service.getRequests ("registration/get_user_info/");
    ASSERT_EQ (requests.size(), 2);
    for (auto& r : requests)
        EXPECT_EQ (r.field ("user_email"), "ana@example.test");
}

TEST_F (WebServiceTest, addressesOutsideHttpsAndLoopbackAreNeverQueued)
{
    API_Adaptor client;
    // addRequest returns nothing here, so a refusal shows in the empty queue and in the client not
    // being busy.
    client.addRequest (juce::URL ("http://service.test/x/"), 1, {});
    client.addRequest (juce::URL ("file:///etc/passwd"), 1, {});
    client.downloadFile (juce::URL ("http://service.test/x.wav"), userDownloadsFolder.getChildFile ("x.wav").getFullPathName());
    EXPECT_EQ (client.getNumQueued(), 0);
    EXPECT_FALSE (client.isBusy());
}

TEST_F (WebServiceTest, fireAndForgetClientDeletesItselfAfterItsRequest)
{
    ASSERT_TRUE (service.script ("usage/start_session/", Answer::json ("{}")));

    // The object deletes itself when its request is done, so it has to be created with new and
    // must not be deleted or used here after that.
    auto* client = new API_Adaptor_Deleting();
    // The weak reference turns null on deletion, which lets the wait below notice it without
    // touching freed memory.
    juce::WeakReference<API_Adaptor> alive (client);
    client->addRequest (url ("usage/start_session/"), 1, {});

    EXPECT_TRUE (test::pumpUntil ([&] { return alive == nullptr; }, 5000));
    EXPECT_EQ (service.countRequests ("usage/start_session/"), 1);
}

} // namespace api_adaptor_test
