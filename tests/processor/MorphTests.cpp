/*
 * Tests the four-corner morph pad. It covers target names and classes, and how the smoothed
 * morphX/morphY position blends the corner snapshots bilinearly. It also checks that assigning a
 * target takes a snapshot and shows the layout of the morph state tree. Further tests cover
 * out-of-range indexes being ignored, morphY being stored flipped, and edits made straight to the
 * tree reaching the processor's cached values. The fixture sets pad positions and assigns targets
 * with chosen values.
 */
#include "TestHelpers.h"

using nebulor::morph::Target;
using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;

namespace
{
class Morphing : public PreparedProcessor
{
protected:
    // Moves the pad and lets one block settle the smoothed position.
    void moveTo (float morphX, float morphY)
    {
        setPlainValue (processor, "morphX", morphX);
        setPlainValue (processor, "morphY", morphY);
        // Resetting the smoothing makes the single short block that follows land on the new
        // position instead of gliding towards it.
        processor.resetStructuralParameterSmoothing();
        processBlocks (1, 16);
    }

    // Assigning takes a snapshot of the present value, so the stored value must be written after
    // it to replace that snapshot. Swapping the two calls would lose the chosen value.
    void assignWithValue (int corner, Target target, float value)
    {
        processor.setMorphTargetAssigned (corner, target, true);
        processor.setStoredMorphCornerValue (corner, target, value);
    }
};
} // namespace

TEST (MorphTargets, NamesAndClasses)
{
    using namespace nebulor::morph;

    struct Case
    {
        int target;
        const char* name;
        bool advancedOnly;
    };

    // Targets 53 and -1 are outside the 0..52 range and fall back to the generic name "Target".
    // Only gate, reverb mix and phaser among these are advanced-only.
    const Case cases[] = {
        { 0, "S1 Start", false },
        { 3, "S1 Crush", false },
        { 16, "S2 Flanger", false },
        { 39, "S4 Phase", false },
        { 40, "Fade", false },
        { 41, "Overlap", false },
        { 42, "Global Pitch", false },
        { 45, "Filter Freq", false },
        { 46, "Filter Res", false },
        { 47, "Gate", true },
        { 50, "Reverb Mix", true },
        { 52, "Phaser", true },
        { 53, "Target", false },
        { -1, "Target", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getTargetName ((Target) c.target), c.name) << c.target;

        // Only valid targets are passed to isAdvancedOnlyTarget, so the two out-of-range cases
        // test naming alone.
        if (c.target >= 0 && c.target < 53)
        {
            EXPECT_EQ (isAdvancedOnlyTarget ((Target) c.target), c.advancedOnly) << c.target;
        }
    }

    EXPECT_EQ (getTargetCount(), 53);
    EXPECT_EQ (getCornerCount(), 4);
    // Slot indexes count from zero, so s3Pan belongs to slot index 2.
    EXPECT_EQ (getSlotIndex (s3Pan), 2);
    EXPECT_EQ (getSlotTarget (s3Pan), nebulor::modulation::SlotTarget::pan);
    EXPECT_TRUE (isSlotTarget (s4Phase));
    EXPECT_FALSE (isSlotTarget (fade));
}

TEST_F (Morphing, WithoutAssignmentsValuesPassThroughClamped)
{
    moveTo (0.0f, 1.0f);

    // With nothing assigned the value is only clamped to its range, e.g. 1.4 becomes 0.8 and -3.0
    // becomes -1.0.
    EXPECT_DOUBLE_EQ (processor.applyMorphToRange (0.3, 0.0, 1.0, Target::s1Crush), 0.3);
    EXPECT_DOUBLE_EQ (processor.applyMorphToRange (1.4, -0.8, 0.8, Target::overlap), 0.8);
    EXPECT_DOUBLE_EQ (processor.applyMorphToRange (-3.0, -1.0, 1.0, Target::filterFreq), -1.0);
    // When minimum equals maximum (2..2) the value 7.0 comes back unchanged, so a zero-width range
    // is not clamped.
    EXPECT_DOUBLE_EQ (processor.applyMorphToRange (7.0, 2.0, 2.0, Target::s1Pan), 7.0);
}

