/*
 * Maps morph target numbers to display names and splits a slot target's number into its slot index
 * and parameter kind.
 */
#include "processor/MorphTargets.h"

namespace nebulor::morph
{
namespace
{
const char* const slotWords[] = { "Start", "Length", "Pitch", "Crush", "Ring", "Noise", "Flanger", "Pan", "Width", "Phase" };

const char* const globalNames[] = { "Fade", "Overlap", "Global Pitch", "Vibrato Rate", "Vibrato Depth", "Filter Freq",
                                    "Filter Res", "Gate", "Delay Feedback", "Delay Mix", "Reverb Mix", "Flanger", "Phaser" };
} // namespace

juce::String getTargetName (Target target)
{
    const auto value = static_cast<int> (target);

    // Targets 0 to 39 are four slots of ten: 23 gives "S3 Crush".
    if (value >= 0 && value < 40)
        return "S" + juce::String (value / 10 + 1) + " " + slotWords[value % 10];

    // Targets 40 to 52 index the global names from zero: 41 gives "Overlap".
    if (value >= 40 && value < getTargetCount())
        return globalNames[value - 40];

    // Any number outside 0 to 52.
    return "Target";
}

bool isAdvancedOnlyTarget (Target target)
{
    // Gate up to phaser, numbers 47 to 52.
    return target >= gate && target <= phaser;
}

bool isSlotTarget (Target target)
{
    // Everything below 40.
    return target < fade;
}

// Only meaningful for slot targets: 23 / 10 is slot 2.
int getSlotIndex (Target target)
{
    return static_cast<int> (target) / 10;
}

modulation::SlotTarget getSlotTarget (Target target)
{
    // 23 % 10 is 3, the bitcrusher kind.
    return static_cast<modulation::SlotTarget> (static_cast<int> (target) % 10);
}
} // namespace nebulor::morph
