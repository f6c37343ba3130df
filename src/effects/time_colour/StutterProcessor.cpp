/*
 * Repeats a short cut of the last bar on top of its input. Each process call first adopts waiting
 * storage and the current bar length, then applies posted requests, writes the input into the ring
 * at the transport's place in the bar, reads the grain through the varispeed reader and adds it to
 * the thru signal. startGrain chooses a place, renderGrain copies and fades the cut into
 * grainBuffer, and advanceGrain moves it on when process reads past its end. Until prepare has
 * created the storage, process returns at once. Requests and displayed positions cross threads as
 * atomics.
 */
#include "StutterProcessor.h"
#include "core/Constants.h"
#include "ui/effect_editors/StutterUI.h"
#include <cmath>

namespace
{
    constexpr float maxSpeed = 4.0f; // +24 semitones
    // Storage is built for 1.5 times the bar in use, so moderate tempo drops need no new
    // allocation. A bar of 88200 samples gets room for 132300, enough to go from 120 down to 80
    // bpm.
    constexpr double barHeadroom = 1.5;

    MidiParam* makeParam (const juce::String& name, const juce::String& label)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        if (label.isNotEmpty())
            p->setLabel (label);
        return p;
    }

    /** A grain length in "ms" with a beat mode from 1/256 to 1/2 bar, 1/16 bar at the centre. */
    void shapeGrainLength (MidiParam& p, int beatGrid)
    {
        p.setFullRange (0.01f, 500.0f);
        p.setSkewForCentre (50.0f);
        p.setUnits ("ms");
        juce::NormalisableRange<float> bars (1.0f / 256.0f, 0.5f);
        bars.skew = skewForCentre (1.0f / 16.0f, bars.start, bars.end);
        bars.symmetricSkew = false;
        p.setModeRange (ParameterValueObject::beatMode, bars, false);
        p.setBeatQuantisation (beatGrid);
        p.setRealValue (0.125f);
        p.setDefault (0.125f, false);
    }
}

StutterProcessor::BarStorage::BarStorage (int bars, int grains)
    : ringBuffer (2, bars), ringCopy (2, bars), grainBuffer (2, grains), barCapacity (bars), grainCapacity (grains)
{
    // AudioBuffer leaves new memory uninitialised, and a grain may be cut before a full bar has
    // been written.
    ringBuffer.clear();
    ringCopy.clear();
    grainBuffer.clear();
}

StutterProcessor::StutterProcessor() : InternalPlugin (stereoBuses())
{
    typeId = stutterTypeId;

    // parameterValueChanged selects by index, and its cases 0, 6 and 7 follow the order of the
    // addParam calls here. Adding a parameter in between means renumbering those cases.
    enabledLink = addParam (new MidiParam (enabledParam));
    enabledLink->setButtonMode (false);
    enabledLink->setRealValue (1.0f);

    mixLink = addParam (new MidiParam (mixParam));

    grainLength = addParam (makeParam ("Grain Length", "Size"));
    shapeGrainLength (*grainLength, 5);
    grainWindow = addParam (makeParam ("Grain Window", "Window"));
    shapeGrainLength (*grainWindow, 3);

    grainFreq = addParam (makeParam ("Grain Freq", "Freq"));
    grainFreq->getValueObject()->setRange (50.0f, 200.0f);
    grainFreq->setRange (50.0f, 200.0f);
    grainFreq->setUnits ("%");
    grainFreq->setModeRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-24.0f, 24.0f), false);
    grainFreq->setPitchQuantisation (4095);
    grainFreq->setDefault (0.0f, false);
    // The range changes alone would leave the grains two octaves up; start at the pitch heard.
    grainFreq->setRealValue (0.0f);

    grainMove = addParam (makeParam ("Grain Move", "Move"));
    grainMove->setFullRange (-4.0f, 4.0f);
    grainMove->setUnits ("%");
    {
        juce::NormalisableRange<float> bars (-4.0f, 4.0f);
        // With a symmetric skew of 0.25 the control is finest around zero: three quarters of the
        // way up is half the distance from the middle, 0.5^4 = 0.0625, which gives 4 * 0.0625 =
        // 0.25 rather than 2.
        bars.skew = 0.25f;
        bars.symmetricSkew = true;
        grainMove->setModeRange (ParameterValueObject::beatMode, bars, false);
    }
    grainMove->setBeatQuantisation (5);
    grainMove->setRealValue (0.0f);
    grainMove->setDefault (0.0f, false);

    grainPosition = addParam (makeParam ("Grain Position", "Position"));
    grainPosition->setFullRange (0.0f, 100.0f);
    grainPosition->setUnits ("%");

    fadeLength = addParam (makeParam ("Fade Length", "Fade"));
    fadeLength->setFullRange (0.0f, 100.0f);
    fadeLength->setUnits ("%");

    thruLink = addParam (new MidiParam ("Thru", &thruNode.getVolume()));
    thruLink->setLabel ("Thru");
    stuttersLink = addParam (new MidiParam ("Stutters", &stutterNode.getVolume()));
    stuttersLink->setLabel ("Stutters");

    // The member starts at 0, which would mute the thru signal. prepare jumps straight to this
    // target, so playback begins with the gate open.
    gateGain.setTargetValue (1.0f);

    waveformQueue = new LockFreeQueue();
    waveformQueue->setSize (1000);
    speeds.reserve (1504);

    registerParameters();
    upkeepPoll.start();
}

