/*
 * Checks that switch parameters carry the StyleSheet's icon artwork and that the editor views
 * really draw it. The first tests compare the outlines from StyleSheet::getParamIconPath() with
 * the sheet's own drawings, and then the colours stored in each parameter's value object. The
 * later ones build a view on a model, set parameter states with applyValue(), and pass the view to
 * expectIconsIn(), which renders it and looks for each icon. Views work on models the test owns,
 * so the model is declared first and outlives its view.
 */
#include "ui/ParamIconKit.h"
#include "ui/modulation/ModEditorKit.h"
#include "engine/ChainTestKit.h"
#include "support/TestProcessors.h"
#include "core/AudioNode.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "modulation/ADSR_Generator.h"
#include "modulation/EnvFollAutomator.h"
#include "modulation/SeqAutomator.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/modulation/AutoADSREditor.h"
#include "ui/modulation/AutoLfoEditor.h"
#include "ui/modulation/EnvFollAutoEditor.h"
#include "ui/modulation/SeqAutoEditor.h"
#include "ui/pads/AudioNodeUI.h"
#include "ui/pads/EffectPanel.h"
#include "ui/pads/EffectRowUI.h"
#include "ui/pads/LoopRoller.h"
#include "ui/pads/SamplePlayerUI.h"
#include "ui/pads/SyncControl.h"
#include "ui/pads/TavrinControlPanel.h"
#include "ui/widgets/AP_Layout.h"
#include "ui/widgets/StyleSheet.h"

namespace style_sheet_param_icons_test
{

using namespace juce;
using namespace test::ui;
using ParamIcon = StyleSheet::ParamIcon;

namespace
{
    // Relies on the default look and feel being a StyleSheet once ensureStyleSheet() has run,
    // because the result of the cast is dereferenced at once.
    StyleSheet& sheet()
    {
        ensureStyleSheet();
        return *dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    }

    class ParamIcons : public test::DataRootsTest
    {
    protected:
        // Puts the sheet in place before a test builds its first component or parameter.
        void SetUp() override { sheet(); }

        /** Writes the view as an artefact, then checks every listed parameter's control in it. */
        static void expectIconsIn (Component& view, const String& artefact, std::initializer_list<MidiParam*> params)
        {
            // Written before the checks, so a failing run still leaves the picture to look at.
            writeArtefact (snapshot (view), "param-icons-" + artefact);
            for (auto* p : params)
            {
                // The assertion returns from this helper only. The parameters after a null one go
                // unchecked, but the calling test carries on.
                ASSERT_NE (p, nullptr);
                EXPECT_TRUE (drawsParamIcon (view, *p)) << artefact;
            }
        }
    };

