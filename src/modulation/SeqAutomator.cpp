/*
 * Plays a looped table of cells as a modulator output. The first cell of each step holds the drawn
 * value, and rebuildLocked computes the cells between from Shape, Skew, Dest and Amt. Drawing,
 * state loading and parameter changes take tableLock and rebuild; process only tries the lock,
 * turns the song position into a loop position and reads the table there. While recording, process
 * also writes the target's offset from its start value back into the table.
 */
#include "SeqAutomator.h"
#include "core/MidiParam.h"
#include "core/Constants.h"
#include "ui/modulation/SeqAutoEditor.h"
#include <cmath>

namespace
{
    constexpr int N = SeqAutomator::numCells;

    std::unique_ptr<MidiParam> makeChoice (const juce::String& name, const juce::StringArray& names, float initial)
    {
        // Choices count from 1, so value 1 is the first name; the switches in rebuildLocked depend
        // on this numbering.
        auto p = AutoMod::makeParameterAt (name, {}, { 1.0f, (float) names.size() }, 0.0f, initial);
        p->getValueObject()->integerValues = true;
        p->setChoiceNames (names, false);
        p->setRealValue (initial);
        return p;
    }

    float wrapUnit (double x) noexcept
    {
        auto w = x - std::floor (x);
        // A value a rounding error below 1 would read the cell past the end.
        return w >= 1.0 ? 0.0f : (float) w;
    }

    float finiteCell (float v) noexcept
    {
        // NaN and both infinities become 0 instead of being clamped, so an infinite input does not
        // turn into full scale.
        return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
    }
}

SeqAutomator::SeqAutomator() : AutoMod (4)
{
    juce::NormalisableRange<float> steps (4.0f, 64.0f);
    steps.skew = skewForCentre (16.0f, 4.0f, 64.0f);
    stepsParam = AutoMod::makeParameterAt ("Steps", {}, steps, 0.2f, 16.0f);
    stepsParam->getValueObject()->integerValues = true;
    stepsParam->setRealValue (16.0f);

    shapeParam = makeChoice ("Shape", { "linear", "bezier", "quad", "exp" }, 1.0f);
    skewParam = AutoMod::makeParameterAt ("Skew", "%", { -100.0f, 100.0f }, 0.5f, 0.0f);
    destParam = makeChoice ("Dest", { "next", "prev", "max", "min", "zero" }, 1.0f);
    amountParam = AutoMod::makeParameterAt ("Amt", "%", { 0.0f, 100.0f }, 1.0f, 100.0f);

    juce::NormalisableRange<float> bars (0.125f, 8.0f);
    bars.skew = skewForCentre (1.0f, 0.125f, 8.0f);
    lengthParam = std::make_unique<MidiParam> ("Len", bars);
    lengthParam->getValueObject()->setUnits ("meas");
    lengthParam->setModeRange (ParameterValueObject::beatMode, bars, false);
    lengthParam->setBeatQuantisation (3);
    lengthParam->displayStyle = "1/";
    lengthParam->setChoiceNames ({ "1/8", "1/4", "1/2", "1", "2", "4", "8" }, true);
    lengthParam->setDefault (0.111f, true);
    lengthParam->setRealValue (1.0f);

    // The listeners are attached later on the message thread; the weak reference covers an object
    // deleted before that. The length is not listened to because it moves only the play position,
    // not the cells.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SeqAutomator> (this)]
    {
        if (auto* self = weak.get())
            for (auto* p : { self->stepsParam.get(), self->skewParam.get(), self->shapeParam.get(),
                             self->amountParam.get(), self->destParam.get() })
                p->addChangeListener (self);
    });
}

SeqAutomator::~SeqAutomator()
{
    masterReference.clear();
    for (auto* p : { stepsParam.get(), skewParam.get(), shapeParam.get(), amountParam.get(), destParam.get() })
        p->removeChangeListener (this);
    // The raw pointer is used only if recordTarget still returns the same object. Clearing the
    // flag keeps the target from staying marked as driven after its driver is gone.
    if (auto* target = audioTarget.exchange (nullptr))
        if (recordTarget.get() == target)
            target->getValueObject()->drivenByModulator = false;
}

juce::Component* SeqAutomator::createEditor()
{
    return new SeqAutoEditor (this);
}

void SeqAutomator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildCurve();
}

// ---- table geometry ------------------------------------------------------------------------

int SeqAutomator::numSteps() const
{
    return juce::jlimit (1, N, (int) std::lround (stepsParam->getValueObject()->getValue()));
}

