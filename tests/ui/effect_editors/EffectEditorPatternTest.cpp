/*
 * Runs the built-in effects' editors through the behaviour they share. A table of type ids, names,
 * classes and sizes drives three of the tests, which create each effect through the factory, open
 * its editor alone, in a plugin window and in both themes, and compare it with its row. The others
 * use one or two effects to check settings kept per effect name, change notifications, knobs that
 * the layout leaves out, and captions. An editor refers to its processor's parameters, so the
 * processor is declared first and outlives it.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "core/InternalPluginFactory.h"
#include "effects/dynamics_eq/GainProcessor.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"
#include "effects/dynamics_eq/LimiterProcessor.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "effects/dynamics_eq/Vocoder.h"
#include "effects/dynamics_eq/AudioVisualAP.h"
#include "effects/dynamics_eq/GaterProcessor.h"
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "effects/saturation/BitCrusherProcessor.h"
#include "effects/saturation/BrasquelProcessor.h"
#include "effects/saturation/OverdriveProcessor.h"
#include "effects/space/ConvolutionProcessor.h"
#include "engine/PluginWindow.h"
#include "effects/space/ReverbProcessor.h"
#include "effects/space/VexmireProcessor.h"
#include "effects/time_colour/RingModProcessor.h"
#include "effects/time_colour/ChorusProcessor.h"
#include "effects/time_colour/DelayProcessor.h"
#include "effects/time_colour/FlangerProcessor.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "effects/time_colour/StutterProcessor.h"
#include "effects/time_colour/TremoloProcessor.h"
#include "effects/time_colour/VibratoProcessor.h"
#include "ui/effect_editors/AutoFilterUI.h"
#include "ui/effect_editors/ChorusUI.h"
#include "ui/effect_editors/DelayUI.h"
#include "ui/effect_editors/FlangerUI.h"
#include "ui/effect_editors/Reverb_Editor.h"
#include "ui/effect_editors/TremoloUI.h"
#include "ui/effect_editors/VibratoUI.h"
#include "ui/effect_editors/FIRImpulseFilterUI.h"
#include "ui/effect_editors/GainUI.h"
#include "ui/effect_editors/EnvFollowerUI.h"
#include "ui/effect_editors/LimiterUI.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/MBandCompressorUI.h"
#include "ui/effect_editors/VocoderUI.h"
#include "ui/effect_editors/AudioVisual_UI.h"
#include "ui/effect_editors/BitCrusherUI.h"
#include "ui/effect_editors/BrasquelProcessorUI.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"
#include "ui/effect_editors/OverdriveUI.h"
#include "ui/effect_editors/UmbrechtUI.h"
#include "ui/effect_editors/GaterMachineUI.h"
#include "ui/effect_editors/GrizzetUI.h"
#include "ui/effect_editors/StutterUI.h"
#include "ui/effect_editors/RingModUI.h"
#include "ui/effect_editors/VexmireUI.h"
#include "ui/effect_editors/TolvaneEditor.h"
#include "ui/widgets/AP_Editor.h"

namespace effect_editor_pattern_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class EditorPattern : public test::fxui::EditorTest {};

    // Keeps the name of each announced property in order, so a test can check both how often a
    // change was announced and which one it was.
    struct CountingListener : ValueTree::Listener
    {
        void valueTreePropertyChanged (ValueTree&, const Identifier& property) override { changes.add (property.toString()); }
        StringArray changes;
    };

    /** One effect of this set of editors: its type id, the editor class and natural size. */
    struct EditorCase
    {
        // Passed to the factory, which makes the processor for this row.
        int typeId;
        // Must equal the processor's getName() exactly; it also labels failures.
        const char* name;
        // Holds an isA instance, so that rows with different editor classes fit in one table.
        std::function<bool (Component*)> isItsClass;
        int width, height;
    };

    // A dynamic_cast of null gives null, so a missing editor counts as the wrong class instead of
    // crashing. Classes derived from T pass too.
    template <typename T>
    bool isA (Component* c) { return dynamic_cast<T*> (c) != nullptr; }

    const std::vector<EditorCase>& editorCases()
    {
        // Built on the first call and shared afterwards. A row added here is picked up by the
        // size, window and artefact tests without further changes; its size must be the one the
        // editor has straight after createUI().
        static const std::vector<EditorCase> cases {
            { GainProcessor::gainTypeId, "Gain", isA<GainUI>, 150, 150 },
            { Vocoder::vocoderTypeId, "Vocoder", isA<VocoderUI>, 400, 200 },
            { AutoFilterProcessor::autoFilterTypeId, "AutoFilter", isA<AutoFilterUI>, 550, 420 },
            { MBandCompressorProcessor::mbandTypeId, "Multiband Compressor", isA<MBandCompressorUI>, 400, 200 },
            { FlangerProcessor::flangerTypeId, "Flanger", isA<FlangerUI>, 500, 200 },
            { ChorusProcessor::chorusTypeId, "Chorus", isA<ChorusUI>, 450, 200 },
            { TremoloProcessor::tremoloTypeId, "Tremolo", isA<TremoloUI>, 450, 200 },
            { VibratoProcessor::vibratoTypeId, "Vibrato", isA<VibratoUI>, 450, 200 },
            { ReverbProcessor::reverbTypeId, "Reverb", isA<Reverb_Editor>, 400, 200 },
            { DelayProcessor::delayTypeId, "Delay", isA<DelayUI>, 750, 400 },
            { MultiBandEQProcessor::multiBandEqTypeId, "MultiBand EQ", isA<MultiBandEQ_UI>, 450, 250 },
            { GraphicEQProcessor::graphicEqTypeId, "Graphic Equalizer", isA<GraphicEQUI>, 450, 150 },
            { BitCrusherProcessor::bitCrusherTypeId, "BitCrusher", isA<BitCrusherUI>, 620, 300 },
            { BrasquelProcessor::brasquelTypeId, "Brasquel", isA<BrasquelProcessorUI>, 670, 280 },
            { AudioVisualAP::audioVisualTypeId, "AudioVisual", isA<AudioVisual_UI>, 600, 300 },
            { OverdriveProcessor::overdriveTypeId, "Overdrive 5", isA<OverdriveUI>, 700, 220 },
            { LimiterProcessor::limiterTypeId, "Limiter", isA<LimiterUI>, 450, 250 },
            { CompressorProcessor::compressorTypeId, "Compressor", isA<CompressorUI>, 715, 520 },
            { EnvFollowerProcessor::envFollowerTypeId, "Envelope Follower", isA<EnvFollowerUI>, 400, 200 },
            { UmbrechtAP::umbrechtTypeId, "Umbrecht", isA<UmbrechtUI>, 700, 450 },
            { GlitchProcessor::glitchTypeId, "Grizzet", isA<GrizzetUI>, 720, 300 },
            { GaterProcessor::gaterTypeId, "Chance Gate", isA<GaterMachineUI>, 450, 200 },
            { StutterProcessor::stutterTypeId, "Stutter", isA<StutterUI>, 700, 250 },
            { RingModProcessor::ringModTypeId, "RingMod", isA<RingModUI>, 620, 400 },
            { VexmireProcessor::vexmireTypeId, "Vexmire", isA<VexmireUI>, 920, 460 },
            { TolvaneEQAP::tolvaneTypeId, "Tolvane EQ", isA<TolvaneEditor>, 800, 400 },
        };
        return cases;
    }
}

