#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "fx/FilterMapping.h"

#include <cstdint>
#include <vector>

namespace nebulor::processor
{
// One slice or rest of a loop pass, in play order.
struct SlotRenderPlan
{
    int slot = -1;
    int outputLength = 1;
    juce::Range<double> sourceRange;
    int outputOffset = 0;
    double readIncrement = 0.0;
    bool reverse = false;
    bool swapFades = false;
    bool wrapsSource = false;
    bool isRest = true;
};

using BipolarFilterDescriptor = fx::BipolarFilterDescriptor;

// The slot filter's bipolar mapping, in double precision (the master filter has a float twin).
BipolarFilterDescriptor makeBipolarFilterDescriptor (double amount);
double getSharedPeakMix (double amount, double resonance);
double mapSharedPeakFrequency (double amount);

float getMonoAnalysisSample (const juce::AudioBuffer<float>& buffer, int frame);
float getMonoInterpolatedSample (const juce::AudioBuffer<float>& buffer, double position);
double estimateModulatorPeak (const juce::AudioBuffer<float>& buffer, const juce::Range<double>& range);
double wrapPositionIntoRange (const juce::Range<double>& range, double position);

// Sets every plan's offset for the overlap factor and returns the loop length.
int layOutPlans (std::vector<SlotRenderPlan>& plans, double overlap);

// Shuffles order and directions, the same way for the same pass counter.
void shufflePlans (std::vector<SlotRenderPlan>& plans, std::uint64_t passCounter);

int getCrossfadeLength (double sampleRate);

// Halves away from zero.
inline int roundHalfAway (double value) { return (int) std::lround (value); }

// Cutoffs stay below half the sample rate, where the state-variable filter is defined.
inline float limitCutoffForSampleRate (float cutoffHz, double sampleRate)
{
    return std::min (cutoffHz, (float) (0.49 * sampleRate));
}
} // namespace nebulor::processor
