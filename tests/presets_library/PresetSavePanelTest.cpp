// The preset save panel: fields from the preset, the pack rules for users and
// administrators, the save steps against the local web service, and its lifetime.

#include "presets_library/PresetSavePanel.h"
#include "presets_library/PresetSearcher.h"
#include "presets_library/PresetFiles.h"
#include "online/UserInfoBox.h"
#include "ui/widgets/SettingsWindow.h"
#include "PresetTestProcessor.h"
#include "web/WebServiceFixture.h"
#include "ui/UiTestKit.h"
#include "ui/modulation/ModEditorKit.h"
#include "core/Constants.h"
#include "ui/widgets/StyleSheet.h"
#include <gtest/gtest.h>

namespace preset_save_panel_test
{

namespace
{
    using test::PresetProcessor;

    const juce::String uploadPath ("presets/upload_preset/");
    const juce::String presetInfoPath ("presets/get_preset/");

    // Saved presets land below this folder as pack/name.fx, for example User/abc.fx. The folder
    // name is the same "PassThrough" that a save records as product_name, so the two have to
    // change together.
    juce::File productFolder() { return userPresetsFolder.getChildFile ("PassThrough"); }

    /** Signs a user in on the processor's shared state (made by the processor). */
    void signIn (InternalPlugin& p, bool admin)
    {
        auto& shared = p.getSharedData();
        shared.userData.setProperty ("id", 7, nullptr);
        shared.userData.setProperty ("email", admin ? "boss@example.org" : "someone@example.org", nullptr);
        shared.getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@example.org", nullptr);
    }

    // Waits for the searcher thread to end, then runs the messages it left behind. The assertion
    // inside returns from this helper only, so a timeout marks the test as failed but the caller
    // carries on.
    void waitForScans (InternalPlugin& p)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return ! p.getPresetSearcher().isThreadRunning(); }));
        test::deliverPending();
    }

    /** A processor whose meta already has a store record, so opening the panel asks nothing. */
    struct Saver
    {
        explicit Saver (bool signedIn = false, bool admin = false)
        {
            // A userId in the meta is what counts as a known store record. Without it, opening a
            // panel sends a request to the service, which would mix with the traffic a test wants
            // to observe.
            p.getPresetMeta().setProperty ("userId", 7, nullptr);
            if (signedIn)
                signIn (p, admin);
        }
        // The panels keep a pointer to this processor. Tests declare the Saver before the panel,
        // so the panel is destroyed first.
        PresetProcessor p;
    };
}

class PresetSavePanelTest : public WebServiceTest {};

// Presses Save twice on one panel. The first press still has the placeholder as name and must
// leave the disk untouched; the second has a typed name and is followed through the meta, the
// file, the upload, the preset list and the rescan.
TEST_F (PresetSavePanelTest, thePlaceholderNameIsRefusedAndATypedNameIsCleanedAndSavedEverywhere)
{
    Saver s (true, false);
    auto& p = s.p;
    PresetSavePanel panel (&p);
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 420);
    EXPECT_EQ (panel.getNameEditor().getText(), "name");
    EXPECT_EQ (panel.getTagsEditor().getText(), "tags");
    EXPECT_EQ (panel.getCommentsEditor().getText(), "comments");
    EXPECT_TRUE (panel.getCommentsEditor().isMultiLine());

    // The handler is called directly with the button's address. It runs at once on this thread,
    // and it would run for a disabled button too, which the failed-write test relies on.
    panel.buttonClicked (&panel.getSaveButton());
    EXPECT_TRUE (p.notices.contains ("You must name the preset")) << p.notices.joinIntoString ("|");
    EXPECT_FALSE (productFolder().exists()) << "nothing written";

    // A running scan has to end before the count is taken. A rescan requested while one runs is
    // dropped, so the save below would not raise the count and the later comparison would wait in
    // vain.
    waitForScans (p);
    const int scans = p.getPresetSearcher().getNumFolderScans();
    panel.getNameEditor().setText ("a/b:c");
    panel.buttonClicked (&panel.getSaveButton());

    const auto meta = p.getPresetMeta();
    // The slash and the colon are removed and not replaced: "a/b:c" becomes "abc". The same
    // cleaned name goes into name and preset_name, and names the file.
    EXPECT_EQ (meta["name"].toString(), "abc");
    EXPECT_EQ (meta["preset_name"].toString(), "abc");
    EXPECT_EQ (meta["tags"].toString(), "tags") << "untouched placeholders are stored as they are";
    EXPECT_EQ (meta["comments"].toString(), "comments");
    // The preset had no pack of its own here, and the signed-in user is no administrator, so the
    // save files it under "User".
    EXPECT_EQ (meta["pack"].toString(), "User");
    EXPECT_EQ (meta["product_name"].toString(), "PassThrough");
    EXPECT_EQ (meta["product_version"].toString(), "9.07");

    const auto file = productFolder().getChildFile ("User/abc.fx");
    EXPECT_TRUE (file.existsAsFile());
    // The upload reaches the service on its own time, so it is awaited. This is an assertion
    // because the next line reads the first recorded request.
    ASSERT_TRUE (service.waitForRequests (uploadPath, 1));
    const auto upload = service.getRequests (uploadPath).getFirst();
    EXPECT_FALSE (upload.parts.isEmpty()) << "the preset file travels with the upload";
    // Only the list shows the readable form: "abc" appears as "Abc", while the meta and the file
    // keep the lower-case name.
    EXPECT_TRUE (p.presetNames.contains ("Abc")) << "the written file is read back, listed in its readable form: "
        << p.presetNames.joinIntoString ("|");
    EXPECT_TRUE (test::pumpUntil ([&] { return p.getPresetSearcher().getNumFolderScans() > scans; })) << "and the folders rescanned";
    EXPECT_FALSE (panel.isVisible()) << "a save closes the panel";
    waitForScans (p);
}

