/*
 * Sends synthetic clicks, drags, drops and menu results to a pad component bound to a working
 * player, then checks the launch parameter, the focus, the loaded clip or the painted pixels.
 * Menus, file drags and notices go through process-wide hooks, which are replaced during a test so
 * that nothing opens on screen. Parameter changes, file loads and downloads finish later than the
 * call that starts them, so tests deliver or pump messages before they look. Web links have a
 * fixture of their own, which answers them from a local service.
 */
#include "ui/UiTestKit.h"
#include "engine/AudioFixtures.h"
#include "engine/PluginReferencer.h"
#include "engine/SamplePlayerTestKit.h"
#include "ui/pads/SamplerPad.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"
#include "web/WebServiceFixture.h"

namespace sampler_pad_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** Records the host callbacks of one parameter, in order: "begin", "end" and values. */
    struct ParamSpy : private AudioProcessorParameter::Listener
    {
        // Listens from construction to destruction and holds the parameter by reference, so a spy
        // has to die before the player that owns the parameter. Values are kept with one decimal,
        // which makes a full press read "1.0".
        explicit ParamSpy (MidiParam& p) : param (p) { param.addListener (this); }
        ~ParamSpy() override { param.removeListener (this); }

        void parameterValueChanged (int, float v) override { events.add (String (v, 1)); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

        MidiParam& param;
        StringArray events;
    };

    /** Catches the menus and file drags a pad starts instead of showing them. */
    struct PadHooks
    {
        // The hooks are global functions returned by reference. The old ones are saved before
        // being replaced, and the replacements capture this object, so it must not be moved or
        // outlived by them.
        PadHooks()
            : previousMenu (SamplerPad::menuShower()), previousDrag (SamplerPad::fileDragStarter())
        {
            // The menu is copied because the pad passes it by reference and the test reads it only
            // after the click has returned.
            SamplerPad::menuShower() = [this] (PopupMenu& m, SamplerPad&) { menus.push_back (m); };
            SamplerPad::fileDragStarter() = [this] (const String& path, SamplerPad&) { drags.add (path); };
            previousNotice = MidiLearner::noticeSink();
            MidiLearner::noticeSink() = [this] (const String& text) { notices.add (text); };
        }

        ~PadHooks()
        {
            SamplerPad::menuShower() = previousMenu;
            SamplerPad::fileDragStarter() = previousDrag;
            MidiLearner::noticeSink() = previousNotice;
        }

        std::vector<PopupMenu> menus;
        StringArray drags, notices;
        std::function<void (PopupMenu&, SamplerPad&)> previousMenu;
        std::function<void (const String&, SamplerPad&)> previousDrag;
        std::function<void (const String&)> previousNotice;
    };

    /** Top-level items of a menu: id (0 for a sub-menu) and text. */
    StringArray describe (const PopupMenu& menu)
    {
        StringArray out;
        // The iterator stays on the top level, so a sub-menu counts as one line with id 0, such as
        // "0 Load", whatever it holds.
        for (PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                out.add (String (item.itemID) + " " + item.text);
        }
        return out;
    }

    // Limits instead of an exact colour, because the edges of drawn shapes are blended with what
    // lies beneath.
    bool isRed (Colour c) { return c.getRed() > 200 && c.getGreen() < 70 && c.getBlue() < 70 && c.getAlpha() > 200; }

    class SamplerPadTest : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // The click positions and pixel areas in most tests are written for this 30 x 30 size;
            // tests that need another size set it themselves.
            pad.setSize (30, 30);
            // Both pads belong to one instance, whose focus they share.
            other.pad.shareFocusWith (rig.pad);
        }

        void TearDown() override
        {
            // JUCE keeps the current modifiers in a static. A test that fails between press and
            // release would otherwise leave a button held for the next one.
            ModifierKeys::currentModifiers = ModifierKeys();
            setAdmin (false);
        }

        MidiParam& launch() { return *rig.pad.getParam (SamplePlayer::launchParam); }
        float launchValue() { return launch().getValueObject()->getValue(); }

        // Administrator rights need two things to agree: an e-mail in the user data and the same
        // e-mail in the settings' list of identities. Both are written, or both removed.
        void setAdmin (bool admin)
        {
            auto& shared = rig.pad.getSharedData();
            // The user data exists twice, for the process and for the shared data, and both are
            // kept alike. Copying a ValueTree copies a handle to the same node, so writing to
            // `data` changes the originals.
            for (auto data : { processUserData(), shared.userData })
            {
                if (admin)
                    data.setProperty ("email", "boss@tavrin.test", nullptr).setProperty ("id", 3, nullptr);
                else
                {
                    data.removeProperty ("email", nullptr);
                    data.removeProperty ("id", nullptr);
                }
            }
            auto settings = shared.getSettingsTree ("Tavrin");
            if (admin)
                settings.setProperty ("adminIdentities", "boss@tavrin.test", nullptr);
            else
                settings.removeProperty ("adminIdentities", nullptr);
        }

        // Sets the global modifiers as well as those in the event, so the pad sees the same
        // buttons whichever of the two it reads.
        void press (Point<int> at, ModifierKeys mods = ModifierKeys::leftButtonModifier)
        {
            ModifierKeys::currentModifiers = mods;
            sendMouseDown (pad, at, mods);
        }

        void release (Point<int> at)
        {
            // Cleared before the event is sent: by the time a mouse-up arrives, no button is down
            // any more.
            ModifierKeys::currentModifiers = ModifierKeys();
            sendMouseUp (pad, at, ModifierKeys());
        }

        juce::File wav (const String& name, double seconds = 0.25)
        {
            return fixtures::writeAudio (roots.folder().getChildFile ("clips").getChildFile (name), padtest::rate,
                                         (int) (seconds * padtest::rate), fixtures::sine (220.0, padtest::rate));
        }

        bool waitForClip (const juce::File& f)
        {
            // The path alone is not enough, since it can match while the loading thread still
            // runs. The wait ends once the thread has stopped and audio is there, or fails after
            // 20 seconds.
            return test::pumpUntil ([&] { return rig.pad.getClip().getPath() == f.getFullPathName()
                                                 && ! rig.pad.getClip().isThreadRunning() && rig.pad.hasAudio(); }, 20000);
        }

        // Members are destroyed in reverse order: the pad goes first, then the players it points
        // to, and the global hooks are restored last. A pad moved above its rig would outlive its
        // player.
        PadHooks hooks;
        padtest::PadRig rig;
        padtest::PadRig other;
        SamplerPad pad { &rig.pad };
    };
}

