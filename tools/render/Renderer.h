#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tavrolith::render
{

struct RenderSummary
{
    juce::int64 frames = 0;
    double peak = 0.0;
    double rms = 0.0;

    juce::String toString() const;
};

/** Sets the plug-in up for stereo output and prepares it. Throws ToolFailure. */
void prepareForRendering (juce::AudioPluginInstance&, const RenderOptions&);

/** Plays the preroll and the output with the options' MIDI, writing the WAV if
    asked. Throws ToolFailure, with exitNonFiniteOutput for NaN or infinite samples;
    a WAV is only written when the whole render succeeded.
*/
RenderSummary render (juce::AudioPluginInstance&, const RenderOptions&);

} // namespace tavrolith::render
