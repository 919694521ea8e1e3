#pragma once

#include "processor/ChainMath.h"

namespace nebulor::processor
{
// The vectorised kernels for each instruction set, from a file of its own
// compiled with that set's flags. Call one only where the processor and the
// system support its set.
ChainMath::Kernels makeFma3Avx2Kernels() noexcept;
ChainMath::Kernels makeAvx2Kernels() noexcept;
ChainMath::Kernels makeSse2Kernels() noexcept;
} // namespace nebulor::processor
