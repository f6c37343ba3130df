#pragma once

#include "FFTProcessor.h"
#include <juce_dsp/juce_dsp.h>
#include <complex>
#include <memory>
#include <vector>

/** The built-in "Vocoder" (type id 31): a phase-vocoder pitch shifter. The left channel is
    analysed in Hann-windowed frames of N (the prepared block size rounded up to a power of
    two) every hop H = N / 4, every partial is moved by "Pitch Shift" semitones, and the
    frames are overlap-added back; the result goes to both channels.

    Hops are taken from an input FIFO and frames added into an output ring, so any block
    size works and the output is the same whatever the blocks; the price is one hop of
    latency, which the processor reports.

    A shift other than 0 moves partials rather than bins: every spectral peak's true
    frequency (from the phase advance between hops) is multiplied by the ratio and the
    peak is drawn anew there from the window's own transform, with its phase carried from
    hop to hop, so each frame holds whole windowed sinusoids that overlap-add without
    beating. Moving bins instead (j to j x ratio) leaves gaps that fold each frame in time
    and beat against the next one.

    Threads: process runs on the audio thread with its own FFT engine and scratch memory,
    shared with no other thread. Everything is sized in prepare. */
class Vocoder : public InternalPlugin
{
public:
    static constexpr int vocoderTypeId = 31;

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. MIDI is not used. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    int getFFTSize() const noexcept { return fftSize; }
    /** A: sized like the transforms, for the editor; B: twice the block, not processed. */
    FFTProcessor& getAnalyserA() noexcept { return analyserA; }
    FFTProcessor& getAnalyserB() noexcept { return analyserB; }
    int getHopSize() const noexcept { return hop; }

    /** Bins each side of a shifted partial that it is drawn into. */
    static constexpr int kernelReach = 12;
    static constexpr int kernelSteps = 64;

    MidiParam* getPitchParam() const noexcept { return pitchParam; }
    MidiParam* getPitch2Param() const noexcept { return pitch2Param; }

protected:
    void parameterValueChanged (int index, float value) override;

private:
    /** One hop: analysis of the history, the shift, synthesis, overlap-add at the ring's
        read position. Audio thread. */
    void processHop() noexcept;
    /** The spectrum of the shifted partials into transform, from the analysis spectrum. */
    void shiftPeaks (float ratio) noexcept;
    /** The analysis window's transform at a distance of d bins (|d| <= kernelReach + 1). */
    std::complex<float> kernelAt (float d) const noexcept;
    void buildKernel();

    FFTProcessor analyserA, analyserB;
    int fftSize = 0, hop = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;       // N-point periodic Hann
    std::vector<float> history;      // the newest two hops, N / 2
    std::vector<float> transform;    // 2N: frame in, complex spectrum out
    std::vector<float> magnitude, lastPhase, analysisFrequency;
    std::vector<float> synthMagnitude, synthFrequency, phaseSum;
    std::vector<float> analysis;     // 2N: the analysis spectrum kept for the shift
    std::vector<std::complex<float>> kernel; // window transform, kernelSteps per bin
    std::vector<int> phaseHop;       // per target bin: the hop that last set its phase sum
    int hopCount = 0;
    std::vector<float> inputFifo;    // H
    std::vector<float> outputRing;   // N
    int fifoCount = 0, ringRead = 0;

    MidiParam* pitchParam = nullptr;
    MidiParam* pitch2Param = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
