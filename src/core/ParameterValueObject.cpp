/*
 * Keeps one number that several threads share, along with the ranges, quantisation settings and
 * recorded entries that go with it. The setters store the number, stamp the change time, bump the
 * wake count and then call the listeners on the calling thread if notification applies; the timed
 * path takes the number from its sorted list and calls no listeners. The mode picks one of three
 * range records, and switching quantisation saves the old units first, then changes mode, then
 * clamps the number into the newly active range. Setters do not quantise: a caller that wants a
 * snapped number passes it through quantise itself. Touch time, held offsets and waiting entries
 * are also tracked process-wide, so each object must take its share back out when it dies.
 */
#include "ParameterValueObject.h"
#include "Quantisation.h"
#include "WakeCount.h"
#include <ctime>
#if JUCE_LINUX && (defined (__x86_64__) || defined (__i386__))
 #include <x86intrin.h>
#endif

std::atomic<juce::uint32> ParameterValueObject::lastTouchTime { 0 };
std::atomic<int> ParameterValueObject::offsetsHeld { 0 };

namespace
{
    /** Fill of the first and third icon fills until a look and feel sets its own. */
    const juce::Colour defaultIconFill { 0xff3c3c46 };

    // Replaces magnitudes below 1e-8 with exact zero, so values decaying towards silence do not
    // linger as tiny or denormal floats. NaN fails the comparison and passes through unchanged.
    float flushTiny (float x) noexcept { return std::abs (x) < 1.0e-8f ? 0.0f : x; }

   #if JUCE_LINUX
    /** The tick juce::Time::getMillisecondCounter gives, without the shared store that
        call makes on every read. */
    juce::uint32 readMillisecondTick() noexcept
    {
        timespec now;
        clock_gettime (CLOCK_MONOTONIC, &now);
        // Seconds are widened to 64 bits before multiplying, so the microsecond sum cannot
        // overflow a 32-bit type. 5 s and 7,999,999 ns give 5,007,999 us, hence tick 5007. The
        // final cast wraps after 2^32 ms, about 49.7 days, which stampTouchTime allows for.
        return (juce::uint32) (((juce::int64) now.tv_sec * 1000000 + (juce::int64) now.tv_nsec / 1000) / 1000);
    }
   #endif

   #if JUCE_LINUX && (defined (__x86_64__) || defined (__i386__))
    // Values change far more often than once a millisecond (modulation, MIDI), and reading
    // the system clock costs several times what the rest of a stamp does. A tick read less
    // than reuseCycles of the processor's time-stamp counter ago (under 20 us at any clock
    // of 1 GHz or more) is still the current one, or one a few microseconds old.
    constexpr juce::uint64 reuseCycles = 16384;
    std::atomic<juce::uint64> tickReadAt { 0 };
    std::atomic<juce::uint32> tickRead { 0 };

    juce::uint32 systemTick() noexcept
    {
        // Taken before the clock is read, so the reuse window starts no later than the tick it
        // vouches for. The subtraction below is unsigned: if another thread has stored a slightly
        // larger counter, the difference wraps to a huge number and the clock is simply read
        // again.
        const auto cycles = (juce::uint64) __rdtsc();
        // The tick is stored before the counter and read after it: a fresh counter always
        // comes with a tick at least as fresh.
        if (cycles - tickReadAt.load (std::memory_order_acquire) < reuseCycles)
            return tickRead.load (std::memory_order_relaxed);
        const auto t = readMillisecondTick();
        tickRead.store (t, std::memory_order_relaxed);
        // The release store pairs with the acquire load above. Swapping these two stores would let
        // another thread see the new counter while still picking up the old tick.
        tickReadAt.store (cycles, std::memory_order_release);
        return t;
    }
   #elif JUCE_LINUX
    juce::uint32 systemTick() noexcept { return readMillisecondTick(); }
   #else
    juce::uint32 systemTick() noexcept { return juce::Time::getMillisecondCounter(); }
   #endif
}