int SeqAutomator::firstCellOfStep (int step, int steps) const noexcept
{
    // int ((k / S) x N) in whole numbers, so a step's first cell never drifts by a rounding error.
    step = ((step % steps) + steps) % steps;
    // The double modulo above lets callers ask for neighbours freely: of 16 steps, -1 becomes 15
    // and 16 becomes 0. When steps does not divide N, step lengths differ by one cell.
    return (step * N / steps) % N;
}

int SeqAutomator::stepIndexAt (double x, int steps) const noexcept
{
    const auto c = 1.0 / steps;
    // A position on a step boundary can leave a remainder just under c. With 10 steps, x = 0.3
    // leaves 0.0999..., which would give step 2; taking it as 0 gives step 3.
    auto r = std::fmod (x, c);
    if (std::abs (r - c) < 1.0e-5)
        r = 0.0;
    return (int) std::floor ((x - r) / c + 0.5);
}

int SeqAutomator::getStepCell (float x) const
{
    const auto steps = numSteps();
    return firstCellOfStep (stepIndexAt (wrapUnit (x), steps), steps);
}

// ---- editing -----------------------------------------------------------------------------------

void SeqAutomator::setStepAt (float x, float value)
{
    const juce::ScopedLock sl (tableLock);
    writeStep (x, value);
}

// Call with tableLock held; process does so from inside its try-lock. Only first cells of steps
// are written here, and the rebuild fills the rest.
void SeqAutomator::writeStep (float x, float value)
{
    value = finiteCell (value);
    const auto i = getStepCell (x);
    const auto last = lastEditedCell;

    if (drawInterpolation.load() && last != -1 && last != i)
    {
        auto dist = std::abs (i - last);
        auto direction = i < last ? -1 : 1;
        // Takes the shorter way round the loop: from cell 2 to cell N - 2 the distance N - 4
        // becomes 4, and the walk runs down through 0.
        if (dist > N / 2)
        {
            dist = N - dist;
            direction = -direction;
        }

        const auto start = cells[(size_t) last];
        int k = 0;
        for (int g = last; g != i; g = (g + direction + N) % N)
        {
            const auto j = getStepCell ((float) g / (float) N);
            const auto t = (float) k / (float) dist;
            if (t < 0.0f || t > 1.0f)
                break;
            // Both ends are left out: the last edited cell keeps its value and the target cell is
            // set below. A step crossed by several cells keeps the value of the last one visited.
            if (j != last && j != i)
                cells[(size_t) j] = start + (value - start) * t;
            ++k;
        }
    }

    cells[(size_t) i] = value;
    lastEditedCell = i;
    rebuildLocked();
}

void SeqAutomator::fillSteps (float value)
{
    const juce::ScopedLock sl (tableLock);
    // Fills the cells between the steps too, so the table is flat without a rebuild.
    cells.fill (finiteCell (value));
}

void SeqAutomator::setDrawInterpolation (bool shouldInterpolate)
{
    drawInterpolation = shouldInterpolate;
    if (! shouldInterpolate)
    {
        const juce::ScopedLock sl (tableLock);
        // Forgets the previous edit, so the next one has no starting point to draw a line from.
        lastEditedCell = -1;
    }
}

std::array<float, SeqAutomator::numCells> SeqAutomator::getCells() const
{
    const juce::ScopedLock sl (tableLock);
    return cells;
}

void SeqAutomator::setCell (int index, float value)
{
    const juce::ScopedLock sl (tableLock);
    // An index outside the table is ignored. The curve is not rebuilt, and a later rebuild
    // overwrites this cell unless it starts a step.
    if (juce::isPositiveAndBelow (index, N))
        cells[(size_t) index] = finiteCell (value);
}

// ---- curve -------------------------------------------------------------------------------------

void SeqAutomator::rebuildCurve()
{
    const juce::ScopedLock sl (tableLock);
    rebuildLocked();
}

