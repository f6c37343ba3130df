/*
 * Makes the built-in effects from numeric type ids and lists them for the plug-in menu. One table
 * holds display names and ids in menu order, the other pairs ids with functions that construct the
 * effects. addInternalPluginTypes turns the first into JUCE descriptions whose uniqueId is the
 * type id, and createInternalPlugin looks such an id up in the second. The tables are kept in step
 * by hand, and the second is the longer one, so some effects can be made that the menu does not
 * show.
 */
#include "InternalPluginFactory.h"
#include "InternalPlugin.h"
#include "effects/dynamics_eq/GainProcessor.h"
#include "effects/dynamics_eq/FFTProcessor.h"
#include "effects/dynamics_eq/LimiterProcessor.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "effects/time_colour/ChorusProcessor.h"
#include "effects/time_colour/FlangerProcessor.h"
#include "effects/time_colour/RingModProcessor.h"
#include "effects/time_colour/TremoloProcessor.h"
#include "effects/time_colour/StutterProcessor.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"
#include "effects/dynamics_eq/Vocoder.h"
#include "effects/dynamics_eq/GaterProcessor.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "effects/dynamics_eq/AudioVisualAP.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/time_colour/DelayProcessor.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "effects/saturation/OverdriveProcessor.h"
#include "effects/saturation/BitCrusherProcessor.h"
#include "effects/saturation/BrasquelProcessor.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "effects/time_colour/VibratoProcessor.h"
#include "effects/space/ReverbProcessor.h"
#include "effects/space/VexmireProcessor.h"

// The ids are repeated here as plain numbers and have to equal those the effect classes declare,
// or createInternalPlugin finds no maker for the entry. The size 20 is also part of the header's
// declaration; with fewer entries, the last ones would have a null name and the id 0.
const std::array<BuiltInEffectEntry, 20> builtInEffects { {
    { "AutoFilter", 2 }, { "Multi Band EQ", 5 }, { "Compressor", 40 }, { "Reverb", 10 },
    { "Flanger", 8 }, { "Tremolo", 37 }, { "Vibrato", 38 }, { "Vexmire", 39 },
    { "BitCrusher", 17 }, { "Chorus", 15 }, { "Limiter", 16 }, { "Delay", 4 },
    { "Grizzet", 11 }, { "RingMod", 35 }, { "Overdrive 5", 18 }, { "Gain", 43 },
    { "Graphic Equalizer", 42 }, { "Tolvane EQ", 6 }, { "Brasquel", 41 }, { "Stutter", 52 },
} };

namespace
{
    struct InternalPluginMaker
    {
        int typeId;
        // A plain function pointer, which a lambda without captures converts to.
        InternalPlugin* (*make)();
    };

