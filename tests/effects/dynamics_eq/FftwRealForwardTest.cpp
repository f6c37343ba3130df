/*
 * Compares FFTW's real forward transform with JUCE's at several lengths, then plans and runs
 * transforms on four threads at once. The input fills the first n floats of a buffer of 2n, and
 * the result replaces it as interleaved real and imaginary parts. Where the library is not
 * available the test is skipped.
 */
#include "effects/dynamics_eq/FftwRealForward.h"
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace fftw_real_forward_test
{

TEST (FftwRealForwardTest, givesJucesBinsInJucesLayout)
{
    FftwRealForward probe (11);
    if (! probe.isAvailable())
        GTEST_SKIP() << "libfftw3f is not installed; the analysers use JUCE's transform";

    for (int order : { 1, 4, 11, 12 })
    {
        const int n = 1 << order;
        FftwRealForward fftw (order);
        juce::dsp::FFT juceFft (order);
        ASSERT_TRUE (fftw.isAvailable());
        juce::Random r (order);
        std::vector<float> a ((size_t) (2 * n), 0.0f);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = r.nextFloat() - 0.5f;
        auto b = a;
        fftw.perform (a.data());
        // The flag asks for bins 0 to n / 2 alone, which take n + 2 floats, hence the upper index
        // below.
        juceFft.performRealOnlyForwardTransform (b.data(), true);
        // Bins 0 .. n/2, real and imaginary parts; rounding grows with the length.
        for (int i = 0; i <= n + 1; ++i)
            ASSERT_NEAR (a[(size_t) i], b[(size_t) i], 2.0e-6f * (float) order * std::sqrt ((float) n)) << order << " " << i;
    }

    // Plans made on several threads at once, each transform then used on its own thread.
    std::vector<std::thread> threads;
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &wrong] {
            for (int k = 0; k < 20; ++k)
            {
                // Orders run from 8 to 11, shifted by the thread number, so at equal k the four
                // threads plan four different sizes.
                FftwRealForward f (8 + (t + k) % 4);
                std::vector<float> d ((size_t) (2 << (8 + (t + k) % 4)), 0.0f);
                d[0] = 1.0f; // an impulse: every bin is 1
                f.perform (d.data());
                if (std::abs (d[2] - 1.0f) > 1.0e-6f || std::abs (d[3]) > 1.0e-6f)
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (wrong.load(), 0);
}

} // namespace fftw_real_forward_test