// Written by hand because the atomic baseKey rules out a generated assignment; the copy
// constructor and copyModeRanges both rely on it. A new field in ModeRange must be added here too,
// or copies will silently lose it.
ParameterValueObject::ModeRange& ParameterValueObject::ModeRange::operator= (const ModeRange& other)
{
    if (this != &other)
    {
        available = other.available;
        defaultRange = other.defaultRange;
        currentRange = other.currentRange;
        baseKey.store (other.baseKey.load (std::memory_order_relaxed), std::memory_order_relaxed);
        showBaseKey = other.showBaseKey;
        units = other.units;
        defaultValue = other.defaultValue;
    }
    return *this;
}

ParameterValueObject::ParameterValueObject()
{
    // Fills 1 and 3 are placeholders that setColour replaces; it leaves 0 and 2 alone.
    fills[0] = fills[2] = juce::FillType (defaultIconFill);
    fills[1] = fills[3] = juce::FillType (juce::Colours::white);

    auto& plain = modeRanges[unquantisedMode];
    plain.defaultRange = plain.currentRange = juce::NormalisableRange<float> (0.0f, 1.0f);

    auto& pitch = modeRanges[pitchMode];
    pitch.defaultRange = pitch.currentRange = juce::NormalisableRange<float> (-24.0f, 24.0f);
    pitch.units = "semis";

    auto& beat = modeRanges[beatMode];
    beat.defaultRange = beat.currentRange = juce::NormalisableRange<float> (0.015625f, 4.0f);
    beat.units = "meas";

    // Together with the eviction in recordTimedValue, this keeps the vector within its first
    // allocation, so recording on the audio thread does not allocate.
    timedValues.reserve ((size_t) maxTimedValues);
}

ParameterValueObject::~ParameterValueObject()
{
    // Gives back this object's share of the process-wide offset count. Otherwise anyModOffsetHeld
    // would stay true after the last holder is gone.
    noteModOffsetHeld (false);
    cancelPendingUpdate();
    const juce::SpinLock::ScopedLockType sl (timedValueLock);
    timedValues.clear();
    // Storing the size after the clear subtracts the dropped entries from the process-wide total,
    // which would otherwise keep reporting waiting entries.
    storeNumTimedValues();
}

std::atomic<int>& ParameterValueObject::timedValuesWaiting() noexcept
{
    // A function-local static is initialised on first use, so it is ready even for an object built
    // during static initialisation of another source file.
    static std::atomic<int> count { 0 };
    return count;
}

void ParameterValueObject::storeNumTimedValues() noexcept
{
    const int now = (int) timedValues.size();
    // Only the difference reaches the shared total: going from 3 entries to 1 adds -2. Evicting
    // one entry and inserting another leaves the size equal and the total untouched.
    const int before = numTimedValues.exchange (now, std::memory_order_acq_rel);
    if (now != before)
        timedValuesWaiting().fetch_add (now - before, std::memory_order_acq_rel);
}

//==============================================================================
juce::uint32 ParameterValueObject::stampTouchTime() noexcept
{
    const auto t = systemTick();
    // A failed exchange reloads last, so the loop condition is judged again against what the other
    // thread stored. With last at 5000, a tick of 4500 is treated as a late thread and dropped,
    // while 3999 is taken as a restart. The caller gets its own tick back even when it was not
    // stored.
    auto last = lastTouchTime.load (std::memory_order_relaxed);
    // A tick far below the last one means the counter wrapped or restarted: take it too.
    // The same tick again changes nothing, so it needs no exchange.
    while (t != last && (t >= last || t < last - 1000u)
           && ! lastTouchTime.compare_exchange_weak (last, t, std::memory_order_relaxed))
    {
    }
    return t;
}

void ParameterValueObject::setValue (float x, bool notify)
{
    // Tests before stamping so that an unchanged value costs no clock read and leaves the touch
    // time alone; the overload repeats the test for callers that come to it directly.
    if (x != getValue())
        setValue (x, notify, stampTouchTime());
}

