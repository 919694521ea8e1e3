#pragma once

#include <juce_graphics/juce_graphics.h>

// Helpers private to the editor's source file, declared here so tests reach them.
namespace nebulor::ui
{
// "C3" for note 60: sharps only, octave = note / 12 - 2, note clamped to 0..127.
juce::String formatMidiNoteName (int midiNote);

// The built-in manual: eight sections, one empty line between two.
juce::String buildManualText();

// The backdrop picture compiled into the plug-in; a null image when it fails to decode.
juce::Image loadEmbeddedBackgroundImage();
} // namespace nebulor::ui
