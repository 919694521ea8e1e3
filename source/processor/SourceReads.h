#pragma once

namespace nebulor::processor
{
// A run of reads from a slot's sample: both channels at each position with
// linear interpolation, then crushed. Kept free of the framework's headers, as
// the wide kernel file includes it.
struct SourceRead
{
    const float* left = nullptr;
    const float* right = nullptr; // none for a mono source: its one channel goes to both sides
    int frames = 0;

    bool crush = false;
    float scale = 1.0f, inverseScale = 1.0f;
};

using SourceReadRun = void (*) (const SourceRead& source, const double* at, float* toLeft, float* toRight,
                                int count) noexcept;

// Audio thread: the reads with the arithmetic of readInterpolatedSample and
// SampleCrusher, operation for operation, so every instruction set gives the
// same bits; the widest set the processor and the system offer is chosen when
// the library loads, in both chain-math modes.
void readSourceRun (const SourceRead& source, const double* at, float* toLeft, float* toRight, int count) noexcept;

// Each set's reads, for the tests: the wide one only where the processor has AVX2.
void readSourceRunPlain (const SourceRead& source, const double* at, float* toLeft, float* toRight,
                         int count) noexcept;
void readSourceRunAvx2 (const SourceRead& source, const double* at, float* toLeft, float* toRight,
                        int count) noexcept;
const char* getSourceReadName() noexcept;
} // namespace nebulor::processor
