/*
 * Checks the flanger, chorus, tremolo and vibrato editors: where graphs and knobs are placed,
 * which parameters they share with the processor, and what help text a point gives. Most tests
 * build a processor, then its editor on top of it, and read the child components directly; those
 * that need real painting or a window show the editor first. The last test also runs audio through
 * the chorus, because its marker is drawn from the delay line's read and write positions.
 */
#include "EffectEditorKit.h"
#include "effects/time_colour/ModFxTestKit.h"
#include "effects/time_colour/ChorusProcessor.h"
#include "effects/time_colour/FlangerProcessor.h"
#include "effects/time_colour/TremoloProcessor.h"
#include "effects/time_colour/VibratoProcessor.h"
#include "ui/effect_editors/ChorusUI.h"
#include "ui/effect_editors/FlangerUI.h"
#include "ui/effect_editors/TremoloUI.h"
#include "ui/effect_editors/VibratoUI.h"

namespace modulation_editors_test
{

using namespace juce;
using namespace test::ui;
using namespace test::fxui;

namespace
{
    class ModulationEditors : public EditorTest {};

    using R = Rectangle<int>;

    /** Knob index and its bounds. */
    struct Placed
    {
        int knob;
        R bounds;
    };

    // Checks the listed knobs only; one left out of the list is not noticed. A null knob ends this
    // helper before it is used, but the calling test goes on.
    void expectKnobs (EffectEditor& editor, std::initializer_list<Placed> expected, const char* name)
    {
        for (const auto& p : expected)
        {
            ASSERT_NE (editor.getKnob (p.knob), nullptr) << name << " knob " << p.knob;
            EXPECT_EQ (editor.getKnob (p.knob)->getBounds(), p.bounds) << name << " knob " << p.knob;
            EXPECT_TRUE (editor.getKnob (p.knob)->isVisible()) << name << " knob " << p.knob;
        }
    }
}

TEST_F (ModulationEditors, FlangerLayoutAndBindingsAt500x200)
{
    FlangerProcessor flanger;
    FlangerUI ui (&flanger);
    ui.setSize (500, 200);
    // setSize lays the editor out only if the size really changes, so the layout is also asked for
    // directly.
    ui.resized();
    EXPECT_EQ (ui.getGraph().getBounds(), R (15, 0, 230, 110));
    EXPECT_EQ (ui.getGoniometer().getBounds(), R (270, 0, 230, 185));
    // The four knobs under the graph share its 230 px: 230 / 4 is cut to 57, which puts them at x
    // = 15, 72, 129 and 186.
    expectKnobs (ui, { { 3, R (15, 110, 230, 15) }, { 1, R (0, 0, 15, 110) },
                                  { 0, R (15, 129, 57, 57) }, { 4, R (72, 129, 57, 57) },
                                  { 6, R (129, 129, 57, 57) }, { 5, R (186, 129, 57, 57) },
                                  { 7, R (255, 0, 15, 185) }, { 2, R (270, 185, 230, 15) } }, "flanger");
    // The pads and the knobs have to point at the processor's own parameter objects, as equal
    // values would not keep them in step.
    EXPECT_EQ (ui.getGraph().paramX.get(), flanger.getFreqParam());
    EXPECT_EQ (ui.getGraph().paramY.get(), flanger.getDepthParam());
    EXPECT_EQ (ui.getGoniometer().paramX.get(), flanger.getFeedbackParam());
    EXPECT_EQ (ui.getGoniometer().paramY.get(), flanger.getSpreadParam());
    // The graph draws from the very generator that the LFO runs on, not from a copy.
    EXPECT_EQ (ui.getGraph().getGenerator(), flanger.getLfo().getGenerator());
    EXPECT_FALSE (ui.getWantsKeyboardFocus());
}

TEST_F (ModulationEditors, ChorusTremoloAndVibratoLayoutsAt450x200)
{
    ChorusProcessor chorus;
    ChorusUI chorusUi (&chorus);
    // No size is set for these three editors, so the bounds below also depend on the size they
    // give themselves.
    chorusUi.resized();
    EXPECT_EQ (chorusUi.getGraph().getBounds(), R (0, 0, 450, 100));
    // 450 / 4 is cut to 112, so the last knob ends at 448 and 2 px stay free on the right.
    expectKnobs (chorusUi, { { 0, R (0, 104, 112, 92) }, { 1, R (112, 104, 112, 92) },
                                        { 2, R (224, 104, 112, 92) }, { 3, R (336, 104, 112, 92) } }, "chorus");
    EXPECT_EQ (chorusUi.getGraph().paramX.get(), chorus.getLfo().getFreqParam());
    EXPECT_EQ (chorusUi.getGraph().paramY.get(), chorus.getLfo().getAmpParam());

    TremoloProcessor tremolo;
    TremoloUI tremoloUi (&tremolo);
    tremoloUi.resized();
    EXPECT_EQ (tremoloUi.getGraph().getBounds(), R (20, 25, 425, 155));
    expectKnobs (tremoloUi, { { 3, R (20, 0, 200, 20) }, { 0, R (250, 0, 200, 20) },
                                         { 1, R (0, 25, 20, 155) }, { 2, R (20, 180, 425, 20) } }, "tremolo");
    EXPECT_EQ (tremoloUi.getGraph().paramX.get(), tremolo.getLfo().getFreqParam());

    VibratoProcessor vibrato;
    VibratoUI vibratoUi (&vibrato);
    vibratoUi.resized();
    EXPECT_EQ (vibratoUi.getGraph().getBounds(), R (0, 0, 450, 100));
    // Five knobs of 450 / 5 = 90 px. Their order on screen is 0, 3, 1, 2, 4, so an index does not
    // tell a knob's place.
    expectKnobs (vibratoUi, { { 0, R (0, 104, 90, 92) }, { 3, R (90, 104, 90, 92) },
                                         { 1, R (180, 104, 90, 92) }, { 2, R (270, 104, 90, 92) },
                                         { 4, R (360, 104, 90, 92) } }, "vibrato");
    EXPECT_EQ (vibratoUi.getGraph().paramX.get(), vibrato.getParam (3));
    EXPECT_EQ (vibratoUi.getGraph().paramY.get(), vibrato.getParam (2));
}

TEST_F (ModulationEditors, TheChorusStereoKnobIsNeverPlacedYetFollowsItsParameter)
{
    ChorusProcessor chorus;
    ChorusUI ui (&chorus);
    test::modui::show (ui, 450, 200);
    // The knob exists and is bound to its parameter, but has no bounds. Code that walks the knobs
    // has to expect one like this.
    auto* stereo = ui.getKnob (4);
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->getMidiParam(), chorus.getStereoParam());
    EXPECT_TRUE (stereo->getBounds().isEmpty());
    EXPECT_FALSE (stereo->isVisible());
    // Probes the whole editor on a 5 px grid, to be sure that no point leads to the hidden knob.
    for (int x = 0; x < ui.getWidth(); x += 5)
        for (int y = 0; y < ui.getHeight(); y += 5)
            ASSERT_NE (ui.getComponentAt (x, y), stereo) << x << ", " << y;

