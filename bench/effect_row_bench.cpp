// Effect row and rack repaints, painted by the software renderer (ms per repaint): a hosted
// plug-in's slider grid of twelve parameters in a 400 x 116 row, beside a plain JUCE row of the
// same items at the same places (twelve rotary sliders with their captions, the combo box, the
// buttons and a meter) as the reference, and JUCE's own generic editor of the same processor at
// the same size (which shows only the parameters its viewport has room for); a row that embeds
// a built-in editor; and the four-panel rack in its sliders and XY layouts. Also the cost of
// laying a hosted row out again (the details row resizes rows while the user drags).

#include "support/BenchKit.h"
#include "core/InternalPluginFactory.h"
#include "core/PlainProcessor.h"
#include "engine/EffectsHost.h"
#include "ui/pads/EffectRowUI.h"
#include "ui/pads/EffectsRack.h"
#include "presets_library/PresetsComboBox.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace effect_row_bench
{

namespace
{
    /** A hosted-style processor with twelve plain parameters. */
    class TwelveParameterPlugin : public PlainPluginInstance
    {
    public:
        TwelveParameterPlugin()
            : PlainPluginInstance (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                                    .withOutput ("out", juce::AudioChannelSet::stereo()))
        {
            for (int i = 0; i < 12; ++i)
                juce::AudioProcessor::addParameter (new juce::AudioParameterFloat ({ "p" + juce::String (i), 1 }, "Param " + juce::String (i),
                                                                                 0.0f, 1.0f, 0.5f));
        }

        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = d.descriptiveName = d.fileOrIdentifier = "Twelve";
            d.pluginFormatName = "bench";
            d.category = "Effect";
            d.uniqueId = 0x62656e63;
        }
    };

    struct Setup
    {
        Setup()
        {
            ensureStyleSheet();
            chain.showNotice = [] (const juce::String&) {};
        }
        // JUCE and the message thread first: the chain takes the message-manager lock.
        juce::File environment = bench::ensureEnvironment();
        EffectsHost chain;
    };
}

static void BM_EffectRow_HostedGridOf12 (benchmark::State& state)
{
    Setup s;
    auto slot = s.chain.getOrAddSlot (0);
    slot->getEffect()->installProcessor (std::make_unique<TwelveParameterPlugin>(), false);
    EffectRowUI row (slot.get());
    row.setSize (400, 116);
    bench::paintRepeatedly (state, row);
}
BENCHMARK (BM_EffectRow_HostedGridOf12)->Unit (benchmark::kMillisecond);

namespace
{
    /** Plain JUCE components, drawn by JUCE's own look and feel, wherever the row shows one:
        a rotary slider with a caption for each parameter slider, a combo box for the preset
        selector, a button for each button and a filled bar for the meter. */
    class PlainRowOf : public juce::Component
    {
    public:
        explicit PlainRowOf (EffectRowUI& row)
        {
            setLookAndFeel (&plain);
            setSize (row.getWidth(), row.getHeight());
            for (auto* child : row.getChildren())
            {
                if (! child->isVisible())
                    continue;
                juce::Component* made = nullptr;
                if (auto* knob = dynamic_cast<OB_Slider*> (child))
                {
                    auto* slider = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
                    slider->setValue (0.5, juce::dontSendNotification);
                    auto* caption = captions.add (new juce::Label ({}, knob->getMidiParam() != nullptr ? knob->getMidiParam()->getName (10) : juce::String()));
                    caption->setFont (9.0f);
                    caption->setBounds (knob->getBounds());
                    addAndMakeVisible (caption);
                    made = slider;
                }
                else if (dynamic_cast<PresetsComboBox*> (child) != nullptr)
                {
                    made = combos.add (new juce::ComboBox());
                    combos.getLast()->addItem ("Default", 1);
                    combos.getLast()->setSelectedId (1, juce::dontSendNotification);
                }
                else if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<OB_Button*> (child) != nullptr)
                {
                    made = buttons.add (new juce::TextButton (child->getName().substring (0, 1)));
                }
                else
                {
                    meters.add (child->getBounds());
                }
                if (made != nullptr)
                {
                    made->setBounds (child->getBounds());
                    addAndMakeVisible (made);
                    made->toBack();
                }
            }
        }
        ~PlainRowOf() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            g.setColour (juce::Colours::green);
            for (auto& m : meters)
                g.fillRect (m.withTrimmedTop (m.getHeight() / 2));
        }

    private:
        juce::LookAndFeel_V4 plain;
        juce::OwnedArray<juce::Slider> sliders;
        juce::OwnedArray<juce::Label> captions;
        juce::OwnedArray<juce::ComboBox> combos;
        juce::OwnedArray<juce::Button> buttons;
        juce::Array<juce::Rectangle<int>> meters;
    };
}

static void BM_EffectRow_Reference_PlainJuceRowOf12 (benchmark::State& state)
{
    Setup s;
    auto slot = s.chain.getOrAddSlot (0);
    slot->getEffect()->installProcessor (std::make_unique<TwelveParameterPlugin>(), false);
    EffectRowUI row (slot.get());
    row.setSize (400, 116);
    PlainRowOf plainRow (row);
    state.counters["items"] = plainRow.getNumChildComponents();
    bench::paintRepeatedly (state, plainRow);
}
BENCHMARK (BM_EffectRow_Reference_PlainJuceRowOf12)->Unit (benchmark::kMillisecond);

static void BM_EffectRow_Reference_JuceGenericEditorOf12 (benchmark::State& state)
{
    Setup s;
    TwelveParameterPlugin plugin;
    juce::GenericAudioProcessorEditor editor (plugin);
    editor.setSize (400, 116);
    bench::paintRepeatedly (state, editor);
}
BENCHMARK (BM_EffectRow_Reference_JuceGenericEditorOf12)->Unit (benchmark::kMillisecond);

static void BM_EffectRow_HostedGridRelayout (benchmark::State& state)
{
    Setup s;
    auto slot = s.chain.getOrAddSlot (0);
    slot->getEffect()->installProcessor (std::make_unique<TwelveParameterPlugin>(), false);
    EffectRowUI row (slot.get());
    int i = 0;
    for (auto _ : state)
        row.setSize (400 + (++i & 1), 116);
}
BENCHMARK (BM_EffectRow_HostedGridRelayout)->Unit (benchmark::kMicrosecond);

static void BM_EffectRow_EmbeddedGainEditor (benchmark::State& state)
{
    Setup s;
    auto slot = s.chain.getOrAddSlot (0);
    slot->getEffect()->setProcessor (createInternalPlugin (43));
    EffectRowUI row (slot.get());
    row.setSize (row.getWidth(), 160);
    bench::paintRepeatedly (state, row);
}
BENCHMARK (BM_EffectRow_EmbeddedGainEditor)->Unit (benchmark::kMillisecond);

static void BM_EffectsRack_Layouts (benchmark::State& state)
{
    Setup s;
    EffectsRack rack (&s.chain);
    rack.setSize ((int) state.range (0), 200);
    bench::paintRepeatedly (state, rack);
}
BENCHMARK (BM_EffectsRack_Layouts)->Arg (240)->Arg (800)->Unit (benchmark::kMillisecond);

} // namespace effect_row_bench
