#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The host position as seen by a piece of a block that a processor cuts into prepared-size
    pieces: the host reports where its block starts, so a later piece reads that position
    moved on by the samples before it (time, quarter notes, the bar it lies in).

    A processor that cuts a block opens a Scope for each piece on the audio thread; every
    processor running inside it on that thread (pads, chains, sections) that reads the same
    host head through positionOf sees the moved position. Other threads, and heads other
    than the scope's, read the host's own. Neither allocates nor locks. */
class PlayHeadPiece
{
public:
    /** While alive, positionOf (head) on this thread reads head's position moved on by
        offset samples at sampleRate, added to the offsets of enclosing scopes for the same
        head; a null head changes nothing. Scopes close in the reverse order. Audio thread. */
    class Scope
    {
    public:
        Scope (const juce::AudioPlayHead* head, int offsetSamples, double sampleRate) noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        bool opened = false;
    };

    /** The head's position for the piece being processed on this thread; empty for a null
        head or one that reports none. Any thread. */
    static juce::Optional<juce::AudioPlayHead::PositionInfo> positionOf (const juce::AudioPlayHead* head);

    /** A playing position moved on by a number of samples at a sample rate; a stopped one
        as it is. */
    static juce::AudioPlayHead::PositionInfo moved (juce::AudioPlayHead::PositionInfo pos, juce::int64 samples,
                                                    double sampleRate) noexcept;
};