void ParameterValueObject::setValue (float x, bool notify, juce::uint32 stampedTime)
{
    if (x == getValue())
        return;

    value.store (flushTiny (x), std::memory_order_relaxed);
    // Records the caller's tick for this object only; lastTouchTime is not advanced here, which is
    // why the tick should come from stampTouchTime.
    lastChangeTime.store (stampedTime, std::memory_order_relaxed);
    wake_count::bump();
    if (notify)
        callListeners();
}

void ParameterValueObject::storeValueAndNotify (float x)
{
    value.store (flushTiny (x), std::memory_order_relaxed);
    stamp();
    wake_count::bump();
    callListeners();
}

void ParameterValueObject::callListeners()
{
    listeners.call ([this] (Listener& l) { l.valueObjectChanged (this); });
}

void ParameterValueObject::addListener (Listener* l)
{
    if (l != nullptr)
        listeners.add (l);
}

void ParameterValueObject::removeListener (Listener* l)
{
    if (l != nullptr)
        listeners.remove (l);
}

void ParameterValueObject::syncValueMirrors()
{
    JUCE_ASSERT_MESSAGE_THREAD
    gesture.setValue (isGestureOpen());
    enabled.setValue (isEnabled());
}

//==============================================================================
namespace
{
    /** Ranges are read by the audio thread and by views while a load thread or the message
        thread configures them: a field is written only when its value changes, and never
        the whole range, whose conversion functions a reader may be calling. */
    template <typename Field>
    void assignRangeFieldIfDifferent (Field& field, Field value) noexcept
    {
        if (field != value)
            field = value;
    }

    // The two ends are separate writes, so a reader on another thread can briefly see the new
    // start with the old end. Code that clamps or divides by the span must therefore cope with
    // empty and reversed ranges.
    void setRangeEnds (juce::NormalisableRange<float>& r, float start, float end) noexcept
    {
        assignRangeFieldIfDifferent (r.start, start);
        assignRangeFieldIfDifferent (r.end, end);
    }
}

void ParameterValueObject::setRange (float start, float end)
{
    // The record follows the mode at the time of the call, so switch modes before setting a range
    // meant for the new one. Writing both ranges also discards any earlier narrowing of the ends.
    auto& r = active();
    setRangeEnds (r.defaultRange, start, end);
    setRangeEnds (r.currentRange, start, end);
}

void ParameterValueObject::setCurrentRange (float start, float end)
{
    setRangeEnds (active().currentRange, start, end);
}

void ParameterValueObject::narrowCurrentRange (int modeNumber, float start, float end)
{
    // Works on any record, active or not; a mode number outside 0..2 is clamped to the nearest.
    // The ends are stored as given, without checking them against the default range, and the
    // conversion functions are left untouched.
    auto& r = getModeRange (modeNumber);
    assignRangeFieldIfDifferent (r.currentRange.interval, r.defaultRange.interval);
    assignRangeFieldIfDifferent (r.currentRange.skew, r.defaultRange.skew);
    assignRangeFieldIfDifferent (r.currentRange.symmetricSkew, r.defaultRange.symmetricSkew);
    setRangeEnds (r.currentRange, start, end);
}

void ParameterValueObject::setDefaultSkew (float skew)
{
    active().defaultRange.skew = skew;
}

void ParameterValueObject::resetCurrentRange()
{
    auto& r = active();
    r.currentRange = r.defaultRange;
}

void ParameterValueObject::resetReversedCurrentRanges()
{
    // Equal ends count as empty, so a current range of 3..3 is reset as well. Going through
    // narrowCurrentRange avoids replacing the conversion functions a reader may be calling.
    for (int m = 0; m < (int) modeRanges.size(); ++m)
        if (const auto& r = modeRanges[(size_t) m]; r.currentRange.start >= r.currentRange.end)
            narrowCurrentRange (m, r.defaultRange.start, r.defaultRange.end);
}

// Chooses by the quantisation indexes, not by the mode, with beat taking precedence over pitch.
// Setting an index directly therefore changes which default is read and written, even though the
// active range stays the same.
ParameterValueObject::ModeRange& ParameterValueObject::defaultRecord() noexcept
{
    if (beatQIndex.load() != 0)
        return modeRanges[beatMode];
    return pitchQIndex.load() == 1 ? modeRanges[unquantisedMode] : modeRanges[pitchMode];
}