    // Each lambda spells out its return type, since one returning GainProcessor* would not convert
    // to the type of make. If two ids were equal, the earlier row would win.
    const InternalPluginMaker internalPluginMakers[] {
        { GainProcessor::gainTypeId, [] () -> InternalPlugin* { return new GainProcessor(); } },
        { FFTProcessor::fftTypeId, [] () -> InternalPlugin* { return new FFTProcessor(); } },
        { LimiterProcessor::limiterTypeId, [] () -> InternalPlugin* { return new LimiterProcessor(); } },
        { TolvaneEQAP::tolvaneTypeId, [] () -> InternalPlugin* { return new TolvaneEQAP(); } },
        { ChorusProcessor::chorusTypeId, [] () -> InternalPlugin* { return new ChorusProcessor(); } },
        { FlangerProcessor::flangerTypeId, [] () -> InternalPlugin* { return new FlangerProcessor(); } },
        { RingModProcessor::ringModTypeId, [] () -> InternalPlugin* { return new RingModProcessor(); } },
        { TremoloProcessor::tremoloTypeId, [] () -> InternalPlugin* { return new TremoloProcessor(); } },
        { StutterProcessor::stutterTypeId, [] () -> InternalPlugin* { return new StutterProcessor(); } },
        { EnvFollowerProcessor::envFollowerTypeId, [] () -> InternalPlugin* { return new EnvFollowerProcessor(); } },
        { AutoFilterProcessor::autoFilterTypeId, [] () -> InternalPlugin* { return new AutoFilterProcessor(); } },
        { Vocoder::vocoderTypeId, [] () -> InternalPlugin* { return new Vocoder(); } },
        { GaterProcessor::gaterTypeId, [] () -> InternalPlugin* { return new GaterProcessor(); } },
        { UmbrechtAP::umbrechtTypeId, [] () -> InternalPlugin* { return new UmbrechtAP(); } },
        { AudioVisualAP::audioVisualTypeId, [] () -> InternalPlugin* { return new AudioVisualAP(); } },
        { CompressorProcessor::compressorTypeId, [] () -> InternalPlugin* { return new CompressorProcessor(); } },
        { DelayProcessor::delayTypeId, [] () -> InternalPlugin* { return new DelayProcessor(); } },
        { GlitchProcessor::glitchTypeId, [] () -> InternalPlugin* { return new GlitchProcessor(); } },
        { OverdriveProcessor::overdriveTypeId, [] () -> InternalPlugin* { return new OverdriveProcessor(); } },
        { BitCrusherProcessor::bitCrusherTypeId, [] () -> InternalPlugin* { return new BitCrusherProcessor(); } },
        { BrasquelProcessor::brasquelTypeId, [] () -> InternalPlugin* { return new BrasquelProcessor(); } },
        { MultiBandEQProcessor::multiBandEqTypeId, [] () -> InternalPlugin* { return new MultiBandEQProcessor(); } },
        { GraphicEQProcessor::graphicEqTypeId, [] () -> InternalPlugin* { return new GraphicEQProcessor(); } },
        { MBandCompressorProcessor::mbandTypeId, [] () -> InternalPlugin* { return new MBandCompressorProcessor(); } },
        { VibratoProcessor::vibratoTypeId, [] () -> InternalPlugin* { return new VibratoProcessor(); } },
        { ReverbProcessor::reverbTypeId, [] () -> InternalPlugin* { return new ReverbProcessor(); } },
        { VexmireProcessor::vexmireTypeId, [] () -> InternalPlugin* { return new VexmireProcessor(); } },
    };
}

// Searches the maker table row by row and hands over a raw pointer, which the caller has to test
// for null.
InternalPlugin* createInternalPlugin (int typeId)
{
    // An unknown id (a newer program's effect in a state) makes nothing: its slot stays empty.
    for (auto& m : internalPluginMakers)
        if (m.typeId == typeId)
        {
            auto* p = m.make();
            // The makers only construct; this step, on the finished object, registers the
            // parameters the header promises.
            p->registerParameters();
            return p;
        }
    return nullptr;
}

// The order is the maker table's, so Gain's id comes first, not AutoFilter's as in the menu, and
// ids without a menu entry are included.
std::vector<int> getInternalPluginTypeIds()
{
    std::vector<int> ids;
    for (auto& m : internalPluginMakers)
        ids.push_back (m.typeId);
    return ids;
}

// One description is reused: the fields common to the entries are set once, and the loop changes
// only the names and the id.
void addInternalPluginTypes (juce::KnownPluginList& list)
{
    juce::PluginDescription d;
    d.manufacturerName = "Oberune Software";
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    // JUCE's list puts each new entry first: add from the last so the list reads in menu order.
    for (auto it = builtInEffects.rbegin(); it != builtInEffects.rend(); ++it)
    {
        auto& e = *it;
        // JUCE tells entries apart by fileOrIdentifier and uniqueId, so adding the same effect
        // again replaces its entry rather than doubling it.
        d.name = d.descriptiveName = d.fileOrIdentifier = e.name;
        d.uniqueId = e.typeId;
        // Stutter goes in first and AutoFilter last, which leaves AutoFilter at the top.
        list.addType (d);
    }
}