    // The host value is normalised, so 1 is the top of the range, which here is also a real value
    // of 1.
    chorus.getStereoParam()->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return stereo->getMidiParam()->getRealValue() == 1.0f; }));
    ui.removeFromDesktop();
}

TEST_F (ModulationEditors, HelpTextsAreExactAndShowOnlyOverEmptyAreas)
{
    EXPECT_STREQ (FlangerUI::helpText, "Flanger\nA flanger creates a subtle audio doubling effect.  "
                                       "We use stereo spreading and feedback to heighten the effect.");
    EXPECT_STREQ (TremoloUI::helpText, "Tremolo\nA Tremolo creates a subtle audio doubling effect.  "
                                       "We use stereo spreading and feedback to heighten the effect.");

    FlangerProcessor flanger;
    FlangerUI flangerUi (&flanger);
    flangerUi.setVisible (true);
    flangerUi.resized();
    EXPECT_EQ (flangerUi.getTooltip(), FlangerUI::helpText);
    // (480, 195) lies under no child: below the goniometer, right of the "Feedback" bar's end.
    EXPECT_EQ (tipAt (flangerUi, { 250, 190 }), FlangerUI::helpText);
    EXPECT_NE (tipAt (flangerUi, { 40, 150 }), FlangerUI::helpText) << "over the Mix knob";
    // Over the graph the result is an empty text, not the help text of the editor behind it.
    EXPECT_EQ (tipAt (flangerUi, { 100, 50 }), String()) << "over the graph";

    TremoloProcessor tremolo;
    TremoloUI tremoloUi (&tremolo);
    tremoloUi.setVisible (true);
    tremoloUi.resized();
    // The top bars end at x = 220 and begin again at 250, so 230 lies between them. The corner at
    // (5, 10) is left of the first bar and above the upright one.
    EXPECT_EQ (tipAt (tremoloUi, { 230, 10 }), TremoloUI::helpText) << "between the two top bars";
    EXPECT_EQ (tipAt (tremoloUi, { 5, 10 }), TremoloUI::helpText) << "top left corner";
    EXPECT_NE (tipAt (tremoloUi, { 10, 60 }), TremoloUI::helpText) << "over the Depth bar";

    ChorusProcessor chorus;
    ChorusUI chorusUi (&chorus);
    chorusUi.setVisible (true);
    // The last knob ends at (448, 196), so this point belongs to the editor itself.
    EXPECT_EQ (tipAt (chorusUi, { 449, 199 }), String()) << "the chorus has no help text";
}

