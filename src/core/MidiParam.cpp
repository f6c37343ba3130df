#include "MidiParam.h"
#include "Quantisation.h"
#include "Constants.h"
#include "MessageThreadBlock.h"
#include "HostThread.h"
#include <cmath>
#include <limits>

std::atomic<bool> MidiParam::hostGesturesDirect { true };

namespace
{
    juce::String nameOrInvalid (const juce::String& s) { return s.isEmpty() ? juce::String ("invalid") : s; }

    juce::String linkedName (const juce::String& paramName, const MidiParam* source)
    {
        if (paramName.isNotEmpty())
            return paramName;
        return source != nullptr ? nameOrInvalid (source->identifier) : juce::String ("invalid");
    }

    // A block the message thread runs defers like one on an audio thread.
    bool onMessageThread() noexcept { return MessageThreadBlock::onMessageThreadOutsideBlocks(); }

    // False on JUCE's message thread while it is the plug-in's own and not the host's: the
    // host's component handler is never called from there.
    bool hostListensHere() noexcept { return ! host_thread::messageThreadIsForeign(); }

    /** The real value a normalised host value plays: snapped to the ranges, quantised and,
        for whole-number parameters, whole. */
    float playedRealOf (const ParameterValueObject& vo, float normalised)
    {
        // The host range is the active default range, so H and D are the same range here.
        const auto& h = vo.getDefaultRange();
        const auto& c = vo.getCurrentRange();
        auto r = h.snapToLegalValue (h.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
        r = c.snapToLegalValue (r);
        r = vo.quantise (r);
        if (vo.integerValues.load (std::memory_order_relaxed))
            r = (float) wholeNumberOf (r);
        return h.snapToLegalValue (r);
    }

    /** The normalised value an input becomes, as applyValue stores it (before inversion). */
    float storedNormalisedOf (const ParameterValueObject& vo, float input)
    {
        const auto& h = vo.getDefaultRange();
        const auto n = h.convertTo0to1 (h.snapToLegalValue (playedRealOf (vo, input)));
        return (n + 0.1f) - 0.1f;   // clears values below about 4e-9 and low-order noise
    }

    /** A plain decimal number with the fewest decimals that read back as the same float. */
    juce::String shortestText (float v)
    {
        for (int decimals = 0; decimals <= 9; ++decimals)
            if (const auto text = juce::String (v, decimals); text.getFloatValue() == v)
                return text;
        return juce::String (v);
    }

    /** Prefixes of the three mode records' range keys, in state order. */
    const char* const rangeKeyPrefixes[] = { "UnQ", "Beat", "Pitch" };

    juce::Identifier rangeKey (int modeNumber, bool isMax)
    {
        return juce::String (rangeKeyPrefixes[modeNumber]) + (isMax ? "_Prop_CurrentRange_max" : "_Prop_CurrentRange_min");
    }

    /** Modulator amounts are written for at least this many slots. */
    constexpr int minSavedModSlots = 8;
}

//==============================================================================
MidiParam::MidiParam (const juce::String& paramName, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID { paramName, 907 }, paramName),
      valueObjectRef (new ParameterValueObject())
{
    valueObject.store (valueObjectRef.get());
    setParamName (paramName);
    valueObjectRef->setModeRange (ParameterValueObject::unquantisedMode, range, false);
    subscribe (valueObjectRef.get());
}

MidiParam::MidiParam (const juce::String& paramName, MidiParam* source)
    : juce::RangedAudioParameter (juce::ParameterID { linkedName (paramName, source), 907 }, linkedName (paramName, source)),
      valueObjectRef (source != nullptr ? source->getValueObject() : new ParameterValueObject())
{
    valueObject.store (valueObjectRef.get());
    setParamName (linkedName (paramName, source));
    if (source != nullptr)
    {
        persistence = source->persistence;
        displayStyle = source->displayStyle;
        MidiLearner::label = source->getName (1024);
    }
    subscribe (valueObjectRef.get());
    doOrDefer (sendChange);
}

MidiParam::MidiParam (MidiParam* source) : MidiParam (source != nullptr ? source->getParamName() : juce::String(), source) {}

MidiParam::~MidiParam()
{
    stopTimer();
    dispatcher->forget (*this);
    unsubscribe (getValueObject());
}

void MidiParam::subscribe (ParameterValueObject* vo)
{
    vo->addListener (this);
    vo->gesture.addListener (this);
    vo->enabled.addListener (this);
}

void MidiParam::unsubscribe (ParameterValueObject* vo)
{
    vo->removeListener (this);
    vo->gesture.removeListener (this);
    vo->enabled.removeListener (this);
}

void MidiParam::setParamName (const juce::String& newName)
{
    if (const auto reduced = toIdentifierCharacters (newName); reduced.isNotEmpty())
        identifier = reduced;
    if (MidiLearner::label.isEmpty())
        setLabel (newName);
}

//==============================================================================
// Deferred work.

void MidiParam::notifyHost() noexcept
{
    if (const auto v = getValue(); v != 0.0f)
        unheardPress.store (v, std::memory_order_relaxed);
    defer (tellHost);
}

void MidiParam::defer (juce::uint32 work) noexcept
{
    // Always a read-modify-write: it orders the value written before it with the
    // dispatcher's exchange, so the message thread never acts on a stale value.
    pendingWork.fetch_or (work, std::memory_order_acq_rel);
    dispatcher->enqueue (*this);
}

void MidiParam::doOrDefer (juce::uint32 work)
{
    // Host notifications and gesture edges always wait for the dispatcher: the host hears
    // them as posted, never from inside the call that changed the value.
    if (onMessageThread())
    {
        const auto now = work & (juce::uint32) (syncMirrors | writeTree | sendChange);
        runMessageThreadWork (now);
        work &= ~now;
    }
    if (work != 0)
        defer (work);
}

void MidiParam::handlePendingWork()
{
    runMessageThreadWork (pendingWork.exchange (0, std::memory_order_acq_rel));
}

void MidiParam::runMessageThreadWork (juce::uint32 work)
{
    if (work == 0)
        return;

    auto* vo = getValueObject();
    if (work & syncMirrors)
        vo->syncValueMirrors();
    if (work & writeTree)
        writeParamStateValue();

    // Gesture edges reach every registered parameter that shares the value object.
    if (work & (gestureBegan | gestureEnded))
    {
        juce::Array<MidiParam*> sharing;
        vo->forEachListener ([&] (ParameterValueObject::Listener& l) {
            if (auto* p = dynamic_cast<MidiParam*> (&l))
                sharing.add (p);
        });
        for (auto* p : sharing)
        {
            if (work & gestureBegan)
                p->openHostGesture();
            if ((work & gestureEnded) && ! vo->isGestureOpen())
                p->scheduleHostGestureEnd();
        }
    }

    if (work & tellHost)
    {
        if (isRegistered() && ! hostListensHere())
        {
            // The host hears it through its next process call (tellHostFromBlock).
            waitsForBlock.set (true);
        }
        else
        {
            // A press released before the dispatcher came round (a tap inside one message-loop
            // turn, a short MIDI note) is still heard, then its release.
            const auto press = unheardPress.exchange (0.0f, std::memory_order_relaxed);
            const auto now = getValue();
            if (press != 0.0f && now == 0.0f)
                sendValueChangedMessageToListeners (press);
            sendValueChangedMessageToListeners (now);
        }
    }
    if (work & sendChange)
        sendChangeMessage();
}

void MidiParam::tellHostFromBlock()
{
    if (! waitsForBlock.take())
        return;
    // The value held now: a host edit this call brought in is what the host hears back.
    const auto press = unheardPress.exchange (0.0f, std::memory_order_relaxed);
    const auto now = getValue();
    if (press != 0.0f && now == 0.0f)
    {
        // One value per parameter and call reaches the host: the release waits a block.
        waitsForBlock.set (true);
        sendValueChangedMessageToListeners (press);
        return;
    }
    sendValueChangedMessageToListeners (now);
}

void MidiParam::writeParamStateValue()
{
    const juce::ScopedLock sl (paramStateLock);
    paramState.setProperty ("value", (double) getValue(), nullptr);
}

juce::ValueTree MidiParam::getParamState() const
{
    const juce::ScopedLock sl (paramStateLock);
    return paramState;
}

//==============================================================================
// Host interface.

float MidiParam::getValue() const
{
    const auto base = getValueObject()->baseNormalised.load (std::memory_order_relaxed);
    return isInverted() ? 1.0f - base : base;
}

std::atomic<juce::uint64>& MidiParam::editClock() noexcept
{
    static std::atomic<juce::uint64> clock { 0 };
    return clock;
}

void MidiParam::setValue (float newValue)
{
    // Noted even when unchanged: a state waiting to be applied must not undo it.
    if (std::isfinite (newValue))
    {
        hostEditValue.store (newValue, std::memory_order_relaxed);
        hostEditStamp.store (nextEditStamp(), std::memory_order_release);
    }
    if (newValue == getValue())
        return;
    applyValue (newValue, false);
    // A value between two steps plays and is saved as the step it snapped to. The host
    // hears that step after its own call has returned (a host ignores what it hears inside
    // it), so what it shows is what it reads back after a save and a load.
    if (std::isfinite (newValue) && getValue() != newValue)
        notifyHost();
}

float MidiParam::getDefaultValue() const { return getValueObject()->getDefault(); }
juce::String MidiParam::getName (int maximumStringLength) const { return MidiLearner::label.substring (0, maximumStringLength); }
juce::String MidiParam::getLabel() const { return getValueObject()->getUnits(); }

bool MidiParam::isBoolean() const
{
    const auto* vo = getValueObject();
    const auto& r = vo->getDefaultRange();
    return r.start == 0.0f && r.end == 1.0f && vo->integerValues.load();
}

juce::String MidiParam::getText (float v, int maximumStringLength) const
{
    const auto& h = getNormalisableRange();
    const auto text = shortestText (h.snapToLegalValue (h.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v))));
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float MidiParam::getValueForText (const juce::String& text) const
{
    const auto& h = getNormalisableRange();
    return h.convertTo0to1 (h.snapToLegalValue (text.getFloatValue()));
}

