#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tavrolith::render
{

/** Drives a plug-in the way a busy session might: every parameter moved before
    every block, and notes and controllers at random sample positions.

    Everything comes from the seed. The parameters draw from one generator per
    block and the MIDI from another, per sample, so the MIDI falls on the same
    frames whatever the block sizes.
*/
class RandomAutomation
{
public:
    RandomAutomation (juce::int64 seed, std::vector<juce::AudioProcessorParameter*> parametersToMove, double sampleRate);

    /** Sets every parameter, and adds the MIDI due in [blockStart, blockStart + numSamples). */
    void applyToBlock (juce::int64 blockStart, int numSamples, juce::MidiBuffer& midi);

private:
    float drawParameterValue();
    juce::MidiMessage drawMessage();
    void scheduleNextMessage();

    std::vector<juce::AudioProcessorParameter*> parameters;
    double sampleRate;
    juce::Random parameterRandom, midiRandom;

    juce::int64 nextMessageFrame = 0;
    bool firstMessage = true;
    int heldNote = -1;
};

} // namespace tavrolith::render