TEST_F (PresetSavePanelTest, onlyAdministratorsChooseOrTypeThePack)
{
    // The folders are made before any panel, because the pack box is filled from the folders found
    // on disk.
    for (auto* folder : { "Drums", "Keys" })
        productFolder().getChildFile (folder).createDirectory();

    {
        Saver s (true, false);
        s.p.getPresetMeta().setProperty ("pack", "Drums", nullptr).setProperty ("name", "Kick", nullptr);
        PresetSavePanel panel (&s.p);
        test::deliverPending();
        auto& box = panel.getPackBox();
        // Two folders plus "User" give three items. "User" is offered although this test has made
        // no folder of that name yet.
        EXPECT_EQ (box.getNumItems(), 3);
        EXPECT_EQ (box.getItemText (2), "User") << "\"User\" comes last";
        EXPECT_EQ (box.getText(), "User");
        EXPECT_FALSE (box.isEnabled());
        EXPECT_FALSE (box.isTextEditable());
        panel.buttonClicked (&panel.getSaveButton());
        EXPECT_EQ (s.p.getPresetMeta()["pack"].toString(), "User") << "whatever the preset's pack was";
        EXPECT_TRUE (productFolder().getChildFile ("User/Kick.fx").existsAsFile());
        waitForScans (s.p);
    }
    {
        Saver s (true, true);
        s.p.getPresetMeta().setProperty ("pack", "Keys", nullptr).setProperty ("name", "Pad", nullptr);
        PresetSavePanel panel (&s.p);
        auto& box = panel.getPackBox();
        EXPECT_EQ (box.getText(), "Keys") << "the preset's pack is preselected";
        // Item ids start at 1, since a JUCE combo box uses 0 for no selection. Drums is therefore
        // 1 and Keys 2.
        EXPECT_EQ (box.getSelectedId(), 2);
        EXPECT_TRUE (box.isEnabled());
        EXPECT_TRUE (box.isTextEditable());
        // "Fresh Pack" matches no item, so the box holds text without a selected id. The save has
        // to go by the text, and it creates the folder that did not exist before.
        box.setText ("Fresh Pack", juce::dontSendNotification);
        panel.buttonClicked (&panel.getSaveButton());
        EXPECT_EQ (s.p.getPresetMeta()["pack"].toString(), "Fresh Pack");
        EXPECT_TRUE (productFolder().getChildFile ("Fresh Pack/Pad.fx").existsAsFile()) << "a typed pack is saved into";
        waitForScans (s.p);
    }
    {
        Saver s (true, true);
        s.p.getPresetMeta().setProperty ("pack", "Nowhere", nullptr);
        PresetSavePanel panel (&s.p);
        // With only the id checked, a box showing the unknown name as free text would pass as
        // well, so the text is checked next to it.
        EXPECT_EQ (panel.getPackBox().getSelectedId(), 0);
        EXPECT_TRUE (panel.getPackBox().getText().isEmpty()) << "an unknown pack selects nothing";
        waitForScans (s.p);
    }
}