juce::String MidiParam::getCurrentValueAsText() const { return juce::String (getRealValue(), 2); }

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return getValueObject()->getDefaultRange();
}

//==============================================================================
// Applying values.

void MidiParam::applyValue (float v, bool notify, double time)
{
    if (! std::isfinite (v))
        return;

    auto* vo = getValueObject();
    const auto t = ParameterValueObject::stampTouchTime();
    lastSetTime.store ((int) t, std::memory_order_relaxed);
    lastInput.store (v, std::memory_order_relaxed);

    if (isInverted())
        v = 1.0f - v;

    // Quantised here, so the value the host reads back is the one that plays and is saved.
    const auto n = storedNormalisedOf (*vo, v);
    const bool changed = n != vo->baseNormalised.load (std::memory_order_relaxed);
    vo->baseNormalised.store (n, std::memory_order_relaxed);

    const auto r = playedRealOf (*vo, n + vo->modOffset.load (std::memory_order_relaxed) + rampOffset.load (std::memory_order_relaxed));

    vo->setValue (r, notify, t);
    // Every applied value is a press or release of its own, also at an offset already used.
    if (vo->timeStamped.load (std::memory_order_relaxed))
        vo->appendTimedValue (r, time);

    doOrDefer (writeTree);

    if (onValueApplied)
        onValueApplied();

    if (notify)
    {
        if (changed)
            notifyHost();
        doOrDefer (sendChange);
    }
}

