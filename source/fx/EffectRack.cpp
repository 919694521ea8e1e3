#include "fx/EffectRack.h"
#include "fx/FilterMapping.h"

#include <cmath>

namespace nebulor::fx
{
namespace
{
constexpr float neutralAmount = 0.001f;
constexpr float peakDeadZone = 0.03f;
constexpr float minimumPeakMix = 0.0001f;
constexpr float mainResonance = 0.75f;
constexpr float peakDuck = 0.32f;
constexpr float tailFloor = 1.0e-30f; // -600 dB

float mapExponential (float lowHz, double ratio, float position)
{
    return lowHz * std::exp ((float) std::log (ratio) * position);
}

using Filter = juce::dsp::StateVariableTPTFilter<float>;

struct Stage
{
    bool mainActive = false;
    bool usePeak = false;
    float mainGain = 1.0f;
    float peakMix = 0.0f;

    float process (float x, Filter& mainFilter, Filter& peakFilter) const
    {
        auto y = mainActive ? mainFilter.processSample (0, x) : x;

        // The peak listens to the dry input, so it still rings when the main
        // filter has closed right down.
        if (usePeak)
            y = y * mainGain + peakFilter.processSample (0, x) * peakMix;

        return y;
    }
};

// Only the first two channels pass through the filters.
bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! juce::exactlyEqual (samples[i], 0.0f))
                return false;
    }

    return true;
}

float getPeak (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

    return peak;
}

void processChannel (const Stage& stage, float* samples, int numSamples, Filter& mainFilter, Filter& peakFilter)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = stage.process (samples[i], mainFilter, peakFilter);
}

// Both channels in one pass lets the processor overlap the four independent
// filter recursions; each filter still sees its own samples in the same order.
void processStereo (const Stage& stage, float* left, float* right, int numSamples, Filter& mainLeft, Filter& peakLeft, Filter& mainRight, Filter& peakRight)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = stage.process (left[i], mainLeft, peakLeft);
        const auto r = stage.process (right[i], mainRight, peakRight);
        left[i] = l;
        right[i] = r;
    }
}
} // namespace

BipolarFilterDescriptor makeBipolarFilterDescriptor (float amount)
{
    const auto magnitude = std::abs (amount);

    if (magnitude <= neutralAmount)
        return {};

    BipolarFilterDescriptor descriptor;
    descriptor.active = true;

    if (amount < 0.0f)
    {
        descriptor.type = juce::dsp::StateVariableTPTFilterType::lowpass;
        descriptor.cutoffHz = mapExponential (20.0f, 900.0, juce::jlimit (0.0f, 1.0f, 1.0f - magnitude));
    }
    else
    {
        descriptor.type = juce::dsp::StateVariableTPTFilterType::highpass;
        descriptor.cutoffHz = mapExponential (20.0f, 900.0, juce::jlimit (0.0f, 1.0f, magnitude));
    }

    return descriptor;
}

float getSharedPeakMix (float amount, float resonance)
{
    const auto magnitude = std::abs (amount);

    if (magnitude <= peakDeadZone)
        return 0.0f;

    const auto travel = juce::jlimit (0.0f, 1.0f, (magnitude - peakDeadZone) / 0.97f);
    const auto fade = std::pow (juce::jlimit (0.0f, 1.0f, 1.0f - travel), 0.55f);

    // Capped below 1 so the ducked main path never vanishes entirely.
    return juce::jlimit (0.0f, 0.95f, juce::jlimit (0.0f, 1.0f, resonance) * fade);
}

float mapSharedPeakFrequency (float amount)
{
    return mapExponential (80.0f, 112.5, juce::jlimit (0.0f, 1.0f, (amount + 1.0f) * 0.5f));
}

void EffectRack::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 };

    reset();

    for (auto* filter : { &filterLeft, &filterRight, &peakFilterLeft, &peakFilterRight })
        filter->prepare (spec);
}

void EffectRack::reset()
{
    for (auto* filter : { &filterLeft, &filterRight, &peakFilterLeft, &peakFilterRight })
        filter->reset();
}

void EffectRack::process (juce::AudioBuffer<float>& buffer, const Settings& settings)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    filterLeft.setResonance (mainResonance);
    filterRight.setResonance (mainResonance);

    const auto amount = juce::jlimit (-1.0f, 1.0f, settings.filterAmount);
    const auto resonance = settings.filterResonance;

    const auto descriptor = makeBipolarFilterDescriptor (amount);
    const auto peakMix = getSharedPeakMix (amount, resonance);
    const auto usePeak = peakMix > minimumPeakMix;

    // Leave the block and the filter state alone so a neutral knob is a true bypass.
    if (! descriptor.active && ! usePeak)
        return;

    // The filter is undefined at Nyquist; 0.49 of the rate keeps low rates working
    // and is above every cutoff (18 kHz) from 44.1 kHz up.
    const auto highestHz = (float) (0.49 * sampleRate);

    if (descriptor.active)
    {
        const auto cutoffHz = juce::jmin (descriptor.cutoffHz, highestHz);

        for (auto* filter : { &filterLeft, &filterRight })
        {
            filter->setType (descriptor.type);
            filter->setCutoffFrequency (cutoffHz);
        }
    }

    if (usePeak)
    {
        const auto peakResonance = juce::jlimit (0.0f, 1.0f, resonance) * 12.0f + 0.85f;
        const auto peakHz = juce::jmin (mapSharedPeakFrequency (amount), highestHz);

        for (auto* filter : { &peakFilterLeft, &peakFilterRight })
        {
            filter->setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            filter->setResonance (peakResonance);
            filter->setCutoffFrequency (peakHz);
        }
    }

    const Stage stage { descriptor.active, usePeak, 1.0f - peakDuck * peakMix, peakMix };
    const auto numChannels = buffer.getNumChannels();
    const auto silentInput = isSilent (buffer);

    if (numChannels >= 2)
        processStereo (stage, buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, filterLeft, peakFilterLeft, filterRight, peakFilterRight);
    else if (numChannels == 1)
        processChannel (stage, buffer.getWritePointer (0), numSamples, filterLeft, peakFilterLeft);

    // With denormals flushed, a decaying state stalls just above the smallest
    // normal float, where each step would underflow to nothing. Once silence
    // comes out of a tail that far below hearing, what is left of it goes.
    if (silentInput && getPeak (buffer) < tailFloor)
    {
        if (stage.mainActive)
            for (auto* filter : { &filterLeft, &filterRight })
                filter->reset();

        if (stage.usePeak)
            for (auto* filter : { &peakFilterLeft, &peakFilterRight })
                filter->reset();
    }
}
} // namespace nebulor::fx
