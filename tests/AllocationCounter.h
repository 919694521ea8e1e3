#pragma once

#include <cstddef>

namespace tavrolith::test
{
// Counts heap allocations, frees and mutex acquisitions made by the calling
// thread while a scope is open, and how many different mutexes it locked.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const;
    std::size_t getFreeCount() const;
    std::size_t getLockCount() const;
    std::size_t getDistinctMutexCount() const;

    // False under sanitizers, whose own allocator must stay in place.
    static bool isAvailable();

private:
    bool wasCounting;
};
} // namespace tavrolith::test