// Corners are 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right. morphY 1 is the top edge,
// and a corner with no assignment contributes the unmorphed value.
TEST_F (Morphing, BlendsTheCornersBilinearly)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> cornerValues; // corner, snapshot
        float morphX, morphY;
        double value; // unmorphed value in 0..1
        double expected;
    };

    // In the centre each corner weighs 0.25, so top-left 1.0 with three corners at 0.2 gives 0.4.
    // At x 0.25 on the bottom edge, bottom-left weighs 0.75 and bottom-right 0.25: 0.075 + 0.225 =
    // 0.3.
    const Case cases[] = {
        { "top-left only, pad at top-left", { { 0, 1.0f } }, 0.0f, 1.0f, 0.2, 1.0 },
        { "top-left only, pad at bottom-right", { { 0, 1.0f } }, 1.0f, 0.0f, 0.2, 0.2 },
        { "all four corners, pad in the centre", { { 0, 0.0f }, { 1, 0.0f }, { 2, 1.0f }, { 3, 1.0f } }, 0.5f, 0.5f, 0.9, 0.5 },
        { "top-left only, pad in the centre", { { 0, 1.0f } }, 0.5f, 0.5f, 0.2, 0.25 * 1.0 + 0.75 * 0.2 },
        { "bottom corners, pad at the bottom", { { 2, 0.1f }, { 3, 0.9f } }, 0.25f, 0.0f, 0.5, 0.75 * 0.1 + 0.25 * 0.9 },
    };

    for (const auto& c : cases)
    {
        // Clearing at the start of each case stops the assignments of the previous case leaking
        // into this one.
        processor.clearAllMorphTargetAssignments();

        for (const auto& [corner, value] : c.cornerValues)
            assignWithValue (corner, Target::s1Crush, value);

        moveTo (c.morphX, c.morphY);
        EXPECT_NEAR (processor.getMorphInterpolatedNormalisedValue (Target::s1Crush, c.value), c.expected, 1.0e-6) << c.what;
    }
}

TEST_F (Morphing, AssigningTakesASnapshotOfThePresentValue)
{
    setPlainValue (processor, "slot1Pan", 0.5f);
    processor.setMorphTargetAssigned (1, Target::s1Pan, true);

    EXPECT_TRUE (processor.isMorphTargetAssigned (1, Target::s1Pan));
    // The snapshot is normalised: slot1Pan 0.5 in -1..1 stores 0.75. The key joins the corner
    // prefix, tr, with the target index, 7 for s1Pan.
    EXPECT_NEAR ((double) processor.getMorphState().getProperty ("trVal7"), 0.75, 1.0e-6);

    // A target without a parameter stores the middle.
    processor.setMorphTargetAssigned (0, Target::fade, true);
    // Fade is target 40, so its top-left snapshot lives under tlVal40.
    EXPECT_NEAR ((double) processor.getMorphState().getProperty ("tlVal40"), 0.5, 1.0e-6);

    // Unassigning keeps the value; reassigning takes a new snapshot.
    processor.setMorphTargetAssigned (1, Target::s1Pan, false);
    EXPECT_FALSE (processor.isMorphTargetAssigned (1, Target::s1Pan));
    EXPECT_NEAR ((double) processor.getMorphState().getProperty ("trVal7"), 0.75, 1.0e-6);

    setPlainValue (processor, "slot1Pan", -1.0f);
    processor.setMorphTargetAssigned (1, Target::s1Pan, true);
    EXPECT_NEAR ((double) processor.getMorphState().getProperty ("trVal7"), 0.0, 1.0e-6);
    // The corner mask holds one bit per target, so s1Pan alone sets bit 7. Pan -1 snapshots as
    // normalised 0.0.
    EXPECT_EQ ((juce::int64) processor.getMorphState().getProperty ("trMask"), juce::int64 (1) << 7);
}

TEST_F (Morphing, ClearingKeepsTheSnapshots)
{
    assignWithValue (0, Target::s1Crush, 0.9f);
    // Clearing zeroes every corner mask but keeps the stored values, so a later assignment begins
    // from a fresh snapshot.
    processor.clearAllMorphTargetAssignments();

    EXPECT_FALSE (processor.isMorphTargetAssigned (0, Target::s1Crush));
    EXPECT_EQ ((juce::int64) processor.getMorphState().getProperty ("tlMask"), 0);
    EXPECT_NEAR ((double) processor.getMorphState().getProperty ("tlVal3"), 0.9, 1.0e-6);
}