TEST_F (PresetSavePanelTest, openingAsksForAMissingRecordWithoutWaitingAndAKnownOneNotAtAll)
{
    // A slow service: a panel that waited would take as long as the answer.
    service.script (presetInfoPath, TestWebService::Answer::json ("{}").withDelay (4000));
    // A meta with a userId must cause no request, one without it exactly one.
    const struct { bool known; int requests; } cases[] = { { true, 0 }, { false, 1 } };
    for (auto& c : cases)
    {
        PresetProcessor p;
        p.makeTopLevel();
        p.getPresetMeta().setProperty ("name", "Known", nullptr);
        if (c.known)
            p.getPresetMeta().setProperty ("userId", 3, nullptr);
        // The service's record of requests runs on through both cases, so each case counts from
        // its own starting value.
        const auto before = service.countRequests (presetInfoPath);
        const auto start = juce::Time::getMillisecondCounter();
        {
            PresetSavePanel panel (&p);
            // The limit lies between an immediate return and the 4000 ms answer. A panel that
            // waited would need at least 4000 ms and miss the 3000 ms limit, while a slow machine
            // still has room.
            EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u) << "opening does not wait for the answer";
        }
        // The panel is already destroyed here and the answer still outstanding. The request must
        // arrive all the same, so it is awaited before the exact count is taken.
        if (c.requests > 0)
            EXPECT_TRUE (service.waitForRequests (presetInfoPath, before + 1));
        EXPECT_EQ (service.countRequests (presetInfoPath) - before, c.requests) << c.known;
    }
}

TEST_F (PresetSavePanelTest, aFailedWriteKeepsThePanelOpenAndUploadsNothing)
{
    Saver s (true, false);
    PresetSavePanel panel (&s.p);
    // JUCE components start hidden. Without this call the visibility check below could not tell a
    // panel left open from one closed by the save.
    panel.setVisible (true);
    panel.getNameEditor().setText ("Lost");
    // The switch is set around this one press only and cleared straight after, so that later
    // saves, in this test and in others, write normally again.
    failPresetWrites = true;
    panel.buttonClicked (&panel.getSaveButton());
    failPresetWrites = false;

    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (s.p.notices.contains ("Preset could not be saved")) << s.p.notices.joinIntoString ("|");
    // Pending messages are run before counting, so an upload started through a message would show
    // up.
    test::deliverPending();
    EXPECT_EQ (service.countRequests (uploadPath), 0);

    // Nobody signed in: no save at all.
    s.p.getSharedData().userData.removeProperty ("id", nullptr);
    // The signed-in id was taken straight out of the shared state. Calling resized() brings the
    // button up to date at once, without waiting for the panel to notice by itself.
    panel.resized();
    EXPECT_FALSE (panel.getSaveButton().isEnabled());
    // The direct call gets past the disabled button, so this shows that the save handler itself
    // refuses when nobody is signed in.
    panel.buttonClicked (&panel.getSaveButton());
    EXPECT_FALSE (productFolder().getChildFile ("User/Lost.fx").existsAsFile());
    waitForScans (s.p);
}

