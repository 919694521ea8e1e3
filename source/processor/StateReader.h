#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace nebulor::processor
{
// The deepest nesting a saved state may have. Ours are two deep (the root and
// its children); the margin is for tools that wrap them, and it keeps the
// framework's recursive reader far from the end of a host thread's stack.
inline constexpr int maximumStateDepth = 16;

/** Reads a block that a host hands back (the framework's XML block: magic,
    length, UTF-8 text) against the instrument's parameters.

    Returns the state as the instrument may take it: a root of the parameters'
    state type with only its slot path properties, one "PARAM" (id and a finite
    number) for each parameter it names, at most one "MORPH" with only its masks
    and snapshot numbers, at most one "SAMPLES" with only its slot paths, in the
    order they came; elements the instrument does not know are dropped. Of two
    entries for one parameter the last counts, as the framework would read them.

    Returns nothing when the block is refused whole: not the framework's block,
    cut short, not strict UTF-8, not well-formed XML, nested deeper than
    maximumStateDepth, of another root type, a "PARAM" without an id or a whole
    finite number, a morph number that is not whole, a second "MORPH" or "SAMPLES".

    Any thread: it only reads the parameters' IDs and state type.
*/
std::optional<juce::ValueTree> readSavedState (const void* data, int sizeInBytes,
                                               const juce::AudioProcessorValueTreeState& parameters);

/** Whether text (UTF-8, size bytes) is one well-formed XML 1.0 document without
    a document type declaration, whose elements nest at most maximumDepth deep.
    The check is not recursive, so any text is safe to give it on any thread.
*/
bool isShallowWellFormedXml (const char* text, size_t size, int maximumDepth);
} // namespace nebulor::processor
