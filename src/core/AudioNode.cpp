#include "AudioNode.h"
#include "Decibels.h"
#include "Constants.h"
#include "ui/widgets/StyleSheet.h"
#include <tuple>

std::atomic<int> AudioNode::instanceCounter { 0 };

void AudioNode::Ramp::setTarget (float t) noexcept
{
    const bool unchanged = std::abs (t - target) <= std::numeric_limits<float>::epsilon();
    if (! unchanged)
        rampTo (t, length);
}

void AudioNode::Ramp::setLength (int newLength) noexcept
{
    length = newLength;
    if (samplesLeft > 0 && length > 0)
        rampTo (target, length);
    else
        settle();
}

AudioNode::AudioNode (const juce::String& nodeName)
    : name (nodeName), instanceNumber (instanceCounter.fetch_add (1))
{
    ensureStyleSheet();
    displayQueues[0] = new LockFreeQueue (10000);
    displayQueues[1] = new LockFreeQueue (10000);

    const juce::NormalisableRange<float> unit (0.0f, 1.0f);
    volume = std::make_unique<MidiParam> ("Volume", unit);
    volume->setFullRange (-80.0f, 6.0f);
    volume->setSkewForCentre (-12.0f);
    volume->setUnits ("dB");
    volume->setDefault (80.0f / 86.0f, true);
    volume->setRealValue (0.0f);

    pan = std::make_unique<MidiParam> ("Pan", unit);
    pan->setFullRange (-100.0f, 100.0f);
    pan->setUnits ("%");
    pan->setDefault (0.5f, true);
    pan->setRealValue (0.0f);

    mute = std::make_unique<MidiParam> ("Mute", unit);
    mute->setButtonMode (false);
    mute->getValueObject()->colour = juce::Colour ((juce::uint8) 218, (juce::uint8) 165, (juce::uint8) 32, (juce::uint8) 128).getARGB();
    mute->setRealValue (0.0f);

    solo = std::make_unique<MidiParam> ("Solo", unit);
    solo->setButtonMode (false);
    solo->setLabel ("S");
    solo->setRealValue (0.0f);

    StyleSheet::setParamIcons (*mute->getValueObject(), StyleSheet::ParamIcon::speaker, StyleSheet::ParamIcon::speaker);
    StyleSheet::setParamIcons (*solo->getValueObject(), StyleSheet::ParamIcon::solo, StyleSheet::ParamIcon::solo);
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        auto second = [sheet] (int id) { auto c = sheet->findColour (id); return c.withAlpha (juce::jmin (1.0f, c.getFloatAlpha() * 0.33f)); };
        mute->getValueObject()->fills[1] = juce::FillType (second (10028));
        solo->getValueObject()->fills[1] = juce::FillType (second (10029));
    }

    updateGains();
    leftGain.current = leftGain.target;
    rightGain.current = rightGain.target;
}

AudioNode::~AudioNode()
{
    // Parameters handed to a host are the host's to delete.
    for (auto* p : { &volume, &pan, &mute, &solo })
        if (*p != nullptr && (*p)->isOwnedByHost())
            p->release();
}

MidiParam* AudioNode::releaseForHost (MidiParam& p)
{
    p.markOwnedByHost();
    return &p;
}

float AudioNode::panGainDb (float p, bool left) noexcept
{
    p = juce::jlimit (0.01f, 0.99f, p);
    return left ? 6.0f - 3.0f / (1.0f - p) : 6.0f - 3.0f / p;
}

void AudioNode::prepare (double sampleRate, int blockSize)
{
    shared->sampleRate = shared->sampleRate.load() > 0.0 ? shared->sampleRate.load() : sampleRate;
    preparedRate = sampleRate;
    lastBlockSize = blockSize;
    const int window = (int) sampleRate / 10;
    for (auto& m : meters)
        m.setWindowSize (window);
    const int length = (int) std::floor (rampTimeMs / 1000.0f * (float) (int) sampleRate);
    leftGain.setLength (length);
    rightGain.setLength (length);
    updateGains();
}