TEST_F (SamplerPadTest, OnlyTheStrictTopLeftCornerLaunchesAndEveryLeftClickSelects)
{
    rig.setClip (padtest::sineClip (48000, 220.0));
    // The launch zone is 1 to 16 on both axes: 16, 16 and 1, 1 launch, while a 0 or a 17 on either
    // axis only selects.
    struct Case { Point<int> at; bool launches; };
    const Case cases[] = { { { 16, 16 }, true }, { { 1, 1 }, true }, { { 17, 5 }, false },
                           { { 5, 17 }, false }, { { 0, 10 }, false }, { { 10, 0 }, false } };
    for (const auto& c : cases)
    {
        // The focus is moved away before each click, so every case has to win it back and cannot
        // pass on the result of the one before.
        other.pad.grabFocus();
        ASSERT_FALSE (rig.pad.hasFocus());
        press (c.at);
        EXPECT_EQ (launchValue(), c.launches ? 1.0f : 0.0f) << c.at.toString();
        EXPECT_TRUE (rig.pad.hasFocus()) << c.at.toString();
        release (c.at);
        EXPECT_EQ (launchValue(), 0.0f) << c.at.toString();
    }
    EXPECT_TRUE (hooks.menus.empty()) << "a pad with audio never opens its load menu on a left click";
}

