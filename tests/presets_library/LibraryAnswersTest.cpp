// The library manager's handling of its client's answers, and the installation of the pack
// archives it downloads.

#include "presets_library/LibraryManager.h"
#include "core/Constants.h"
#include "online/StoreTestFixture.h"
#include "LibraryNoticeCapture.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>

namespace library_answers_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    /** A zip archive of path -> text entries, in order. */
    MemoryBlock zipBytes (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        ZipFile::Builder builder;
        // The stream keeps its own copy of the text, and the builder owns the stream. Its contents
        // are read when the archive is written, after this loop has ended. 9 is the strongest
        // compression level.
        for (auto& [path, text] : entries)
            builder.addEntry (new MemoryInputStream (text, strlen (text), true), 9, path, Time::getCurrentTime());
        MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    class LibraryAnswers : public test::online::StoreFixture
    {
    protected:
        void SetUp() override
        {
            // The base fixture is set up first. The hook then gets a lambda that holds this
            // fixture's pointer, so it must not outlive the test. Each refusal becomes one string,
            // its names joined by "|".
            StoreFixture::SetUp();
            archiveRefusalNotice() = [this] (const StringArray& names) { refusals.add (names.joinIntoString ("|")); };
        }
        void TearDown() override
        {
            // The former hook goes back before the base fixture is taken down, so nothing can call
            // into this object afterwards.
            archiveRefusalNotice() = savedRefusal;
            StoreFixture::TearDown();
        }

        /** Lets the library client send what it has queued, store the answers and be heard. */
        void settle()
        {
            ASSERT_TRUE (test::pumpUntil ([this] { return ! client().hasWork() && ! client().isDownloading ({}); }, 10000));
            // An idle client has its answers stored, but the library hears of them through
            // messages, which are delivered here.
            test::deliverPending();
        }

        /** Waits, without handling messages, until the client holds count answers; then one
            broadcast hands them all to the library at once. */
        void storeWithoutHandling (int count)
        {
            const auto end = Time::getMillisecondCounter() + 10000;
            // Sleeping keeps this thread from dispatching messages, so no broadcast reaches the
            // library between two answers. Pumping here would hand them over one by one and defeat
            // the purpose. The wait gives up after ten seconds and the assertion below then fails.
            while (client().getResponseCount() < count && Time::getMillisecondCounter() < end)
                Thread::sleep (10);
            ASSERT_GE (client().getResponseCount(), count);
            test::deliverPending();
        }

        URL serviceUrl (const String& path) const { return URL (service.getBaseAddress() + path); }

        // Initialised when the fixture is constructed, before SetUp replaces the hook, so it holds
        // the former one.
        std::function<void (const StringArray&)> savedRefusal = archiveRefusalNotice();
        StringArray refusals;
        test::LibraryNoticeCapture notices;
    };
}

TEST_F (LibraryAnswers, packAnswersAreFiledByTheirEndpointsRule)
{
    // The scripted answers are used in request order: the first request gets pack 70, the second
    // pack 71.
    ASSERT_TRUE (service.script ("presets/get_pack/", { Answer::json (R"({"id": 70, "name": "Loose"})"),
                                                        Answer::json (R"({"id": 71, "name": "Filed", "plugin": "Tavrin"})") }));
    ASSERT_TRUE (service.script ("clip/get_pack_info/", Answer::json (R"({"id": 72, "name": "Drums", "plugin": "Tavrin"})")));

    client().getPresetPack (70);
    settle();
    // With no product named there is no single place to look, so the search covers every owner in
    // the tree.
    for (auto owner : library().getPacksTree())
        EXPECT_FALSE (owner.getChildWithProperty ("id", 70).isValid()) << "a pack answer without \"plugin\" is filed nowhere";

    client().getPresetPack (71);
    client().getClipPackInfo (72);
    settle();
    // Packs 71 and 72 both name "Tavrin" as their plugin, but only the preset endpoint files by
    // that field. Pack 72 came from the clip endpoint and goes under "Sample Player" whatever its
    // answer says.
    EXPECT_TRUE (library().getPacksTree().getChildWithName ("Tavrin").getChildWithProperty ("id", 71).isValid());
    EXPECT_TRUE (library().getPacksTree().getChildWithName ("Sample Player").getChildWithProperty ("id", 72).isValid());
    EXPECT_FALSE (library().getPacksTree().getChildWithName ("Tavrin").getChildWithProperty ("id", 72).isValid())
        << "a sample pack is always the sample player's";
}

