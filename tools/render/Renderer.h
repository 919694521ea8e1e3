#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tavrolith::render
{

struct RenderSummary
{
    juce::int64 frames = 0;
    double peak = 0.0;
    double rms = 0.0;
    juce::uint64 outputHash = 0; // of every output sample's bits, to compare renders exactly

    juce::String toString() const;
};

/** Sets the plug-in up for stereo output and prepares it. Throws ToolFailure. */
void prepareForRendering (juce::AudioPluginInstance&, const RenderOptions&);

/** Called before each output block is processed, with the options' MIDI for it
    already in the buffer; it may add events at positions below numSamples.
*/
using BeforeOutputBlock = std::function<void (juce::int64 blockStart, int numSamples, juce::MidiBuffer&)>;

/** Plays the preroll and the output with the options' MIDI, writing the WAV if
    asked. Throws ToolFailure, with exitNonFiniteOutput for NaN, infinite or
    denormal samples; a WAV is only written when the whole render succeeded.
*/
RenderSummary render (juce::AudioPluginInstance&, const RenderOptions&, const BeforeOutputBlock& = {});

/** Sends all notes off and processes blocks until the output has been exactly 0
    for the given time. Throws ToolFailure when it is not within the limit.
*/
void waitForSilence (juce::AudioPluginInstance&, const RenderOptions&, double silentSeconds, double limitSeconds);

} // namespace tavrolith::render
