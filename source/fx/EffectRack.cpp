#include "fx/EffectRack.h"

namespace nebulor::fx
{
void EffectRack::prepare (double newSampleRate, int newMaximumBlockSize)
{
    sampleRate = newSampleRate;
    maximumBlockSize = newMaximumBlockSize;
}
} // namespace nebulor::fx
