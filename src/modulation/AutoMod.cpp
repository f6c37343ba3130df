/*
 * Holds what the modulators have in common: creation by type number, a display colour, the Sync
 * and Range switches, a transport and the output history. A derived process typically asks
 * advanceTransport whether to run and stores its result in outputValue. pushOutput then queues
 * that value on the audio thread, and getOutputHistory drains the queue into a ring on the message
 * thread, so the two threads share no lock here. The colour counter and cached base colour are
 * shared by all instances and are atomic because modulators may be built on different threads.
 */
#include "AutoMod.h"
#include "ADSR_Generator.h"
#include "WaveGenAutomator.h"
#include "MetaAutomator.h"
#include "SeqAutomator.h"
#include "EnvFollAutomator.h"
#include "core/MidiParam.h"
#include "ui/modulation/BlankAutoEditor.h"
#include "ui/widgets/StyleSheet.h"

// Goes up with each construction and is not lowered when a modulator is destroyed, so it counts
// those built, not those alive.
std::atomic<float> AutoMod::colourCounter { 0.0f };

namespace
{
    /** The look and feel's modulator base colour (id 10020), as last seen on the message
        thread; the look and feel is not read from other threads. */
    std::atomic<juce::uint32> baseColour { 0xff000000 };

    juce::Colour modulatorBaseColour()
    {
        // Only the message thread refreshes the cached colour. Another thread gets the last one
        // seen, or opaque black if there has been none.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
            // JUCE asserts when findColour is asked for an id that nobody has set, hence the check
            // first.
            baseColour = lf.isColourSpecified (10020) ? lf.findColour (10020).getARGB() : 0xff000000;
        }
        return juce::Colour (baseColour.load());
    }

    std::unique_ptr<MidiParam> makeSwitch (const juce::String& name, float value)
    {
        auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        auto* vo = p->getValueObject();
        vo->integerValues = true;
        // On a 0 to 1 range a fraction and a plain value are the same number, so one argument
        // serves as both default and starting value.
        vo->setDefault (value, true);
        p->applyValue (value, false);
        return p;
    }
}

AutoMod::AutoMod (int typeNumber) : type (typeNumber)
{
    // Each modulator of the process is 0.1 further round the hue circle than the last.
    auto counter = colourCounter.load();
    // A failed exchange reloads the counter with its current value and tries again, so two
    // modulators built at the same time still get different numbers. Afterwards it holds the old
    // value, and the next line makes it this modulator's own, starting at 1.
    while (! colourCounter.compare_exchange_weak (counter, counter + 1.0f)) {}
    counter += 1.0f;
    auto c = modulatorBaseColour().withSaturation (0.9f).withAlpha ((juce::uint8) 255);
    c = c.withBrightness (0.9f);
    // The remainder keeps the hue within the circle: a base hue of 0.55 and the seventh modulator
    // give 1.25, which wraps to 0.25. Hues repeat after ten modulators.
    auto hue = std::fmod (c.getHue() + counter * 0.1f, 1.0f);
    colour = c.withHue (hue).getARGB();

    // Sync is stroked gold while on and at a third of that alpha while off; Range is grey in both.
    using ParamIcon = StyleSheet::ParamIcon;
    syncParam = makeSwitch ("Sync", 0.0f);
    syncParam->getValueObject()->setColour (0xFFFFD700, false);
    StyleSheet::setParamIcons (*syncParam->getValueObject(), ParamIcon::sync, ParamIcon::sync);
    rangeParam = makeSwitch ("Range", 1.0f);
    rangeParam->getValueObject()->setColour (0xFF555555, true);
    StyleSheet::setParamIcons (*rangeParam->getValueObject(), ParamIcon::unipolar, ParamIcon::bipolar);
}

AutoMod::~AutoMod() = default;

// The returned pointer holds a counted reference, so the new object is deleted when the last such
// pointer lets go.
AutoMod::Ptr AutoMod::create (int typeNumber)
{
    switch (typeNumber)
    {
        case 1: return new WaveGenAutomator();
        case 0:
            return new AutoMod (typeNumber);
        case 2:
            return new EnvFollAutomator();
        case 4:
            return new SeqAutomator();
        case 3:
            return new ADSR_Generator();
        case 5:
            return new MetaAutomator();
        default:
            return nullptr;
    }
}