TEST_F (ModulationEditors, TheChorusMarkerSitsOnTheCentreLineWithoutDelayAndMovesLeftWithIt)
{
    ChorusProcessor chorus;
    EXPECT_GT (chorus.getDelayBufferLength(), 0);
    // Before any audio the two positions coincide, which is a delay of zero.
    EXPECT_EQ (chorus.getWritePosition(), chorus.getReadPosition());

    {
        ChorusUI ui (&chorus);
        test::modui::show (ui, 450, 200);
        // No delay puts the marker in the middle, 450 / 2 = 225, where it covers the white line.
        EXPECT_EQ (ui.getMarkerX(), 225);
        const auto image = snapshot (ui);
        EXPECT_TRUE (pixelIs (image, 225, 20, Colour (0xff9acd32), 2)) << "marker over the centre line";
        ui.removeFromDesktop();
    }

    // Blocks through the chorus: the line's delay is now the swept delay.
    test::ScopedTransport transport;
    modfx::prepare (chorus);
    // Running the chorus has to wait until the LFO's table is ready.
    ASSERT_TRUE (modfx::waitForTable (*chorus.getLfo().getGenerator()));
    modfx::run (chorus, 4096, modfx::sine (440.0));
    const int L = chorus.getDelayBufferLength();
    EXPECT_EQ (L, 48000) << "one second at the prepared rate";
    const float delay = chorus.getWritePosition() - chorus.getReadPosition();
    // The positions wrap round the buffer, so the difference can be negative once the write
    // position has started again. Adding L before the remainder corrects that: write 100 and read
    // 47900 give -47800 + 48000 = 200.
    const float expected = (float) ((int) (delay + (float) L) % L);
    EXPECT_GT (expected, 0.0f);

    ChorusUI ui (&chorus);
    test::modui::show (ui, 450, 200);
    // Delay moves the marker left from the middle, with half the buffer counting as the full
    // width. A delay of 480 samples is 480 / 24000 = 0.02, so the marker sits at 0.48 * 450 = 216.
    const int x = (int) ((0.5f - expected / ((float) L * 0.5f)) * 450.0f);
    EXPECT_EQ (ui.getMarkerX(), x);
    EXPECT_LT (x, 225);
    const auto image = snapshot (ui);
    EXPECT_TRUE (pixelIs (image, x, 20, Colour (0xff9acd32), 2));
    // With the marker gone from the middle, the line it covered before shows again.
    EXPECT_TRUE (pixelIs (image, 225, 20, Colours::white, 2)) << "the white centre line";
    ui.removeFromDesktop();
}

} // namespace modulation_editors_test