TEST_F (LibraryAnswers, aPackListWithoutItsProductIsSkippedAndOlderAnswersStillCount)
{
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json (R"({"id": 73, "name": "Older", "plugin": "Tavrin"})")));
    ASSERT_TRUE (service.script ("presets/list_packs/", Answer::json (R"({"packs": [{"id": 74, "name": "Listed"}]})")));

    client().getPresetPack (73);
    // The URL is sent directly because listPresetPacks takes a product, and this request has to go
    // out without one.
    client().sendRequest (url ("presets/list_packs/"), false);   // no "product"
    // Both answers must be waiting when the library is told. Skipping the list with pack 74 must
    // not end the handling before pack 73 is filed.
    storeWithoutHandling (2);
    EXPECT_TRUE (library().getPacksTree().getChildWithName ("Tavrin").getChildWithProperty ("id", 73).isValid());
    for (auto owner : library().getPacksTree())
        EXPECT_FALSE (owner.getChildWithProperty ("id", 74).isValid());

    // The same scripted list is answered again. This time the request names its product, which
    // supplies the owner that the answer itself lacks, so pack 74 is filed under Tavrin.
    client().listPresetPacks ("Tavrin");
    settle();
    EXPECT_TRUE (library().getPacksTree().getChildWithName ("Tavrin").getChildWithProperty ("id", 74).isValid());
}

TEST_F (LibraryAnswers, aClipPurchaseMarksAKnownClipOwnedAndAsksForAnUnknownOne)
{
    auto known = juce::ValueTree ("response").setProperty ("id", 560, nullptr);
    // Clip 560 enters the samples tree before any purchase; clip 555 stays unknown. The two
    // purchase answers below come in the order 555, then 560.
    library().updateSampleInfo (known);
    ASSERT_TRUE (service.script ("clip/purchase/", { Answer::json (R"({"clip_id": 555})"), Answer::json (R"({"clip_id": 560})") }));
    // A 404 keeps clip 555 unknown after it has been asked for, so no entry can appear that might
    // be marked as owned.
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{}", 404)));

    client().sendRequest (url ("clip/purchase/").withParameter ("clip_id", "555"), false);
    settle();
    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 1, 10000)) << "the unknown clip is asked for";
    EXPECT_EQ (service.getRequests ("clip/get_audio_info/")[0].field ("id"), "555");
    // A repeated request would come only after the first answer had been handled. The extra half
    // second gives it time to arrive before the count is checked.
    test::pumpFor (500);
    EXPECT_EQ (service.countRequests ("clip/get_audio_info/"), 1) << "once, although its answer is a broadcast too";
    EXPECT_FALSE (library().getSamplesTree().getChildWithProperty ("id", 555).isValid()) << "nothing owned";

    client().sendRequest (url ("clip/purchase/").withParameter ("clip_id", "560"), false);
    settle();
    // The known clip is marked on its existing entry, as the number 1.
    EXPECT_EQ (library().getSamplesTree().getChildWithProperty ("id", 560)["owned"], var (1));
}

TEST_F (LibraryAnswers, anyOtherBroadcasterOnlyMakesTheLibraryBroadcast)
{
    ChangeBroadcaster other;
    other.addChangeListener (&library());
    // Broadcasts still waiting from the set-up are delivered before the counter starts, or they
    // would be counted as well.
    test::deliverPending();
    ChangeCounter heard (library());
    other.sendChangeMessage();
    // sendChangeMessage only posts a message, so nothing is counted until it has been delivered.
    test::deliverPending();
    EXPECT_EQ (heard.count, 1);
    // The library outlives this local broadcaster, so the link between them is undone first.
    other.removeChangeListener (&library());
}