StutterProcessor::~StutterProcessor()
{
    // The poll's callbacks use this object's storage, so they have to end before the rest is torn
    // down.
    upkeepPoll.stop();
    stopLoadSave();
}

juce::Component* StutterProcessor::createUI() { return new StutterUI (this); }

void StutterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A new bar length is taken up at the next block start, on the audio thread.
    InternalPlugin::setPlayHead (newPlayHead);
}

void StutterProcessor::loadExtraState (juce::ValueTree)
{
    grainMove->getValueObject()->resetCurrentRange();
}

int StutterProcessor::grainCapacityFor (int barCapacity, double sampleRate) noexcept
{
    // The longest grain: half a bar or 500 ms, read four times as fast.
    const auto longest = juce::jmax ((double) barCapacity * 0.5, sampleRate * 0.5) * maxSpeed;
    // For a capacity of 132300 samples at 44.1 kHz, half a bar (66150) exceeds 500 ms (22050),
    // giving 264600 + 4. The spare samples cover the extra one that renderGrain adds to its
    // length.
    return (int) std::ceil (longest) + 4;
}

int StutterProcessor::computeBarLength() const
{
    return juce::jmax (2, sharedData->getSamplesPerBar());
}

int StutterProcessor::barLengthOr (int fallback) const noexcept
{
    // The published copy: the editor asks from the message thread.
    const int L = barLengthShared.load (std::memory_order_relaxed);
    // Zero means prepare has not run yet; the caller's fallback then stands in for the bar length.
    return L > 0 ? L : fallback;
}

float StutterProcessor::getGrainLengthSamples() const
{
    // The unit string decides how the value is read: 0.125 "meas" of an 88200-sample bar is 11025
    // samples, and 500 "ms" at 44.1 kHz is 22050. With other units the value is returned as it is.
    const auto& u = grainLength->getUnits();
    const auto v = grainLength->getRealValue();
    if (u == "meas")
        return v * (float) barLengthOr (computeBarLength());
    if (u == "ms")
        return v * (float) sharedData->sampleRate.load() / 1000.0f;
    return v;
}

float StutterProcessor::getGrainWindowSamples() const
{
    const auto& u = grainWindow->getUnits();
    const auto v = grainWindow->getRealValue();
    if (u == "meas")
        return v * (float) barLengthOr (computeBarLength());
    if (u == "ms")
        return v * (float) sharedData->sampleRate.load() / 1000.0f;
    return v;
}