TEST_F (SamplerPadTest, ALoopSlotPadHoldsLaunchWhilePressedInOneGesture)
{
    ParamSpy spy (launch());
    // An empty pad armed to record launches from its corner, where an unarmed empty one would open
    // its load menu.
    rig.pad.armToRecord = true;
    ASSERT_FALSE (rig.pad.hasAudio());

    press ({ 8, 8 });
    // The value is read through its value object, which follows the parameter by message, so
    // pending messages are delivered first.
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (launchValue(), 1.0f);
    release ({ 8, 8 });
    // The end of the gesture may come after the release has returned, so the test pumps until it
    // has been recorded.
    ASSERT_TRUE (test::pumpUntil ([&] { return spy.events.contains ("end"); }, 3000));
    ASSERT_TRUE (test::deliverPending());

    // The order is the point: the return to 0 must lie inside the gesture, and one press must make
    // one gesture, not one for each value.
    EXPECT_EQ (spy.events.joinIntoString (","), "begin,1.0,0.0,end");
    EXPECT_TRUE (hooks.menus.empty());
}

TEST_F (SamplerPadTest, AnEmptyPadOpensItsLoadMenuAndTakesTheFocus)
{
    other.pad.grabFocus();
    // The same corner that launches a loaded pad. With no audio and no arming it must open the
    // menu instead and leave the launch value at 0.
    press ({ 5, 5 });
    release ({ 5, 5 });
    ASSERT_EQ (hooks.menus.size(), 1u);
    const auto items = describe (hooks.menus[0]);
    EXPECT_TRUE (items.contains ("217 Open File")) << items.joinIntoString ("|");
    EXPECT_TRUE (items.contains ("219 Scan for Audio"));
    EXPECT_EQ (launchValue(), 0.0f);
    EXPECT_TRUE (rig.pad.hasFocus());
}

TEST_F (SamplerPadTest, ARightClickShowsLoadAndMidiLearnAndKeepsTheFocus)
{
    // The plain user comes first and the administrator second on the same pad, so the extra rows
    // must follow the rights at the time of the click.
    for (bool admin : { false, true })
    {
        setAdmin (admin);
        hooks.menus.clear();
        other.pad.grabFocus();
        press ({ 5, 5 }, ModifierKeys::rightButtonModifier);
        release ({ 5, 5 });
        ASSERT_EQ (hooks.menus.size(), 1u);
        auto items = describe (hooks.menus[0]);
        StringArray expected { "0 Load", "0 Midi Learn" };
        if (admin)
            expected.addArray ({ "1111 Launch", "1112 min: 0", "1113 max: 1", "1114 units: " });
        EXPECT_EQ (items.joinIntoString ("|"), expected.joinIntoString ("|"));
        EXPECT_TRUE (other.pad.hasFocus()) << "a right click selects nothing";
        EXPECT_EQ (launchValue(), 0.0f);

        // The administrator's rows are those with ids above 1110. For a plain user the loop finds
        // none, so it checks their colour only when they are shown.
        for (PopupMenu::MenuItemIterator it (hooks.menus[0]); it.next();)
            if (it.getItem().itemID > 1110)
                EXPECT_EQ (it.getItem().colour, Colour (SamplerPad::adminItemColour));
    }
}

TEST_F (SamplerPadTest, MidiLearnItemsArmAndClearTheLaunchParameter)
{
    // Passes the chosen id straight to the handler, as if the menu had been shown and the item
    // picked.
    pad.handleMenuResult (MidiLearner::learnMenuId);
    EXPECT_TRUE (launch().isLearning());
    EXPECT_TRUE (hooks.notices.contains (" Waiting for Midi "));

    MidiMapEntry entry;
    entry.message = MidiMessage::noteOn (1, 60, 1.0f);
    // The mapping is added while the parameter is still learning, so clearing has two things to
    // undo: the mapping and the waiting state.
    launch().addMapping (entry);
    ASSERT_TRUE (launch().hasMappings());
    pad.handleMenuResult (MidiLearner::clearMenuId);
    EXPECT_FALSE (launch().hasMappings());
    EXPECT_FALSE (launch().isLearning());

    pad.handleMenuResult (0); // a dismissed menu does nothing
    EXPECT_FALSE (launch().isLearning());
}