// Call with tableLock held. The first cells of steps are read but never written, so repeated
// rebuilds do not wear the drawn values away.
void SeqAutomator::rebuildLocked()
{
    const auto S = numSteps();
    const auto shape = (int) std::lround (shapeParam->getValueObject()->getValue());
    const auto dest = (int) std::lround (destParam->getValueObject()->getValue());
    const auto amount = amountParam->getValueObject()->getValue();
    const auto k = skewParam->getValueObject()->getValue();
    const auto skewNormalised = juce::jlimit (0.0f, 1.0f, (k + 100.0f) / 200.0f);
    // Skew -100, 0 and 100 give q = -0.1, 0.5 and 1.1. At 0.5 bezier reduces to t, a straight
    // line; the outer values overshoot slightly, which the final clamp catches.
    const auto q = skewNormalised * 1.2f - 0.1f;

    const auto bezier = [] (float t, float qq)
    {
        t = juce::jlimit (0.0f, 1.0f, t);
        return 2.0f * qq * (t - t * t) + t * t;
    };

    for (int d = 0; d < N; ++d)
    {
        const auto step = stepIndexAt ((double) d / N, S);
        const auto self = firstCellOfStep (step, S);
        const auto next = firstCellOfStep (step + 1, S);
        const auto prev = firstCellOfStep (step - 1, S);
        // A step starting at 10.67 cells has first cell 10, yet position 10 / N still counts as
        // the step before. There the cell shows up as next, and this test keeps its drawn value.
        if (d == self || d == next || self == next)
            continue;

        const auto g = cells[(size_t) self];
        const auto h = cells[(size_t) next];
        // The last step's next cell is 0; using N instead keeps the span positive and t between 0
        // and 1.
        const auto end = next == 0 ? N : next;
        const auto t = (float) (d - self) / (float) (end - self);

        float destination = h;
        switch (dest)
        {
            case 2: destination = cells[(size_t) prev]; break;
            case 3: destination = 1.0f; break;
            case 4: destination = -1.0f; break;
            case 5: destination = 0.0f; break;
            default: break;
        }
        // Amt sets how far the segment heads for its destination: from 0.2 towards 1.0 at 50 % the
        // end is 0.6.
        const auto T = amount == 100.0f ? destination : g + (destination - g) * amount / 100.0f;

        float v = 0.0f;
        switch (shape)
        {
            // Skew scales the slope: 0 gives a straight line to T, -50 holds the step's value, and
            // 100 climbs three times as fast.
            case 1: v = g + t * (1.0f + 2.0f * k / 100.0f) * (T - g); break;
            case 2: v = g + bezier (t, q) * (T - g); break;
            // Blends two opposite bends by t; at Skew 0 both equal t and the result is a straight
            // line.
            case 3: v = g + (bezier (t, 1.0f - q) * t + bezier (t, q) * (1.0f - t)) * (T - g); break;
            // The exponent runs from 0.25 to 4 and is 2.125 at Skew 0, so this shape is curved
            // even without skew.
            case 4: v = g + std::pow (t, skewNormalised * 3.75f + 0.25f) * (T - g); break;
            default: v = 0.0f; break;
        }
        cells[(size_t) d] = juce::jlimit (-1.0f, 1.0f, v);
    }
}

float SeqAutomator::readTable (float x) const noexcept
{
    const auto y = (float) N * wrapUnit (x);
    // The modulo joins the last cell to cell 0. It also catches a wrapped position that rounds to
    // exactly 1 as a float, as x = -1e-9 does.
    const auto i0 = (int) std::floor (y) % N;
    const auto i1 = (int) std::ceil (y) % N;
    const auto f = y - std::floor (y);
    const auto a = cells[(size_t) i0], b = cells[(size_t) i1];
    return juce::jlimit (-1.0f, 1.0f, a + (b - a) * f);
}

float SeqAutomator::getValueAt (float x) const
{
    const juce::ScopedLock sl (tableLock);
    return readTable (x);
}

// ---- transport ---------------------------------------------------------------------------------

float SeqAutomator::loopPosition (double ppq, int numerator, double len)
{
    // The lower limit keeps the divisions by len away from zero.
    len = juce::jmax (1.0 / 64.0, len);
    if (numerator <= 0)
        numerator = 4;
    const auto quarterBars = ppq * 0.25;
    const auto f = quarterBars - std::floor (quarterBars);

    double x = f;
    if (len > 1.0)
    {
        const auto bar = std::floor (ppq / numerator);
        auto inLoop = std::fmod (bar, len);
        // fmod keeps the sign of a negative bar, as before the song start: bar -1 in a two-bar
        // loop becomes 1.
        if (inLoop < 0.0)
            inLoop += len;
        // In 4/4 with len 2, ppq 6 is bar 1 and half a bar: 1 / 2 + 0.5 / 2 = 0.75.
        x = inLoop / len + f / len;
    }
    else if (len < 1.0)
    {
        // The loop repeats inside the bar: with len 0.25, ppq 1.5 gives f = 0.375, a remainder of
        // 0.125 and position 0.5.
        x = std::fmod (f, len) / len;
    }
    return wrapUnit (x);
}

