#pragma once

namespace nebulor::processor
{
// The slice chain's sines, cosines and hyperbolic tangents over a run of frames.
// The vectorised kernels pick the widest instruction set the processor offers
// when the plug-in loads; their double-precision functions differ from the
// library's scalar ones by a few units in the last place, their float tangent
// gives the library's bits. The exact ones call std::sin, std::cos and std::tanh
// frame by frame, so a render through them matches the scalar chain to the bit.
// Output may be the input.
class ChainMath
{
public:
    using DoubleRun = void (*) (const double* in, double* out, int count) noexcept;
    using FloatRun = void (*) (const float* in, float* out, int count) noexcept;

    struct Kernels
    {
        DoubleRun sin, cos, tanh;
        FloatRun tanhFloat;
        const char* name;
    };

    // Any thread: the setting of the whole process, read once per run of the chain.
    static ChainMath current() noexcept;
    static ChainMath exact() noexcept;
    static ChainMath vectorised() noexcept;

    void sin (const double* in, double* out, int count) const noexcept { kernels->sin (in, out, count); }
    void cos (const double* in, double* out, int count) const noexcept { kernels->cos (in, out, count); }
    void tanh (const double* in, double* out, int count) const noexcept { kernels->tanh (in, out, count); }
    void tanh (const float* in, float* out, int count) const noexcept { kernels->tanhFloat (in, out, count); }

    bool isExact() const noexcept;

    // The instruction set the vectorised kernels run on here, e.g. "fma3+avx2".
    static const char* getVectorisedName() noexcept;

private:
    explicit ChainMath (const Kernels& k) noexcept : kernels (&k) {}

    const Kernels* kernels;
};

// Any thread: makes the chain compute with the exact or the vectorised kernels
// from its next run on. A build made with TAVROLITH_EXACT_CHAIN_MATH starts exact.
void setExactChainMath (bool exact) noexcept;
bool isExactChainMath() noexcept;
} // namespace nebulor::processor