TEST_F (SamplerPadTest, OneDroppedFileOfAnyKindGoesToThePlayerAndTwoAreRefused)
{
    const auto file = wav ("drop.wav");
    // Asking about interest also switches the drag-over look on, so a refused drag must leave it
    // off. Two files and an empty list are both refused.
    EXPECT_FALSE (pad.isInterestedInFileDrag ({ file.getFullPathName(), wav ("second.wav").getFullPathName() }));
    EXPECT_FALSE (pad.isInterestedInFileDrag ({}));
    EXPECT_FALSE (pad.isDragOver());

    // The path need not exist and its ending does not matter: a single file is accepted here, and
    // what becomes of it is left to the player.
    EXPECT_TRUE (pad.isInterestedInFileDrag ({ "/anything/notes.txt" }));
    EXPECT_TRUE (pad.isDragOver());
    pad.fileDragExit ({});
    EXPECT_FALSE (pad.isDragOver());

    // The drag is announced again because the exit above ended it; the drop then has to clear the
    // drag-over look itself, as no exit follows.
    ASSERT_TRUE (pad.isInterestedInFileDrag ({ file.getFullPathName() }));
    pad.filesDropped ({ file.getFullPathName() }, 5, 5);
    EXPECT_FALSE (pad.isDragOver());
    EXPECT_TRUE (waitForClip (file));
}

TEST_F (SamplerPadTest, ADroppedPathLoadsAndAPluginIdFillsTheFirstFreeSlot)
{
    const auto file = wav ("path.wav");
    pad.dropDescription (file.getFullPathName());
    EXPECT_TRUE (waitForClip (file));

    auto types = rig.pad.getSharedData().knownPlugins.getTypes();
    ASSERT_FALSE (types.isEmpty());
    // The last known plug-in, so that a lookup which simply takes the first entry would fail as
    // soon as there is more than one. The reference points into `types`, which has to stay alive
    // as long as it is used.
    const auto& wanted = types.getReference (types.size() - 1);
    auto* chain = rig.pad.getEffectsHost();
    ASSERT_NE (chain, nullptr);
    const int slotsBefore = chain->getNumSlots();

    // Text that is neither a file nor a known id must not add a slot.
    pad.dropDescription ("no such plug-in id");
    EXPECT_EQ (chain->getNumSlots(), slotsBefore);

    pad.dropDescription (wanted.createIdentifierString());
    ASSERT_GE (chain->getNumSlots(), 1);
    EXPECT_EQ (chain->getSlot (0)->getDescription().createIdentifierString(), wanted.createIdentifierString());
}

TEST_F (SamplerPadTest, AudioDragsOutOnlyPastAHundredPixelsOutsideThePadAndWhenAvailable)
{
    const auto file = wav ("drag.wav");
    rig.pad.loadFile (file.getFullPathName());
    ASSERT_TRUE (waitForClip (file));
    auto meta = rig.pad.getPresetMeta();

    struct Case { bool available; Point<int> to; bool starts; };
    // Distances are measured from the press at 10, 20: a move to x = 100 is 90 px and starts
    // nothing, one to x = 111 is 101 px and does.
    const Case cases[] = {
        { true, { 25, 25 }, false },    // still over the pad
        { true, { 100, 20 }, false },   // off the pad, 90 px from the press
        { true, { 111, 20 }, true },    // 101 px
        { false, { 200, 20 }, false },  // far, but the item may not be used
    };
    for (const auto& c : cases)
    {
        // `meta` is a handle to the player's own node, so changing "owned" here changes what
        // isAvailable() answers.
        meta.setProperty ("owned", c.available, nullptr);
        ASSERT_EQ (rig.pad.isAvailable(), c.available);
        hooks.drags.clear();
        press ({ 10, 20 });
        pad.mouseDrag (makeDragEvent (pad, { 10, 20 }, c.to));
        // A second move, 5 px further on in the same press. It also meets the distance, yet the
        // expected list holds one path only.
        pad.mouseDrag (makeDragEvent (pad, { 10, 20 }, c.to + Point<int> (5, 0)));
        release (c.to);
        if (c.starts)
            EXPECT_EQ (hooks.drags, StringArray (file.getFullPathName())) << "once per press";
        else
            EXPECT_TRUE (hooks.drags.isEmpty()) << c.to.toString();
    }
}

