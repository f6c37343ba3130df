/*
 * Checks the two requests made without a caller asking for them: the usage session sent when an
 * editor opens, and the crash log sent when a client is built. Each hangs on a process-wide flag,
 * so the fixtures skip a case whose flag is already set instead of letting it fail. A case scripts
 * the service's answer, creates editors or clients, pumps messages until the request or its effect
 * shows, then reads what the service recorded. Answers and environment variables must be in place
 * before that creation, because it triggers the sending.
 */
#include "WebServiceFixture.h"
#include "core/TavrinProcessor.h"
#include "web/API_Adaptor_Deleting.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <thread>

namespace usage_session_test
{

using Answer = TestWebService::Answer;

// The session flag is process-wide: each case needs a process of its own (as CTest runs them).
class UsageSessionTest : public WebServiceTest
{
protected:
    // The base fixture comes first. A skip raised here also keeps the test body from running, so a
    // used-up process reports a skip and not a missing request.
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (API_Adaptor::hasSessionStarted())
            GTEST_SKIP() << "this process has already started its session";
    }
};

TEST_F (UsageSessionTest, theFirstEditorOfTheProcessStartsOneSessionWithItsFieldsInOrder)
{
    {
        TavrinProcessor first, second;
        std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditor());
        // The first editor is gone before the next opens, so reopening one processor's editor is
        // covered as well as a second processor's.
        a.reset();
        std::unique_ptr<juce::AudioProcessorEditor> b (first.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> c (second.createEditor());
    }

    ASSERT_TRUE (service.waitForRequests ("usage/start_session/", 1));
    // The wait above asks for one request; this extra time lets a surplus one arrive before the
    // count is taken.
    test::pumpFor (400);

    const auto requests = service.getRequests ("usage/start_session/");
    ASSERT_EQ (requests.size(), 1);
    const auto& r = requests.getReference (0);
    EXPECT_EQ (r.method, "POST");
    // The arrays compare element by element, so a change in field order fails here too.
    EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "user_email", "product_name", "version", "OS", "host", "region" }));
    EXPECT_EQ (r.field ("user_email"), "");
    EXPECT_EQ (r.field ("product_name"), "Tavrin");
    EXPECT_EQ (r.field ("version"), "9.07");
    EXPECT_TRUE (r.field ("OS").endsWith (" (64)"));
    // The host here is the running test program, so its name is looked up and not written out.
    EXPECT_EQ (r.field ("host"), juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName());
    // Regions are sent as "en-GB", not in the "en_GB" form of the environment.
    EXPECT_FALSE (r.field ("region").containsChar ('_'));
    EXPECT_TRUE (API_Adaptor::hasSessionStarted());
}

TEST_F (UsageSessionTest, noSelfDeletingClientOutlivesTheSessionItSent)
{
    ASSERT_TRUE (service.script ("usage/start_session/", Answer::json ("{}")));
    {
        TavrinProcessor p;
        // Each editor is destroyed in the statement that creates it, so the request has to get
        // through without an editor to keep it going.
        for (int i = 0; i < 3; ++i)
            std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset();
    }
    ASSERT_TRUE (service.waitForRequests ("usage/start_session/", 1));
    // A request seen by the service does not mean its answer has been handled, so the count of
    // living clients is polled and not read once.
    EXPECT_TRUE (test::pumpUntil ([] { return API_Adaptor_Deleting::getNumAlive() == 0; }));
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests ("usage/start_session/"), 1);
}

// The languages come from the environment as the system lists them; each case a process.
struct LanguageCase
{
    // In the four variables nullptr means unset, which differs from a variable set to an empty
    // text.
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* region;   // nullptr: the system's display language
};

// Inherits the session check, so when several rows share one process, those after the first
// session are skipped.
class SessionLanguages : public UsageSessionTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P (SessionLanguages, regionListsThePreferredLanguagesAsLanguageAndCountry)
{
    const auto& c = GetParam();
    // Changes the environment of the whole process and does not restore it, which is one more
    // reason for a process per case.
    auto set = [] (const char* name, const char* value)
    {
        // setenv needs a real string, so a null entry has to become a removal. That also clears a
        // value inherited from the shell.
        if (value == nullptr)
            unsetenv (name);
        else
            setenv (name, value, 1);
    };
    // All four are set before the editor is created, since the region travels in the request that
    // the editor starts.
    set ("LANGUAGE", c.language);
    set ("LC_ALL", c.lcAll);
    set ("LC_MESSAGES", c.lcMessages);
    set ("LANG", c.lang);

