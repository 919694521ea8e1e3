/*
 * Names the pad's four corners and hides the fade and two vibrato targets from the corner editor
 * while they stay stored.
 */
#include "ui/MorphCornerHelpers.h"

namespace nebulor::morph
{
juce::String getCornerLabel (Corner corner)
{
    switch (corner)
    {
        case topLeft:
            return "TL";
        case topRight:
            return "TR";
        case bottomLeft:
            return "BL";
        case bottomRight:
            return "BR";
    }

    // Reached only by a value outside the four corners, such as an int cast to Corner.
    return "?";
}

bool isLegacyHiddenTarget (Target target)
{
    return target == fade || target == vibratoRate || target == vibratoDepth;
}

bool isVisibleTarget (Target target)
{
    return ! isLegacyHiddenTarget (target);
}
} // namespace nebulor::morph