TEST_F (Morphing, TheStateTreeHoldsEveryCornerAndTarget)
{
    // No morph tree exists until the first assignment creates it.
    EXPECT_FALSE (processor.getMorphState().isValid());
    processor.setMorphTargetAssigned (3, 52, true);

    const auto morph = processor.getMorphState();
    ASSERT_TRUE (morph.isValid());
    // Each of the four corners holds one mask plus 53 values, giving 54 properties. The corners
    // come in the order tl, tr, bl, br, each with its mask first and then the values by target
    // index.
    EXPECT_EQ (morph.getNumProperties(), 4 * 54);
    EXPECT_EQ (morph.getPropertyName (0), juce::Identifier ("tlMask"));
    EXPECT_EQ (morph.getPropertyName (1), juce::Identifier ("tlVal0"));
    EXPECT_EQ (morph.getPropertyName (54), juce::Identifier ("trMask"));
    EXPECT_EQ (morph.getPropertyName (4 * 54 - 1), juce::Identifier ("brVal52"));
    // The morph tree is appended as the last child of the parameter state tree.
    EXPECT_EQ (processor.getValueTreeState().state.getChild (processor.getValueTreeState().state.getNumChildren() - 1), morph);
}

TEST_F (Morphing, IndexesOutsideTheirRangesChangeNothing)
{
    // Corner 4, target 53, corner -1 and target -1 are each ignored. Not even the value setter
    // creates the tree, so it stays invalid.
    processor.setMorphTargetAssigned (4, 0, true);
    processor.setMorphTargetAssigned (0, 53, true);
    processor.setMorphTargetAssigned (-1, 0, true);
    processor.setStoredMorphCornerValue (0, -1, 1.0f);

    EXPECT_FALSE (processor.getMorphState().isValid());
    EXPECT_FALSE (processor.isMorphTargetAssigned (4, 0));
    EXPECT_FALSE (processor.isMorphTargetAssigned (0, 53));
}

TEST_F (Morphing, PositionSetterStoresMorphYUpsideDown)
{
    // The stored morphY is 1 - y, so y 0.75 is written as 0.25 and the getter flips it back.
    processor.setMorphPosition ({ 0.25f, 0.75f });

    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("morphX")->load(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("morphY")->load(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (processor.getMorphPosition().x, 0.25f, 1.0e-6f);
    EXPECT_NEAR (processor.getMorphPosition().y, 0.75f, 1.0e-6f);

    processor.setMorphPosition ({ -2.0f, 3.0f });
    // Positions outside 0..1 are clamped on each axis.
    EXPECT_FLOAT_EQ (processor.getMorphPosition().x, 0.0f);
    EXPECT_FLOAT_EQ (processor.getMorphPosition().y, 1.0f);
}

TEST_F (Morphing, EditingTheTreeUpdatesTheCache)
{
    processor.setMorphTargetAssigned (2, Target::s2Noise, true);
    auto morph = processor.getMorphState();

    // The property is written directly on the tree, not through the processor, so this test checks
    // that the processor's cache follows tree edits. Setting bit 15 of brMask assigns s2Noise to
    // the bottom-right corner.
    morph.setProperty ("blVal15", 7.0, nullptr);
    morph.setProperty ("brMask", (juce::int64) 1 << 15, nullptr);

    EXPECT_TRUE (processor.isMorphTargetAssigned (3, Target::s2Noise));
    moveTo (1.0f, 0.0f);
    // At the bottom-right corner only brVal15 counts, and its stored 0.5 replaces the unmorphed
    // 0.3.
    EXPECT_NEAR (processor.getMorphInterpolatedNormalisedValue (Target::s2Noise, 0.3), 0.5, 1.0e-6); // brVal15 was 0.5

    moveTo (0.0f, 0.0f);
    // At the bottom-left corner the blVal15 written as 7 is clamped to 1.
    EXPECT_NEAR (processor.getMorphInterpolatedNormalisedValue (Target::s2Noise, 0.3), 1.0, 1.0e-6); // 7 clamps to 1
}