    ASSERT_TRUE (service.script ("usage/start_session/", Answer::json ("{}")));
    TavrinProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset();
    ASSERT_TRUE (service.waitForRequests ("usage/start_session/", 1));

    const auto region = service.getRequests ("usage/start_session/")[0].field ("region");
    EXPECT_EQ (region, c.region != nullptr ? juce::String (c.region) : juce::SystemStats::getDisplayLanguage());
}

// The second row splits "de_DE:en:fr_CA.UTF-8" at the colons, drops ".UTF-8", turns underscores
// into hyphens and joins with spaces: "de-DE en fr-CA". There LANGUAGE beats LANG; in the third
// row LC_ALL beats LC_MESSAGES, and in the fourth LC_MESSAGES beats LANG. The last row, "C", names
// no language and falls back to the display language.
INSTANTIATE_TEST_SUITE_P (Environments, SessionLanguages, ::testing::Values (
    LanguageCase { nullptr, nullptr, nullptr, "en_GB.UTF-8", "en-GB" },
    LanguageCase { "de_DE:en:fr_CA.UTF-8", nullptr, nullptr, "en_GB.UTF-8", "de-DE en fr-CA" },
    LanguageCase { "", "pt_BR.UTF-8@latin", "it_IT", "en_GB", "pt-BR" },
    LanguageCase { nullptr, nullptr, "it_IT.ISO-8859-1", "en_GB", "it-IT" },
    LanguageCase { nullptr, "C", nullptr, nullptr, nullptr }),
    [] (const auto& info) { return "environment" + std::to_string (info.index); });

//==============================================================================
// The crash log is taken once per process: each case a process of its own.
class CrashLogUpload : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // Checked before the log is written, so a skipped case leaves no new log behind.
        if (API_Adaptor::hasCrashLogBeenTaken())
            GTEST_SKIP() << "this process has already taken its crash log";
        writeCrashLog ("#0 crashHandler\n#1 somewhere else");
        ASSERT_TRUE (crashLogFile().existsAsFile());
        // loadFileAsData appends to the block, so it is emptied first. Reading the log back keeps
        // the later comparison independent of how writeCrashLog lays out its text.
        logBytes.reset();
        ASSERT_TRUE (crashLogFile().loadFileAsData (logBytes));
    }

    /** The report's file part, checked to be the log as it lay on disk. */
    void expectOneReport()
    {
        const auto reports = service.getRequests ("crashlogs/report_crash/");
        // A failed ASSERT leaves just this helper, not the calling test; it keeps the access to
        // element 0 from running on an empty list.
        ASSERT_EQ (reports.size(), 1);
        const auto& r = reports.getReference (0);
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "product_name", "version", "OS", "user_email" }));
        EXPECT_EQ (r.field ("product_name"), "Tavrin");
        EXPECT_EQ (r.field ("version"), "9.07");
        EXPECT_TRUE (r.field ("OS").endsWith (" (64)"));
        EXPECT_EQ (r.field ("user_email"), MySharedData::signedOutEmail);
        // Counted because the loop alone would pass on a report that has no file part at all.
        int files = 0;
        for (auto& part : r.parts)
        {
            if (! part.isFile)
                continue;
            ++files;
            EXPECT_EQ (part.name, "crash_file");
            EXPECT_EQ (part.fileName, "crashLog");
            EXPECT_EQ (part.contentType, "text/plain");
            EXPECT_TRUE (part.data == logBytes);
        }
        EXPECT_EQ (files, 1);
    }

    // Holds the log as it was before a client existed, since a successful upload removes the file
    // it would be compared with.
    juce::MemoryBlock logBytes;
};