void StutterProcessor::prepare (double newRate, int newBlockSize)
{
    varispeedReader.prepare ((int) newRate);
    // A twentieth of a second, the 50 ms over which abandoned grains fade out.
    releaseTail.setLength ((int) (newRate / 20.0));

    preparedRate = newRate;
    storageRate = newRate;
    // Room for twice the prepared size; the block path hands over at most the prepared size.
    maxBlock = juce::jmax (1, 2 * newBlockSize);

    barLength = computeBarLength();
    const int barCapacity = (int) std::ceil (barLength * barHeadroom);
    storage.reset (std::make_unique<BarStorage> (barCapacity, grainCapacityFor (barCapacity, newRate)));
    storageBarCapacity = barCapacity;
    neededBarLength = 0;

    auto* s = storage.get();
    // The buffers were allocated at full capacity. Avoiding reallocation here only lowers the
    // sample count, so useBarLength can later lengthen them on the audio thread without touching
    // the heap.
    s->ringBuffer.setSize (2, barLength, false, true, true);
    s->ringCopy.setSize (2, barLength, false, true, true);
    s->ringBuffer.clear();
    s->ringCopy.clear();
    grainLengthUsed = barLength / 2;
    s->grainBuffer.setSize (2, grainLengthUsed, false, true, true);
    s->grainBuffer.clear();

    // At top speed a block consumes four ring samples per output sample, so a prepared size of 512
    // gives maxBlock 1024 and room for 4100.
    const int readCapacity = (int) std::ceil (maxBlock * maxSpeed) + 4;
    readBuffer.setSize (2, readCapacity);
    readBuffer.clear();
    outBuffer.setSize (2, maxBlock);
    outBuffer.clear();

    speeds.assign ((size_t) juce::jmax ((int) newRate, maxBlock, 1504), 1.0f);

    writePos = grainStart = 0;
    grainReadPos = 0.0;
    waveformOffset = 0;
    // Starting from the real state keeps the first block from seeing a switch-off that never
    // happened.
    wasOn = isOn();

    gateGain.reset ((int) std::floor (newRate * 0.01));
    gateGain.setCurrentAndTargetValue (gateGain.getTargetValue());
    speed.reset ((int) std::floor (newRate * 0.01));
    speed.setCurrentAndTargetValue (speed.getTargetValue());
    dynamicsGain.reset ((int) std::floor (newRate * 0.05));
    dynamicsGain.setCurrentAndTargetValue (dynamicsGain.getTargetValue());

    thruNode.prepare (newRate, newBlockSize);
    stutterNode.prepare (newRate, newBlockSize);

    barLengthShared = barLength;
    grainLengthShared = grainLengthUsed;
    writePosShared = 0;
    grainStartShared = 0;
}

bool StutterProcessor::upkeepDue() const noexcept
{
    return storage.hasRetired() || (neededBarLength.load() > storageBarCapacity.load() && ! storage.isOfferWaiting());
}

void StutterProcessor::upkeep()
{
    storage.collect();

    const int needed = neededBarLength.load();
    // An offer that has not been adopted yet is left alone. If it turns out too small,
    // useBarLength refuses again after the swap and posts the longer length anew.
    if (needed <= storageBarCapacity.load() || storage.isOfferWaiting())
        return;

    // If the bar grows from 88200 to 176400 samples, it no longer fits 132300, and the new storage
    // holds 264600. The recorded capacity rises only when the offer is accepted; otherwise the
    // next poll tries again.
    const int barCapacity = (int) std::ceil (needed * barHeadroom);
    if (storage.offer (std::make_unique<BarStorage> (barCapacity, grainCapacityFor (barCapacity, storageRate.load()))))
        storageBarCapacity = barCapacity;
}