void MidiParam::setRealValue (float real)
{
    const auto& h = getNormalisableRange();
    applyBaseValue (h.convertTo0to1 (h.snapToLegalValue (real)), true);
}

float MidiParam::getNormalisedValue() const
{
    const auto& h = getNormalisableRange();
    return h.convertTo0to1 (h.snapToLegalValue (getRealValue()));
}

float MidiParam::applySkew (float x) const
{
    const auto skew = getDefaultRange().skew;
    x = juce::jlimit (0.0f, 1.0f, x);
    if (skew == 1.0f)
        return x;
    const auto r = std::pow (x, skew);
    return std::isnan (r) ? 0.0f : r;
}

void MidiParam::setSkew (double skew)
{
    getValueObject()->setDefaultSkew ((float) skew);
}

void MidiParam::setSkewForCentre (float centre)
{
    auto& d = getValueObject()->getModeRange (getValueObject()->getMode()).defaultRange;
    d.skew = skewForCentre (centre, d.start, d.end);
    d.symmetricSkew = false;
}

void MidiParam::setValueFromMidi (float v, double time)
{
    if (buttonMode == 2 && v == 0.0f && hasMappingAtFull())
        return;

    if (buttonMode == 1)
    {
        if (v == 0.0f)
            return;
        v = getValue() < 0.5f ? 1.0f : 0.0f;
    }

    beginGesture();
    applyValue (v, true, time);
    endGesture();
}

