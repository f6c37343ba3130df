/*
 * Checks the play head that supplies tempo, position and bar information to processors. Its state
 * changes in three ways: advance() moves it by a number of samples, updateFrom() merges what a
 * host reports, and setPosition() publishes a complete position. The first tests follow that state
 * on one thread. The last one lets several threads read while another publishes, and requires each
 * copy to come from a single publish.
 */
#include "core/CustomPlayHead.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace custom_play_head_test
{

namespace
{
    /** A host that reports only what a test gives it. */
    struct FakeHost : juce::AudioPlayHead
    {
        // While info is unset the host reports no position at all, which is a different case from
        // a position with empty fields.
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        juce::Optional<PositionInfo> info;
    };
}

TEST (CustomPlayHead, startsAt120BpmFourFourOnBeatOne)
{
    CustomPlayHead head;
    EXPECT_EQ (head.getBpm(), 120.0);
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
    EXPECT_EQ (head.getPosition()->getPpqPosition().orFallback (-1.0), 0.0);
    EXPECT_EQ (head.getBeatInBar(), 1);
    EXPECT_TRUE (head.getPosition()->getIsPlaying());
}

TEST (CustomPlayHead, advancingOneSecondAt120BpmMovesTwoQuarterNotes)
{
    CustomPlayHead head;
    // 44100 samples at 44100 Hz are one second, and 120 beats a minute are two a second, so the
    // position moves from 0 to 2 quarter notes.
    head.advance (44100, 44100.0f);
    EXPECT_EQ (head.getPosition()->getPpqPosition().orFallback (0.0), 2.0);
    EXPECT_EQ (head.getPosition()->getTimeInSeconds().orFallback (0.0), 1.0);
    EXPECT_EQ (head.getPosition()->getTimeInSamples().orFallback (0), 44100);
    // The previous position is the one from before the step, so it still reads 0 while the current
    // one reads 2.
    EXPECT_EQ (head.getPreviousPpq(), 0.0);
}

TEST (CustomPlayHead, takesWhatTheHostReportsAndKeepsTheRest)
{
    CustomPlayHead head;
    FakeHost host;
    juce::AudioPlayHead::PositionInfo onlyTempo;
    onlyTempo.setBpm (90.0);
    host.info = onlyTempo;
    head.updateFrom (&host);

    auto pos = head.getPosition();
    EXPECT_EQ (pos->getBpm().orFallback (0.0), 90.0);
    EXPECT_EQ (pos->getPpqPosition().orFallback (-1.0), 0.0) << "previous position kept";
    // The playing flag is a plain bool and not an optional, so it follows the host: false here,
    // although a new head starts as playing.
    EXPECT_FALSE (pos->getIsPlaying());
    EXPECT_FALSE (pos->getFrameRate().hasValue());
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_FALSE (pos->getPpqPositionOfLastBarStart().hasValue()) << "no bar start is made up";

    juce::AudioPlayHead::PositionInfo full;
    full.setPpqPosition (7.0);
    full.setPpqPositionOfLastBarStart (6.0);
    full.setIsPlaying (true);
    host.info = full;
    head.updateFrom (&host);
    EXPECT_EQ (head.getPosition()->getPpqPosition().orFallback (0.0), 7.0);
    EXPECT_EQ (head.getPosition()->getPpqPositionOfLastBarStart().orFallback (0.0), 6.0);
    // A host update sets the previous position to the reported one too, so the jump from 0 to 7
    // does not look like playback across seven quarter notes.
    EXPECT_EQ (head.getPreviousPpq(), 7.0);
    EXPECT_EQ (head.getBpm(), 90.0) << "a tempo the host stops reporting is kept";

    // A host without a position and a null host are both accepted, and both leave the last known
    // tempo in place.
    FakeHost silent;
    head.updateFrom (&silent);
    head.updateFrom (nullptr);
    EXPECT_EQ (head.getBpm(), 90.0);
}

TEST (CustomPlayHead, beatsAndBarsCountFromThePosition)
{
    CustomPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition (5.5);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.setPosition (info);
    // Position 5.5 in 4/4 is one full bar plus 1.5 quarter notes. Beats count from one, giving
    // beat 2; bars count from zero, giving bar 1; the phase is 1.5 / 4 = 0.375.
    EXPECT_EQ (head.getBeatInBar(), 2);
    EXPECT_EQ (head.getBarNumber(), 1);
    EXPECT_NEAR (head.getBarPhase(), 0.375f, 1e-6f);
}

// Readers on other threads (pads, views, effects) copy the position while the audio thread
// publishes a new one every block; a slow copy must never mix two positions.
TEST (CustomPlayHead, aReaderNeverSeesAPositionMixedFromTwoPublishes)
{
    CustomPlayHead head;
    // Each field is computed from k, so a reader can work out the others from the sample time
    // alone. For k = 7 the tempo is 8, the bar count 1 and the bar start 4.
    const auto publish = [&head] (juce::int64 k)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (k);
        info.setPpqPosition ((double) k);
        info.setBpm ((double) (k % 1000 + 1));
        info.setBarCount (k / 4);
        info.setPpqPositionOfLastBarStart ((double) (k - k % 4));
        head.setPosition (info);
    };
    // Published before the readers start, because the default tempo of 120 does not fit the
    // formula and would be counted as mixed.
    publish (0);
    std::atomic<bool> stop { false };
    std::atomic<int> mixed { 0 }, reads { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&]
        {
            while (! stop.load())
            {
                // One copy serves all the comparisons; asking again for each field could fetch a
                // later publish and report a false mix.
                const auto pos = *head.getPosition();
                const auto k = pos.getTimeInSamples().orFallback (0);
                // The fallbacks of -1 match no published value, so a field that is missing also
                // counts as mixed.
                if (pos.getPpqPosition().orFallback (-1.0) != (double) k
                    || pos.getBpm().orFallback (-1.0) != (double) (k % 1000 + 1)
                    || pos.getBarCount().orFallback (-1) != k / 4
                    || pos.getPpqPositionOfLastBarStart().orFallback (-1.0) != (double) (k - k % 4))
                    ++mixed;
                ++reads;
            }
        });

    // Published without pause: the writer laps slow readers many times over.
    juce::int64 k = 0;
    // Ends once the readers have made enough copies. The limit on k keeps the loop finite if they
    // hardly get to run.
    while (reads.load() < 50000 && k < 500000000)
        publish (++k);
    // The readers are stopped and joined before any assertion: ASSERT_GE returns on failure, and
    // destroying a thread that is still joinable ends the program.
    stop = true;
    for (auto& t : readers)
        t.join();

    ASSERT_GE (reads.load(), 50000) << "the readers got to read";
    EXPECT_EQ (mixed.load(), 0) << "of " << reads.load() << " reads, " << k << " publishes";
}

} // namespace custom_play_head_test
