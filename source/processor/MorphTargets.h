/*
 * Numbers the morph targets and corners, and converts between a slot target and its slot index
 * plus parameter kind; the numbering is slot times ten plus kind.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace nebulor::modulation
{
// The order matches the slot words and the position of each kind within a slot's block of ten
// targets.
enum class SlotTarget
{
    start,
    length,
    pitch,
    bitcrusher,
    ring,
    noise,
    flanger,
    pan,
    width,
    phase
};
} // namespace nebulor::modulation

namespace nebulor::morph
{
// The numbering is part of the saved state: never reorder.
// clang-format off
enum Target : int
{
    // Each row is one slot's ten kinds in SlotTarget order, so s2Pitch is 1 * 10 + 2 = 12.
    s1Start = 0, s1Length, s1Pitch, s1Crush, s1Ring, s1Noise, s1Flanger, s1Pan, s1Width, s1Phase,
    s2Start, s2Length, s2Pitch, s2Crush, s2Ring, s2Noise, s2Flanger, s2Pan, s2Width, s2Phase,
    s3Start, s3Length, s3Pitch, s3Crush, s3Ring, s3Noise, s3Flanger, s3Pan, s3Width, s3Phase,
    s4Start, s4Length, s4Pitch, s4Crush, s4Ring, s4Noise, s4Flanger, s4Pan, s4Width, s4Phase,
    fade = 40,
    overlap,
    globalPitch,
    vibratoRate,
    vibratoDepth,
    filterFreq,
    filterRes,
    gate,
    delayFeedback,
    delayMix,
    reverbMix,
    flanger,
    phaser
};
// clang-format on

enum Corner : int
{
    topLeft = 0,
    topRight,
    bottomLeft,
    bottomRight
};

// 40 slot targets plus 13 global ones; getTargetName and the morph masks rely on this count.
constexpr int getTargetCount() { return 53; }
constexpr int getCornerCount() { return 4; }

juce::String getTargetName (Target target);
bool isAdvancedOnlyTarget (Target target);
bool isSlotTarget (Target target);
int getSlotIndex (Target target);
modulation::SlotTarget getSlotTarget (Target target);

// Inverse of getSlotIndex and getSlotTarget: slot 3 with width gives 38, which is s4Width.
inline Target slotTarget (int slot, modulation::SlotTarget kind) { return static_cast<Target> (slot * 10 + static_cast<int> (kind)); }
} // namespace nebulor::morph