TEST_F (SamplerPadTest, TheRedMarkOnlyShowsAdministratorsAudioWithoutAnAssetId)
{
    rig.setClip (padtest::sineClip (48000, 220.0));
    struct Case { bool admin, audio, assetId, mark; };
    // The case without audio has to come last: clearClip() is not undone, so any case after it
    // would have no audio either.
    for (const auto& c : { Case { true, true, false, true }, Case { false, true, false, false },
                           Case { true, true, true, false }, Case { true, false, false, false } })
    {
        setAdmin (c.admin);
        if (! c.audio)
            rig.pad.clearClip();
        // Fetched after the clip may have been cleared, so the id is set on or removed from the
        // node the pad has now.
        auto asset = rig.pad.getAssetNode();
        if (c.assetId)
            asset.setProperty ("id", 77, nullptr);
        else
            asset.removeProperty ("id", nullptr);

        const auto image = snapshot (pad);
        const int red = countPixels (image, { 10, 5, 15, 15 }, isRed);
        if (c.mark)
            EXPECT_GT (red, 5);
        else
            EXPECT_EQ (red, 0) << c.admin << c.audio << c.assetId;
    }
}

TEST_F (SamplerPadTest, ADeadPlayerLeavesThePadInertAndRebindingFollowsTheNewOne)
{
    auto doomed = std::make_unique<SamplePlayer>();
    // Built on a player of its own, so that it can be destroyed under a living pad. The fixture's
    // rigs last until the test is over.
    SamplerPad lonely (doomed.get());
    lonely.setSize (30, 30);
    EXPECT_EQ (lonely.getLaunchParam(), doomed->getParam (0));
    doomed.reset();
    // From here every call must cope with having no player: painting draws nothing, and clicks and
    // drops neither crash nor open a menu.
    EXPECT_EQ (lonely.getPlayer(), nullptr);
    EXPECT_EQ (lonely.getLaunchParam(), nullptr);
    EXPECT_TRUE (isBlank (render (30, 30, [&] (Graphics& g) { lonely.paint (g); })));
    sendMouseDown (lonely, { 5, 5 });
    sendMouseUp (lonely, { 5, 5 });
    lonely.dropDescription ("/some/file.wav");
    EXPECT_TRUE (hooks.menus.empty());

    lonely.setPlayer (&other.pad);
    EXPECT_EQ (lonely.getPlayer(), &other.pad);
    EXPECT_EQ (lonely.getLaunchParam(), other.pad.getParam (0));
    // Outside the launch corner, so the click only selects. That the other player gets the focus
    // shows the pad has really been rebound.
    sendMouseDown (lonely, { 20, 20 });
    EXPECT_TRUE (other.pad.hasFocus());
}

