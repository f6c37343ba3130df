#include "PlayHeadPiece.h"

#include <atomic>

namespace
{
    /** The pieces being processed on one thread, innermost last. Pieces nest only as deep
        as processors that cut blocks run inside each other. */
    struct OpenPieces
    {
        static constexpr int maxDepth = 8;
        const juce::AudioPlayHead* head[maxDepth] {};
        juce::int64 offset[maxDepth] {};
        double rate[maxDepth] {};
        int depth = 0;
    };

    /** A thread's open pieces, in a fixed table rather than thread-local storage: a plug-in
        library's thread-local block is allocated lazily on each thread's first touch, which
        would be a host audio thread's first block. A thread claims a slot when its outermost
        piece opens and gives it back when that piece closes, so threads that come and go never
        use the table up; only the owner touches a slot's pieces. */
    struct PieceSlot
    {
        std::atomic<juce::Thread::ThreadID> owner { nullptr };
        OpenPieces pieces;
    };

    constexpr int maxPieceThreads = 64;
    PieceSlot pieceSlots[maxPieceThreads];
    /** Slots claimed: with none, no thread has a piece open and a read need not walk the
        table (a thread's own claim comes before its own reads). */
    std::atomic<int> claimedSlots { 0 };

    PieceSlot* pieceSlotOf (juce::Thread::ThreadID self) noexcept
    {
        for (auto& slot : pieceSlots)
            if (slot.owner.load (std::memory_order_acquire) == self)
                return &slot;
        return nullptr;
    }

    PieceSlot* claimPieceSlot (juce::Thread::ThreadID self) noexcept
    {
        for (auto& slot : pieceSlots)
        {
            juce::Thread::ThreadID expected = nullptr;
            if (slot.owner.compare_exchange_strong (expected, self, std::memory_order_acq_rel))
            {
                claimedSlots.fetch_add (1, std::memory_order_relaxed);
                return &slot;
            }
        }
        return nullptr;
    }
}

PlayHeadPiece::Scope::Scope (const juce::AudioPlayHead* head, int offsetSamples, double sampleRate) noexcept
{
    if (head == nullptr)
        return;
    const auto self = juce::Thread::getCurrentThreadId();
    auto* slot = pieceSlotOf (self);
    if (slot == nullptr)
        slot = claimPieceSlot (self);
    opened = slot != nullptr && slot->pieces.depth < OpenPieces::maxDepth;
    jassert (opened);
    if (! opened)
        return;
    auto& open = slot->pieces;
    open.head[open.depth] = head;
    open.offset[open.depth] = offsetSamples;
    open.rate[open.depth] = sampleRate;
    ++open.depth;
}

PlayHeadPiece::Scope::~Scope()
{
    if (! opened)
        return;
    if (auto* slot = pieceSlotOf (juce::Thread::getCurrentThreadId()))
        if (--slot->pieces.depth == 0)
        {
            slot->owner.store (nullptr, std::memory_order_release);
            claimedSlots.fetch_sub (1, std::memory_order_relaxed);
        }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> PlayHeadPiece::positionOf (const juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return {};
    auto pos = head->getPosition();
    if (! pos.hasValue() || claimedSlots.load (std::memory_order_relaxed) == 0)
        return pos;

    const auto* slot = pieceSlotOf (juce::Thread::getCurrentThreadId());
    if (slot == nullptr)
        return pos;
    const auto& open = slot->pieces;
    juce::int64 offset = 0;
    double rate = 0.0;
    for (int i = 0; i < open.depth; ++i)
    {
        if (open.head[i] == head)
        {
            offset += open.offset[i];
            rate = open.rate[i];
        }
    }
    if (offset == 0)
        return pos;
    return moved (*pos, offset, rate);
}

juce::AudioPlayHead::PositionInfo PlayHeadPiece::moved (juce::AudioPlayHead::PositionInfo pos, juce::int64 samples,
                                                        double sampleRate) noexcept
{
    // A stopped transport stands still, as a host's does between blocks.
    if (samples == 0 || sampleRate <= 0.0 || ! pos.getIsPlaying())
        return pos;
    const double seconds = (double) samples / sampleRate;

    if (auto t = pos.getTimeInSamples())
        pos.setTimeInSamples (*t + samples);
    if (auto s = pos.getTimeInSeconds())
        pos.setTimeInSeconds (*s + seconds);
    if (auto ns = pos.getHostTimeNs())
        pos.setHostTimeNs (*ns + (juce::uint64) (seconds * 1.0e9));

    const auto bpm = pos.getBpm();
    const auto ppq = pos.getPpqPosition();
    if (! bpm.hasValue() || ! ppq.hasValue() || ! (*bpm > 0.0) || ! std::isfinite (*bpm))
        return pos;

    const double newPpq = *ppq + seconds * *bpm / 60.0;
    pos.setPpqPosition (newPpq);

    if (auto barStart = pos.getPpqPositionOfLastBarStart())
    {
        const auto sig = pos.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
        const double barLength = sig.denominator > 0 && sig.numerator > 0 ? 4.0 * sig.numerator / sig.denominator : 4.0;
        const double barsPassed = std::floor ((newPpq - *barStart) / barLength);
        if (barsPassed > 0.0)
        {
            pos.setPpqPositionOfLastBarStart (*barStart + barsPassed * barLength);
            if (auto bar = pos.getBarCount())
                pos.setBarCount (*bar + (juce::int64) barsPassed);
        }
    }
    return pos;
}