bool StutterProcessor::useBarLength (int newLength) noexcept
{
    auto* s = storage.get();
    if (s == nullptr || newLength > s->barCapacity)
    {
        // Only the request is posted and barLength stays as it was, so it still differs from the
        // wanted length and process tries again on the next block.
        neededBarLength = newLength;
        return false;
    }

    barLength = newLength;
    s->ringBuffer.setSize (2, barLength, false, true, true);
    s->ringCopy.setSize (2, barLength, false, true, true);
    grainLengthUsed = juce::jmin (barLength / 2, s->grainCapacity);
    s->grainBuffer.setSize (2, grainLengthUsed, false, true, true);
    s->ringBuffer.clear();
    s->ringCopy.clear();
    s->grainBuffer.clear();
    // Indices from a longer bar could lie beyond the new ring, so both are folded into it. The
    // read position returns to 0 because the grain it pointed into has just been cleared.
    grainStart = wrapIndex (grainStart, barLength);
    grainReadPos = 0.0;
    writePos = wrapIndex (writePos, barLength);
    barLengthShared = barLength;
    grainLengthShared = grainLengthUsed;
    return true;
}

bool StutterProcessor::isOn() const noexcept
{
    return enabledLink->getValueObject()->getValue() != 0.0f;
}

float StutterProcessor::speedFromFreq() const noexcept
{
    const auto v = grainFreq->getRealValue();
    // Semitones become a ratio: 12 gives 2, -24 gives 0.25 and 24 gives 4. The percent branch
    // below is limited to the same span.
    if (grainFreq->getValueObject()->isPitchMode() || grainFreq->getUnits() == "semis")
        return std::pow (2.0f, v / 12.0f);
    // "%": the value is the speed in percent.
    return juce::jlimit (0.25f, maxSpeed, v / 100.0f);
}

void StutterProcessor::setGateEnabled (bool shouldGate) noexcept
{
    gateEnabled = shouldGate;
    // The ramp belongs to the audio thread, so opening is only posted here. Switching the gate off
    // needs no request, as process targets full gain whenever the gate is disabled.
    if (shouldGate)
        pendingGateOpen = true;
}

void StutterProcessor::requestGrainStart (int position) noexcept
{
    // There is a single slot, so the latest request before a block wins. Since -1 is a valid
    // position, the empty slot is marked by the lowest int instead.
    pendingStart = position;
}

void StutterProcessor::parameterValueChanged (int index, float value)
{
    switch (index)
    {
        case 0:
            if (liveParam->getValueObject()->getValue() == 1.0f)
            {
                if (value >= 0.5f)
                    requestGrainStart (-1);
                else
                    pendingGateOpen = true;
            }
            break;
        case 6:
        {
            const int L = barLengthShared.load();
            // Half way through an 88200-sample bar gives index 44100. At the top of the control
            // the product equals L, one past the last index, and wraps to 0.
            if (L > 0)
                requestGrainStart (wrapIndex ((juce::int64) ((float) L * grainPosition->getNormalisedValue()), L));
            break;
        }
        case 7:
            pendingRender = true;
            break;
        default:
            break;
    }
}

void StutterProcessor::applyRequests() noexcept
{
    // Opening comes first so that a grain started in the same block can still close the gate. Each
    // exchange takes and clears its request in one step, so one posted meanwhile is kept for the
    // next block.
    if (pendingGateOpen.exchange (false))
        gateGain.setTargetValue (1.0f);

    const int start = pendingStart.exchange (noRequest);
    if (start != noRequest)
        startGrain (start);

    if (pendingRender.exchange (false))
        renderGrain();
}

void StutterProcessor::startGrain (int position) noexcept
{
    const int L = barLength;
    // Grains no longer than 1/256 bar, 344 samples of 88200, are not started, and the gate stays
    // as it is.
    if (L <= 0 || getGrainLengthSamples() <= (float) (L / 256))
        return;
    if (position == -1)
        position = writePos;
    position = wrapIndex (position, L);

    // Length is counted in output time, so the stretch of ring it covers scales with speed: 11025
    // samples at double speed span 22050.
    const int extent = (int) (getGrainLengthSamples() * speed.getTargetValue());
    if (grainStart <= position && position <= grainStart + extent)
        return; // inside the grain that plays

    const int w = juce::jmax (1, (int) getGrainWindowSamples());
    // Snaps down to the window grid, or up when more than 80% of the window has passed. With w =
    // 11025, position 30000 has r = 7950 (72%) and goes to 22050, while 31500 has r = 9450 (86%)
    // and goes to 33075.
    const int r = position % w;
    position -= r;
    if ((float) r / (float) w > 0.8f)
        position = (position + w) % L;

    grainStart = position;
    grainStartShared = grainStart;
    grainPosition->applyValue ((float) position / (float) L, false);

    // The render below already uses the current fade, so a waiting fade request would only repeat
    // it.
    pendingRender = false;
    renderGrain();
    if (gateEnabled.load())
        gateGain.setTargetValue (0.0f);
}