TEST_F (SamplerPadTest, APadWhoseClipIsMissingLooksEmptyAndNamesTheFile)
{
    // Larger than the usual 30 px, which leaves the lower half room for a file name that can be
    // told apart from the empty look.
    pad.setSize (120, 120);
    const auto empty = snapshot (pad);

    // Builds the saved state by hand with a path that was never created, so loading it has to end
    // in the missing state with only the file's name kept.
    juce::ValueTree state ("player0");
    const auto gone = roots.folder().getChildFile ("unplugged").getChildFile ("Kick.wav").getFullPathName();
    state.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("path", gone, nullptr);
    rig.pad.loadExtraState (state);
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (rig.pad.getMissingClipName(), "Kick.wav");
    const auto missing = snapshot (pad);
    writeArtefact (missing, "sampler_pad_missing_clip");

    // The upper half must match the empty pad while the whole picture differs, which places the
    // name in the lower half. Channel differences of up to 8 are tolerated in both comparisons.
    EXPECT_EQ (countDifferences (empty.getClippedImage ({ 0, 0, 120, 60 }), missing.getClippedImage ({ 0, 0, 120, 60 }), 8), 0)
        << "the empty look";
    EXPECT_GT (countDifferences (empty, missing, 8), 30) << "plus the file's name";
}