const ParameterValueObject::ModeRange& ParameterValueObject::defaultRecord() const noexcept
{
    // The non-const version only reads the indexes and picks a record, so nothing is modified
    // through the cast.
    return const_cast<ParameterValueObject*> (this)->defaultRecord();
}

void ParameterValueObject::setDefault (float x, bool isNormalised)
{
    if (! isNormalised)
    {
        const auto& d = active().defaultRange;
        const auto span = d.end - d.start;
        // For a range of -24..24, a default of 12 becomes (12 + 24) / 48 = 0.75. The fraction is
        // not clamped, and an empty range gives 0 instead of dividing by zero.
        x = span != 0.0f ? (x - d.start) / span : 0.0f;
    }
    defaultRecord().defaultValue = x;
}

float ParameterValueObject::getDefault() const
{
    return defaultRecord().defaultValue;
}

void ParameterValueObject::setModeRange (int modeNumber, const juce::NormalisableRange<float>& range, bool showBaseKey)
{
    // Configuring a mode neither activates it nor clamps the value, and the record's defaultValue
    // survives. The unquantised record also keeps its units and available flag.
    if (modeNumber == pitchMode)
    {
        auto& r = modeRanges[pitchMode];
        r.available = true;
        r.units = "semis";
        r.defaultRange = r.currentRange = range;
        r.baseKey.store (0);
        r.showBaseKey = showBaseKey;
    }
    else if (modeNumber == beatMode)
    {
        auto& r = modeRanges[beatMode];
        r.available = true;
        r.units = "meas";
        r.defaultRange = r.currentRange = range;
    }
    else if (modeNumber == unquantisedMode)
    {
        auto& r = modeRanges[unquantisedMode];
        r.defaultRange = r.currentRange = range;
    }
}

void ParameterValueObject::copyModeRanges (const ParameterValueObject& other)
{
    // Only the records are copied; mode, quantisation indexes and the value itself stay with each
    // object.
    if (&other != this)
        modeRanges = other.modeRanges;
}

float ParameterValueObject::getNormalisedInCurrentRange() const noexcept
{
    const auto& c = getCurrentRange();
    const auto span = c.end - c.start;
    // Linear, ignoring skew, and not clamped: a value of 1 in a current range of 0.25..0.75 gives
    // 1.5.
    return span != 0.0f ? (getValue() - c.start) / span : 0.0f;
}

//==============================================================================
float ParameterValueObject::quantise (float x) const noexcept
{
    // A non-zero beat index wins even if a pitch mask is also set, so the setters clear the other
    // setting when they turn one on.
    if (const auto beat = beatQIndex.load (std::memory_order_relaxed); beat != 0)
        return (float) quantizeBeatValue (x, beat);
    if (const auto mask = pitchQIndex.load (std::memory_order_relaxed); mask != 1)
        return (float) quantizePitchToScale (getBaseKey(), mask, x);
    return x;
}

float ParameterValueObject::clampedIntoCurrentRange() const noexcept
{
    const auto& c = getCurrentRange();
    const auto v = getValue();
    // The lower end is tested first and the upper bound is never below it, so a reversed range
    // yields its start: with 5..2, inputs 1, 3 and 7 all give 5.
    return v < c.start ? c.start : juce::jmin (v, juce::jmax (c.start, c.end));
}

void ParameterValueObject::rememberUnquantisedUnits()
{
    if (getMode() == unquantisedMode)
        modeRanges[unquantisedMode].units = units;
}

