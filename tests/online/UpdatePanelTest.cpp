/*
 * Runs the update panel against a scripted local service and checks its rows, the files in the
 * updates folder and the pages it opens. The usual path is to store installed versions and
 * installers, script the answer, build the panel and pump messages until the answer is in. The
 * panel acts from its constructor on: it deletes old installers there and asks the service even
 * while hidden. Files, script and clock must therefore be in place before it is made.
 */
#include "online/UpdatePanel.h"
#include "online/AccountTestFixture.h"
#include "core/PlatformServices.h"
#include "online/ProductPageFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace update_panel_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    const String productPage = test::online::ProductPageAndLinks::page;
    const String endpointPath = "updates/get_all_current_versions/";

    class UpdatePanelFixture : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            links = std::make_unique<test::online::ProductPageAndLinks>();
            savedClock = PlatformServices::wallClock();
            userUpdatesFolder.createDirectory();
        }

        void TearDown() override
        {
            // The panel goes first, while the clock, the link record and the base fixture's
            // service still exist, because its timer and client may use them until it is
            // destroyed.
            panel.reset();
            PlatformServices::wallClock() = savedClock;
            links.reset();
            AccountFixture::TearDown();
        }

        // One child of the user data, named after the product, stands for an installation. The
        // version stays a var, so a test can store it as text or as a number.
        void install (const String& product, const var& version)
        {
            shared->userData.appendChild (ValueTree (Identifier (product)).setProperty ("version", version, nullptr), nullptr);
        }

        struct Product { String name; var version; String download; };

        // Builds the JSON array that answers the panel's request and keeps the type of each
        // version: text stays quoted, a number stays a number. A failed ASSERT leaves only this
        // helper, not the test.
        void scriptVersions (const std::vector<Product>& products)
        {
            Array<var> list;
            for (auto& p : products)
            {
                auto* o = new DynamicObject();
                o->setProperty ("product", p.name);
                o->setProperty ("version", p.version);
                o->setProperty ("download", p.download);
                list.add (var (o));
            }
            ASSERT_TRUE (service.script (endpointPath, Answer::json (JSON::toString (var (list)))));
        }

        // Returns the panel even if no answer came in ten seconds, because a function with a
        // result cannot use ASSERT. The fixture keeps ownership.
        UpdatePanel& openWithAnswer()
        {
            panel = std::make_unique<UpdatePanel> (shared->userData);
            panel->setVisible (true);
            EXPECT_TRUE (test::pumpUntil ([this] { return panel->hasAnswer(); }, 10000));
            return *panel;
        }

        static File installer (const String& name, double hoursOld = 0.0)
        {
            auto file = userUpdatesFolder.getChildFile (name);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("installer");
            // The age is set after the text is written, because writing would renew the
            // modification time.
            file.setLastModificationTime (Time::getCurrentTime() - RelativeTime::hours (hoursOld));
            return file;
        }

        /** The panel as its window shows it: over the window's background. */
        static void writePicture (UpdatePanel& p, const String& name)
        {
            test::ui::writeArtefact (test::ui::render (p.getWidth(), p.getHeight(), [&p] (Graphics& g)
            {
                g.fillAll (p.findColour (StyleSheet::backgroundColourId));
                p.paintEntireComponent (g, true);
            }), name);
        }

        const StringArray& opened() const { return links->opened; }

        std::unique_ptr<UpdatePanel> panel;
        std::unique_ptr<test::online::ProductPageAndLinks> links;
        std::function<int64()> savedClock;
    };
}