TEST_F (SamplerPadTest, ArtefactsOfPadsInEachStateInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    struct State
    {
        const char* name;
        std::function<void (padtest::PadRig&)> set;
    };
    // Decaying hits four times a second, so the live waveform has a shape.
    auto loaded = [] (padtest::PadRig& r, bool loop) {
        auto clip = padtest::sineClip (96000, 110.0, 0.8f);
        // The decay restarts every 12000 samples and has fallen to exp (-4.8), under 1 %, by the
        // end of each hit, so the hits stand apart in the outline.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clip.getNumSamples(); ++i)
                clip.setSample (ch, i, clip.getSample (ch, i) * std::exp (-(float) (i % 12000) / 2500.0f));
        r.setClip (std::move (clip));
        r.pad.setLooping (loop);
    };
    // Holds its own copy of `loaded`, and the table below copies both in turn, so no entry depends
    // on a captured reference.
    auto playing = [loaded] (padtest::PadRig& r, bool loop) {
        loaded (r, loop);
        r.pad.startPlayback (-1, 1.0f);
        for (int i = 0; i < 20; ++i)
            r.runBlock();
    };
    const State states[] = {
        { "empty", [] (padtest::PadRig&) {} },
        { "loop_slot", [] (padtest::PadRig& r) { r.pad.armToRecord = true; } },
        { "loop_loaded", [loaded] (padtest::PadRig& r) { loaded (r, true); } },
        { "sample_loaded", [loaded] (padtest::PadRig& r) { loaded (r, false); } },
        { "loop_playing", [playing] (padtest::PadRig& r) { playing (r, true); } },
        { "sample_playing", [playing] (padtest::PadRig& r) { playing (r, false); } },
        { "focused_playing", [playing] (padtest::PadRig& r) { playing (r, true); r.pad.grabFocus(); } },
        { "recording", [] (padtest::PadRig& r) { r.pad.setLooping (false); r.pad.startNewRecording();
                                                 for (int i = 0; i < 20; ++i) r.runBlockWith (padtest::sineClip (512, 220.0)); } },
    };

    constexpr int scale = 4, cell = 30 * scale, gap = 8;
    for (auto [theme, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        const int n = (int) std::size (states);
        // Eight states of 120 px, each followed by a gap of 8 and with one more gap in front, make
        // 8 x 128 + 8 = 1032 px across and 120 + 16 = 136 px down.
        Image board (Image::ARGB, n * (cell + gap) + gap, cell + 2 * gap, true);
        {
            Graphics g (board);
            g.fillAll (sheet->findColour (StyleSheet::backgroundColourId));
        }
        for (int i = 0; i < n; ++i)
        {
            // A new rig for each picture, so neither audio nor focus carries over from the state
            // before. It is declared ahead of the pad that points to it and so outlives it.
            padtest::PadRig r;
            states[i].set (r);
            SamplerPad shown (&r.pad);
            shown.setSize (30, 30);
            const auto image = snapshot (shown);
            EXPECT_FALSE (isBlank (image)) << states[i].name;
            Graphics g (board);
            // Low quality keeps each pad pixel a hard-edged 4 x 4 block, so single pixels can be
            // judged in the enlarged picture.
            g.setImageResamplingQuality (Graphics::lowResamplingQuality);
            g.drawImage (image, Rectangle<float> ((float) (gap + i * (cell + gap)), (float) gap, (float) cell, (float) cell));
        }
        writeArtefact (board, String ("sampler_pads_") + theme);
    }
    // Puts the shared style sheet back to its default, since the light theme was the last one set.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

// Pads keep the layers under and over their live waveform as pictures drawn where they are
// shown; a row of pads playing at several levels, focused, resting and recording, painted
// at several offsets onto translucent and opaque noise, shows the pixels of drawing every
// layer directly, frame after frame.
TEST_F (SamplerPadTest, KeptPadLayersShowThePixelsOfDrawingThemDirectly)
{
    constexpr int numPads = 6;
    // The order of these three matters at the end of the test: the row goes first, then the pads,
    // then the players they point to.
    std::vector<std::unique_ptr<padtest::PadRig>> rigs;
    std::vector<std::unique_ptr<SamplerPad>> pads;
    Component row;
    row.setSize (numPads * 31 + 3, 36);
    for (int i = 0; i < numPads; ++i)
    {
        auto& r = *rigs.emplace_back (std::make_unique<padtest::PadRig>());
        // Each pad gets its own pitch and level, from 0.15 up to 0.9. Pads 0 to 3 play, 4 rests
        // and 5 records, and even ones loop.
        r.setClip (padtest::sineClip (96000, 110.0 * (i + 1), 0.15f * (float) (i + 1)));
        r.pad.setLooping (i % 2 == 0);
        if (i < 4)
            r.pad.startPlayback (-1, 1.0f);
        if (i == 2)
            r.pad.grabFocus();
        if (i == 5)
        {
            r.pad.setLooping (false);
            r.pad.startNewRecording();
        }
        auto& pad = *pads.emplace_back (std::make_unique<SamplerPad> (&r.pad));
        pad.setBounds (3 + 31 * i, 3, 30, 30);
        row.addAndMakeVisible (pad);
    }
    const Point<int> offsets[] = { { 0, 0 }, { 41, 7 }, { 517, 389 } };
    int compared = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        // Six blocks between frames move the playing and recording waveforms on, so a layer kept
        // from the frame before has to fit a changed picture. A recording pad needs input, the
        // others run without.
        for (auto& r : rigs)
            for (int b = 0; b < 6; ++b)
                if (r->pad.isRecording())
                    r->runBlockWith (padtest::sineClip (512, 220.0));
                else
                    r->runBlock();
        for (auto format : { Image::ARGB, Image::RGB })
            for (auto at : offsets)
            {
                // Both results come from one call on the same row, with no audio run between them,
                // so they show the same moment and must match to the last pixel.
                const auto shown = paintDirectAndKept (row, format, at, at.x + frame);
                EXPECT_EQ (test::ui::countDifferences (shown[0], shown[1]), 0)
                    << (format == Image::ARGB ? "ARGB " : "RGB ") << at.toString() << ", frame " << frame;
                ++compared;
                if (frame == 0 && format == Image::RGB && at == offsets[1])
                {
                    // Two strips six times enlarged, each 36 x 6 = 216 px high with 6 px between
                    // them: 36 x 12 + 6 = 438.
                    Image board (Image::RGB, row.getWidth() * 6, row.getHeight() * 12 + 6, true);
                    Graphics g (board);
                    g.setImageResamplingQuality (Graphics::lowResamplingQuality);
                    for (int i = 0; i < 2; ++i)
                        g.drawImage (shown[(size_t) i].getClippedImage ({ at.x, at.y, row.getWidth(), row.getHeight() }),
                                     Rectangle<float> (0.0f, (float) (i * (row.getHeight() * 6 + 6)), (float) board.getWidth(),
                                                       (float) (row.getHeight() * 6)));
                    test::ui::writeArtefact (board, "sampler_pads_drawn_above_kept_below");
                }
            }
    }
    // 3 frames x 2 formats x 3 offsets. The count makes sure that no combination was left out.
    EXPECT_EQ (compared, 18);
}

// ---- web links, through the local service -------------------------------------------------

using Answer = TestWebService::Answer;

class SamplerPadWebTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        // The base class goes first: it sets up the service and the folders that the tests rely
        // on.
        WebServiceTest::SetUp();
        ensureStyleSheet();
        pad.setSize (30, 30);
    }

    juce::File wav (const juce::File& f, double seconds = 0.25)
    {
        return fixtures::writeAudio (f, padtest::rate, (int) (seconds * padtest::rate), fixtures::sine (220.0, padtest::rate));
    }

    padtest::PadRig rig;
    SamplerPad pad { &rig.pad };
};

