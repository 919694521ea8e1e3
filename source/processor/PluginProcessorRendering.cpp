#include "processor/PluginProcessor.h"

void NebulorAudioProcessor::updateSequenceBufferDirtyState()
{
}

void NebulorAudioProcessor::renderPreview (juce::AudioBuffer<float>&)
{
}

void NebulorAudioProcessor::renderSequence (juce::AudioBuffer<float>&)
{
}

void NebulorAudioProcessor::processEffects (juce::AudioBuffer<float>&)
{
}

void NebulorAudioProcessor::rebuildSequenceBufferIfNeeded()
{
}
