/*
 * Turns a recorded take into a loop on a background thread. start ends an earlier run, stores the
 * job and launches run, which calls buildLoop, passes the result to the clip and then notifies
 * listeners. run reads job without a lock, so job must not change while the thread is going.
 */
#include "engine/LoopRecordHelper.h"
#include "core/ThreadUtils.h"

LoopRecordHelper::LoopRecordHelper (TakeBuffer& takeToRead, AudioClip& clipToFill)
    : juce::Thread ("Record helper thread"), take (takeToRead), clip (clipToFill)
{
}

LoopRecordHelper::~LoopRecordHelper()
{
    cancel();
}

void LoopRecordHelper::cancel()
{
    signalThreadShouldExit();
    stopThreadCooperatively (*this, 4000);
}

void LoopRecordHelper::start (const Job& newJob)
{
    cancel();
    job = newJob;
    startThread();
}

int LoopRecordHelper::loopLengthFor (int takeLength, int samplesPerBar) noexcept
{
    if (samplesPerBar <= 0 || takeLength <= 0)
        return 0;
    // With 1000 samples per bar, a take of 2300 gives e = 300 and w = 2000, so 2000 is returned; a
    // take of 900 gives w = 0 and returns 0.
    const int e = takeLength % samplesPerBar;
    const int w = takeLength - e;
    if (w <= 0)
        return 0;
    const int bars = juce::roundToInt ((double) w / samplesPerBar);
    return juce::jmax (samplesPerBar, samplesPerBar * bars);
}

bool LoopRecordHelper::buildLoop (const TakeBuffer& source, const Job& j, juce::AudioBuffer<float>& loop,
                                  const std::function<bool()>& shouldExit)
{
    const int length = juce::jmax (1, j.loopLength);
    const int takeEnd = juce::jmax (0, j.takeEnd);
    // At most half the take, so the two ramps never overlap.
    const int fade = juce::jlimit (0, takeEnd / 2, j.fadeLength);

    juce::AudioBuffer<float> taken;
    source.copyTo (taken, takeEnd);
    if (shouldExit && shouldExit())
        return false;

    // The take starts and ends mid-performance: both edges fade so neither clicks.
    for (int ch = 0; ch < 2 && fade > 0; ++ch)
    {
        auto* d = taken.getWritePointer (ch);
        for (int i = 0; i < fade; ++i)
        {
            d[i] *= (float) i / (float) fade;
            d[takeEnd - fade + i] *= 1.0f - (float) i / (float) fade;
        }
    }

    // Take frame i belongs at loop index (i + rotation) mod length; frames past one loop
    // fall onto its start and continue it.
    loop.setSize (2, length, false, false, false);
    loop.clear();
    // In C++ the remainder keeps the sign, so a rotation of -3 with length 8 becomes 5.
    const int rotation = ((j.rotation % length) + length) % length;
    for (int done = 0; done < takeEnd;)
    {
        if (shouldExit && shouldExit())
            return false;
        const int at = (done + rotation) % length;
        // Each pass ends where the take or the loop ends. With length 8, rotation 5 and takeEnd
        // 10, it adds 3 frames at 5, then 7 at 0.
        const int count = juce::jmin (takeEnd - done, length - at);
        for (int ch = 0; ch < 2; ++ch)
            loop.addFrom (ch, at, taken, ch, done, count);
        done += count;
    }
    return true;
}

void LoopRecordHelper::run()
{
    juce::AudioBuffer<float> loop;
    if (! buildLoop (take, job, loop, [this] { return threadShouldExit(); }))
        return;
    clip.setAudio (std::move (loop), job.sampleRate);
    if (! threadShouldExit())
        sendChangeMessage();
}
