#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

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

void noteAllocation()
{
    if (counting)
        ++allocations;
}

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
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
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
}
#else
namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
} // namespace
#endif

namespace tavrolith::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : wasCounting (counting)
{
    allocations = 0;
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

bool ScopedAllocationCounter::isAvailable()
{
    return TAVROLITH_COUNT_ALLOCATIONS != 0;
}
} // namespace tavrolith::test