//==============================================================================
// Ranges, units and quantisation.

void MidiParam::setRange (float min, float max)
{
    auto* vo = getValueObject();
    const auto& c = vo->getCurrentRange();
    if (c.start == min && c.end == max)
        return;

    const auto& d = vo->getDefaultRange();
    if ((d.start == 0.0f && d.end == 1.0f) || min < d.start || max > d.end)
        vo->setRange (min, max);
    vo->setCurrentRange (min, max);

    const auto v = vo->getValue();
    const auto clamped = v < min ? min : (v > max ? max : v);
    const auto& h = getNormalisableRange();
    applyBaseValue (h.convertTo0to1 (h.snapToLegalValue (clamped)), true);
    doOrDefer (sendChange);
}

void MidiParam::setFullRange (float min, float max) { getValueObject()->setRange (min, max); }

void MidiParam::setModeRange (int modeNumber, const juce::NormalisableRange<float>& range, bool showBaseKey)
{
    getValueObject()->setModeRange (modeNumber, range, showBaseKey);
}

void MidiParam::setUnits (const juce::String& u)
{
    auto* vo = getValueObject();
    if (u == vo->getUnits())
        return;
    if (u == "meas" && ! vo->getModeRange (ParameterValueObject::beatMode).available)
        return;
    vo->setUnits (u);
}

void MidiParam::setDefault (float x, bool isNormalised) { getValueObject()->setDefault (x, isNormalised); }
void MidiParam::setBaseKey (int key) { getValueObject()->setBaseKey (key); }
void MidiParam::setPitchQuantisation (int mask) { getValueObject()->setPitchQuantisation (mask); }
void MidiParam::setBeatQuantisation (int index) { getValueObject()->setBeatQuantisation (index); }
float MidiParam::quantise (float x) const { return getValueObject()->quantise (x); }

void MidiParam::setButtonMode (bool momentary)
{
    buttonMode = momentary ? 2 : 1;
    getValueObject()->setRange (0.0f, 1.0f);
    setRange (0.0f, 1.0f);
    getValueObject()->integerValues.store (true);
}

void MidiParam::setChoiceNames (const juce::StringArray& names, bool notText)
{
    choiceNames = names;
    choiceNamesNotText = notText;
}

juce::String MidiParam::getChoiceName (float x) const
{
    if (choiceNames.isEmpty())
        return {};
    const auto index = (int) ((float) (choiceNames.size() - 1) * juce::jlimit (0.0f, 1.0f, x));
    return choiceNames[index];
}

//==============================================================================
// Modulation, enabling and gestures.

void MidiParam::setModOffset (float offset)
{
    auto* vo = getValueObject();
    if (offset == vo->modOffset.load (std::memory_order_relaxed))
        return;

    vo->modOffset.store (offset, std::memory_order_relaxed);
    vo->noteModOffsetHeld (offset != 0.0f);
    applyValue (getValue(), false);   // the host value, so that inversion keeps the base
    doOrDefer (sendChange);
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (getValueObject()->setEnabledFlag (shouldBeEnabled))
        doOrDefer (syncMirrors | sendChange);
}

bool MidiParam::isEnabled() const noexcept
{
    const auto* vo = getValueObject();
    return vo->isEnabled() || vo->isGestureOpen();
}

