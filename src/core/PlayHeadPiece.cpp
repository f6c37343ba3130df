#include "PlayHeadPiece.h"

namespace
{
    /** The pieces being processed on this thread, innermost last. Pieces nest only as deep
        as processors that cut blocks run inside each other. */
    struct OpenPieces
    {
        static constexpr int maxDepth = 8;
        const juce::AudioPlayHead* head[maxDepth] {};
        juce::int64 offset[maxDepth] {};
        double rate[maxDepth] {};
        int depth = 0;
    };

    thread_local OpenPieces openPieces;
}

PlayHeadPiece::Scope::Scope (const juce::AudioPlayHead* head, int offsetSamples, double sampleRate) noexcept
{
    auto& open = openPieces;
    opened = head != nullptr && open.depth < OpenPieces::maxDepth;
    jassert (head == nullptr || opened);
    if (! opened)
        return;
    open.head[open.depth] = head;
    open.offset[open.depth] = offsetSamples;
    open.rate[open.depth] = sampleRate;
    ++open.depth;
}

PlayHeadPiece::Scope::~Scope()
{
    if (opened)
        --openPieces.depth;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> PlayHeadPiece::positionOf (const juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return {};
    auto pos = head->getPosition();
    if (! pos.hasValue())
        return pos;

    const auto& open = openPieces;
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