TEST_F (EditorPattern, AViewOptionWrittenByOneEditorReturnsInTheNextAndInEveryInstance)
{
    std::unique_ptr<InternalPlugin> first (createInternalPlugin (AutoFilterProcessor::autoFilterTypeId));
    std::unique_ptr<InternalPlugin> second (createInternalPlugin (AutoFilterProcessor::autoFilterTypeId));
    std::unique_ptr<InternalPlugin> other (createInternalPlugin (GainProcessor::gainTypeId));
    ASSERT_NE (first, nullptr);
    {
        // The inner scope destroys this editor before the next one is made, so the value has to
        // survive outside the editor.
        std::unique_ptr<Component> editor (first->createUI());
        first->setSettingsProperty ("viewRoundTrip", 3);
    }
    std::unique_ptr<Component> next (first->createUI());
    EXPECT_EQ ((int) first->getSettingsProperty ("viewRoundTrip", 0), 3);
    // The second instance was created before the write and still sees it: the value belongs to the
    // effect, not to one processor object.
    EXPECT_EQ ((int) second->getSettingsProperty ("viewRoundTrip", 0), 3) << "same effect, other instance";
    EXPECT_EQ ((int) other->getSettingsProperty ("viewRoundTrip", 0), 0) << "another effect keeps its own";

    // The editor frame keeps its keys in the same tree.
    EXPECT_TRUE (first->getSharedData().getSettingsTree (first->getName()).hasProperty ("viewRoundTrip"));
}

