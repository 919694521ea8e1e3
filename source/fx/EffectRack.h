#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace nebulor::fx
{
// The processor's resolved values for one block.
struct Settings
{
    float filterAmount = 0.0f;    // -1..1: negative low-pass, positive high-pass
    float filterResonance = 0.2f; // 0..1: strength of the resonant peak
};

// The master processing stage behind the loop: a bipolar filter with a resonant
// peak blended in, on the first two channels.
class EffectRack
{
public:
    void prepare (double sampleRate, int maximumBlockSize);
    void reset();

    // Processes in place; allocates nothing.
    void process (juce::AudioBuffer<float>& buffer, const Settings& settings);

private:
    using Filter = juce::dsp::StateVariableTPTFilter<float>;

    Filter filterLeft, filterRight;
    Filter peakFilterLeft, peakFilterRight;
    double sampleRate = 44100.0;
};
} // namespace nebulor::fx
