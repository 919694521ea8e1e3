#pragma once

namespace nebulor::fx
{
// The master processing stage behind the loop.
class EffectRack
{
public:
    void prepare (double sampleRate, int maximumBlockSize);

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }

private:
    double sampleRate = 44100.0;
    int maximumBlockSize = 0;
};
} // namespace nebulor::fx
