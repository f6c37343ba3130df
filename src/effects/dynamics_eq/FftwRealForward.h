#pragma once

#include <juce_core/juce_core.h>

/** A real forward transform of 2^order samples through FFTW, when the library (libfftw3f)
    can be loaded at run time; otherwise isAvailable() is false and the owner uses its own
    transform. FFTW may allocate while it transforms, so this is for threads other than the
    audio thread (spectrum views, frame analysis). Planning is serialised across instances;
    perform may run on several threads at once, each with its own data. */
class FftwRealForward
{
public:
    explicit FftwRealForward (int order);
    ~FftwRealForward();

    bool isAvailable() const noexcept { return plan != nullptr; }

    /** In place, as juce::dsp::FFT::performRealOnlyForwardTransform (data, true): data holds
        2^order samples on entry (and room for 2^(order+1) floats), and bins 0 .. 2^(order-1)
        as interleaved real and imaginary parts on return. Nothing when not available. */
    void perform (float* data) const noexcept;

private:
    void* plan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FftwRealForward)
};
