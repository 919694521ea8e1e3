#pragma once

#include "processor/MorphTargets.h"

// The morph helpers only the interface needs: what the pad's corners are called
// and which targets the corner editor offers. Any thread; pure functions.
namespace nebulor::morph
{
// "TL", "TR", "BL", "BR"; "?" for anything else.
juce::String getCornerLabel (Corner corner);

// Targets older versions offered and still stored, but that no longer shape the sound.
bool isLegacyHiddenTarget (Target target);
bool isVisibleTarget (Target target);

// Ten per-slot targets for each of the four slots.
constexpr int getSamplerTargetCount() { return 40; }
} // namespace nebulor::morph