TEST_F (PresetSavePanelTest, storeRecordsMergedAfterALoadAreTheCurrentPresetsAndTravelWithItsSave)
{
    {
        // A separate processor writes the preset and is gone before the next one is made, so the
        // load below starts from the file and the shared library.
        PresetProcessor writer;
        writer.getPresetMeta().setProperty ("name", "Night Drive", nullptr);
        ASSERT_TRUE (writer.savePreset());
        waitForScans (writer);
    }

    Saver s (true, false);
    auto& p = s.p;
    p.loadPreset ("Night Drive", false);
    // Loading finishes later than the call. Both conditions are needed: nothing may be waiting to
    // be applied, and the processor may not be busy.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
    ASSERT_EQ (p.getCurrentPresetName(), "Night Drive");

    // Records as the answer handler merges them: the store's id and price, later the purchase.
    const auto record = [] (bool owned)
    {
        juce::ValueTree r ("Preset");
        r.setProperty ("name", "Night Drive", nullptr).setProperty ("product_name", "PassThrough", nullptr)
         .setProperty ("product_version", "9.07", nullptr)
         .setProperty ("id", 42, nullptr).setProperty ("price", 5, nullptr).setProperty ("dirty", false, nullptr)
         .setProperty ("title", "Night Drive by Ana", nullptr).setProperty ("owned", owned, nullptr);
        return r;
    };
    // The record carries the name of the loaded preset, and its id, price and title must show up
    // in the current meta. Price 5 with owned false makes the preset unavailable; the second
    // record differs only in owned and lifts that.
    p.setPresetMeta (record (false));
    EXPECT_EQ ((int) p.getPresetMeta()["id"], 42);
    EXPECT_EQ (p.getPresetMeta()["title"].toString(), "Night Drive by Ana");
    EXPECT_FALSE (p.isAvailable()) << "a priced preset nobody bought";

    p.setPresetMeta (record (true));
    EXPECT_TRUE (p.isAvailable()) << "the purchase reached the current preset";
    // Comparing two ValueTrees asks whether they refer to the same node, not whether their
    // contents match. The current meta must be the list's own entry, so that a change to one is a
    // change to the other.
    EXPECT_EQ (p.getPresetMeta(), p.getPresetNode ("Night Drive"));

    PresetSavePanel panel (&p);
    EXPECT_EQ (panel.getNameEditor().getText(), "Night Drive");
    panel.buttonClicked (&panel.getSaveButton());
    ASSERT_TRUE (service.waitForRequests (uploadPath, 1));
    EXPECT_EQ (service.getRequests (uploadPath).getLast().field ("id"), "42") << "the save names the store's preset";
    // The first save's scan must finish here, otherwise the rescan requested by the save under the
    // second name would be dropped.
    waitForScans (p);

    // Saved under another name: the preset it came from keeps its own entry.
    PresetSavePanel saveAs (&p);
    saveAs.getNameEditor().setText ("Night Drive Two");
    saveAs.buttonClicked (&saveAs.getSaveButton());
    EXPECT_EQ (p.getCurrentPresetName(), "Night Drive Two");
    EXPECT_EQ (p.getPresetNode ("Night Drive")["name"].toString(), "Night Drive");
    EXPECT_EQ (p.getPresetMeta(), p.getPresetNode ("Night Drive Two"));
    waitForScans (p);

    // The scan the save started lists both; the preset the save came from keeps the store's word.
    const auto origin = p.getPresetNode ("Night Drive");
    // The default of -1 tells a lost property from a stored 0, which a plain conversion to int
    // would not.
    EXPECT_EQ ((int) origin.getProperty ("id", -1), 42);
    EXPECT_EQ (origin["title"].toString(), "Night Drive by Ana");
    EXPECT_EQ ((int) origin.getProperty ("price", -1), 5);
    EXPECT_TRUE ((bool) origin["owned"]);
    // Checked a second time because a scan has run since. It must update the entry in place; a
    // replaced entry would leave the current meta attached to a node outside the list.
    EXPECT_EQ (p.getPresetMeta(), p.getPresetNode ("Night Drive Two"));
}

TEST_F (PresetSavePanelTest, theWindowClosesWhenItsProcessorGoes)
{
    // Held by pointer so that the test can destroy the processor while the window is still open.
    auto p = std::make_unique<PresetProcessor>();
    p->getPresetMeta().setProperty ("userId", 7, nullptr);
    const int before = SettingsWindow::getNumOpen();
    auto* window = new SettingsWindow ("Save Preset", new PresetSavePanel (p.get()), 1.0f);
    // The test never deletes the window. The safe pointer turns null when the window is destroyed,
    // which makes it possible to ask about it afterwards.
    juce::Component::SafePointer<SettingsWindow> safe (window);
    ASSERT_EQ (SettingsWindow::getNumOpen(), before + 1);
    // Three poll intervals give the panel's check time to run while the processor is alive, so a
    // window that closed for no reason would be caught.
    test::pumpFor (3 * PresetSavePanel::processorPollMs);
    EXPECT_NE (safe.getComponent(), nullptr) << "open while the processor lives";

    p.reset();
    EXPECT_TRUE (test::pumpUntil ([&] { return safe == nullptr; }));
    EXPECT_EQ (SettingsWindow::getNumOpen(), before);
}