void StutterProcessor::renderGrain() noexcept
{
    auto* s = storage.get();
    if (s == nullptr || barLength <= 0 || ! isOn())
        return;

    if (grainReadPos != 0.0)
    {
        // The unfinished rest of the old grain fades out over 50 ms.
        releaseTail.capture (grainReadPos, s->grainBuffer, 1.0f, lastSpeed, 0);
        grainReadPos = 0.0;
    }

    // Must stay the same formula as the length check in process. If the two differed, that check
    // would render the grain again on every block.
    const auto e = juce::jmin ((int) std::ceil (getGrainLengthSamples() * speed.getTargetValue()) + 1, s->grainCapacity);
    if (e <= 0)
        return;

    // While the grain covers the place being written, it is cut from the completed halves.
    const bool coversWrite = wrapIndex ((juce::int64) writePos - grainStart, barLength) <= e;
    const auto& source = coversWrite ? s->ringCopy : s->ringBuffer;

    grainLengthUsed = e;
    s->grainBuffer.setSize (2, e, false, false, true);
    readCircular (s->grainBuffer, source, grainStart, 1.0f, 1.0f);

    const int fade = (int) (fadeLength->getNormalisedValue() * (float) e * 0.5f);
    // Each ramp lasts at least 1 ms, even with the fade at zero, to avoid clicks at the cut edges,
    // and at most half the grain so that the two never overlap.
    const int f = juce::jmin (juce::jmax (fade, (int) (getSharedData().sampleRate.load() / 1000.0)), e / 2);
    if (f > 0)
        for (int ch = 0; ch < 2; ++ch)
        {
            s->grainBuffer.applyGainRamp (ch, 0, f, 0.0f, 1.0f);
            s->grainBuffer.applyGainRamp (ch, e - f, f, 1.0f, 0.0f);
        }
    grainLengthShared = e;
}

void StutterProcessor::advanceGrain() noexcept
{
    const auto move = grainMove->getRealValue();
    // Without movement the rendered grain simply repeats. Any other value renders again, which
    // also picks up newer ring content when the start stays put.
    if (move == 0.0f)
        return;
    if (grainMove->getUnits() == "meas")
    {
        const auto g = grainLength->getRealValue();
        // A 1/8-bar grain with move -1 steps from 0 to -11025 + 88200 = 77175 in an 88200-sample
        // bar. Larger backward moves can stay negative after adding one bar, and wrapIndex folds
        // them.
        grainStart = wrapIndex ((juce::int64) ((double) barLength * g * move + grainStart + barLength), barLength);
        grainStartShared = grainStart;
    }
    renderGrain();
}