void MidiParam::beginGesture()
{
    auto* vo = getValueObject();
    if (vo->isGestureOpen())
        return;

    const bool direct = hostGesturesDirect.load();
    if (direct && isRegistered() && hostListensHere())
        beginChangeGesture();
    vo->setGestureOpen (true);
    if (direct)
        doOrDefer (syncMirrors);
    else
        defer (syncMirrors | gestureBegan);
}

void MidiParam::endGesture()
{
    auto* vo = getValueObject();
    if (! vo->isGestureOpen())
        return;

    const bool direct = hostGesturesDirect.load();
    if (direct && isRegistered() && hostListensHere())
    {
        // A release applied just before (a momentary button's 0) is still waiting for the
        // dispatcher: on the message thread the host hears it now, inside the gesture.
        if (onMessageThread())
            runMessageThreadWork (pendingWork.fetch_and (~(juce::uint32) tellHost, std::memory_order_acq_rel) & tellHost);
        endChangeGesture();
    }
    vo->setGestureOpen (false);
    if (direct)
        doOrDefer (syncMirrors);
    else
        defer (syncMirrors | gestureEnded);
}

void MidiParam::openHostGesture()
{
    if (! isRegistered() || ! hostListensHere())
        return;
    stopTimer();
    if (! hostGestureOpen)
    {
        hostGestureOpen = true;
        beginChangeGesture();
    }
}

void MidiParam::scheduleHostGestureEnd()
{
    if (isRegistered() && hostGestureOpen)
        startTimer (10);
}

void MidiParam::timerCallback()
{
    const auto t = (int) ParameterValueObject::stampTouchTime();
    if (t - lastSetTime.load (std::memory_order_relaxed) < 100)
        return;

    stopTimer();
    if (hostGestureOpen && ! getValueObject()->isGestureOpen())
    {
        hostGestureOpen = false;
        if (hostListensHere())
            endChangeGesture();
    }
}

void MidiParam::valueChanged (juce::Value& changed)
{
    if (changed.refersToSameSourceAs (getValueObject()->enabled))
        sendChangeMessage();
}

void MidiParam::valueObjectChanged (ParameterValueObject* source)
{
    auto* vo = getValueObject();
    if (source != vo)
        return;

    if (vo->getNormalisedInCurrentRange() != lastInput.load (std::memory_order_relaxed) && ! isModulated() && isRegistered())
        notifyHost();
    doOrDefer (sendChange);
}

//==============================================================================
// Ramp.

void MidiParam::startRamp (float base, float endOffset, int numSamples, bool oneShot)
{
    rampEnd = endOffset;
    rampSamplesLeft = juce::jmax (0, numSamples);
    rampIncrement = rampSamplesLeft > 0 ? (endOffset - rampOffset.load()) / (float) rampSamplesLeft : 0.0f;
    rampOneShot = oneShot;
    rampBase.store (base);
    rampCounted.set (base >= 0.0f || rampSamplesLeft > 0);
}

std::atomic<int>& MidiParam::valuesWaitingForBlock() noexcept
{
    static std::atomic<int> count { 0 };
    return count;
}

std::atomic<int>& MidiParam::activeRamps() noexcept
{
    static std::atomic<int> count { 0 };
    return count;
}

void MidiParam::advanceRamp (int numSamples)
{
    const auto base = rampBase.load (std::memory_order_relaxed);
    if (base < 0.0f && rampSamplesLeft <= 0)
        return;

    if (numSamples < rampSamplesLeft)
    {
        rampSamplesLeft -= numSamples;
        rampOffset.store (rampOffset.load (std::memory_order_relaxed) + (float) numSamples * rampIncrement, std::memory_order_relaxed);
    }
    else
    {
        rampSamplesLeft = 0;
        rampOffset.store (rampEnd, std::memory_order_relaxed);
    }

    auto* vo = getValueObject();
    const auto& d = vo->getDefaultRange();
    const auto x = d.snapToLegalValue (d.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, rampOffset.load (std::memory_order_relaxed) + base)));
    if (x != vo->getValue())
        vo->storeValueAndNotify (x);
    if (vo->timeStamped.load (std::memory_order_relaxed))
        vo->addTimedValue (x, 0.0);

    if (rampOneShot && rampSamplesLeft == 0)
        rampBase.store (-1.0f, std::memory_order_relaxed);
    if (rampBase.load (std::memory_order_relaxed) < 0.0f && rampSamplesLeft <= 0)
        rampCounted.set (false);
}

