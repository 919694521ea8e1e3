#pragma once

#include <memory>

namespace tavrolith::test
{
// Readies the X display the tests run on for windows; hold the result until the
// tests end. Call before the framework opens its own connection.
std::shared_ptr<void> prepareVirtualDisplay();
} // namespace tavrolith::test
