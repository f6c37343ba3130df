/*
 * Checks the news list against scripted answers: where entries are placed, when they are drawn
 * anew, which links get a button, and what an installed archive may write. A test scripts the
 * answer first and then makes the list, which fetches its news without being told to. Answers
 * arrive in the background and entries are built from a change message, so the helpers wait for
 * the client and then pump the message loop. The fixture also replaces the global refusal notice
 * and records opened links, and undoes both afterwards.
 */
#include "online/NewsList.h"
#include "online/StoreTestFixture.h"
#include "online/ProductPageFixture.h"
#include "presets_library/LibraryNoticeCapture.h"
#include "support/ZipFixtures.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>

namespace news_list_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    const String productPage = test::online::ProductPageAndLinks::page;

    class NewsListFixture : public test::online::StoreFixture
    {
    protected:
        void SetUp() override
        {
            StoreFixture::SetUp();
            links = std::make_unique<test::online::ProductPageAndLinks>();
            // archiveRefusalNotice() gives access to one function shared by the whole program. The
            // replacement captures this fixture, so the saved function must be back in place
            // before the fixture is destroyed.
            savedRefusal = archiveRefusalNotice();
            archiveRefusalNotice() = [this] (const StringArray& names) { refusals.addArray (names); };
        }

        void TearDown() override
        {
            // Undone in the reverse order of SetUp(), with the base last.
            archiveRefusalNotice() = savedRefusal;
            links.reset();
            StoreFixture::TearDown();
        }

        String serviceLink (const String& path) const { return service.getBaseAddress() + path; }

        /** The news answer of these items ("headline", "action", "action_url", ...). */
        void scriptNews (const Array<var>& entries)
        {
            // Must run before makeList(), since the list sends its request on its own.
            ASSERT_TRUE (service.script ("marketing/get_news/", Answer::json (JSON::toString (var (entries)))));
        }

        static var entry (std::initializer_list<std::pair<const char*, String>> properties)
        {
            // The object is reference-counted and the returned var takes hold of it, so nobody has
            // to delete it.
            auto* object = new DynamicObject();
            for (auto& [key, value] : properties)
                object->setProperty (key, value);
            return var (object);
        }

        /** A list that has received its answer and has been laid out at width w. */
        std::unique_ptr<NewsList> makeList (int w, int h, int expectedItems)
        {
            auto list = std::make_unique<NewsList>();
            list->setSize (w, h);
            EXPECT_TRUE (service.waitForRequests ("marketing/get_news/", 1));
            // Having no work left is also true of a client that has not started, so at least one
            // response is required as well.
            EXPECT_TRUE (test::pumpUntil ([&] { return ! list->getWebClient().hasWork() && list->getWebClient().getResponseCount() > 0; }, 10000));
            // The client's change message is still queued at this point; the entries appear when
            // it is delivered.
            test::deliverPending();
            // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that
            // returns void.
            EXPECT_EQ (list->getNumItems(), expectedItems);
            return list;
        }

        const StringArray& opened() const { return links->opened; }

        std::unique_ptr<test::online::ProductPageAndLinks> links;
        // The function to put back, which may be empty.
        std::function<void (const StringArray&)> savedRefusal;
        StringArray refusals;
        test::LibraryNoticeCapture notices;
    };
}

// At width 250 a step is 250 * 2 / 5 = 100. Entries start at y = 2, 102 and 202 and are 98 high,
// which leaves a gap of 2. The list was given a height of 100 and grows to 3 * 100 + 4 = 304,
// while a height of 500 is more than it needs and stays.
TEST_F (NewsListFixture, EntriesAreLaidOutInStepsOfTwoFifthsOfTheWidthAndTheListOnlyGrows)
{
    scriptNews ({ entry ({ { "headline", "One" } }),
                  entry ({ { "headline", "Two" }, { "body", "Forty new loops in the store, and a pack of presets to go with them." } }),
                  entry ({ { "headline", "Three" }, { "action", "Get Pack" }, { "action_url", serviceLink ("news/Core.zip") } }) });
    auto list = makeList (250, 100, 3);
    ASSERT_EQ (service.countRequests ("marketing/get_news/"), 1);
    EXPECT_EQ (service.getRequests ("marketing/get_news/")[0].field ("OS"), "Windows");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list->getItem (i)->getBounds(), Rectangle<int> (2, 2 + 100 * i, 236, 98)) << i;
    EXPECT_EQ (list->getHeight(), 304);

    list->setSize (250, 500);
    EXPECT_EQ (list->getHeight(), 500) << "a taller list keeps its height";

    // Another change message rebuilds every entry from the stored answer; nothing is merged.
    Component::SafePointer<Component> first (list->getItem (0));
    list->getWebClient().sendChangeMessage();
    test::deliverPending();
    EXPECT_EQ (list->getNumItems(), 3);
    EXPECT_EQ (first.getComponent(), nullptr) << "the old entry was replaced";

    auto image = test::ui::snapshot (*list);
    test::ui::writeArtefact (image, "news_list_three_entries");
    EXPECT_FALSE (test::ui::isBlank (image));
}

