#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours (opaque RGB). The play matrix and the morph pad keep
// palettes of their own under the same names, so these live in a namespace.
namespace nebulor::ui::editorPalette
{
inline const juce::Colour colourBackground { 10, 13, 18 };
inline const juce::Colour colourPanelOuter { 16, 21, 29 };
inline const juce::Colour colourPanelInner { 21, 28, 39 };
inline const juce::Colour colourSurface { 17, 24, 33 };
inline const juce::Colour colourDivider { 42, 52, 66 };
inline const juce::Colour colourTextMain { 216, 226, 240 };
inline const juce::Colour colourTextSoft { 110, 122, 138 };
inline const juce::Colour colourAccent { 110, 231, 255 };
} // namespace nebulor::ui::editorPalette
