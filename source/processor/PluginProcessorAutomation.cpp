#include "processor/PluginProcessor.h"

void NebulorAudioProcessor::handleMidiMessage (const juce::MidiMessage&)
{
}

void NebulorAudioProcessor::syncEnvelopeParameters()
{
    manualAmpParameters = { (float) getAmpAttackSeconds(), (float) getAmpDecaySeconds(),
                            (float) getAmpSustainLevel(), (float) getAmpReleaseSeconds() };
    manualPitchParameters = { (float) getPitchAttackSeconds(), (float) getPitchDecaySeconds(),
                              (float) getPitchSustainLevel(), (float) getPitchReleaseSeconds() };

    manualAmpEnvelope.setParameters (manualAmpParameters);
    manualPitchEnvelope.setParameters (manualPitchParameters);
}

void NebulorAudioProcessor::updateEnvelopeSampleRates()
{
    const auto rate = std::max (1.0, currentSampleRate);
    manualAmpEnvelope.setSampleRate (rate);
    manualPitchEnvelope.setSampleRate (rate);
}
