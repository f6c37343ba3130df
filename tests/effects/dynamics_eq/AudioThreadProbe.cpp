#include "AudioThreadProbe.h"
#include <dlfcn.h>
#include <pthread.h>

// The test program's own malloc family and mutex lock: they pass straight on to the C
// library's and count on the one thread that has a probe open. An AddressSanitizer build
// keeps its own allocator, so there the probe counts nothing.
#ifndef __SANITIZE_ADDRESS__
extern "C"
{
    void* __libc_malloc (std::size_t) noexcept;
    void* __libc_calloc (std::size_t, std::size_t) noexcept;
    void* __libc_realloc (void*, std::size_t) noexcept;
}

namespace
{
    thread_local bool watching = false;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t lockCount = 0;

    using LockFn = int (*) (pthread_mutex_t*);
    LockFn realLock = nullptr;
}

extern "C" void* malloc (std::size_t n) noexcept
{
    if (watching)
        ++allocationCount;
    return __libc_malloc (n);
}

extern "C" void* calloc (std::size_t count, std::size_t n) noexcept
{
    if (watching)
        ++allocationCount;
    return __libc_calloc (count, n);
}

extern "C" void* realloc (void* p, std::size_t n) noexcept
{
    if (watching)
        ++allocationCount;
    return __libc_realloc (p, n);
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    if (realLock == nullptr)
        realLock = (LockFn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (watching)
        ++lockCount;
    return realLock (m);
}
#else
namespace
{
    thread_local bool watching = false;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t lockCount = 0;
    using LockFn = int (*) (pthread_mutex_t*);
    LockFn realLock = nullptr;
}
#endif

namespace test
{
    AudioThreadProbe::AudioThreadProbe (bool startNow)
    {
        if (realLock == nullptr)
            realLock = (LockFn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
        allocationCount = 0;
        lockCount = 0;
        watching = startNow;
    }

    AudioThreadProbe::~AudioThreadProbe() { watching = false; }
    void AudioThreadProbe::start() noexcept { watching = true; }
    void AudioThreadProbe::stop() noexcept { watching = false; }

    std::size_t AudioThreadProbe::allocations() const noexcept { return allocationCount; }
    std::size_t AudioThreadProbe::locks() const noexcept { return lockCount; }
}
