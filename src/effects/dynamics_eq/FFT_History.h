#pragma once

#include "FFTProcessor.h"
#include <array>
#include <complex>
#include <memory>
#include <vector>

/** Summary statistics of an array (flux, mel values, mel change, cepstrum). */
struct ArrayStats
{
    double sum = 0.0, max = 0.0, min = 0.0;
    int maxIndex = -1, minIndex = -1;
    double norm = 0.0, sumSquares = 0.0, level = -100.0, positiveLevel = -100.0;
    double variance = 0.0, stdDev = 0.0;
    double centroid = 0.0, spread = 0.0, sumInSpread = 0.0, sumSquaresInSpread = 0.0;
    double energyCentroid = 0.0, energySpread = 0.0, flatness = -100.0, meanAbsDevOverStd = 0.0;

    static ArrayStats of (const float* x, int n) noexcept;
};

/** Statistics of a frame's magnitudes. */
struct SpectrumStats
{
    double peak = 0.0;
    int peakBin = -1;
    double sum = 0.0, energy = 0.0, rootEnergy = 0.0, variance = 0.0, stdDev = 0.0;
    /** Bins where the running magnitude sum first reaches R/4, R/2, 3R/4 and R (-1: never). */
    std::array<int, 4> marks { { -1, -1, -1, -1 } };
    int medianBin = -1;
    double quartileSpacing = 0.0;
};

/** One analysis frame of the bar grid. */
struct FFTFrame
{
    static constexpr int numMel = 128;
    static constexpr int numCepstrum = 64;

    struct Bin
    {
        float magnitude = 0.0f, phase = 0.0f, magnitudeChange = 0.0f, phaseChange = 0.0f, phaseDeviation = 0.0f;
    };

    explicit FFTFrame (int fftSize) { resize (fftSize); }
    void resize (int fftSize);
    void reset() noexcept;

    int size = 0;
    /** Start and length as fractions of the bar. */
    float start = 0.0f, length = 0.0f;
    bool empty = true;
    bool hasMel = false;
    std::vector<float> input;                      // 2N: N samples, N zeros
    std::vector<std::complex<float>> spectrum;     // N
    std::vector<Bin> bins;                         // N / 2
    std::vector<float> flux;                       // N / 2
    SpectrumStats spectrumStats;
    ArrayStats fluxStats, melStats, melChangeStats, cepstrumStats;
    std::array<float, numMel> melValues {}, melPhases {}, melChange {};
    std::array<float, numCepstrum> cepstrum {};
    std::array<bool, numCepstrum> cepstrumOutliers {};
    /** The same cosine transform of the mel change (0 while there is no previous frame);
        what the spectrogram's "MFCC Change" mode draws. */
    std::array<float, numCepstrum> melChangeCepstrum {};
};

/** Turns one bar of the watched analyser's bar buffer into 128 frames that follow the
    host's bar position, on its thread "Frame Allocator" (polling every 2 ms).

    Threads: the thread computes frames under the history's lock, with its own FFT engines
    and scratch memory; views read frames under the same lock. The bar buffer is written by
    the audio thread; a frame is computed only once the write position has left its range.
    Clearing the bar buffer when the transport stops is asked for here and carried out by
    the audio thread (takeBarResetRequest). The owner starts the thread, never from the
    audio thread. */
class FFT_History : public juce::ChangeListener,
                    public juce::Thread
{
public:
    static constexpr int numFrames = 128;

    explicit FFT_History (FFTProcessor& source);
    ~FFT_History() override;

    void run() override;
    /** The source changed its FFT size: the frames are reallocated; a running thread is
        restarted. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** One poll: reallocation when pending, then the frames the play head has passed. */
    void poll();
    /** Computes frame m from the bar buffer now (thread side; tests). */
    void computeFrame (int m);

    /** The frame the bar position points at: 128 x phase, where phase is the quarter-note
        position modulo the numerator (2..20; 4 without a time signature) over the
        numerator, and 0 for a tempo of 0. */
    static int targetFrameFor (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Audio thread: true once per stop, when the bar buffer should be cleared. */
    bool takeBarResetRequest() noexcept { return barResetWanted.exchange (false); }

    juce::CriticalSection& getLock() noexcept { return lock; }
    /** Read under getLock(). */
    const FFTFrame* getFrame (int m) const noexcept { return juce::isPositiveAndBelow (m, frames.size()) ? frames[m] : nullptr; }
    int getNumFrames() const noexcept { return frames.size(); }
    int getCurrentFrame() const noexcept { return currentFrame.load(); }
    int getFrameSize() const noexcept { return frameSize.load(); }
    /** Frames computed so far (diagnostics, tests). */
    int getNumComputed() const noexcept { return computed.load(); }

    /** The frame's 64 cepstral coefficients from its 128 mel values (thread side; tests). */
    void computeCepstrum (FFTFrame& frame) noexcept;
    /** The frame's 64 cepstral values of its mel change; bands without a value count as 0
        (thread side; tests). */
    void computeMelChangeCepstrum (FFTFrame& frame) noexcept;

private:
    void reallocate();
    void advance();
    /** Coefficients 1..63 of the unnormalised type-II cosine transform of 128 values into
        out (coefficient 0 is 0). */
    void cosineTransform (const float* melInput, float* out) noexcept;

    juce::SharedResourcePointer<MySharedData> shared;
    FFTProcessor& source;
    juce::CriticalSection lock;
    juce::OwnedArray<FFTFrame> frames;
    std::atomic<int> frameSize { 1024 };
    std::atomic<bool> reallocatePending { false };
    std::atomic<bool> barResetWanted { false };
    std::atomic<int> currentFrame { 0 };
    std::atomic<int> computed { 0 };
    bool stopHandled = false; // thread side

    // The thread's own engines and scratch: never shared with a view or the audio thread.
    std::unique_ptr<juce::dsp::FFT> engine;
    int engineSize = 0;
    std::vector<float> window, transformWork;
    juce::dsp::FFT cepstrumEngine { 8 };
    std::vector<float> cepstrumWork = std::vector<float> (512, 0.0f);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_History)
};
