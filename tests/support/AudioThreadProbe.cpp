#include "support/AudioThreadProbe.h"
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define TAVRIN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define TAVRIN_SANITIZER_ALLOCATOR 1
    #endif
#endif

namespace
{
    // Plain values with static storage: reading them inside the allocator allocates nothing.
    thread_local bool watching = false;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t freeCount = 0;
    thread_local std::size_t lockCount = 0;
    bool trapOnCount = false; // TAVRIN_PROBE_TRAP=1: stop in a debugger at the first counted allocation

    using LockFn = int (*) (pthread_mutex_t*);
    LockFn realLock = nullptr;

    inline void countAllocation() noexcept
    {
        if (watching)
        {
            ++allocationCount;
            if (trapOnCount)
                __builtin_trap();
        }
    }

    inline void countFree (const volatile void* p) noexcept
    {
        if (watching && p != nullptr)
            ++freeCount;
    }
}

#ifndef TAVRIN_SANITIZER_ALLOCATOR
// The test program's own malloc family: it passes straight on to the C library's and
// counts on the one thread that has a probe open. Every operator new and delete of the
// program and of the libraries it loads comes through here.
extern "C"
{
    void* __libc_malloc (std::size_t) noexcept;
    void* __libc_calloc (std::size_t, std::size_t) noexcept;
    void* __libc_realloc (void*, std::size_t) noexcept;
    void* __libc_memalign (std::size_t, std::size_t) noexcept;
    void __libc_free (void*) noexcept;
}

extern "C" void* malloc (std::size_t n) noexcept
{
    countAllocation();
    return __libc_malloc (n);
}

extern "C" void* calloc (std::size_t count, std::size_t n) noexcept
{
    countAllocation();
    return __libc_calloc (count, n);
}

extern "C" void* realloc (void* p, std::size_t n) noexcept
{
    countAllocation();
    return __libc_realloc (p, n);
}

extern "C" void* memalign (std::size_t alignment, std::size_t n) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, n);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t n) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, n);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t n) noexcept
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
        return 22; // EINVAL
    countAllocation();
    auto* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *result = p;
    return 0;
}

extern "C" void free (void* p) noexcept
{
    countFree (p);
    __libc_free (p);
}
#else
// The sanitizer keeps its own allocator; it reports every allocation and free to hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));

namespace
{
    void onSanitizerMalloc (const volatile void*, std::size_t) { countAllocation(); }
    void onSanitizerFree (const volatile void* p) { countFree (p); }

    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
}
#endif

extern "C" int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    if (realLock == nullptr)
        realLock = (LockFn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (watching)
        ++lockCount;
    return realLock (m);
}

namespace test
{
    AudioThreadProbe::AudioThreadProbe (bool startNow)
    {
        if (realLock == nullptr)
            realLock = (LockFn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
        if (const char* trap = std::getenv ("TAVRIN_PROBE_TRAP"))
            trapOnCount = trap[0] == '1';
        allocationCount = 0;
        freeCount = 0;
        lockCount = 0;
        watching = startNow;
    }

    AudioThreadProbe::~AudioThreadProbe() { watching = false; }
    void AudioThreadProbe::start() noexcept { watching = true; }
    void AudioThreadProbe::stop() noexcept { watching = false; }

    std::size_t AudioThreadProbe::allocations() const noexcept { return allocationCount; }
    std::size_t AudioThreadProbe::frees() const noexcept { return freeCount; }
    std::size_t AudioThreadProbe::locks() const noexcept { return lockCount; }
}
