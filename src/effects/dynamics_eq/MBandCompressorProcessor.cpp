/*
 * Splits the input into three bands, compresses each, blends it with its own dry copy and adds the
 * bands up, delaying the paths so that they stay aligned. process reads the crossover frequencies,
 * look-aheads and mixes once per block, then hands the audio to processChunk in pieces that fit
 * the scratch buffers. The crossover member supplies process with its two frequencies, while the
 * filtering is done by loSplit, hiSplit and loAllPass. prepare must come first, since process
 * returns at once while capacity is 0. The latency is reported by prepare and the poll, not from
 * process.
 */
#include "MBandCompressorProcessor.h"
#include "ui/effect_editors/MBandCompressorUI.h"

namespace
{
    // 1 / sqrt(2), the Q of a second-order Butterworth section.
    constexpr float crossoverQ = 0.70710677f;
}

// Delays part in place through a ring that keeps its history between calls. With a delay of 0 the
// audio passes unchanged but is still recorded, so a later, longer delay finds real samples to
// read.
void MBandCompressorProcessor::BandDelay::process (juce::AudioBuffer<float>& part, int delay) noexcept
{
    const int length = ring.getNumSamples();
    if (length == 0)
        return;
    // length - 1 is the longest reach: the sample just written has replaced the one that was
    // length samples old.
    delay = juce::jlimit (0, length - 1, delay);
    const int n = part.getNumSamples();
    int pos = writePos;
    for (int ch = 0; ch < part.getNumChannels(); ++ch)
    {
        float* r = ring.getWritePointer (ch);
        float* d = part.getWritePointer (ch);
        // Each channel starts from the same position; writePos moves on just once, after the last
        // channel.
        pos = writePos;
        for (int i = 0; i < n; ++i)
        {
            r[pos] = d[i];
            // Reads behind the write position and wraps: in a ring of 529, position 3 with a delay
            // of 10 reads slot 522.
            if (delay > 0)
                d[i] = r[pos >= delay ? pos - delay : pos - delay + length];
            if (++pos == length)
                pos = 0;
        }
    }
    writePos = pos;
}

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (stereoBuses())
{
    typeId = mbandTypeId;
    autoLoadDefault = false;

    using CP = CompressorProcessor;
    CompressorProcessor* order[] = { &loBand, &midBand, &hiBand };
    const char* prefixes[] = { "Lo", "Mid", "Hi" };

    // The order of the addParam calls fixes the parameter indices: first the three mixes, then
    // seven linked parameters per band, 3 + 3 * 7 = 24 in all. Mid Ratio, for one, gets index 3 +
    // 7 + 1 = 11.
    for (int b = 0; b < 3; ++b)
    {
        auto* p = new MidiParam (juce::String (prefixes[b]) + " Mix", order[b]->getParamAt (CP::mixIndex));
        p->setLabel (juce::String (prefixes[b]) + " Mix");
        addParam (p);
    }

    const std::pair<CP::ParamIndex, const char*> linked[] = {
        { CP::thresholdIndex, "Threshold" }, { CP::ratioIndex, "Ratio" }, { CP::attackIndex, "Attack" },
        { CP::releaseIndex, "Release" }, { CP::lookaheadIndex, "Lookahead" }, { CP::postGainIndex, "Gain" },
        { CP::kneeIndex, "Knee" },
    };
    for (int b = 0; b < 3; ++b)
    {
        for (auto& l : linked)
        {
            const auto label = juce::String (prefixes[b]) + " " + l.second;
            auto* p = new MidiParam (label, order[b]->getParamAt (l.first));
            p->setLabel (label);
            addParam (p);
        }
    }

    for (auto* s : { &loSplit, &hiSplit })
    {
        s->lowPass.filterType = FilterBand::lowPass;
        s->highPass.filterType = FilterBand::highPass;
        s->lowPass.order = 2;
        s->highPass.order = 2;
    }
    // This filter is designed as a low-pass but runs through processAllPass. It must share
    // frequency and Q with the upper split, whose phase shift it copies onto the low band.
    loAllPass.filterType = FilterBand::lowPass;
    loAllPass.order = 1;

    registerParameters();
    // Started last, as the poll's callbacks read the band compressors; the destructor stops it
    // before anything else.
    upkeepPoll.start();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    upkeepPoll.stop();
    stopLoadSave();
}

juce::Component* MBandCompressorProcessor::createUI()
{
    return new MBandCompressorUI (this);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (InternalPlugin* p : { (InternalPlugin*) &hiBand, (InternalPlugin*) &midBand, (InternalPlugin*) &loBand,
                               (InternalPlugin*) &crossover })
        p->setPlayHead (newPlayHead);
}

void MBandCompressorProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    rate = newSampleRate;
    // Not a limit on the host's block: process cuts longer blocks into pieces of this size.
    capacity = juce::jmax (64, newBlockSize);
    for (auto* b : { &loBuffer, &midBuffer, &hiBuffer, &dryBuffer2 })
        b->setSize (2, capacity, false, true, true);

    for (InternalPlugin* p : { (InternalPlugin*) &hiBand, (InternalPlugin*) &midBand, (InternalPlugin*) &loBand,
                               (InternalPlugin*) &crossover })
        p->prepareToPlay (newSampleRate, newBlockSize);

    // Room for the longest look-ahead (10 ms) at either rate.
    const int delayLength = (int) (0.011 * juce::jmax (newSampleRate, getSharedData().sampleRate.load())) + 1;
    // At 48 kHz a ring holds about 529 samples, against the 480 that 10 ms need. Clearing the
    // rings drops audio from before the prepare.
    for (auto* set : { &bandDelays, &dryDelays })
    {
        for (auto& d : *set)
        {
            d.ring.setSize (2, delayLength);
            d.ring.clear();
            d.writePos = 0;
        }
    }

    for (auto* f : { &loSplit.lowPass, &loSplit.highPass, &hiSplit.lowPass, &hiSplit.highPass, &loAllPass })
        f->prepare ((float) newSampleRate);
    // Zero differs from the real crossover frequencies, so designSplits recomputes both splits for
    // the new rate even if neither frequency moved.
    designedLo = designedHi = 0.0f;
    designSplits (crossover.getFreqLoParam()->getRealValue(), crossover.getFreqHiParam()->getRealValue());
    {
        // The first design glides in from all-zero coefficients and rings; the compressors
        // would hold that as gain reduction for their release time. Let it settle on silence.
        juce::AudioBuffer<float> silence (2, 256);
        // 30 ms at 48 kHz are 1440 samples, so this makes six passes of 256. The buffer is cleared
        // before each filter because they work in place and would pass their output on.
        for (int done = 0; done < (int) (0.03 * newSampleRate); done += 256)
        {
            for (auto* f : { &loSplit.lowPass, &loSplit.highPass, &hiSplit.lowPass, &hiSplit.highPass })
            {
                silence.clear();
                f->process (silence);
            }
            silence.clear();
            loAllPass.processAllPass (silence);
        }
    }

    CompressorProcessor* bands[] = { &loBand, &midBand, &hiBand };
    // Starting from the present mix keeps the first block from ramping away from an outdated
    // value.
    for (int b = 0; b < 3; ++b)
        previousMix[(size_t) b] = bands[b]->getParamAt (CompressorProcessor::mixIndex)->getValueObject()->getValue() / 100.0f;
    // Runs after the bands are prepared, so the latency is right without waiting for the poll.
    upkeep();
}

// Redesigns a split just when its frequency changed, which makes it cheap to call for each block.
// A move of the upper frequency must also redesign loAllPass, or the low band would no longer
// match the phase of the other two.
void MBandCompressorProcessor::designSplits (float loHz, float hiHz) noexcept
{
    const float fs = (float) rate;
    if (loHz != designedLo)
    {
        loSplit.lowPass.design (fs, loHz, crossoverQ, 1.0f);
        loSplit.highPass.design (fs, loHz, crossoverQ, 1.0f);
        designedLo = loHz;
    }
    if (hiHz != designedHi)
    {
        hiSplit.lowPass.design (fs, hiHz, crossoverQ, 1.0f);
        hiSplit.highPass.design (fs, hiHz, crossoverQ, 1.0f);
        loAllPass.design (fs, hiHz, crossoverQ, 1.0f);
        designedHi = hiHz;
    }
}

bool MBandCompressorProcessor::upkeepDue() const noexcept
{
    return bandsLatency() != getLatencySamples();
}

int MBandCompressorProcessor::bandsLatency() const noexcept
{
    int latency = 0;
    for (auto* b : { &loBand, &midBand, &hiBand })
        latency = juce::jmax (latency, b->getLookaheadSamples());
    return latency;
}

void MBandCompressorProcessor::upkeep()
{
    if (const int latency = bandsLatency(); latency != getLatencySamples())
        setLatencySamples (latency);
}

void MBandCompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || capacity == 0)
        return;

    designSplits (crossover.getFreqLoParam()->getValueObject()->getValue(),
                  crossover.getFreqHiParam()->getValueObject()->getValue());

    CompressorProcessor* bands[] = { &loBand, &midBand, &hiBand };
    int longest = 0;
    for (auto* b : bands)
        longest = juce::jmax (longest, b->getLookaheadSamples());
    // Bands with a shorter look-ahead wait for the longest: look-aheads of 480, 0 and 240 samples
    // give align delays of 0, 480 and 240.
    for (int b = 0; b < 3; ++b)
    {
        lookahead[(size_t) b] = bands[b]->getLookaheadSamples();
        alignDelay[(size_t) b] = longest - lookahead[(size_t) b];
    }

    for (int b = 0; b < 3; ++b)
    {
        const float target = juce::jlimit (0.0f, 1.0f, bands[b]->getParamAt (CompressorProcessor::mixIndex)->getValueObject()->getValue() / 100.0f);
        // Each block's ramp begins where the last one ended, so a mix change makes no step between
        // blocks.
        blockMixStart[(size_t) b] = previousMix[(size_t) b];
        blockMixEnd[(size_t) b] = target;
        previousMix[(size_t) b] = target;
    }

    for (int start = 0; start < n; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, n - start), n);
}

void MBandCompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int len, int total)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    // These buffers refer to the scratch memory set up in prepare and hold no samples of their
    // own, so len must not exceed capacity.
    juce::AudioBuffer<float> lo (loBuffer.getArrayOfWritePointers(), channels, len);
    juce::AudioBuffer<float> mid (midBuffer.getArrayOfWritePointers(), channels, len);
    juce::AudioBuffer<float> hi (hiBuffer.getArrayOfWritePointers(), channels, len);
    juce::AudioBuffer<float> dry (dryBuffer2.getArrayOfWritePointers(), channels, len);

    for (int ch = 0; ch < channels; ++ch)
    {
        lo.copyFrom (ch, 0, buffer, ch, start, len);
        hi.copyFrom (ch, 0, buffer, ch, start, len);
    }
    // Low band: below Freq Lo, then the all-pass the upper split gives the other two.
    loSplit.lowPass.process (lo);
    loAllPass.processAllPass (lo);
    // The rest splits at Freq Hi.
    loSplit.highPass.process (hi);
    // The copy must come after the lower high-pass and before hiSplit, which overwrites hi in
    // place.
    for (int ch = 0; ch < channels; ++ch)
        mid.copyFrom (ch, 0, hi, ch, 0, len);
    hiSplit.lowPass.process (mid);
    hiSplit.highPass.process (hi);

    CompressorProcessor* comps[] = { &loBand, &midBand, &hiBand };
    juce::AudioBuffer<float>* parts[] = { &lo, &mid, &hi };
    for (int b = 0; b < 3; ++b)
    {
        auto& part = *parts[b];
        // The chunk's share of the block's mix ramp. For a mix going from 0 to 1 over 1000 samples
        // with a capacity of 512, the first chunk runs from 0 to 0.512 and the second from 0.512
        // to 1.
        const float m0 = blockMixStart[(size_t) b] + (blockMixEnd[(size_t) b] - blockMixStart[(size_t) b]) * (float) start / (float) total;
        const float m1 = blockMixStart[(size_t) b] + (blockMixEnd[(size_t) b] - blockMixStart[(size_t) b]) * (float) (start + len) / (float) total;
        const bool blend = ! (m0 == 1.0f && m1 == 1.0f);
        // The dry band keeps pace with the compressor's look-ahead, so a blend never combs.
        for (int ch = 0; ch < channels; ++ch)
            dry.copyFrom (ch, 0, part, ch, 0, len);
        // Runs even when no blend is needed, so the dry history is complete once the mix leaves
        // 100 %.
        dryDelays[(size_t) b].process (dry, lookahead[(size_t) b]);
        comps[b]->process (part, noMidi);
        if (blend)
            for (int ch = 0; ch < channels; ++ch)
            {
                // The wet and dry gains add up to 1 at both ends of the ramp.
                part.applyGainRamp (ch, 0, len, m0, m1);
                part.addFromWithRamp (ch, 0, dry.getReadPointer (ch), len, 1.0f - m0, 1.0f - m1);
            }
        // Comes after the blend, so wet and dry are shifted together by the same amount.
        bandDelays[(size_t) b].process (part, alignDelay[(size_t) b]);
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        // The low band replaces the input, which was already copied at the top, and the other two
        // are added to it.
        buffer.copyFrom (ch, start, lo, ch, 0, len);
        buffer.addFrom (ch, start, mid, ch, 0, len);
        buffer.addFrom (ch, start, hi, ch, 0, len);
    }
}