juce::Component* AutoMod::createEditor()
{
    return new BlankAutoEditor (this);
}

std::unique_ptr<juce::DrawablePath> AutoMod::getIcon() const
{
    return getIconForType (type.load());
}

std::unique_ptr<juce::DrawablePath> AutoMod::getIconForType (int typeNumber)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (sheet == nullptr)
        return icon;

    // Points at an icon that belongs to the style sheet, so it is only read here and must not be
    // deleted.
    const juce::DrawablePath* source = nullptr;
    switch (typeNumber)
    {
        case 0: source = &sheet->plusIcon; break;
        case 1: source = &sheet->sineIcon; break;
        case 2: source = &sheet->followerIcon; break;
        case 3: source = &sheet->envelopeIcon; break;
        case 4: source = &sheet->stepsIcon; break;
        case 5: source = &sheet->modulationIcon; break;
        default: break;
    }
    if (source != nullptr)
    {
        // Path, fill and stroke are copied into a separate drawable, which the caller can own and
        // recolour without changing the shared icon.
        icon->setPath (source->getPath());
        icon->setFill (source->getFill());
        icon->setStrokeFill (source->getStrokeFill());
        icon->setStrokeType (source->getStrokeType());
    }
    return icon;
}

juce::Array<float> AutoMod::getOutputHistory()
{
    // One or two waiting values are left in the queue for a later call, and the history is
    // returned as it stood.
    if (outputQueue.getNumReady() > 2)
    {
        const auto read = outputQueue.readLatest (history.data(), historySize, historyWrite);
        // The write position wraps round the ring: from 68, five new values move it to 3.
        historyWrite = (historyWrite + read) % historySize;
    }

    juce::Array<float> copy;
    copy.ensureStorageAllocated (historySize);
    // The write position is the next slot to be overwritten and so holds the oldest value. The
    // copy always has 70 entries, with zeros at the front until enough values have arrived.
    for (int i = 0; i < historySize; ++i)
        copy.add (history[(size_t) ((historyWrite + i) % historySize)]);
    return copy;
}

bool AutoMod::advanceTransport (int numSamples)
{
    // The switch is read on every block, so changing Sync takes effect at the next one.
    if (syncParam->getValueObject()->getValue() != 0.0f)
    {
        playHead.updateFrom (&shared->playHead);
    }
    else
    {
        playHead.advance (numSamples, (float) getSharedSampleRate());
    }
    auto pos = playHead.getPosition();
    // A play head without a position counts as stopped.
    return pos.hasValue() && pos->getIsPlaying();
}

std::unique_ptr<MidiParam> AutoMod::makeParameter (const juce::String& name, const juce::String& units,
                                                  juce::NormalisableRange<float> range, float defaultNormalised,
                                                  const juce::String& label)
{
    auto p = std::make_unique<MidiParam> (name, range);
    // Without a label argument the parameter keeps whatever label it was built with.
    if (label.isNotEmpty())
        p->setLabel (label);
    p->getValueObject()->setUnits (units);
    p->getValueObject()->setDefault (defaultNormalised, true);
    return p;
}

// The names are string literals, so the pointer stays valid for the whole run and is not null,
// even for an unknown type.
const char* AutoMod::getTypeTabName (int typeNumber) noexcept
{
    switch (typeNumber)
    {
        case 1: return "LFO";
        case 2: return "ENV";
        case 3: return "ADSR";
        case 4: return "SEQ";
        case 5: return "META";
        default: return "";
    }
}

std::unique_ptr<MidiParam> AutoMod::makeParameterAt (const juce::String& name, const juce::String& units,
                                                    juce::NormalisableRange<float> range, float defaultNormalised,
                                                    float initial)
{
    auto p = makeParameter (name, units, range, defaultNormalised);
    // Sets the current value only; the default stays at the fraction given, so the two can differ.
    p->setRealValue (initial);
    return p;
}

double AutoMod::getSharedSampleRate() const
{
    auto rate = shared->sampleRate.load();
    // The result is above zero even before a rate is known, so callers can divide by it.
    return rate > 0.0 ? rate : 44100.0;
}
