#pragma once

#include "engine/AudioClip.h"
#include "engine/TakeBuffer.h"

/** The "Record helper thread": turns a finished loop take into the pad's loop.

    The take's first and last fadeLength samples are faded, the part recorded past the
    loop's end is added onto its start, and the whole is rotated so that loop sample 0 is
    the sample heard on a bar line (the take's first sample lies rotation samples after
    one). The loop is published to the clip, then a change message tells the pad. */
class LoopRecordHelper : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    struct Job
    {
        int takeEnd = 0;      ///< frames recorded
        int loopLength = 0;   ///< frames of the finished loop, whole bars
        int rotation = 0;     ///< loop index of the take's first frame
        int fadeLength = 0;   ///< frames faded at either end of the take
        double sampleRate = 0.0;
    };

    LoopRecordHelper (TakeBuffer& take, AudioClip& clip);
    ~LoopRecordHelper() override;

    /** Starts the thread on a finished take (stopping a run still going). Message thread. */
    void start (const Job& job);
    /** Stops a run without publishing anything. */
    void cancel();
    /** The job of the last start. */
    Job getJob() const noexcept { return job; }

    /** Whole bars of a loop take: the take less its part beyond the last whole bar, rounded
        to bars; 0 when the take is shorter than one bar. */
    static int loopLengthFor (int takeLength, int samplesPerBar) noexcept;
    /** Frames faded at either end of a take: a 32nd of a bar. */
    static int fadeLengthFor (int samplesPerBar) noexcept { return juce::jmax (0, samplesPerBar / 32); }
    /** Builds the loop of job from take into loop (resized). False when shouldExit ended it. */
    static bool buildLoop (const TakeBuffer& take, const Job& job, juce::AudioBuffer<float>& loop,
                           const std::function<bool()>& shouldExit = {});

    void run() override;

private:
    TakeBuffer& take;
    AudioClip& clip;
    Job job;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