void AudioNode::prepareGains()
{
    const auto rate = shared->sampleRate.load();
    const auto block = shared->blockSize.load();
    if (rate > 0.0 && (block != lastBlockSize || (int) rate / 10 != meters[0].getWindowSize()))
        prepare (rate, block);
}

void AudioNode::updateGains()
{
    if (mute->getRealValue() != 0.0f)
    {
        leftGain.setTarget (0.0f);
        rightGain.setTarget (0.0f);
        return;
    }
    const auto [left, right] = gainTargets (pan->getValue(), volume->getRealValue());
    leftGain.setTarget (left);
    rightGain.setTarget (right);
}

std::pair<float, float> AudioNode::gainTargets (float p, float db) const noexcept
{
    const auto v = dbToGain (db);
    return { v * dbToGain (panGainDb (p, true)) * unityGain, v * dbToGain (panGainDb (p, false)) * unityGain };
}

void AudioNode::updateGainsForBlock() noexcept
{
    if (mute->getRealValue() != 0.0f)
    {
        leftGain.setTarget (0.0f);
        rightGain.setTarget (0.0f);
        return;
    }
    const auto p = pan->getValue();
    const auto db = volume->getRealValue();
    auto& c = gainCache;
    if (! (c.valid && c.pan == p && c.volumeDb == db && c.unity == unityGain))
    {
        const auto [left, right] = gainTargets (p, db);
        c = { p, db, unityGain, left, right, true };
    }
    leftGain.setTarget (c.left);
    rightGain.setTarget (c.right);
}

void AudioNode::process (juce::AudioBuffer<float>& buffer)
{
    // Resizing the meters allocates, so it happens in prepare(), never here.
    updateGainsForBlock();
    if (shared->sampleRate.load() <= 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    Ramp* ramps[2] = { &leftGain, &rightGain };
    float starts[2], ends[2];
    for (int c = 0; c < 2; ++c)
        std::tie (starts[c], ends[c]) = ramps[c]->advance (n);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        if (! buffer.hasBeenCleared())
        {
            auto* d = buffer.getWritePointer (c);
            const float start = starts[c], inc = (ends[c] - starts[c]) / (float) n;
            if (start == ends[c])
            {
                if (start != 1.0f)
                    juce::FloatVectorOperations::multiply (d, start, n);
            }
            else
            {
                for (int k = 0; k < n; ++k)
                    d[k] *= start + (float) k * inc;
            }
        }
        const auto* r = buffer.getReadPointer (c);
        if (buffer.hasBeenCleared())
            meters[(size_t) c].pushSilence (n);
        else
            meters[(size_t) c].push (r, n);
        displayQueues[(size_t) c]->push (r, n);
    }
}

void AudioNode::advanceWithoutAudio (int numSamples) noexcept
{
    updateGainsForBlock();
    if (shared->sampleRate.load() <= 0.0 || numSamples <= 0)
        return;
    leftGain.advance (numSamples);
    rightGain.advance (numSamples);
}

float AudioNode::getRmsLevel (int channel)
{
    if (channel == -1)
        return 0.5f * (meters[0].getRms() + meters[1].getRms());
    if (channel == 0 || channel == 1)
        return meters[(size_t) channel].getRms();
    return 0.0f;
}

float AudioNode::getPeakLevel (int channel)
{
    if (channel == -1)
        return 0.5f * (meters[0].getPeak() + meters[1].getPeak());
    if (channel == 0 || channel == 1)
        return meters[(size_t) channel].getPeak();
    return 0.0f;
}

void AudioNode::saveState (juce::ValueTree tree) const
{
    for (auto* p : getParams())
        p->saveState (tree);
}

void AudioNode::loadState (juce::ValueTree tree)
{
    for (auto* p : getParams())
        p->loadState (tree);
    updateGains();
}

void AudioNode::loadMidiMaps (juce::ValueTree tree)
{
    for (auto* p : getParams())
        p->loadMappings (tree);
}

void AudioNode::learnMidi (juce::MidiBuffer& midi)
{
    // Without MIDI a learner only retries a learning it could not hand on; none waits.
    if (midi.isEmpty() && ! MidiLearner::anyLearningAwaitsRetry())
        return;
    for (auto* p : getParams())
        p->processMidi (midi, {}, -1.0f);
}