TEST_F (PresetSavePanelTest, theLayoutFollowsTheTableAndArtefactsShowBothThemes)
{
    Saver s (true, false);
    s.p.getPresetMeta().setProperty ("name", "Warm Keys", nullptr).setProperty ("tags", "keys, warm", nullptr);
    PresetSavePanel panel (&s.p);
    panel.setBounds (0, 0, 300, 420);
    // The fields start at 30, 75, 120 and 165, a step of 45: 20 for the field and 25 for the gap
    // with the next caption. Comments are 60 high and end at 225, the button follows 4 lower at
    // 229. The user box keeps a margin of 4: 300 - 2 * 4 = 292 wide, and 316 + 100 ends 4 above
    // 420.
    EXPECT_EQ (panel.getNameEditor().getBounds(), juce::Rectangle<int> (0, 30, 300, 20));
    EXPECT_EQ (panel.getPackBox().getBounds(), juce::Rectangle<int> (0, 75, 300, 20));
    EXPECT_EQ (panel.getTagsEditor().getBounds(), juce::Rectangle<int> (0, 120, 300, 20));
    EXPECT_EQ (panel.getCommentsEditor().getBounds(), juce::Rectangle<int> (0, 165, 300, 60));
    EXPECT_EQ (panel.getSaveButton().getBounds(), juce::Rectangle<int> (0, 229, 300, 30));
    EXPECT_EQ (panel.getUserInfo().getBounds(), juce::Rectangle<int> (4, 316, 292, 100));
    EXPECT_TRUE (panel.getSaveButton().isEnabled());
    EXPECT_EQ (panel.getNameEditor().getText(), "Warm Keys");

    const auto images = test::modui::artefactsInBothThemes ("preset-save-panel", 300, 420, [&]
    {
        return std::make_unique<PresetSavePanel> (&s.p);
    });
    ASSERT_TRUE (images[0].isValid() && images[1].isValid());
    // The divider above the user box is drawn in the widget colour, across the whole width.
    EXPECT_GT (test::ui::countDifferences (images[0], images[1], 8), 1000) << "the themes differ";
    waitForScans (s.p);
}

TEST_F (PresetSavePanelTest, signedOutTheGreyButtonSaysWhyUntilASignIn)
{
    Saver s (false, false);
    s.p.getPresetMeta().setProperty ("name", "Warm Keys", nullptr);
    PresetSavePanel panel (&s.p);
    panel.setBounds (0, 0, 300, 420);
    auto& button = panel.getSaveButton();
    EXPECT_FALSE (button.isEnabled());
    EXPECT_EQ (button.getTooltip(), PresetSavePanel::signInNotice);

    // The button ends at 229 + 30 = 259, so the strip covers 263 to 278, clear of the button above
    // and of the user box at 316.
    const juce::Rectangle<int> line (0, button.getBottom() + 4, 300, 15);
    const auto textColour = panel.findColour (StyleSheet::textColourId);
    // Counts the pixels of the strip that are near the text colour. The tolerance lets in the
    // softened edges of the letters, which are seldom the exact colour.
    const auto inkOf = [&] (const juce::Image& image)
    {
        return test::ui::countPixels (image, line, [&] (juce::Colour c) { return test::ui::channelDistance (c, textColour) < 80; });
    };
    const auto signedOut = test::modui::artefactsInBothThemes ("preset-save-panel-signed-out", 300, 420, [&]
    {
        return std::make_unique<PresetSavePanel> (&s.p);
    });
    ASSERT_TRUE (signedOut[0].isValid());
    const auto before = test::ui::snapshot (panel);
    EXPECT_GT (inkOf (before), 40) << "the line under the button says why";

    // This only changes the shared state and calls nothing on the panel. The open panel has to
    // notice by itself, hence the wait.
    signIn (s.p, false);
    ASSERT_TRUE (test::pumpUntil ([&] { return button.isEnabled(); })) << "a sign-in enables the open panel's button";
    EXPECT_TRUE (button.getTooltip().isEmpty());
    EXPECT_EQ (inkOf (test::ui::snapshot (panel)), 0) << "and the line goes";
    waitForScans (s.p);
}

} // namespace preset_save_panel_test