void ParameterValueObject::setPitchQuantisation (int mask)
{
    pitchQIndex.store (mask);

    if (mask == 1)
    {
        mode.store (unquantisedMode);
        setUnits (modeRanges[unquantisedMode].units);
    }
    else
    {
        // Has to run before the mode changes, because it saves the units only while the mode is
        // still unquantised.
        rememberUnquantisedUnits();
        auto& pitch = modeRanges[pitchMode];
        pitch.available = true;
        // Stored before setUnits, which would otherwise write "semis" into the unquantised record
        // and lose the units to restore later.
        mode.store (pitchMode);
        pitch.units = "semis";
        setUnits ("semis");
        // Turning on a scale drops any narrowing of the pitch range; interval and skew of the
        // current range stay.
        pitch.currentRange.start = pitch.defaultRange.start;
        pitch.currentRange.end = pitch.defaultRange.end;
        // Without this, quantise and defaultRecord would keep choosing beat, since both test it
        // first.
        beatQIndex.store (0);
    }

    // Only the range is enforced here, not the scale: 30 in -24..24 becomes 24. The test comes
    // first because storeValueAndNotify notifies unconditionally.
    const auto v = clampedIntoCurrentRange();
    if (v != getValue())
        storeValueAndNotify (v);
}

void ParameterValueObject::setBeatQuantisation (int index)
{
    // These indexes raise only the whole-number flag and return early, so mode, units, ranges and
    // the stored beat index remain as they were.
    if (isWholeNumberBeatIndex (index))
    {
        integerValues.store (true);
        return;
    }

    beatQIndex.store (index);

    if (index != 0)
    {
        rememberUnquantisedUnits();
        mode.store (beatMode);
        auto& beat = modeRanges[beatMode];
        beat.available = true;
        // Clears the mask so that a later return to beat index 0 leads to no quantisation, not
        // back to an old scale.
        pitchQIndex.store (1);
        beat.units = "meas";
        setUnits ("meas");
    }
    else
    {
        mode.store (unquantisedMode);
        setUnits (modeRanges[unquantisedMode].units);
    }

    setValue (clampedIntoCurrentRange(), true);
}

//==============================================================================
void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    if (newUnits == units)
        return;

    units = newUnits;
    if (getMode() == unquantisedMode)
        modeRanges[unquantisedMode].units = newUnits;
}

void ParameterValueObject::setColour (juce::uint32 argb, bool keepAlpha)
{
    colour = argb;
    fills[3] = juce::FillType (juce::Colour (argb));
    if (keepAlpha)
    {
        fills[1] = juce::FillType (juce::Colour (argb));
    }
    else
    {
        // The top byte is the alpha: 0xff gives 255 * 0.33 = 84.15, rounded to 84. The colour bits
        // are kept unchanged.
        const auto alpha = juce::jmin (255, juce::roundToInt ((float) (argb >> 24) * 0.33f));
        fills[1] = juce::FillType (juce::Colour ((argb & 0x00ffffffu) | ((juce::uint32) alpha << 24)));
    }
}

void ParameterValueObject::setIconPath (int which, const juce::Path& path)
{
    if (which == 0 || which == 1)
        iconPaths[(size_t) which] = path;
}

//==============================================================================
void ParameterValueObject::setModScalar (int slot, float amount) noexcept
{
    if (! juce::isPositiveAndBelow (slot, maxModSlots))
        return;

    // The storage is a fixed array, so growing only raises the count and never allocates. Slot 0
    // makes the count at least 2; slot 63 is capped at 64.
    const int wanted = juce::jmin (maxModSlots, slot + 2);
    if (getNumModScalars() < wanted)
        numModScalars.store (wanted, std::memory_order_relaxed);
    modScalars[(size_t) slot].store (amount, std::memory_order_relaxed);
}

float ParameterValueObject::getModScalar (int slot) noexcept
{
    if (! juce::isPositiveAndBelow (slot, maxModSlots))
        return 0.0f;

    // This read has a side effect on the count; use peekModScalar where the count must not move.
    if (getNumModScalars() < slot + 1)
        numModScalars.store (slot + 1, std::memory_order_relaxed);
    return modScalars[(size_t) slot].load (std::memory_order_relaxed);
}

float ParameterValueObject::peekModScalar (int slot) const noexcept
{
    // Slots beyond the count read as 0. No stored amount is hidden by that, because setModScalar
    // raises the count past a slot before writing it.
    return juce::isPositiveAndBelow (slot, getNumModScalars()) ? modScalars[(size_t) slot].load (std::memory_order_relaxed)
                                                              : 0.0f;
}

