// Whole renders of the engine, checked bit for bit against checksums taken from
// the engine as it was before it was restructured for speed: any change to the
// arithmetic, the order of the sums or the timing of a rebuild shows up here.
// The checksums are of the exact chain; the vectorised one is held to them within
// a bound in ChainMathTests.

#include "RenderScenarios.h"

using namespace tavrolith::test::renders;

TEST (RenderIdentity, EveryScenarioRendersTheSameBitsAsBefore)
{
    const tavrolith::test::ScopedChainMath exact (true);

    for (const auto& c : getRenderCases())
    {
        const auto result = render (c);
        EXPECT_GT (result.peak, 0.01f) << c.name << " is silent";
        EXPECT_EQ (result.checksum, c.expected) << c.name << ": 0x" << std::hex << result.checksum;
    }
}