// The render count tells copying from drawing, which the pictures cannot do: a wasteful redraw
// would look the same.
TEST_F (NewsListFixture, AnEntryIsDrawnOnceAndCopiedUntilItsTextOrWidthChanges)
{
    scriptNews ({ entry ({ { "headline", "One" }, { "body", "The first body" } }), entry ({ { "headline", "Two" } }) });
    auto list = makeList (250, 100, 2);
    auto* first = list->getItem (0);
    const auto before = test::ui::snapshot (*list);
    // Read after the first snapshot, so the entry's first drawing is already included and later
    // checks count from there.
    const auto renders = first->getFaceRenderCount();
    EXPECT_EQ (test::ui::countDifferences (before, test::ui::snapshot (*list)), 0);
    EXPECT_EQ (first->getFaceRenderCount(), renders) << "an unchanged entry is copied";

    // A changed headline shows at the next paint; only that entry is drawn anew.
    auto tree = first->getItem();
    tree.setProperty ("headline", "Changed", nullptr);
    const auto changed = test::ui::snapshot (*list);
    EXPECT_EQ (first->getFaceRenderCount(), renders + 1);
    EXPECT_GT (test::ui::countDifferences (before.getClippedImage (first->getBounds()), changed.getClippedImage (first->getBounds())), 0);
    // The neighbour's area is cut out of both pictures to show that the change stays within the
    // first entry.
    EXPECT_EQ (test::ui::countDifferences (before.getClippedImage (list->getItem (1)->getBounds()),
                                           changed.getClippedImage (list->getItem (1)->getBounds())), 0);

    // The entry shows what a list made with that text from the start shows.
    scriptNews ({ entry ({ { "headline", "Changed" }, { "body", "The first body" } }), entry ({ { "headline", "Two" } }) });
    // A second, independent list serves as the reference: an update in place must end in the same
    // picture as a fresh start.
    auto fresh = makeList (250, 100, 2);
    EXPECT_EQ (test::ui::countDifferences (changed, test::ui::snapshot (*fresh)), 0);

    list->setSize (300, list->getHeight());
    // The picture is thrown away; the call is here because it makes the list paint. The count is
    // then two above the start, one for the headline and one for the new width.
    test::ui::snapshot (*list);
    EXPECT_EQ (first->getFaceRenderCount(), renders + 2) << "another size draws anew";
}

// A button needs both a caption and an accepted link. The first row has a good link but no
// caption. Others keep the product host and still get no button, because they use plain http or
// put a user name before the host. An archive on a foreign host is refused like any other foreign
// link.
TEST_F (NewsListFixture, OnlyLinksOnTheServiceOrProductHostGetAButtonAndPicturesMustBeWebLinks)
{
    struct Case { String action, link; bool button; };
    const Case cases[] = {
        { "", productPage + "pack", false },
        { "Get Pack", serviceLink ("news/Core.zip"), true },
        { "Open", productPage + "Pack.ZIP", true },
        { "Open", "file:///etc/passwd", false },
        { "Open", "http://products.tavrin.test/page", false },
        { "Open", "https://other.example/", false },
        { "Open", "tavrin://run", false },
        { "Get", "https://other.example/Core.zip", false },
        { "Open", "https://user@products.tavrin.test/", false },
    };
    Array<var> entries;
    for (auto& c : cases)
        entries.add (entry ({ { "action", c.action }, { "action_url", c.link } }));
    // The two picture entries follow the nine rows, so they are found at indexes 9 and 10, and
    // eleven items are expected in total.
    entries.add (entry ({ { "news_image", "/etc/passwd" } }));
    entries.add (entry ({ { "news_image", serviceLink ("media/news.png") } }));
    scriptNews (entries);
    auto list = makeList (250, 100, (int) std::size (cases) + 2);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        auto& button = list->getItem (i)->getActionButton();
        EXPECT_EQ (button.isVisible(), cases[i].button) << cases[i].link;
        if (cases[i].button)
        {
            // Within an entry of 236 by 98 the button ends at x = 226 and y = 93, which is 10 from
            // the right edge and 5 from the bottom.
            EXPECT_EQ (button.getBounds(), Rectangle<int> (126, 68, 100, 25));
            EXPECT_EQ (button.getButtonText(), cases[i].action);
        }
    }
    EXPECT_TRUE (list->getItem ((int) std::size (cases))->getImage().getSource().isEmpty()) << "a local path from the web";
    EXPECT_EQ (list->getItem ((int) std::size (cases) + 1)->getImage().getSource(), serviceLink ("media/news.png"));

    // An upper-case extension is a page, opened in the browser.
    list->getItem (2)->getActionButton().triggerClick();
    test::deliverPending();
    EXPECT_EQ (opened(), StringArray (productPage + "Pack.ZIP"));
}