TEST_F (EditorPattern, AnUnknownKeyGivesTheDefaultAndTheSameValueAgainNotifiesNobody)
{
    GainProcessor gain;
    // Reading a key that was never written hands back the caller's default, here a string and
    // below a number.
    EXPECT_EQ (gain.getSettingsProperty ("neverWritten", "fallback").toString(), "fallback");
    EXPECT_EQ ((int) gain.getSettingsProperty ("", 7), 7);

    // A ValueTree listener is registered on the handle it was added to, not on the shared data
    // behind it. The handle therefore stays in a local variable for as long as changes are to be
    // heard.
    auto tree = gain.getSharedData().getSettingsTree (gain.getName());
    CountingListener listener;
    tree.addListener (&listener);
    gain.setSettingsProperty ("graphOption", 1.5);
    // Writes the value that is already stored, so the list must still hold a single entry
    // afterwards.
    gain.setSettingsProperty ("graphOption", 1.5);
    EXPECT_EQ (listener.changes, StringArray ("graphOption")) << "only the change is announced";
    gain.setSettingsProperty ("graphOption", 2.0);
    EXPECT_EQ (listener.changes.size(), 2);
    // The listener is destroyed before the tree handle, so it has to be taken off first.
    tree.removeListener (&listener);
    EXPECT_DOUBLE_EQ ((double) gain.getSettingsProperty ("graphOption", 0.0), 2.0);
}

TEST_F (EditorPattern, EachEffectOpensItsEditorAtItsNaturalSize)
{
    for (const auto& c : editorCases())
    {
        std::unique_ptr<InternalPlugin> p (createInternalPlugin (c.typeId));
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_EQ (p->getName(), c.name);
        // Declared after the processor, so it is destroyed first at the end of each pass.
        std::unique_ptr<Component> ui (p->createUI());
        EXPECT_TRUE (c.isItsClass (ui.get())) << c.name;
        EXPECT_EQ (ui->getWidth(), c.width) << c.name;
        EXPECT_EQ (ui->getHeight(), c.height) << c.name;
        // An editor that isn't an EffectEditor has no knobs to ask for; the cast gives null and
        // the knob check is skipped.
        if (auto* editor = dynamic_cast<EffectEditor*> (ui.get()))
            for (int i = 0; i < editor->getNumKnobs(); ++i)
                if (auto* knob = editor->getKnob (i)) // an editor may leave an index without a knob
                    EXPECT_EQ (knob->getMidiParam(), p->getParam (i)) << c.name << " knob " << i;
    }

    // The impulse tester is not offered by the factory; it is built inside the convolution echo.
    EXPECT_EQ (createInternalPlugin (ConvolutionProcessor::convolutionTypeId), nullptr);
    // The factory returns null for this type id, which is why it has no row in the table and is
    // constructed directly here.
    ConvolutionProcessor convolution;
    std::unique_ptr<Component> ui (convolution.createUI());
    EXPECT_TRUE (isA<FIRImpulseFilterUI> (ui.get()));
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 300, 120));
}

TEST_F (EditorPattern, EachEditorOpensAndClosesInItsPluginWindow)
{
    for (const auto& c : editorCases())
    {
        std::unique_ptr<InternalPlugin> p (createInternalPlugin (c.typeId));
        // The count is compared with this starting value and not with zero, so windows that were
        // already open don't matter.
        const int before = PluginWindow::getNumOpen();
        auto* window = PluginWindow::showFor (p.get());
        ASSERT_NE (window, nullptr) << c.name;
        EXPECT_TRUE (window->showsOwnEditor()) << c.name;
        EXPECT_TRUE (window->isOnDesktop());
        // The window holds a frame and the frame holds the effect's editor, so the class check has
        // to go through getContent().
        auto* frame = dynamic_cast<AP_Editor*> (window->getContentComponent());
        ASSERT_NE (frame, nullptr) << c.name;
        EXPECT_TRUE (c.isItsClass (frame->getContent())) << c.name;
        EXPECT_TRUE (frame->getContent()->isShowing()) << c.name;
        // Handles the messages that opening has queued while the window still exists.
        test::deliverPending();
        PluginWindow::closeFor (p.get());
        EXPECT_EQ (PluginWindow::getNumOpen(), before) << c.name;
        // Runs what closing has queued before the processor is destroyed at the end of this pass.
        test::deliverPending();
    }
}

