#include "editor/PluginEditorInternals.h"

#include <BinaryData.h>

namespace nebulor::ui
{
juce::String formatMidiNoteName (int midiNote)
{
    static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    const auto note = juce::jlimit (0, 127, midiNote);
    return juce::String (noteNames[note % 12]) + juce::String (note / 12 - 2);
}

juce::Image loadEmbeddedBackgroundImage()
{
    // The real length of the embedded file, whatever picture the build carries.
    return juce::ImageFileFormat::loadFrom (BinaryData::psychedelic_background_png,
                                            static_cast<size_t> (BinaryData::psychedelic_background_pngSize));
}
} // namespace nebulor::ui