TEST_F (UpdatePanelFixture, EachRowTellsWhetherAnUpdateIsDue)
{
    // The same version is stored once as text and once as a number, and the offers mix the types
    // too, so values must be compared: "9.07" equals 9.07, and 9.07 is below "9.1".
    install ("Alpha", "9.07");
    install ("Beta", 9.07);
    install ("Epsilon", 9.2);
    // Both files are new, so the clean-up by age spares them and the loss of alpha.exe must come
    // from its row being up to date.
    const auto alphaInstaller = installer ("alpha.exe");
    const auto deltaInstaller = installer ("delta.pkg");
    scriptVersions ({ { "Alpha", 9.07, "https://dl.tavrin.test/files/alpha.exe" },
                      { "Beta", "9.1", "https://dl.tavrin.test/files/beta.exe" },
                      { "Gamma", 1.5, "https://dl.tavrin.test/files/gamma.exe" },
                      { "Delta", 2.0, "https://dl.tavrin.test/files/delta.pkg" },
                      { "Epsilon", 9.1, "https://dl.tavrin.test/files/eps.exe" } });

    // Before the answer: the pulsing notice and nothing else.
    panel = std::make_unique<UpdatePanel> (shared->userData);
    EXPECT_EQ (panel->getWidth(), 500);
    EXPECT_EQ (panel->getNumRows(), 0);
    writePicture (*panel, "update_panel_checking");
    ASSERT_TRUE (test::pumpUntil ([this] { return panel->hasAnswer(); }, 10000));
    ASSERT_EQ (panel->getNumRows(), 5);

    struct Expected { const char* text; bool enabled; Colour colour; bool toggled; };
    // The rows keep the order of the answer. Gamma has neither a version nor a file and offers a
    // download; Delta has no version, but its file is on disk, so it can be installed.
    const Expected expected[] = {
        { "Up To Date", false, UpdatePanel::upToDateColour, false },
        { "Get Update", true, UpdatePanel::updateColour, true },
        { "Download", true, UpdatePanel::downloadColour, true },
        { "Install", true, UpdatePanel::downloadColour, true },
        { "Download", true, UpdatePanel::downloadColour, true },   // installed above the offer: as made
    };
    for (int row = 0; row < 5; ++row)
    {
        auto* button = panel->getActionButton (row);
        EXPECT_EQ (button->getButtonText(), expected[row].text) << row;
        EXPECT_EQ (button->isEnabled(), expected[row].enabled) << row;
        EXPECT_EQ (button->findColour (TextButton::buttonColourId), expected[row].colour) << row;
        if (expected[row].toggled)
            EXPECT_TRUE (button->getToggleState()) << row;
        // The button sits in the fourth column of 115 pixels after a margin of 20, so at x = 365.
        // It is 2 pixels smaller than its cell each way; row 4 starts at y = 34 + 88 = 122.
        EXPECT_EQ (button->getBounds(), Rectangle<int> (3 * 115 + 20, 34 + 22 * row, 113, 20)) << row;
        EXPECT_EQ (panel->getProductLink (row)->getBounds(), Rectangle<int> (20, 34 + 22 * row, 113, 20)) << row;
    }
    EXPECT_EQ (panel->getActionButton (1)->findColour (StyleSheet::widgetColourId), UpdatePanel::updateAccentColour);
    EXPECT_FALSE (alphaInstaller.exists()) << "the installer of the installed version goes";
    EXPECT_TRUE (deltaInstaller.existsAsFile());
    EXPECT_EQ (panel->getInstalledVersion ("Gamma"), 0.0f);
    EXPECT_FLOAT_EQ (panel->getInstalledVersion ("Alpha"), 9.07f);
    EXPECT_TRUE (panel->isInstalled ("Epsilon"));
    EXPECT_FALSE (panel->isInstalled ("Delta"));
    EXPECT_EQ (panel->getProductLink (0)->getURL().toString (false), productPage + "Alpha");
    writePicture (*panel, "update_panel_rows");
}

TEST_F (UpdatePanelFixture, AnActionOpensThePageAndHidesThePanelWhileTheNameOnlyOpensIt)
{
    scriptVersions ({ { "Big Synth 2", 1.0, "https://dl.tavrin.test/files/big.exe" } });
    auto& p = openWithAnswer();
    // A click is posted as a message and takes effect only in deliverPending. The name is clicked
    // first because the action hides the panel. Spaces are dropped in the address, so "Big Synth
    // 2" becomes "BigSynth2".
    p.getProductLink (0)->triggerClick();
    test::deliverPending();
    EXPECT_EQ (opened(), StringArray (productPage + "BigSynth2"));
    EXPECT_TRUE (p.isVisible());

    p.getActionButton (0)->triggerClick();
    test::deliverPending();
    EXPECT_EQ (opened().size(), 2);
    EXPECT_EQ (opened()[1], productPage + "BigSynth2");
    EXPECT_FALSE (p.isVisible());
}

TEST_F (UpdatePanelFixture, AProductPageSettingThatIsNotHttpsOpensNothing)
{
    // Set before the panel is built. The button and the name are both tried, since each of them
    // opens the page by itself.
    shared->getSettingsTree ("Tavrin").setProperty ("productPage", "file:///etc/", nullptr);
    scriptVersions ({ { "Alpha", 1.0, "" } });
    auto& p = openWithAnswer();
    p.getActionButton (0)->triggerClick();
    p.getProductLink (0)->triggerClick();
    test::deliverPending();
    EXPECT_TRUE (opened().isEmpty());
}

