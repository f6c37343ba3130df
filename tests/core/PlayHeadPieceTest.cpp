/*
 * Checks that a host's play position can be shifted by a number of samples while a block is
 * processed in pieces. The moved function does the arithmetic on a position alone, while a Scope
 * object applies such an offset to one play head for as long as it lives, and positionOf reads the
 * head with the offsets in force. Those offsets belong to the thread that opened them, so the
 * later tests read from other threads, nest scopes and open many at once to show that none leaks.
 */
#include "core/PlayHeadPiece.h"
#include "support/HostTransport.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace play_head_piece_test
{

namespace
{
    using Position = juce::AudioPlayHead::PositionInfo;

    // Samples and seconds describe the same moment, 1000 samples at 48 kHz, so a move has to carry
    // both along by the same amount.
    Position playingAt (double ppq, double barStart, juce::int64 bar)
    {
        Position p;
        p.setIsPlaying (true);
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
        p.setPpqPosition (ppq);
        p.setPpqPositionOfLastBarStart (barStart);
        p.setBarCount (bar);
        p.setTimeInSamples (1000);
        p.setTimeInSeconds (1000.0 / 48000.0);
        return p;
    }
}

TEST (PlayHeadPiece, aMovedPositionIsWhereTheHostWouldBeThatManySamplesLater)
{
    // 3/4 at 120 bpm, 48 kHz: a quarter note is 24000 samples, a bar 72000.
    struct Row
    {
        double ppq, barStart;
        juce::int64 bar, samples;
        double wantPpq, wantBarStart;
        juce::int64 wantBar;
    };
    // In the third row 12000 samples are half a quarter note: 2.5 becomes 3.0, and a position
    // exactly on a bar line belongs to the new bar. In the fourth, four quarter notes lead to 6.5,
    // past the lines at 3 and 6, so the bar count rises by two.
    const Row rows[] = {
        { 0.0, 0.0, 0, 0, 0.0, 0.0, 0 },            // no move
        { 0.0, 0.0, 0, 12000, 0.5, 0.0, 0 },        // within the bar
        { 2.5, 0.0, 0, 12000, 3.0, 3.0, 1 },        // onto the next bar line exactly
        { 2.5, 0.0, 0, 24000 * 4, 6.5, 6.0, 2 },    // across two bar lines
        { 10.0, 9.0, 3, 1, 10.0 + 1.0 / 24000.0, 9.0, 3 },
    };
    for (const auto& r : rows)
    {
        const auto moved = PlayHeadPiece::moved (playingAt (r.ppq, r.barStart, r.bar), r.samples, 48000.0);
        EXPECT_NEAR (*moved.getPpqPosition(), r.wantPpq, 1e-12) << r.ppq << " + " << r.samples;
        EXPECT_NEAR (*moved.getPpqPositionOfLastBarStart(), r.wantBarStart, 1e-12) << r.ppq << " + " << r.samples;
        EXPECT_EQ (*moved.getBarCount(), r.wantBar) << r.ppq << " + " << r.samples;
        EXPECT_EQ (*moved.getTimeInSamples(), 1000 + r.samples);
        EXPECT_NEAR (*moved.getTimeInSeconds(), (1000.0 + (double) r.samples) / 48000.0, 1e-12);
    }

    // A stopped transport stands still; a position without a tempo keeps its quarter notes.
    auto stopped = playingAt (2.5, 0.0, 0);
    stopped.setIsPlaying (false);
    EXPECT_EQ (*PlayHeadPiece::moved (stopped, 12000, 48000.0).getPpqPosition(), 2.5);
    // Stopped, the sample time stays put as well, not just the musical position.
    EXPECT_EQ (*PlayHeadPiece::moved (stopped, 12000, 48000.0).getTimeInSamples(), 1000);
    auto noTempo = playingAt (2.5, 0.0, 0);
    noTempo.setBpm (0.0);
    EXPECT_EQ (*PlayHeadPiece::moved (noTempo, 12000, 48000.0).getPpqPosition(), 2.5);
    // The sample time needs no tempo, so it still advances: 1000 + 12000.
    EXPECT_EQ (*PlayHeadPiece::moved (noTempo, 12000, 48000.0).getTimeInSamples(), 13000);
}

TEST (PlayHeadPiece, aScopeMovesOnlyItsHeadOnlyOnItsThreadAndNestedScopesAddUp)
{
    test::HostTransport host, other;
    // Both heads start at the same sample, so a difference between them can come only from a
    // piece.
    host.samples = 480;
    other.samples = 480;
    // The position is dereferenced unchecked, so this helper is for a real head; the null case is
    // tested on its own below.
    auto samplesOf = [] (const juce::AudioPlayHead& head) { return *PlayHeadPiece::positionOf (&head)->getTimeInSamples(); };

    EXPECT_FALSE (PlayHeadPiece::positionOf (nullptr).hasValue());
    EXPECT_EQ (samplesOf (host), 480);
    {
        // The scope must be a named variable: a temporary would end its offset within the same
        // statement. Here 480 + 512 gives 992.
        const PlayHeadPiece::Scope piece (&host, 512, 48000.0);
        EXPECT_EQ (samplesOf (host), 992);
        EXPECT_EQ (samplesOf (other), 480);

        juce::int64 seenElsewhere = -1;
        std::thread reader ([&] { seenElsewhere = samplesOf (host); });
        // Joining at once keeps the piece open on this thread for the whole of the other thread's
        // read.
        reader.join();
        EXPECT_EQ (seenElsewhere, 480);

        {
            const PlayHeadPiece::Scope inner (&host, 100, 48000.0);
            // Nested offsets on the same head are summed, 480 + 512 + 100; closing the inner scope
            // takes back its 100 alone.
            EXPECT_EQ (samplesOf (host), 1092);
            const PlayHeadPiece::Scope none (nullptr, 7, 48000.0); // changes nothing
            EXPECT_EQ (samplesOf (host), 1092);
        }
        {
            const PlayHeadPiece::Scope another (&other, 64, 48000.0);
            EXPECT_EQ (samplesOf (other), 544);
            EXPECT_EQ (samplesOf (host), 992); // another head's piece leaves this one's alone
        }
        EXPECT_EQ (samplesOf (host), 992);
    }
    EXPECT_EQ (samplesOf (host), 480);
}

// Hosts move processing between threads: many threads with pieces open at once each see only
// their own, and threads that come and go (more of them than run at once) keep being served.
TEST (PlayHeadPiece, piecesOnManyThreadsAtOnceAndInTurnEachSeeTheirOwnOffset)
{
    test::HostTransport host;
    host.samples = 1000;
    // Twelve threads run together and 240 in turn, so whatever is kept for a thread must become
    // usable again once it ends.
    constexpr int atOnce = 12, rounds = 20;
    for (int round = 0; round < rounds; ++round)
    {
        // -1 marks a slot no thread has filled. Each thread writes its own element, so the vectors
        // need no lock.
        std::vector<juce::int64> seen (atOnce, -1), seenAfter (atOnce, -1);
        std::atomic<int> open { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < atOnce; ++t)
            threads.emplace_back ([&, t] {
                {
                    // Each thread takes a different offset, from 10 to 120, so reading another
                    // thread's piece would give a wrong sum.
                    const PlayHeadPiece::Scope piece (&host, 10 * (t + 1), 48000.0);
                    // The count is never lowered: a thread that leaves early cannot trap the ones
                    // still waiting for it to reach twelve.
                    ++open;
                    while (open.load() < atOnce) // every thread's piece is open at the same time
                        std::this_thread::yield();
                    seen[(size_t) t] = *PlayHeadPiece::positionOf (&host)->getTimeInSamples();
                }
                // The same thread reads again after its scope has closed and must be back at the
                // host's own 1000.
                seenAfter[(size_t) t] = *PlayHeadPiece::positionOf (&host)->getTimeInSamples();
            });
        for (auto& th : threads)
            th.join();
        for (int t = 0; t < atOnce; ++t)
        {
            EXPECT_EQ (seen[(size_t) t], 1000 + 10 * (t + 1)) << "round " << round << ", thread " << t;
            EXPECT_EQ (seenAfter[(size_t) t], 1000) << "round " << round << ", thread " << t;
        }
    }
}

} // namespace play_head_piece_test