    /** A processor whose editor content has a size, so the header lays its rows out. */
    class HeaderProcessor : public test::PassThroughProcessor
    {
    public:
        Component* createUI() override
        {
            auto* c = new Component();
            c->setSize (400, 120);
            return c;
        }
    };
}

// ---- the artwork -------------------------------------------------------------------------

// A parameter copies the outline of the sheet's own drawing, so a button shows what the
// look and feel shows elsewhere.
TEST_F (ParamIcons, EveryParameterOutlineIsTheOutlineOfItsIconMember)
{
    auto& s = sheet();
    // Pairs each icon with the drawing it must copy. The names don't always match: record goes
    // with recordOnIcon and clear with deleteIcon. A new icon needs a row here to be covered.
    const std::pair<ParamIcon, DrawablePath*> cases[] = {
        { ParamIcon::power, &s.powerIcon },       { ParamIcon::bolt, &s.boltIcon },         { ParamIcon::record, &s.recordOnIcon },
        { ParamIcon::play, &s.playIcon },         { ParamIcon::stop, &s.stopIcon },         { ParamIcon::layers, &s.layersIcon },
        { ParamIcon::plus, &s.plusIcon },         { ParamIcon::clear, &s.deleteIcon },      { ParamIcon::next, &s.nextIcon },
        { ParamIcon::previous, &s.previousIcon }, { ParamIcon::speaker, &s.speakerIcon },   { ParamIcon::solo, &s.soloIcon },
        { ParamIcon::slices, &s.slicesIcon },     { ParamIcon::lock, &s.lockIcon },         { ParamIcon::sync, &s.syncIcon },
        { ParamIcon::unipolar, &s.unipolarIcon }, { ParamIcon::bipolar, &s.bipolarIcon },
    };
    for (auto [icon, member] : cases)
    {
        const auto path = StyleSheet::getParamIconPath (icon);
        // Needed beside the comparison below, since two empty paths would count as equal.
        EXPECT_FALSE (path.isEmpty()) << (int) icon;
        EXPECT_TRUE (path == member->getPath()) << (int) icon;
    }
    EXPECT_TRUE (StyleSheet::getParamIconPath (ParamIcon::none).isEmpty());

    // The new drawings are told apart from each other and from the loop and refresh arrows.
    const Path* outlines[] = { &s.syncIcon.getPath(), &s.unipolarIcon.getPath(), &s.bipolarIcon.getPath(),
                               &s.soloIcon.getPath(), &s.loopIcon.getPath(), &s.refreshIcon.getPath() };
    // Starting j at i + 1 compares each pair once and no outline with itself, which makes 15
    // comparisons for the six outlines.
    for (size_t i = 0; i < std::size (outlines); ++i)
        for (size_t j = i + 1; j < std::size (outlines); ++j)
            EXPECT_FALSE (*outlines[i] == *outlines[j]) << i << " " << j;
}

// Unipolar: an axis up the left and along the bottom with a plus sign; bipolar: an axis up the
// left and across the middle with a plus sign above it and a minus sign below it.
TEST_F (ParamIcons, TheRangeIconsAreAnAxisWithItsSigns)
{
    // The points are in the icon's own coordinates, with y growing downwards. Those in inside must
    // lie on a stroke, those in outside in a gap between strokes.
    struct Case { ParamIcon icon; std::vector<Point<float>> inside, outside; };
    // For unipolar, x 0 is the upright axis and y 20 the bottom one. The plus is centred on (10,
    // 8), with its arms tested at 7 and 13 across and at 5 and 11 down. For bipolar the level axis
    // moves up to y 10, the plus is centred on (10, 3) and the minus lies along y 16. The empty
    // point (10, 13) just above the minus shows that it has no upright stroke and isn't a second
    // plus.
    const Case cases[] = {
        { ParamIcon::unipolar, { { 0, 2 }, { 0, 18 }, { 3, 20 }, { 15, 20 }, { 7, 8 }, { 13, 8 }, { 10, 5 }, { 10, 11 } },
                               { { 8, 10 }, { 14, 10 }, { 10, 16 }, { 4, 14 } } },
        { ParamIcon::bipolar,  { { 0, 2 }, { 0, 18 }, { 3, 10 }, { 15, 10 }, { 8, 3 }, { 12, 3 }, { 10, 1 }, { 10, 5 },
                                 { 7, 16 }, { 13, 16 } },
                               { { 8, 20 }, { 15, 20 }, { 10, 8 }, { 10, 13 } } },
    };
    for (const auto& c : cases)
    {
        // Path::contains() tests a filled area, so the lines must be stored as outlines with a
        // thickness. A bare line would contain none of these points.
        const auto path = StyleSheet::getParamIconPath (c.icon);
        for (auto pt : c.inside)
            EXPECT_TRUE (path.contains (pt)) << (int) c.icon << " at " << pt.toString();
        for (auto pt : c.outside)
            EXPECT_FALSE (path.contains (pt)) << (int) c.icon << " at " << pt.toString();
        // Both icons fill the same frame, about 16 by 20, so switching the range doesn't make the
        // icon change size.
        EXPECT_NEAR (path.getBounds().getWidth(), 16.0f, 1.0f);
        EXPECT_NEAR (path.getBounds().getHeight(), 20.0f, 1.0f);
    }
}

// ---- the parameters ------------------------------------------------------------------------

// Switches whose colour is set with the second colour rule stroke their inactive icon at a
// third of the colour's alpha and the active one at full alpha; the rest keep the alpha.
TEST_F (ParamIcons, SwitchColoursFollowTheirSecondFillRule)
{
    test::PassThroughProcessor processor;
    EffectsHost chain;
    // No effect is loaded into the slot here, so the effect it starts with must already have
    // coloured switches.
    auto slot = chain.getOrAddSlot (0);
    AutoMod::Ptr lfo { new WaveGenAutomator() };
    TavrinProcessor main;
    struct Case { const char* what; MidiParam* param; uint32 colour; int inactiveAlpha; };
    // The last column separates the two rules: 84 of 255 is about a third, for switches with the
    // second colour rule, and 255 is an inactive icon that isn't dimmed.
    const Case cases[] = {
        { "enabled", processor.getEnabledParam(), 0xFFFFD700, 84 },
        { "live", processor.getLiveParam(), 0xFFADD8E6, 84 },
        { "recording switch", processor.getRecordSyncParam(), 0xFFFFD700, 84 },
        { "slot enabled", slot->getEffect()->getEnabledParam(), 0xFFFFD700, 84 },
        { "slot live", slot->getEffect()->getLiveParam(), 0xFFADD8E6, 84 },
        { "Sync", &lfo->getSyncParam(), 0xFFFFD700, 84 },
        { "Range", &lfo->getRangeParam(), 0xFF555555, 255 },
        { "Rec New Loop", main.getParam (0), 0xFFFF0000, 255 },
        { "Clear Current Loop", main.getParam (7), 0xFF808080, 255 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto& vo = *c.param->getValueObject();
        EXPECT_EQ (vo.getColour().getARGB(), c.colour);
        // Entry 3 of fills is the active icon's stroke and entry 1 the inactive one's.
        EXPECT_EQ (vo.fills[3].colour.getARGB(), c.colour);
        // The alpha is made opaque before comparing, so this line checks the hue alone and the
        // next one the dimming. An inactive gold icon is 0xFFD700 at alpha 84.
        EXPECT_EQ (vo.fills[1].colour.withAlpha ((uint8) 255).getARGB(), c.colour);
        EXPECT_EQ ((int) vo.fills[1].colour.getAlpha(), c.inactiveAlpha);
        EXPECT_FALSE (vo.iconPaths[0].isEmpty());
    }

    // The live mode switches the enabled icon's colours by the same rule.
    processor.setLiveMode (true);
    // The enabled switch was gold in the table above. In live mode it takes the blue of the live
    // switch, and its inactive stroke must stay dimmed.
    EXPECT_EQ (processor.getEnabledParam()->getValueObject()->fills[3].colour.getARGB(), 0xFFADD8E6u);
    EXPECT_EQ ((int) processor.getEnabledParam()->getValueObject()->fills[1].colour.getAlpha(), 84);
    processor.setLiveMode (false);
}

// ---- the views ------------------------------------------------------------------------------

TEST_F (ParamIcons, TheMainPanelsLoopCommandsShowTheirIcons)
{
    TavrinProcessor p;
    TavrinControlPanel panel (&p);
    // Without a size the panel would have no area to lay its buttons out in, and the snapshot
    // would show none of them.
    panel.setSize (408, 600);
    expectIconsIn (panel, "main-panel", { p.getParam (0), p.getParam (1), p.getParam (2), p.getParam (3), p.getParam (4),
                                          p.getParam (5), p.getParam (6), p.getParam (7), p.getParam (12) });
}

TEST_F (ParamIcons, TheHeadersSwitchesAndTheRecordingSwitchShowTheirIcons)
{
    HeaderProcessor p;
    // The header gets the 400 by 120 content made by HeaderProcessor, which gives it something to
    // arrange its rows around.
    AP_Layout header (p.createUI(), &p);
    // The toggle is set without telling any listener, so nothing lays the header out again. The
    // direct call to resized() does that and opens the toolbar.
    header.automationToolsButton.setToggleState (true, dontSendNotification);
    header.resized();
    // Stops here if the toolbar stayed closed, as a later missing icon would be harder to explain.
    ASSERT_TRUE (header.modToolbar->isVisible());
    expectIconsIn (header, "header", { p.getEnabledParam(), p.getLiveParam(), p.getRecordSyncParam() });

    // Off, the enabled switch keeps its icon: the stroke only dims.
    p.getEnabledParam()->applyValue (0.0f, false);
    expectIconsIn (header, "header-disabled", { p.getEnabledParam() });
    p.getEnabledParam()->applyValue (1.0f, false);
}

TEST_F (ParamIcons, TheStripsMuteAndSoloShowTheirIcons)
{
    AudioNode strip { "out" };
    AudioNodeUI view (&strip, "Sampler 1");
    // Keeps the width the view chose for itself and sets only the height.
    view.setSize (view.getWidth(), 200);
    expectIconsIn (view, "strip", { &strip.getMute() });
    // Mute is checked off and on, because each state can have its own icon path and colours.
    strip.getMute().applyValue (1.0f, false);
    expectIconsIn (view, "strip-muted", { &strip.getMute() });

    // The module keeps Solo hidden; shown, it draws its icon too.
    auto& solo = view.getSoloButton();
    // A hidden button can't be counted on to have a place in the layout, so the test gives it one
    // before showing it.
    solo.setBounds (4, 4, 27, 27);
    solo.setVisible (true);
    expectIconsIn (view, "strip-solo", { &strip.getSolo() });
}

TEST_F (ParamIcons, ThePadsTransportLoopRollAndSyncModulesShowTheirIcons)
{
    SamplePlayer pad;
    // The three modules below share one pad and get no size here, so each must bring its own to be
    // drawn.
    SamplePlayerUI transport (&pad);
    expectIconsIn (transport, "pad-transport", { pad.getParam (SamplePlayer::playParam), pad.getParam (SamplePlayer::stopParam),
                                                 pad.getParam (SamplePlayer::recordParam), pad.getParam (SamplePlayer::stackParam) });

    LoopRoller roller (&pad);
    expectIconsIn (roller, "pad-loop-roll", { pad.getParam (SamplePlayer::sliceTriggerParam) });

    SyncControl sync (&pad);
    expectIconsIn (sync, "pad-sync", { pad.getParam (SamplePlayer::syncLockParam) });

    // The launch pair is the play pair: no view of the pad shows "Launch" as a parameter button.
    const auto& launch = *pad.getParam (SamplePlayer::launchParam)->getValueObject();
    // Both states of launch must hold the play outline, so the off and on icons are compared
    // separately.
    EXPECT_TRUE (launch.iconPaths[0] == sheet().playIcon.getPath());
    EXPECT_TRUE (launch.iconPaths[1] == sheet().playIcon.getPath());
}

TEST_F (ParamIcons, AChainSlotsEnabledAndLiveSwitchesShowTheirIcons)
{
    EffectsHost chain;
    // Swallows any notice the chain wants to show, so that loading can't bring up a message during
    // the test.
    chain.showNotice = [] (const String&) {};
    auto slot = chain.getOrAddSlot (0);
    slot->setDescription (test::builtInDescription (43, "Gain"), true);
    // Loading finishes some time after setDescription(). Waiting here means that the views, and
    // the getEffect() calls below, work with the loaded effect.
    ASSERT_TRUE (test::waitForLoad (*slot));

    // The row is given the bare pointer, while the panel below is given the slot handle itself.
    // Both draw the enabled switch of the same effect.
    EffectRowUI row (slot.get());
    expectIconsIn (row, "chain-slot-row", { slot->getEffect()->getEnabledParam() });
    EffectPanel panel (slot);
    panel.setSize (100, 200);
    expectIconsIn (panel, "chain-slot-panel", { slot->getEffect()->getEnabledParam() });

    // No view shows the slot's "Live" switch yet; a button of it draws its icon.
    OB_Button live (slot->getEffect()->getLiveParam());
    live.setSize (24, 24);
    expectIconsIn (live, "chain-slot-live", { slot->getEffect()->getLiveParam() });
}

TEST_F (ParamIcons, EveryModulatorEditorShowsSyncAndRangeAsIcons)
{
    // Declared first, so it is destroyed last, after the modulators and editors that run under it.
    test::modui::ScopedTransport transport;
    AutoMod::Ptr lfo { new WaveGenAutomator() }, seq { new SeqAutomator() }, follower { new EnvFollAutomator() },
        adsr { new ADSR_Generator() };
    // make builds the editor only when its case runs, so one editor exists at a time. showsRange
    // is false for editors that aren't expected to show the range switch.
    struct Case { const char* name; AutoMod* mod; std::function<std::unique_ptr<Component>()> make; bool showsRange; };
    // The static casts are unchecked, so each must name the very class its modulator was created
    // with above.
    const Case cases[] = {
        { "lfo", lfo.get(), [&] { return std::make_unique<AutoLfoEditor> (static_cast<WaveGenAutomator*> (lfo.get())); }, true },
        { "seq", seq.get(), [&] { return std::make_unique<SeqAutoEditor> (static_cast<SeqAutomator*> (seq.get())); }, true },
        { "follower", follower.get(),
          [&] { return std::make_unique<EnvFollAutoEditor> (static_cast<EnvFollAutomator*> (follower.get())); }, false },
        { "adsr", adsr.get(), [&] { return std::make_unique<AutoADSREditor> (static_cast<ADSR_Generator*> (adsr.get())); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Takes over the new editor, which therefore goes at the end of the pass, while its
        // modulator lives on.
        test::modui::Backdrop view (c.make());
        view.setSize (348, 174);
        auto& sync = c.mod->getSyncParam();
        auto& range = c.mod->getRangeParam();
        // Runs each editor with the switches off and then on, and each state writes its own
        // picture. The lfo case, for example, gives param-icons-mod-lfo-off and
        // param-icons-mod-lfo-on.
        for (float on : { 0.0f, 1.0f })
        {
            sync.applyValue (on, false);
            // Set for every modulator, even where the editor shows no range switch, so the sync
            // icon is checked with both range values.
            range.applyValue (on, false);
            const auto state = String (c.name) + (on > 0.0f ? "-on" : "-off");
            if (c.showsRange)
                expectIconsIn (view, "mod-" + state, { &sync, &range });
            else
                expectIconsIn (view, "mod-" + state, { &sync });
        }
        if (c.showsRange)
        {
            // Unipolar and bipolar are two drawings.
            auto* control = findParamControl (view, &range);
            // The control is dereferenced below, so the test stops here if the editor has none for
            // the range.
            ASSERT_NE (control, nullptr);
            range.applyValue (0.0f, false);
            // The same control is rendered at 0 and at 1, so only the parameter's state can make
            // the two pictures differ.
            const auto unipolar = renderParamControl (view, *control, range).withIcon;
            range.applyValue (1.0f, false);
            const auto bipolar = renderParamControl (view, *control, range).withIcon;
            // More than four pixels must differ, so a stray one or two can't pass for a second
            // drawing.
            EXPECT_GT (countDifferences (unipolar, bipolar, 24), 4);
        }
        sync.applyValue (0.0f, false);
    }
}

}