//==============================================================================
// Linking.

void MidiParam::linkTo (MidiParam* other, bool copyLabel)
{
    if (other != nullptr)
    {
        displayStyle = other->displayStyle;
        if (copyLabel)
            MidiLearner::label = other->getName (1024);
        setValueObject (other->getValueObject());
    }
    else
    {
        setValueObject (new ParameterValueObject());
        MidiLearner::label = {};
    }
    doOrDefer (sendChange);
}

void MidiParam::setValueObject (ParameterValueObject* newObject)
{
    if (newObject == nullptr || newObject == getValueObject())
        return;

    ParameterValueObject::Ptr previous = valueObjectRef;
    unsubscribe (previous.get());
    valueObjectRef = newObject;
    valueObject.store (newObject, std::memory_order_release);
    subscribe (newObject);

    // A block that loaded the old pointer may still be reading it.
    dispatcher->retire (std::move (previous));
    doOrDefer (sendChange);
}

//==============================================================================
// State.

namespace
{
    /** The real value whose load gives the host exactly the value it reads now, so a save,
        a load and a save again write the same bytes. Ranges that round (a skew, an offset)
        can miss it by a few units in the last place: the neighbours are tried. */
    /** The value the host reads once the parameter has been given the host value v. */
    float readBackOf (const MidiParam& param, float v)
    {
        const auto n = storedNormalisedOf (*param.getValueObject(), param.isInverted() ? 1.0f - v : v);
        return param.isInverted() ? 1.0f - n : n;
    }

    float savedRealValueOf (const MidiParam& param, float reads)
    {
        const auto& h = param.getNormalisableRange();
        const auto readAfterLoading = [&] (float real) { return readBackOf (param, h.convertTo0to1 (h.snapToLegalValue (real))); };
        const float real = h.snapToLegalValue (h.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, reads)));
        if (! std::isfinite (real) || readAfterLoading (real) == reads)
            return real;
        float up = real, down = real;
        for (int step = 0; step < 16; ++step)
        {
            up = std::nextafter (up, std::numeric_limits<float>::max());
            down = std::nextafter (down, std::numeric_limits<float>::lowest());
            if (readAfterLoading (up) == reads)
                return up;
            if (readAfterLoading (down) == reads)
                return down;
        }
        return real;
    }
}

void MidiParam::saveHostEdit (juce::ValueTree parent) const
{
    const auto reads = readBackOf (*this, hostEditValue.load (std::memory_order_relaxed));
    parent.getOrCreateChildWithName (getParamName(), nullptr).setProperty ("value", (double) savedRealValueOf (*this, reads), nullptr);
}

void MidiParam::reapplyHostEdit()
{
    const auto v = hostEditValue.load (std::memory_order_relaxed);
    if (v != getValue())
        applyValue (v, true);
}

void MidiParam::saveState (juce::ValueTree parent) const
{
    auto child = parent.getOrCreateChildWithName (getParamName(), nullptr);
    const auto* vo = getValueObject();

    for (int m = 0; m < 3; ++m)
    {
        const auto& record = vo->getModeRange (m);
        if (record.currentRange.start != record.defaultRange.start)
            child.setProperty (rangeKey (m, false), (double) record.currentRange.start, nullptr);
        if (record.currentRange.end != record.defaultRange.end)
            child.setProperty (rangeKey (m, true), (double) record.currentRange.end, nullptr);
    }

    child.setProperty ("units", vo->getUnits(), nullptr);
    child.setProperty ("QIndex", vo->beatQIndex.load(), nullptr);
    child.setProperty ("pitch_QIndex", vo->pitchQIndex.load(), nullptr);
    child.setProperty ("value", (double) savedRealValueOf (*this, getValue()), nullptr);

    // Every slot in use, and never fewer than the eight slots older states always held.
    juce::Array<juce::var> amounts;
    const auto count = juce::jmax (minSavedModSlots, vo->getNumModScalarsInUse());
    for (int i = 0; i < count; ++i)
        amounts.add ((double) vo->peekModScalar (i));
    child.getOrCreateChildWithName ("Automator", nullptr).setProperty ("mod_scalars", amounts, nullptr);
}