TEST_F (EditorPattern, AnUnplacedKnobIsHiddenTakesNoMouseAndItsParameterStillFollowsTheHost)
{
    std::unique_ptr<InternalPlugin> p (createInternalPlugin (AutoFilterProcessor::autoFilterTypeId));
    std::unique_ptr<Component> made (p->createUI());
    auto* ui = dynamic_cast<AutoFilterUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    // isShowing() is true just when the parents are visible on the desktop too, so the editor
    // needs a shown parent. OnScreen releases the editor instead of deleting it, which leaves made
    // as the owner.
    test::fxui::OnScreen screen (*ui, 550, 420);

    auto* lfoAmount = ui->getKnob (6); // "LFO %" is edited on the modulation page
    ASSERT_NE (lfoAmount, nullptr);
    EXPECT_FALSE (lfoAmount->isShowing());
    EXPECT_TRUE (lfoAmount->getBounds().isEmpty());
    // Probes the whole view every 7 pixels, 60 rows of 79 points, and stops at the first point
    // that would hand the mouse to the hidden knob.
    for (int y = 0; y < 420; y += 7)
        for (int x = 0; x < 550; x += 7)
            ASSERT_NE (ui->getComponentAt (x, y), lfoAmount);

    auto* param = p->getParam (6);
    // Brackets the change in a gesture, as a host does when it moves a parameter. The knob has no
    // place in the layout but must stay bound to this same parameter.
    param->beginChangeGesture();
    param->setValueNotifyingHost (0.25f);
    param->endChangeGesture();
    test::deliverPending();
    EXPECT_EQ (lfoAmount->getMidiParam(), param);
    EXPECT_NEAR (param->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (lfoAmount->getMidiParam()->getValue(), 0.25f, 1.0e-4f);

    // A placed knob shows; a pass that no longer places it hides it.
    EXPECT_TRUE (ui->getKnob (2)->isShowing());
    // Resizing runs the layout again. At 300 x 300 it finds no place for knob 2, and the natural
    // size below must bring the knob back, so hiding is not permanent.
    ui->setSize (300, 300);
    EXPECT_FALSE (ui->getKnob (2)->isVisible());
    ui->setSize (550, 420);
    EXPECT_TRUE (ui->getKnob (2)->isShowing());
}

TEST_F (EditorPattern, ADisplayNameEqualToTheCaptionChangesNothing)
{
    GainProcessor gain;
    GainUI ui (&gain);
    auto* knob = ui.getKnob (0);
    const auto caption = knob->getName();
    EXPECT_EQ (caption, "Gain");
    // Setting the caption it already has must leave the name alone, while the different text below
    // must replace it.
    ui.setKnobCaption (0, caption);
    EXPECT_EQ (knob->getName(), caption);
    ui.setKnobCaption (0, "G");
    EXPECT_EQ (knob->getName(), "G");
    // This editor has no knob 5; the call must return without touching anything.
    ui.setKnobCaption (5, "none"); // a missing index is skipped
}

TEST_F (EditorPattern, ArtefactsOfEveryEditorInBothThemes)
{
    for (const auto& c : editorCases())
    {
        std::unique_ptr<InternalPlugin> p (createInternalPlugin (c.typeId));
        // The callback makes a new editor on each call, while the processor stays the same for
        // both themes.
        const auto images = test::modui::artefactsInBothThemes (String ("editor-") + String (c.typeId), c.width, c.height,
                                                                [&] { return std::unique_ptr<Component> (p->createUI()); });
        EXPECT_FALSE (isBlank (images[0])) << c.name;
        // Compares the two themes' images with a tolerance of 8. An editor that ignores the theme
        // would give the same picture twice and a count of 0.
        EXPECT_GT (countDifferences (images[0], images[1], 8), 0) << c.name;
    }
}

} // namespace effect_editor_pattern_test