TEST_F (UpdatePanelFixture, ThirtyProductsGrowThePanelBelowTheLastRow)
{
    std::vector<Product> products;
    for (int i = 0; i < 30; ++i)
        products.push_back ({ "Product " + String (i), 1.0, "https://dl.tavrin.test/files/p" + String (i) + ".exe" });
    scriptVersions (products);
    auto& p = openWithAnswer();
    EXPECT_EQ (p.getNumRows(), 30);
    // The last row starts at 34 + 22 * 29 = 672 and is 20 high, so it ends at 692 and 47 pixels
    // remain below it.
    EXPECT_EQ (p.getHeight(), 739);
    EXPECT_EQ (p.getWidth(), 500);
}

TEST_F (UpdatePanelFixture, OldInstallersAreDeletedAtOpeningAndNothingElse)
{
    struct Case { const char* name; double hours; bool kept; };
    // The age limit lies between 71 and 73 hours, and only the last extension counts, in any
    // letter case. Where the file system ignores case, new.exe and New.EXE are one file, as are
    // sub/old.pkg and sub/Old.Pkg, so the two names of such a pair must expect the same result.
    const Case cases[] = {
        { "old.exe", 73.0, false }, { "new.exe", 71.0, true }, { "old.zip", 73.0, true },
        { "sub/old.pkg", 73.0, false }, { "sub/new.pkg", 71.0, true }, { "sub/deeper/old.exe", 100.0, false },
        { "Setup.EXE", 73.0, false }, { "sub/Old.Pkg", 80.0, false }, { "New.EXE", 71.0, true }, { "old.exe.txt", 73.0, true },
    };
    for (auto& c : cases)
        installer (c.name, c.hours);
    // A linked folder outside is not walked.
    const auto outside = roots.folder().getChildFile ("outside");
    outside.createDirectory();
    const auto outsideInstaller = outside.getChildFile ("keep.exe");
    outsideInstaller.replaceWithText ("x");
    outsideInstaller.setLastModificationTime (Time::getCurrentTime() - RelativeTime::days (30));
    ASSERT_TRUE (outside.createSymbolicLink (userUpdatesFolder.getChildFile ("linked"), true));

    scriptVersions ({});
    // No messages are pumped between the constructor and the checks, so the clean-up has to be
    // finished when the constructor returns.
    panel = std::make_unique<UpdatePanel> (shared->userData);
    for (auto& c : cases)
        EXPECT_EQ (userUpdatesFolder.getChildFile (c.name).existsAsFile(), c.kept) << c.name;
    EXPECT_TRUE (outsideInstaller.existsAsFile());
}

TEST_F (UpdatePanelFixture, ADownloadNameNeverReachesAFolderOrOutsideTheUpdatesFolder)
{
    const auto canary = userDataRoot.getChildFile ("canary");
    canary.replaceWithText ("alive");
    const auto folder = userUpdatesFolder.getChildFile ("Folder");
    folder.createDirectory();
    folder.getChildFile ("inside.exe").replaceWithText ("alive");

    struct Case { const char* link; const char* file; };
    // The name is the last part of the path after decoding: %20 becomes a space, while %2e%2e
    // becomes the parent folder and is refused. A nullptr stands for an empty File.
    const Case cases[] = {
        { "https://dl.tavrin.test/files/setup.exe", "setup.exe" },
        { "https://dl.tavrin.test/files/My%20Setup.exe", "My Setup.exe" },
        { "https://dl.tavrin.test/files/%2e%2e", nullptr },
        { "https://dl.tavrin.test/files/Folder", nullptr },
        { "https://dl.tavrin.test/", nullptr },
        { "", nullptr },
    };
    for (auto& c : cases)
    {
        const auto file = UpdatePanel::getLocalUpdateFile (URL (c.link));
        if (c.file == nullptr)
            EXPECT_EQ (file, File()) << c.link;
        else
            EXPECT_EQ (file, userUpdatesFolder.getChildFile (c.file)) << c.link;
    }
    // Decoded, the name is ../../canary. Two outcomes are accepted: no file at all, or a file
    // directly in the updates folder.
    const auto escaping = UpdatePanel::getLocalUpdateFile (URL ("https://dl.tavrin.test/files/..%2f..%2fcanary"));
    EXPECT_TRUE (escaping == File() || escaping.getParentDirectory() == userUpdatesFolder) << escaping.getFullPathName();

    // Up to date with such a download: the row deletes nothing.
    install ("Alpha", 9.07);
    install ("Beta", 9.07);
    scriptVersions ({ { "Alpha", 9.07, "https://dl.tavrin.test/files/%2e%2e" },
                      { "Beta", 9.07, "https://dl.tavrin.test/files/Folder" } });
    auto& p = openWithAnswer();
    // An up-to-date row removes its installer, so both rows are brought to that state, and painted
    // as well, before the files are looked at.
    p.repaint();
    test::ui::snapshot (p);
    EXPECT_EQ (p.getActionButton (0)->getButtonText(), "Up To Date");
    EXPECT_EQ (canary.loadFileAsString(), "alive");
    EXPECT_TRUE (folder.getChildFile ("inside.exe").existsAsFile());
    EXPECT_TRUE (userUpdatesFolder.isDirectory());
}

