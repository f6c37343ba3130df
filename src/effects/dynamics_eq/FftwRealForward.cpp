/*
 * Wraps FFTW's single-precision real transform, found at run time instead of being linked. The
 * first FftwRealForward constructed opens the library and looks up its functions in a shared
 * instance, which the other methods then reuse. Creating and destroying plans goes through one
 * lock, while perform runs an existing plan without it.
 */
#include "FftwRealForward.h"
#include <fftw3.h>
#include <vector>

namespace
{
    /** The library and the four functions used, loaded once for the program's life. */
    struct Fftw
    {
        decltype (&fftwf_plan_dft_r2c_1d) planR2c = nullptr;
        decltype (&fftwf_execute_dft_r2c) executeR2c = nullptr;
        decltype (&fftwf_destroy_plan) destroyPlan = nullptr;
        juce::DynamicLibrary library;
        juce::CriticalSection plannerLock; // FFTW's planner is not thread-safe

        Fftw()
        {
           #if JUCE_MAC
            const char* names[] = { "libfftw3f.3.dylib", "libfftw3f.dylib" };
           #elif JUCE_WINDOWS
            const char* names[] = { "libfftw3f-3.dll" };
           #else
            const char* names[] = { "libfftw3f.so.3", "libfftw3f.so" };
           #endif
            for (auto* name : names)
                if (library.open (name))
                    break;
            if (library.getNativeHandle() == nullptr)
                return;
            planR2c = reinterpret_cast<decltype (planR2c)> (library.getFunction ("fftwf_plan_dft_r2c_1d"));
            executeR2c = reinterpret_cast<decltype (executeR2c)> (library.getFunction ("fftwf_execute_dft_r2c"));
            destroyPlan = reinterpret_cast<decltype (destroyPlan)> (library.getFunction ("fftwf_destroy_plan"));
            // planR2c doubles as the loaded flag, so a library lacking one of the functions counts
            // as not loaded.
            if (planR2c == nullptr || executeR2c == nullptr || destroyPlan == nullptr)
                planR2c = nullptr;
        }

        bool loaded() const noexcept { return planR2c != nullptr; }

        static Fftw& get()
        {
            // A function-local static is built once, even when several threads ask for it at the
            // same moment.
            static Fftw instance;
            return instance;
        }
    };
}

FftwRealForward::FftwRealForward (int order)
{
    auto& f = Fftw::get();
    if (! f.loaded() || order < 1 || order > 24)
        return;
    const int n = 1 << order;
    // Planned in place on a scratch array; unaligned, so any caller's array will do.
    std::vector<float> scratch ((size_t) (n + 2));
    const juce::ScopedLock sl (f.plannerLock);
    // The in-place result needs two floats more than the input: 8 samples give 5 complex bins, or
    // 10 floats. FFTW_ESTIMATE picks a plan without timing trial transforms.
    plan = f.planR2c (n, scratch.data(), reinterpret_cast<fftwf_complex*> (scratch.data()),
                      FFTW_ESTIMATE | FFTW_UNALIGNED);
}

FftwRealForward::~FftwRealForward()
{
    if (plan == nullptr)
        return;
    auto& f = Fftw::get();
    const juce::ScopedLock sl (f.plannerLock);
    f.destroyPlan (static_cast<fftwf_plan> (plan));
}

void FftwRealForward::perform (float* data) const noexcept
{
    if (plan != nullptr)
        Fftw::get().executeR2c (static_cast<fftwf_plan> (plan), data, reinterpret_cast<fftwf_complex*> (data));
}