float SeqAutomator::getPlayPosition() const
{
    const auto pos = playHead.getPosition();
    const auto ppq = pos.hasValue() ? pos->getPpqPosition().orFallback (0.0) : 0.0;
    const auto sig = pos.hasValue() ? pos->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {})
                                    : juce::AudioPlayHead::TimeSignature {};
    return loopPosition (ppq, sig.numerator, (double) lengthParam->getValueObject()->getValue());
}

void SeqAutomator::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Runs before the lock is tried, so a block that returns early has still called it.
    const bool playing = advanceTransport (buffer.getNumSamples());
    const auto x = getPlayPosition();

    const juce::ScopedTryLock sl (tableLock);
    if (! sl.isLocked())
        return; // an edit holds the table: the last output stays for this block

    const auto v = readTable (x);
    const bool bipolar = rangeParam->getValueObject()->getValue() != 0.0f;
    outputValue = bipolar ? juce::jlimit (-1.0f, 1.0f, v) : juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f);

    if (! recording.load())
        return;
    auto* target = audioTarget.load();
    if (target == nullptr)
        return;

    auto* vo = target->getValueObject();
    const auto base = recordBase.load();
    if (target->isInGesture())
    {
        // The table stores the distance from the start value, not the value itself, so a move from
        // 0.5 to 0.7 records about 0.2.
        const auto dv = target->getValue() - base;
        writeStep (x, dv);
        vo->drivenByModulator = true;
        // While stopped, the following step gets the same offset, which makes the segment between
        // them flat when Dest is "next".
        if (! playing)
            writeStep (x + 1.0f / (float) numSteps(), dv);
    }
    else
    {
        // Between gestures the target goes back to the value that the recorded offsets are
        // measured from.
        if (target->getValue() != base)
            target->applyValue (base, true);
        vo->drivenByModulator = false;
    }
}

void SeqAutomator::recordParameter (MidiParam* target, float startValue)
{
    recordChange = true;
    if (auto* previous = audioTarget.load(); previous != nullptr && previous != target && recordTarget.get() == previous)
        previous->getValueObject()->drivenByModulator = false; // a dropped target takes modulation again

    if (target != nullptr)
    {
        recordBase = startValue;
        // Recorded offsets can be negative, so the output is switched to its bipolar range.
        rangeParam->applyValue (1.0f, true);
        recordTarget = target;
        audioTarget = target;
        // Raised last when a recording starts from rest: process tests this flag first and then
        // finds the base and the target in place. Stopping lowers it first.
        recording = true;
    }
    else
    {
        recording = false;
        audioTarget = nullptr;
        recordTarget = nullptr;
        const juce::ScopedLock sl (tableLock);
        lastEditedCell = -1;
    }
}

// ---- state ---------------------------------------------------------------------------------------

void SeqAutomator::getState (juce::ValueTree tree)
{
    for (auto* p : { stepsParam.get(), shapeParam.get(), skewParam.get(), destParam.get(), amountParam.get(),
                     lengthParam.get(), rangeParam.get(), syncParam.get() })
        p->saveState (tree);

    // Works on a copy, so the lock is not held while the array of vars is allocated.
    const auto copy = getCells();
    juce::Array<juce::var> data;
    data.ensureStorageAllocated (N);
    for (auto v : copy)
        data.add ((double) v);
    tree.setProperty ("autoData", data, nullptr);
}

void SeqAutomator::setState (juce::ValueTree tree)
{
    // A load thread told to stop leaves before anything is changed.
    if (juce::Thread::currentThreadShouldExit())
        return;

    for (auto* p : { stepsParam.get(), shapeParam.get(), skewParam.get(), destParam.get(), amountParam.get(),
                     lengthParam.get(), rangeParam.get(), syncParam.get() })
        p->loadState (tree);

    // Cells past a short array are 0; values past the table's end have no cell.
    std::array<float, N> loaded {};
    // Without a stored array the cells stay 0, so the previous curve does not survive the load.
    if (const auto* data = tree.getProperty ("autoData").getArray())
        for (int i = 0; i < juce::jmin (N, data->size()); ++i)
            loaded[(size_t) i] = finiteCell ((float) (double) data->getReference (i));

    const juce::ScopedLock sl (tableLock);
    cells = loaded;
    // The parameters were loaded above because the rebuild reads them. It recomputes the cells
    // between steps, so of the stored array only the steps' first cells shape the result.
    rebuildLocked();
}
