#pragma once

#include <cstddef>

namespace tavrolith::test
{
// Counts heap allocations made by the calling thread while a scope is open.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const;

    // False under sanitizers, whose own allocator must stay in place.
    static bool isAvailable();

private:
    bool wasCounting;
};
} // namespace tavrolith::test
