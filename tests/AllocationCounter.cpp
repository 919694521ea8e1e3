#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

// The whole test binary allocates through these, so any allocation made by the
// thread under watch is seen, the framework's and the standard library's too.
// C allocations (the framework's HeapBlock uses them) are counted through glibc's
// own entry points. Sanitizers bring their own allocator and must keep it, so
// under them nothing is replaced and the counting tests skip themselves.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) && ! defined(__has_feature)
#define TAVROLITH_COUNT_ALLOCATIONS 1
#elif defined(__has_feature)
#if ! __has_feature(address_sanitizer) && ! __has_feature(thread_sanitizer) && ! __has_feature(memory_sanitizer)
#define TAVROLITH_COUNT_ALLOCATIONS 1
#endif
#endif

#ifndef TAVROLITH_COUNT_ALLOCATIONS
#define TAVROLITH_COUNT_ALLOCATIONS 0
#endif

#if TAVROLITH_COUNT_ALLOCATIONS
namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;
thread_local std::size_t locks = 0;

// The first few mutexes locked while counting; enough to tell one from several.
constexpr std::size_t rememberedMutexCount = 8;
thread_local const void* lockedMutexes[rememberedMutexCount] {};
thread_local std::size_t distinctMutexes = 0;

void noteAllocation()
{
    if (counting)
        ++allocations;
}

void noteFree (void* memory)
{
    if (counting && memory != nullptr)
        ++frees;
}

void noteLock (const void* mutex)
{
    if (! counting)
        return;

    ++locks;

    for (std::size_t i = 0; i < std::min (distinctMutexes, rememberedMutexCount); ++i)
        if (lockedMutexes[i] == mutex)
            return;

    if (distinctMutexes < rememberedMutexCount)
        lockedMutexes[distinctMutexes] = mutex;

    ++distinctMutexes;
}

// The C library's own entry points, looked up on first use: static
// constructors lock mutexes before this file's initialisers run.
using MutexFunction = int (*) (pthread_mutex_t*);

int callLibraryMutexFunction (const char* name, std::atomic<MutexFunction>& function, pthread_mutex_t* mutex)
{
    auto* f = function.load (std::memory_order_relaxed);

    if (f == nullptr)
    {
        f = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        function.store (f, std::memory_order_relaxed);
    }

    return f (mutex);
}

std::atomic<MutexFunction> libraryMutexLock { nullptr };
std::atomic<MutexFunction> libraryMutexTryLock { nullptr };

void* allocate (std::size_t size)
{
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = static_cast<std::size_t> (alignment);

    if (auto* memory = std::aligned_alloc (align, (size + align - 1) / align * align))
        return memory;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }

#if __cpp_sized_deallocation
void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
#endif

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (memory, size);
    }

    void __libc_free (void*);

    void free (void* memory)
    {
        noteFree (memory);
        __libc_free (memory);
    }

    // Every lock the standard library and the framework take goes through these,
    // the hidden one of the atomic shared-pointer functions too.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return callLibraryMutexFunction ("pthread_mutex_lock", libraryMutexLock, mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return callLibraryMutexFunction ("pthread_mutex_trylock", libraryMutexTryLock, mutex);
    }
}
#else
namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;
thread_local std::size_t locks = 0;
thread_local std::size_t distinctMutexes = 0;
} // namespace
#endif

namespace tavrolith::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : wasCounting (counting)
{
    allocations = frees = locks = distinctMutexes = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const
{
    return allocations;
}

std::size_t ScopedAllocationCounter::getFreeCount() const
{
    return frees;
}

std::size_t ScopedAllocationCounter::getLockCount() const
{
    return locks;
}

std::size_t ScopedAllocationCounter::getDistinctMutexCount() const
{
    return distinctMutexes;
}

bool ScopedAllocationCounter::isAvailable()
{
    return TAVROLITH_COUNT_ALLOCATIONS != 0;
}
} // namespace tavrolith::test
