#include "processor/SourceReads.h"
#include "processor/SliceChain.h"

namespace nebulor::processor
{
void readSourceRunPlain (const SourceRead& source, const double* at, float* toLeft, float* toRight,
                         int count) noexcept
{
    SampleCrusher crusher;
    crusher.active = source.crush;
    crusher.scale = source.scale;
    crusher.inverseScale = source.inverseScale;

    for (int k = 0; k < count; ++k)
        toLeft[k] = readInterpolatedSample (source.left, source.frames, at[k]);

    crusher.process (toLeft, count);

    if (source.right == nullptr)
    {
        std::copy (toLeft, toLeft + count, toRight);
        return;
    }

    for (int k = 0; k < count; ++k)
        toRight[k] = readInterpolatedSample (source.right, source.frames, at[k]);

    crusher.process (toRight, count);
}

namespace
{
// The wide reads only where the system saves the wide registers too (the
// compiler's check asks it); a gather is all they need beyond the plain set.
SourceReadRun chooseSourceReads() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? &readSourceRunAvx2 : &readSourceRunPlain;
}

// Chosen when the library loads, so the audio thread never meets a first-use guard.
const SourceReadRun sourceReads = chooseSourceReads();
} // namespace

void readSourceRun (const SourceRead& source, const double* at, float* toLeft, float* toRight, int count) noexcept
{
    sourceReads (source, at, toLeft, toRight, count);
}

const char* getSourceReadName() noexcept
{
    return sourceReads == &readSourceRunAvx2 ? "avx2" : "plain";
}
} // namespace nebulor::processor