double StutterProcessor::getBarPosition() const noexcept
{
    const auto pos = sharedData->playHead.getPosition();
    if (! pos.hasValue())
        return 0.0;
    if (auto bpm = pos->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;
    const int beats = pos->getTimeSignature().hasValue() ? juce::jlimit (2, 20, pos->getTimeSignature()->numerator) : 4;
    const double ppq = pos->getPpqPosition().orFallback (0.0);
    // Position 5.0 with 4 beats gives 1 / 4 = 0.25 of the bar. Negative positions before the start
    // give a negative remainder and fall back to 0.
    const double f = std::fmod (ppq, (double) beats) / beats;
    return (f < 0.0 || f >= 1.0 || ! std::isfinite (f)) ? 0.0 : f;
}

float StutterProcessor::stereoRms (const juce::AudioBuffer<float>& b, int n) noexcept
{
    if (n <= 0 || b.getNumChannels() == 0)
        return 0.0f;
    if (n == 1 || b.getNumChannels() < 2)
        return b.getRMSLevel (0, 0, n);
    return 0.5f * b.getRMSLevel (1, 0, n) + 0.5f * b.getRMSLevel (0, 0, n);
}

void StutterProcessor::pushWaveform (const juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();
    // The stride carries over between blocks. With step 88 and 512 samples the last point is 440
    // and the next would be 528, so the following block starts at 16. The minimum of 1 keeps the
    // loop advancing for bars under 1000 samples.
    const int step = juce::jmax (1, barLength / 1000);
    const auto* d = block.getReadPointer (0);
    int i = waveformOffset;
    for (; i < n; i += step)
        waveformQueue->pushValue (d[i]);
    waveformOffset = i - n;
}

void StutterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || storage.get() == nullptr)
        return;
    if (n > maxBlock)
    {
        thruNode.process (buffer); // larger than prepared: the input passes
        return;
    }

    if (storage.adoptIncoming())
    {
        ++storageSwaps;
        barLength = 0; // forces the new storage to take the bar length below
    }

    const int L = computeBarLength();
    bool ready = L == barLength || useBarLength (L);

    const bool on = isOn();
    if (wasOn && ! on && ready && grainReadPos != 0.0)
    {
        // Switched off mid-grain: the rest fades out rather than stopping dead.
        releaseTail.capture (grainReadPos, storage.get()->grainBuffer, 1.0f, lastSpeed, 0);
    }
    if (! on)
        grainReadPos = 0.0;
    wasOn = on;

    outBuffer.setSize (2, n, false, false, true);
    outBuffer.clear();

    if (! ready)
    {
        // Waiting for storage that holds the new bar: pass the input and start nothing.
        pendingStart = noRequest;
        thruNode.process (buffer);
        releaseTail.mixInto (outBuffer);
        stutterNode.process (outBuffer);
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            buffer.addFrom (ch, 0, outBuffer, ch, 0, n);
        return;
    }

    auto* s = storage.get();

    // 1-2: speed, and a new grain when its length in samples has changed.
    const auto target = speedFromFreq();
    // Has to precede applyRequests, because startGrain and renderGrain size the grain from the
    // speed's target.
    speed.setTargetValue (target);
    speedTargetShared = target;
    applyRequests();
    const auto e = juce::jmin ((int) std::ceil (getGrainLengthSamples() * target) + 1, s->grainCapacity);
    if (e != grainLengthUsed)
        renderGrain();

    // 3. The input's level for the level matching.
    const auto inLevel = stereoRms (buffer, n);

    // 4-7. The input into the ring at its place in the bar; a completed half is copied.
    writePos = (int) ((double) barLength * getBarPosition());
    writePos = juce::jlimit (0, barLength - 1, writePos);
    // Written before the thru strip and the gate change the buffer in place, so grains are cut
    // from the unprocessed input even while the thru signal is muted.
    writeCircular (s->ringBuffer, writePos, buffer, 1.0f, 1.0f);
    writePos = (writePos + n) % barLength;
    writePosShared = writePos;
    const int h = barLength / 2;
    // True when this block has just crossed a half boundary. With h = 44100 and n = 512, writePos
    // 44300 means the first half is complete, and writePos 100 means the second half is.
    if (h > 0 && writePos % h < n)
    {
        const int start = writePos < n ? h : 0;
        const int count = start == h ? barLength - h : h;
        for (int ch = 0; ch < 2; ++ch)
            s->ringCopy.copyFrom (ch, start, s->ringBuffer, ch, start, count);
    }

    // 8. The bar view's waveform, from the raw input.
    pushWaveform (buffer);

    // 9. The thru signal, muted by the gate while grains play.
    thruNode.process (buffer);
    if (! gateEnabled.load() || ! on)
        gateGain.setTargetValue (1.0f); // nothing plays over the input: it is heard again
    if (gateGain.isSmoothing() || gateGain.getCurrentValue() != 1.0f)
        gateGain.applyGain (buffer, n);

    // 10. The grain, read at its speed.
    if (on && grainLengthUsed > 0)
    {
        const double frac = grainReadPos - std::floor (grainReadPos);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            speeds[(size_t) i] = speed.getNextValue();
            sum += speeds[(size_t) i];
        }
        lastSpeed = speeds[(size_t) n - 1];

        // The sum of the per-sample speeds is how far the read travels: 512 samples at speed 2
        // move it by 1024. The copy below takes one sample more so the reader has a neighbour to
        // work with at the end.
        const double endPos = frac + sum;
        const int m = juce::jmin ((int) std::ceil (endPos) + 1, readBuffer.getNumSamples());
        juce::AudioBuffer<float> readView (readBuffer.getArrayOfWritePointers(), 2, m);

        int G = grainLengthUsed;
        int j = (int) std::fmod (std::floor (grainReadPos), (double) G);
        double lastBoundary = -1.0;
        int i = 0;
        while (i < m)
        {
            const int k = juce::jmin (G - j, m - i);
            for (int ch = 0; ch < 2; ++ch)
                readView.copyFrom (ch, i, s->grainBuffer, ch, j, k);
            j += k;
            i += k;
            if (j >= G)
            {
                // Copying up to m may touch the grain's end only as look-ahead. The next grain is
                // due only if the read itself gets there; otherwise the copy just wraps to the
                // grain's beginning.
                if ((double) i <= endPos)
                {
                    // The read passes the grain's end: the next grain, which may be shorter.
                    lastBoundary = i;
                    // Zeroed before advancing so that renderGrain does not take a grain that has
                    // played out for an interrupted one and capture a tail from it.
                    grainReadPos = 0.0;
                    advanceGrain();
                    G = grainLengthUsed;
                    if (G <= 0)
                    {
                        readView.clear (i, m - i);
                        break;
                    }
                }
                j = 0;
            }
        }

        varispeedReader.readCircularFiltered (readView, outBuffer, speeds.data(), n, (float) frac);

        // After a boundary, the position counts from the new grain's start: endPos 1024 with the
        // boundary at 100 leaves 924. Otherwise only the whole part is added, since endPos already
        // contains the fraction.
        grainReadPos = lastBoundary >= 0.0 ? endPos - lastBoundary : std::floor (grainReadPos) + endPos;
        if (G > 0)
            grainReadPos = std::fmod (grainReadPos, (double) G);
    }
    grainReadShared.store ((float) grainReadPos, std::memory_order_relaxed);

    // 11. What remains of abandoned grains.
    releaseTail.mixInto (outBuffer);

    // 12. Level matching.
    if (dynamicsEnabled.load())
    {
        const auto outLevel = stereoRms (outBuffer, n);
        // Nothing to match while no grains play, or when both sides are silent.
        if (on && (outLevel > 0.0f || inLevel > 0.0f))
        {
            // Silent grains against an audible input would divide by zero, so they take the upper
            // limit of 8.
            const auto ratio = outLevel > 0.0f ? inLevel / outLevel : 8.0f;
            dynamicsGain.setTargetValue (juce::jlimit (0.125f, 8.0f, ratio));
        }
        const auto g0 = dynamicsGain.getCurrentValue();
        // Moves the smoother on by a whole block; the gain is then applied as one straight ramp
        // between its old and new values.
        dynamicsGain.skip (n);
        const auto g1 = dynamicsGain.getCurrentValue();
        for (int ch = 0; ch < 2; ++ch)
            outBuffer.applyGainRamp (ch, 0, n, g0, g1);
    }

    // 13-14.
    stutterNode.process (outBuffer);
    // A mono buffer receives only the left grain channel, and channels beyond the second get no
    // grains.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        buffer.addFrom (ch, 0, outBuffer, ch, 0, n);
}
