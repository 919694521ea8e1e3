// Whole renders of the engine, checked bit for bit against checksums taken from
// the engine as it was before it was restructured for speed: any change to the
// arithmetic, the order of the sums or the timing of a rebuild shows up here.
// The checksums are of the exact chain; the vectorised kernels chosen at load
// give the same bits (each set's float tangent is checked in ChainMathTests).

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

TEST (RenderIdentity, EveryScenarioRendersTheSameBitsOnTheVectorisedKernels)
{
    const tavrolith::test::ScopedChainMath vectorised (false);
    ASSERT_FALSE (nebulor::processor::ChainMath::current().isExact());

    for (const auto& c : getRenderCases())
        EXPECT_EQ (render (c).checksum, c.expected) << nebulor::processor::ChainMath::getVectorisedName() << ", " << c.name;
}