TEST_F (UpdatePanelFixture, AnUnreachableServiceIsAskedAtMostOncePerFiveSeconds)
{
    // The clock function shares ownership of the value, because it stays in place until TearDown,
    // after the test's locals are gone. Being atomic, the value may be read on another thread.
    auto now = std::make_shared<std::atomic<int64>> (Time::currentTimeMillis());
    PlatformServices::wallClock() = [now] { return now->load(); };
    ASSERT_TRUE (service.script (endpointPath, Answer::json ("", 503)));

    panel = std::make_unique<UpdatePanel> (shared->userData);
    ASSERT_TRUE (service.waitForRequests (endpointPath, 1));
    // Fifteen timer ticks with every answer failing at once.
    test::pumpFor (UpdatePanel::timerIntervalMs * 15);
    EXPECT_EQ (service.countRequests (endpointPath), 1);
    EXPECT_FALSE (panel->hasAnswer());

    *now += UpdatePanel::retryIntervalMs;
    // Exactly one interval has passed on the panel's clock, so a retry is due at the limit itself.
    // The clock then stands still again, and ten more ticks must bring no third request.
    ASSERT_TRUE (service.waitForRequests (endpointPath, 2));
    test::pumpFor (UpdatePanel::timerIntervalMs * 10);
    EXPECT_EQ (service.countRequests (endpointPath), 2);
}

TEST_F (UpdatePanelFixture, WithoutAServiceOrANetworkItSaysNetworkErrorAndStopsWaiting)
{
    const struct { const char* name; const char* address; const char* reason; } cases[] = {
        { "no_service", "", "No web service is set up" },
        // A loopback port nobody listens on: refused at once, as without a network.
        { "unreachable", "http://127.0.0.1:1/", "The update service cannot be reached" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (API_Adaptor::setServiceAddress (c.address));
        panel = std::make_unique<UpdatePanel> (shared->userData);
        panel->setVisible (true);
        ASSERT_TRUE (test::pumpUntil ([this] { return panel->getOfflineReason().isNotEmpty(); }, 10000)) << c.name;
        EXPECT_EQ (panel->getOfflineReason(), c.reason);
        EXPECT_FALSE (panel->hasAnswer());

        auto picture = [this] { return test::ui::snapshot (*panel); };
        // Two pictures taken six timer ticks apart must match pixel for pixel, which a pulsing
        // notice would not give.
        const auto first = picture();
        test::pumpFor (UpdatePanel::timerIntervalMs * 6);
        EXPECT_EQ (test::ui::countDifferences (first, picture()), 0) << c.name << ": nothing pulses as if it waited";
        const auto textColour = panel->findColour (StyleSheet::textColourId);
        const auto middle = panel->getLocalBounds().withSizeKeepingCentre (panel->getWidth(), 44);
        EXPECT_GT (test::ui::countPixels (first, middle, [&] (Colour px) { return test::ui::channelDistance (px, textColour) < 60; }), 100)
            << c.name << ": the notice is drawn in the middle";
        writePicture (*panel, "update_panel_offline_" + String (c.name));
        // Destroyed before the next address is set; the assignment above would otherwise build the
        // new panel while the old one still lives.
        panel.reset();
    }
    EXPECT_EQ (service.countRequests (endpointPath), 0) << "the local service was never the one asked";
}

} // namespace update_panel_test