void MidiParam::loadState (juce::ValueTree parent)
{
    if (! parent.isValid() || isMeta || juce::Thread::currentThreadShouldExit())
        return;

    auto child = parent.getOrCreateChildWithName (getParamName(), nullptr);
    {
        const juce::ScopedLock sl (paramStateLock);
        paramState = child.createCopy();
    }

    if (! child.hasProperty ("value"))
    {
        applyBaseValue (applySkew (getDefaultValue()), true);
        return;
    }

    setEnabled (true);
    if (juce::Thread::currentThreadShouldExit())
        return;

    auto* vo = getValueObject();
    if (persistence != 2)
    {
        for (int m = 0; m < 3; ++m)
        {
            const auto& d = vo->getModeRange (m).defaultRange;
            vo->narrowCurrentRange (m, (float) (double) child.getProperty (rangeKey (m, false), (double) d.start),
                                    (float) (double) child.getProperty (rangeKey (m, true), (double) d.end));
        }

        int q = child.getProperty ("QIndex", 0);
        const int mask = child.getProperty ("pitch_QIndex", 1);
        const auto hostName = getName (1024);

        if (vo->getUnits() == "%" && hostName.contains ("Mix"))
        {
            vo->setRange (0.0f, 100.0f);
            setRange (0.0f, 100.0f);
            q = 0;
        }
        if (hostName == "Pan")
        {
            vo->setRange (-100.0f, 100.0f);
            setRange (-100.0f, 100.0f);
            q = 0;
        }

        if (vo->getModeRange (ParameterValueObject::beatMode).available && q != vo->beatQIndex.load())
            setBeatQuantisation (q);
        if (vo->getModeRange (ParameterValueObject::pitchMode).available && mask != vo->pitchQIndex.load())
            setPitchQuantisation (mask);

        const auto savedUnits = child.getProperty ("units", vo->getUnits()).toString();
        if (savedUnits != vo->getUnits())
            setUnits (savedUnits);

        // An empty or reversed range would pin the value to its start: fall back to the
        // full range, in every record (a reversed unquantised range would otherwise come
        // back as soon as quantisation is switched off).
        vo->resetReversedCurrentRanges();
    }

    const auto& h = getNormalisableRange();
    applyValue (h.convertTo0to1 (h.snapToLegalValue ((float) (double) child.getProperty ("value"))), true);

    // The amounts are written inside "Automator"; states that kept them on the parameter's
    // own child are read too.
    const auto automator = child.getChildWithName ("Automator");
    const auto* amounts = automator.isValid() && automator.hasProperty ("mod_scalars") ? automator.getPropertyPointer ("mod_scalars")
                                                                                        : child.getPropertyPointer ("mod_scalars");
    if (amounts != nullptr && amounts->isArray())
    {
        const auto* list = amounts->getArray();
        for (int i = 0; i < list->size(); ++i)
            vo->setModScalar (i, (float) (double) list->getReference (i));
        // Slots the saver did not write held no amount when it saved.
        for (int i = list->size(); i < vo->getNumModScalars(); ++i)
            if (vo->peekModScalar (i) != 0.0f)
                vo->setModScalar (i, 0.0f);
    }

    notifyHost();
    doOrDefer (sendChange);
}

void MidiParam::saveMidiMap (juce::ValueTree settings)
{
    auto child = settings.getOrCreateChildWithName (getParamName(), nullptr);
    child.setProperty ("inverted", isInverted(), nullptr);
    if (persistence == 1 || persistence == 2)
        saveState (child);
}

void MidiParam::loadMidiMap (juce::ValueTree settings)
{
    // Read only, like the learner: what was loaded is saved again unchanged. The map sits
    // beside "inverted" in this child, which the learner finds by identifier.
    const auto child = settings.getChildWithName (getParamName());
    loadMappings (settings);
    setInverted (child.getProperty ("inverted", false));
    if (persistence == 1 || persistence == 2)
        loadState (child.isValid() ? child : juce::ValueTree ("settings"));
}