TEST_F (CrashLogUpload, threeClientsSendOneReportAndTheAnsweredLogIsDeleted)
{
    ASSERT_TRUE (service.script ("crashlogs/report_crash/", Answer::json ("{}")));
    {
        API_Adaptor a, b, c;
        // Waits while the three clients are alive; the deletion is awaited after they are gone, so
        // it must not depend on them.
        ASSERT_TRUE (service.waitForRequests ("crashlogs/report_crash/", 1));
    }
    EXPECT_TRUE (test::pumpUntil ([] { return ! crashLogFile().existsAsFile(); }));
    // A client built after the log was handled must not add a second report.
    API_Adaptor later;
    test::deliverPending();
    expectOneReport();
}

TEST_F (CrashLogUpload, clientsBuiltOnTwoThreadsAtOnceSendOneReport)
{
    ASSERT_TRUE (service.script ("crashlogs/report_crash/", Answer::json ("{}")));
    std::unique_ptr<API_Adaptor> a, b;
    // Each thread fills its own pointer, so the clients compete just for the process-wide crash
    // log.
    std::thread first ([&] { a = std::make_unique<API_Adaptor>(); });
    std::thread second ([&] { b = std::make_unique<API_Adaptor>(); });
    // Both constructors have returned before messages are pumped, so the report is awaited with
    // the race already decided.
    first.join();
    second.join();

    EXPECT_TRUE (test::pumpUntil ([] { return ! crashLogFile().existsAsFile(); }));
    test::deliverPending();
    expectOneReport();
}

TEST_F (CrashLogUpload, aClientGoneBeforeTheMessageThreadStepLeavesTheLogOnDisk)
{
    ASSERT_TRUE (service.script ("crashlogs/report_crash/", Answer::json ("{}")));
    // Built and destroyed with no pumping between, so the step left for the message thread finds
    // its client gone.
    std::make_unique<API_Adaptor>().reset();
    test::deliverPending();
    EXPECT_TRUE (crashLogFile().existsAsFile());
    EXPECT_EQ (service.countRequests ("crashlogs/report_crash/"), 0);
}

// A log that did not reach the service is kept for the next run.
class CrashLogKept : public CrashLogUpload, public ::testing::WithParamInterface<bool> {};

TEST_P (CrashLogKept, whenTheServiceIsDownOrFails)
{
    const bool serviceDown = GetParam();
    if (serviceDown)
    {
        // A loopback port nobody listens on: a port of a socket bound and closed again.
        juce::StreamingSocket probe;
        // Port 0 lets the system pick a free port, which is read before the socket closes.
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        const auto port = probe.getBoundPort();
        probe.close();
        ASSERT_TRUE (API_Adaptor::setServiceAddress ("http://127.0.0.1:" + juce::String (port) + "/"));
    }
    else
    {
        ASSERT_TRUE (service.script ("crashlogs/report_crash/", Answer::json (R"({"error": "busy"})", 500)));
    }

    API_Adaptor client;
    // With the service down there is no request to wait for, so that case relies on deliverPending
    // alone.
    if (! serviceDown)
        ASSERT_TRUE (service.waitForRequests ("crashlogs/report_crash/", 1));
    test::deliverPending();

    // Taken and deleted are separate: a failed upload still uses up this process's attempt, while
    // the file stays.
    EXPECT_TRUE (API_Adaptor::hasCrashLogBeenTaken());
    ASSERT_TRUE (crashLogFile().existsAsFile());
    juce::MemoryBlock after;
    ASSERT_TRUE (crashLogFile().loadFileAsData (after));
    EXPECT_TRUE (after == logBytes);
}

INSTANTIATE_TEST_SUITE_P (Outcomes, CrashLogKept, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "serviceDown" : "status500"; });


TEST_F (UsageSessionTest, withoutAServiceAddressNoClientIsMadeAndALaterEditorStillStartsIt)
{
    // Without an address the first editor must leave the session flag unset, or the later editor
    // could not start the session.
    API_Adaptor::setServiceAddress ({});
    TavrinProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset();
    EXPECT_FALSE (API_Adaptor::hasSessionStarted());

    ASSERT_TRUE (API_Adaptor::setServiceAddress (service.getBaseAddress()));
    // Set between the two editors, so finding it in the request shows that the fields were
    // gathered for the second one.
    processUserData().setProperty ("email", "pat@example.com", nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset();
    ASSERT_TRUE (service.waitForRequests ("usage/start_session/", 1));
    EXPECT_EQ (service.getRequests ("usage/start_session/")[0].field ("user_email"), "pat@example.com");
}

} // namespace usage_session_test