TEST_F (LibraryAnswers, onlyArchivesAskedForAsAnInstallAreInstalledAndThenDeleted)
{
    // The archive mixes a preset that may be installed with a settings file that has to be
    // refused. The refusal must not stop the preset from being installed.
    const auto good = zipBytes ({ { "Presets/Tavrin/Core/A.fx", "a" }, { "Settings/user", "taken over" } });
    for (auto path : { "files/Pack.zip", "files/Pack.ZIP", "files/Loose.zip", "news/Fresh.zip" })
        ASSERT_TRUE (service.script (path, Answer::bytes (good, "application/zip")));
    ASSERT_TRUE (service.script ("files/notes.txt", Answer::bytes (MemoryBlock ("n", 1), "text/plain")));
    const auto userFile = userSettingsFolder.getChildFile ("user");
    userFile.getParentDirectory().createDirectory();
    // The user's own settings file exists beforehand, so an entry that overwrote it would show as
    // changed text.
    ASSERT_TRUE (userFile.replaceWithText ("mine"));
    const auto preset = userPresetsFolder.getChildFile ("Tavrin/Core/A.fx");

    struct Case { const char* path; bool asInstall; bool installed; };
    const Case cases[] = {
        { "files/Pack.zip", true, true },
        { "files/Pack.ZIP", true, false },        // the extension is compared exactly
        { "files/Loose.zip", false, false },      // fetched, never asked to install
        { "files/notes.txt", true, false },
    };
    for (auto& c : cases)
    {
        // The cases share one preset path. Without this, the file installed by "files/Pack.zip"
        // would make the next case look installed too.
        preset.deleteFile();
        // Notices pile up over the cases, so each one is judged by how many it adds.
        const auto before = notices.get().size();
        library().downloadFromUrl (serviceUrl (c.path), c.asInstall);
        const auto cached = getLocalFileForURL (serviceUrl (c.path));
        // The request count is needed as well: a client that has not started yet is idle too and
        // would end the wait at once.
        ASSERT_TRUE (test::pumpUntil ([&] { return service.countRequests (c.path) == 1 && ! client().isDownloading ({}) && ! client().hasWork(); }, 10000)) << c.path;
        test::deliverPending();
        EXPECT_EQ (preset.existsAsFile(), c.installed) << c.path;
        EXPECT_EQ (cached.existsAsFile(), ! c.installed) << c.path << ": an installed archive goes, anything else stays cached";
        EXPECT_EQ (notices.get().size() - before, c.installed ? 1 : 0) << c.path;
    }
    EXPECT_TRUE (notices.get().contains ("New Presets Installed"));
    EXPECT_EQ (userFile.loadFileAsString(), "mine");
    // One of the four cases installs, so there is one refusal, and it names the settings entry.
    ASSERT_EQ (refusals.size(), 1);
    EXPECT_TRUE (refusals[0].contains ("Settings/user"));

    // A news link: only one on the service's host is an install.
    const auto news = serviceUrl ("news/Fresh.zip");
    EXPECT_TRUE (LibraryManager::isServiceLink (news));
    EXPECT_FALSE (LibraryManager::isServiceLink (URL ("https://elsewhere.example/news/Fresh.zip")));
    // The port is the service's own and "localhost" commonly means the same machine, yet the link
    // is refused: the host has to match as it is written.
    EXPECT_FALSE (LibraryManager::isServiceLink (URL ("http://localhost:" + String (service.getPort()) + "/news/Fresh.zip")));
    EXPECT_FALSE (LibraryManager::isServiceLink (URL ("ftp://127.0.0.1/news/Fresh.zip")));
    preset.deleteFile();
    // The link check itself decides whether the download is an install, so a matching news link
    // ends up like the first case above: preset in place, archive gone.
    library().downloadFromUrl (news, LibraryManager::isServiceLink (news));
    ASSERT_TRUE (test::pumpUntil ([&] { return preset.existsAsFile(); }, 10000));
    EXPECT_FALSE (getLocalFileForURL (news).exists());
}

TEST_F (LibraryAnswers, aDamagedArchiveIsAnnouncedAsFailedAndDeleted)
{
    auto bytes = zipBytes ({ { "Presets/Tavrin/Core/A.fx", "a" } });
    // A zip keeps its table of entries at the end. Cutting off the second half loses it, so the
    // archive cannot be opened although the download itself succeeds.
    bytes.setSize (bytes.getSize() / 2);
    ASSERT_TRUE (service.script ("files/Cut.zip", Answer::bytes (bytes, "application/zip")));
    library().downloadFromUrl (serviceUrl ("files/Cut.zip"), true);
    // The failure notice is waited for rather than an idle client, because it shows that the
    // install was tried and given up.
    ASSERT_TRUE (test::pumpUntil ([&] { return notices.get().contains ("Install Failed"); }, 10000));
    EXPECT_FALSE (getLocalFileForURL (serviceUrl ("files/Cut.zip")).exists()) << "it can be fetched again";
    EXPECT_FALSE (notices.get().contains ("New Presets Installed"));
}

} // namespace library_answers_test
