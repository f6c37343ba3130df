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

const std::array<BuiltInEffectEntry, 20> builtInEffects { {
    { "AutoFilter", 2 }, { "Multi Band EQ", 5 }, { "Compressor", 40 }, { "Reverb", 10 },
    { "Flanger", 8 }, { "Tremolo", 37 }, { "Vibrato", 38 }, { "Vexmire", 39 },
    { "BitCrusher", 17 }, { "Chorus", 15 }, { "Limiter", 16 }, { "Delay", 4 },
    { "Grizzet", 11 }, { "RingMod", 35 }, { "Overdrive 5", 18 }, { "Gain", 43 },
    { "Graphic Equalizer", 42 }, { "Tolvane EQ", 6 }, { "Brasquel", 41 }, { "Stutter", 52 },
} };

InternalPlugin* createInternalPlugin (int typeId)
{
    InternalPlugin* p = nullptr;
    switch (typeId)
    {
        // An unknown id (a newer program's effect in a state) makes nothing: its slot stays empty.
        case GainProcessor::gainTypeId: p = new GainProcessor(); break;
        case FFTProcessor::fftTypeId: p = new FFTProcessor(); break;
        case LimiterProcessor::limiterTypeId: p = new LimiterProcessor(); break;
        case TolvaneEQAP::tolvaneTypeId: p = new TolvaneEQAP(); break;
        case ChorusProcessor::chorusTypeId: p = new ChorusProcessor(); break;
        case FlangerProcessor::flangerTypeId: p = new FlangerProcessor(); break;
        case RingModProcessor::ringModTypeId: p = new RingModProcessor(); break;
        case TremoloProcessor::tremoloTypeId: p = new TremoloProcessor(); break;
        case StutterProcessor::stutterTypeId: p = new StutterProcessor(); break;
        case EnvFollowerProcessor::envFollowerTypeId: p = new EnvFollowerProcessor(); break;
        case AutoFilterProcessor::autoFilterTypeId: p = new AutoFilterProcessor(); break;
        case Vocoder::vocoderTypeId: p = new Vocoder(); break;
        case GaterProcessor::gaterTypeId: p = new GaterProcessor(); break;
        case UmbrechtAP::umbrechtTypeId: p = new UmbrechtAP(); break;
        case AudioVisualAP::audioVisualTypeId: p = new AudioVisualAP(); break;
        case CompressorProcessor::compressorTypeId: p = new CompressorProcessor(); break;
        case DelayProcessor::delayTypeId: p = new DelayProcessor(); break;
        case GlitchProcessor::glitchTypeId: p = new GlitchProcessor(); break;
        case OverdriveProcessor::overdriveTypeId: p = new OverdriveProcessor(); break;
        case BitCrusherProcessor::bitCrusherTypeId: p = new BitCrusherProcessor(); break;
        case BrasquelProcessor::brasquelTypeId: p = new BrasquelProcessor(); break;
        case MultiBandEQProcessor::multiBandEqTypeId: p = new MultiBandEQProcessor(); break;
        case GraphicEQProcessor::graphicEqTypeId: p = new GraphicEQProcessor(); break;
        case MBandCompressorProcessor::mbandTypeId: p = new MBandCompressorProcessor(); break;
        case VibratoProcessor::vibratoTypeId: p = new VibratoProcessor(); break;
        case ReverbProcessor::reverbTypeId: p = new ReverbProcessor(); break;
        case VexmireProcessor::vexmireTypeId: p = new VexmireProcessor(); break;
        default: break;
    }
    if (p != nullptr)
        p->registerParameters();
    return p;
}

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
        d.name = d.descriptiveName = d.fileOrIdentifier = e.name;
        d.uniqueId = e.typeId;
        list.addType (d);
    }
}
