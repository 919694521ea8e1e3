#pragma once

namespace juce::detail
{
// The framework's own step of its message loop (Linux); there is no public way
// to empty the queue without blocking, and the test build permits no modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