int ParameterValueObject::getNumModScalarsInUse() const noexcept
{
    // Scans from the back, so zeros between used slots are still counted: 0.5, 0, 0.2, 0 gives 3.
    for (int i = getNumModScalars(); --i >= 0;)
        if (modScalars[(size_t) i].load (std::memory_order_relaxed) != 0.0f)
            return i + 1;
    return 0;
}

bool ParameterValueObject::hasModulation() const noexcept
{
    // Signed amounts can cancel: 0.5 and -0.5 give false, although getNumModScalarsInUse still
    // counts both slots.
    float sum = 0.0f;
    for (int i = 0; i < getNumModScalars(); ++i)
        sum += modScalars[(size_t) i].load (std::memory_order_relaxed);
    return sum != 0.0f;
}

//==============================================================================
void ParameterValueObject::addTimedValue (float newValue, double time)
{
    recordTimedValue (newValue, time, true);
}

void ParameterValueObject::appendTimedValue (float newValue, double time)
{
    recordTimedValue (newValue, time, false);
}

void ParameterValueObject::recordTimedValue (float newValue, double time, bool keepEarlierAtSameTime)
{
    {
        const juce::SpinLock::ScopedLockType sl (timedValueLock);

        // Times are compared exactly, with no tolerance. In append mode the search is skipped and
        // end() stands for "no match", so the entry is always inserted.
        const auto sameTime = keepEarlierAtSameTime
                                  ? std::find_if (timedValues.begin(), timedValues.end(),
                                                  [time] (const TimedValue& tv) { return tv.time == time; })
                                  : timedValues.end();
        if (sameTime == timedValues.end())
        {
            // Makes room before inserting so the vector never outgrows its reserve. The erase
            // invalidates iterators, so the insert position must be looked up afterwards.
            if ((int) timedValues.size() >= maxTimedValues)
                timedValues.erase (timedValues.begin());

            // Insert in time order; the list is always sorted, so this equals append + sort.
            const auto at = std::upper_bound (timedValues.begin(), timedValues.end(), time,
                                              [] (double t, const TimedValue& tv) { return t < tv.time; });
            // upper_bound lands after equal times, so entries sharing a time keep their order of
            // arrival: 2 added to 1, 2, 2, 3 goes just before the 3.
            timedValues.insert (at, { newValue, time });
        }
        storeNumTimedValues();

        // The latest time wins, not the latest call: recording 0.3 at time 1 while 0.8 is held at
        // time 2 leaves the value at 0.8.
        value.store (timedValues.empty() ? 0.0f : timedValues.back().value, std::memory_order_relaxed);
    }
    // Done after the spin lock is released to keep it short, and also when a duplicate time was
    // discarded.
    stamp();
    wake_count::bump();
}

int ParameterValueObject::getNumTimedValues() const
{
    // Most blocks bring no presses: an empty list is seen without the lock.
    if (numTimedValues.load (std::memory_order_acquire) == 0)
        return 0;
    const juce::SpinLock::ScopedLockType sl (timedValueLock);
    return (int) timedValues.size();
}

ParameterValueObject::TimedValue ParameterValueObject::getTimedValue (int index) const
{
    const juce::SpinLock::ScopedLockType sl (timedValueLock);
    // Returns a copy, so the result stays valid after the lock is released. An index out of range
    // gives value 0 at time 0, which looks like a real entry; check the count first.
    return juce::isPositiveAndBelow (index, (int) timedValues.size()) ? timedValues[(size_t) index] : TimedValue { 0.0f, 0.0 };
}

void ParameterValueObject::removeTimedValues (int count)
{
    if (count <= 0)
        return;
    const juce::SpinLock::ScopedLockType sl (timedValueLock);
    // Asking for 5 of 3 entries removes all 3. The value keeps its last number even when the list
    // becomes empty.
    count = juce::jlimit (0, (int) timedValues.size(), count);
    timedValues.erase (timedValues.begin(), timedValues.begin() + count);
    storeNumTimedValues();
}