TEST_F (SamplerPadWebTest, ACachedLinkLoadsAtOnceWithoutARequest)
{
    const auto link = url ("media/3/cached.wav");
    // The cache file's place follows from the link alone, so writing audio there beforehand makes
    // the link count as already downloaded.
    const auto cached = getLocalFileForURL (link);
    ASSERT_NE (cached, juce::File());
    wav (cached);

    pad.dropDescription (link.toString (false));
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.getClip().getPath() == cached.getFullPathName(); }, 20000));
    // Pumping a little longer gives a late request time to reach the service; without it a count
    // of 0 could simply be too early.
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests ("media/3/cached.wav"), 0);
}

TEST_F (SamplerPadWebTest, ALinkNotYetCachedDownloadsAndShowsTheRingAtItsProgress)
{
    // The download reads in 32 KiB pieces: a body of four that stalls after two is at 50 %.
    MemoryBlock body (4 * 32768, true);
    ASSERT_TRUE (service.script ("media/4/slow.wav", Answer::bytes (body, "audio/wav").withStall (2 * 32768, 30000)));
    // As long as the scripted stall, so the client does not give up on the download while the test
    // looks at the halfway picture.
    rig.pad.getWebClient().setDownloadStallTimeout (30000);
    // Taken before the drop, as the reference against which the ring's change is measured.
    const auto before = snapshot (pad);

    pad.dropDescription (url ("media/4/slow.wav").toString (false));
    ASSERT_TRUE (service.waitForRequests ("media/4/slow.wav", 1));
    // The request reaching the service does not mean that data has arrived, so the progress is
    // awaited separately. The limit of 0.49 leaves room for rounding just below one half.
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.isDownloading() && rig.pad.getDownloadProgress() >= 0.49f; }, 10000));
    EXPECT_NEAR (rig.pad.getDownloadProgress(), 0.5f, 0.02f);
    const auto during = snapshot (pad);
    writeArtefact (during, "sampler_pad_download_half");

    // The ring runs clockwise from the top: at 50 % it covers the right half of the annulus
    // (radius 7.5 to 10 around the centre) and leaves the left half as the pad's colour change.
    auto meanChange = [&] (int x0, int x1) {
        int total = 0, count = 0;
        for (int y = 5; y < 25; ++y)
            for (int x = x0; x < x1; ++x)
            {
                // Measured from the pixel's centre, hence the 0.5. Only radii between 8 and 9.5
                // count, which keeps clear of the ring's blended edges at 7.5 and 10.
                const float r = Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ 15.0f, 15.0f });
                if (r > 8.0f && r < 9.5f)
                {
                    total += channelDistance (before.getPixelAt (x, y), during.getPixelAt (x, y));
                    ++count;
                }
            }
        return count > 0 ? total / count : 0;
    };
    // Columns 14 and 15 are left out, because the ring begins and ends there at 50 %. The left
    // half changes as well, with the pad's colour, so the right has to exceed it by more than 15.
    EXPECT_GT (meanChange (16, 25), meanChange (5, 14) + 15);
}

} // namespace sampler_pad_test