// Of the five archive entries only the first is a plain file below the presets folder. The others
// would climb out of the root, overwrite the settings, use an absolute path or plant a link, and
// each has to be both left out and named in the refusal notice.
TEST_F (NewsListFixture, APressedServiceArchiveInstallsOnlyItsPresetsAndIsDeleted)
{
    const auto archive = roots.folder().getChildFile ("Core.zip");
    test::makeZip (archive, { { "Presets/Tavrin/Core/a.fx", "preset" },
                              { "../x", "up" },
                              { "Settings/user", "taken over" },
                              { "/abs", "rooted" },
                              { "Presets/Tavrin/Core/link.fx", "/etc/passwd", true } });
    MemoryBlock bytes;
    ASSERT_TRUE (archive.loadFileAsData (bytes));
    ASSERT_TRUE (service.script ("news/Core.zip", Answer::bytes (bytes, "application/zip")));
    // The same bytes under a second name, so that the two halves of the test differ only in how
    // the archive was requested.
    ASSERT_TRUE (service.script ("news/Other.zip", Answer::bytes (bytes, "application/zip")));
    scriptNews ({ entry ({ { "action", "Get Pack" }, { "action_url", serviceLink ("news/Core.zip") } }) });

    const auto userFile = userSettingsFolder.getChildFile ("user");
    userFile.getParentDirectory().createDirectory();
    // The file exists beforehand with its own text, so an overwrite by the archive's
    // "Settings/user" would be noticed.
    ASSERT_TRUE (userFile.replaceWithText ("mine"));

    auto list = makeList (250, 100, 1);
    list->getItem (0)->getActionButton().triggerClick();
    const auto preset = userDataRoot.getChildFile ("Presets/Tavrin/Core/a.fx");
    // The preset file alone does not mean that the installation is over, so the wait also covers
    // the notice.
    ASSERT_TRUE (test::pumpUntil ([&] { return preset.existsAsFile() && notices.get().contains ("New Presets Installed"); }, 15000));
    test::deliverPending();

    EXPECT_EQ (preset.loadFileAsString(), "preset");
    EXPECT_EQ (userFile.loadFileAsString(), "mine");
    // "../x", taken from the data root, would land in the root's parent folder.
    EXPECT_FALSE (userDataRoot.getParentDirectory().getChildFile ("x").exists());
    EXPECT_FALSE (File ("/abs").exists());
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/Core/link.fx").exists());
    // Joined into one text and searched, because the test does not depend on the order or exact
    // form in which names are reported.
    const auto refused = refusals.joinIntoString ("|");
    for (auto name : { "../x", "Settings/user", "/abs", "Presets/Tavrin/Core/link.fx" })
        EXPECT_TRUE (refused.contains (name)) << name << " in " << refused;
    EXPECT_FALSE (getLocalFileForURL (URL (serviceLink ("news/Core.zip"))).exists()) << "the archive is deleted";
    EXPECT_TRUE (opened().isEmpty());

    // The same kind of archive fetched without an install request stays in the cache.
    preset.deleteFile();
    library().downloadFromUrl (URL (serviceLink ("news/Other.zip")));
    const auto cached = getLocalFileForURL (URL (serviceLink ("news/Other.zip")));
    // The file may be there before the client is done, so the wait also asks for no download and
    // no work. Only then does a missing preset mean that nothing was installed.
    ASSERT_TRUE (test::pumpUntil ([&] { return cached.existsAsFile() && ! client().isDownloading ({}) && ! client().hasWork(); }, 15000));
    test::deliverPending();
    EXPECT_TRUE (cached.existsAsFile());
    EXPECT_FALSE (preset.exists());
}

// The two answers are served in turn. The first fills the list with one entry, so that the
// emptying caused by the second can be seen.
TEST_F (NewsListFixture, AnAnswerThatIsNotJsonEmptiesTheList)
{
    ASSERT_TRUE (service.script ("marketing/get_news/", { Answer::json ("[{\"headline\": \"One\"}]"), Answer::json ("<html>oops") }));
    auto list = makeList (250, 100, 1);
    // Repeats the news request by hand through the list's own client, so the answer takes the same
    // way into the list as the first one.
    list->getWebClient().sendRequest (URL (NewsList::newsAddress()).withParameter ("OS", "Windows"), false);
    ASSERT_TRUE (service.waitForRequests ("marketing/get_news/", 2));
    ASSERT_TRUE (test::pumpUntil ([&] { return list->getNumItems() == 0; }, 10000));
    // The entry components must be gone too, not just the item count.
    EXPECT_EQ (list->getNumChildComponents(), 0);
}

} // namespace news_list_test
