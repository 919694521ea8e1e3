#include "processor/PluginProcessor.h"

#include <cmath>

using namespace nebulor::processor;

namespace
{
double getSampleRateRatio (const NebulorAudioProcessor::SampleData* data, double hostRate)
{
    const auto fileRate = data != nullptr ? data->sampleRate : 44100.0;
    return fileRate / std::max (1.0, hostRate);
}

} // namespace

//==============================================================================
std::pair<float, float> NebulorAudioProcessor::getPanGains (double pan)
{
    return nebulor::processor::getPanGains (pan);
}

double NebulorAudioProcessor::getBitcrushedPosition (double position, double start, double amount)
{
    return crushPosition (position, start, getCrushStep (amount));
}

float NebulorAudioProcessor::computeEdgeFadeGain (double position, double start, double end, double fadeInLength, double fadeOutLength)
{
    return nebulor::processor::computeEdgeFadeGain (position, start, end, fadeInLength, fadeOutLength);
}

float NebulorAudioProcessor::applyBitcrusher (float sample, double amount)
{
    return makeSampleCrusher (amount) (sample);
}

float NebulorAudioProcessor::readInterpolatedSample (const juce::AudioBuffer<float>& buffer, int channel, double position)
{
    return nebulor::processor::readInterpolatedSample (buffer, channel, position);
}

std::pair<float, float> NebulorAudioProcessor::applyStereoWidthAndPhase (float left, float right, double width, double phase)
{
    return applySideGain (left, right, getSideGain (width, phase));
}

//==============================================================================
void NebulorAudioProcessor::resolveLoopInputs()
{
    auto& inputs = blockInputs;
    inputs.global = getResolvedGlobalPlaybackParameters();
    inputs.note = manualMidiNote < 0 ? inputs.global.rootMidiNote : manualMidiNote;
    inputs.playMatrixLength = getPlayMatrixLength();
    inputs.sampleRate = currentSampleRate;

    for (int step = 0; step < playMatrixStepCount; ++step)
        inputs.steps[(size_t) step] = getPlayMatrixStepState (step);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto i = (size_t) slot;
        const auto* data = getBlockSampleData (slot);
        inputs.samples[i] = data;
        inputs.hasAudio[i] = NebulorAudioProcessor::hasAudio (data);
        inputs.enabled[i] = isSlotEnabled (slot);
        inputs.reverse[i] = isReverseEnabled (slot);
        inputs.slots[i] = getResolvedSlotPlaybackParameters (slot, data);
    }
}

void NebulorAudioProcessor::updateSequenceBufferDirtyState()
{
    resolveLoopInputs();

    if (builtSnapshot.update (blockInputs))
        sequenceDirty = true;
}

//==============================================================================
void NebulorAudioProcessor::rebuildSequenceBufferIfNeeded()
{
    if (! sequenceDirty.load())
        return;

    // Only after two thirds of a running crossfade may the next one start.
    if (crossfadeRemaining > 0 && crossfadeLength > 0 && loopEngine.getLength (Loop::previous) >= 1 && crossfadeRemaining > crossfadeLength / 3)
        return;

    const auto oldLength = loopEngine.getLength (Loop::current);
    double phase = 0.0;

    if (oldLength >= 1)
    {
        phase = std::fmod (manualPlayhead, (double) oldLength);

        if (phase < 0.0)
            phase += oldLength;

        phase /= oldLength;
        loopEngine.keepCurrentAsPrevious();
        crossfadeReadPosition = phase * std::max (1, loopEngine.getLength (Loop::previous));
        crossfadeLength = crossfadeRemaining = getCrossfadeLength (currentSampleRate);
    }
    else
    {
        loopEngine.releasePrevious();
        crossfadeReadPosition = 0.0;
        crossfadeRemaining = crossfadeLength = 0;
    }

    sequenceDirty = false;

    loopEngine.build (blockInputs, blockSamples, shuffleCounter.load (std::memory_order_relaxed));
    const auto loopLength = loopEngine.getLength (Loop::current);

    manualPlayhead = phase * std::max (1, loopLength);

    if (manualPlayhead >= std::max (1, loopLength))
        manualPlayhead = 0.0;
}

//==============================================================================
void NebulorAudioProcessor::renderSequence (juce::AudioBuffer<float>& buffer)
{
    if (getPlaybackMode() == 0)
        return;

    rebuildSequenceBufferIfNeeded();

    const auto frames = loopEngine.getLength (Loop::current);

    if (frames == 0)
    {
        stopManualSequence();
        return;
    }

    const auto blockGain = manualVelocity * getMasterGain();
    const auto& global = blockInputs.global;
    const auto length = (double) frames;
    const auto last = std::max (0, frames - 1);

    syncEnvelopeParameters();

    const auto glide = 1.0 / std::max (1.0, juce::jlimit (48.0, std::max (48.0, 0.22 * currentSampleRate), 0.85 * length));
    bool wrapped = false;

    const auto numSamples = buffer.getNumSamples();
    const auto outputChannels = std::min (buffer.getNumChannels(), 2);
    auto previousLength = loopEngine.getLength (Loop::previous);

    // Only the frames this block can reach are composed, from slices rendered as far as needed.
    loopEngine.prepareReads (Loop::current, manualPlayhead, numSamples);

    if (crossfadeRemaining > 0 && previousLength > 0 && crossfadeLength > 0)
        loopEngine.prepareReads (Loop::previous, crossfadeReadPosition, std::min (numSamples, crossfadeRemaining));

    const float* loop[] = { loopEngine.getReadPointer (Loop::current, 0), loopEngine.getReadPointer (Loop::current, 1) };
    const float* old[] = { loopEngine.getReadPointer (Loop::previous, 0), loopEngine.getReadPointer (Loop::previous, 1) };
    float* out[] = { outputChannels > 0 ? buffer.getWritePointer (0) : nullptr, outputChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Without a crossfade or a pitch bend every read steps by exactly one frame:
    // the same arithmetic as below, without what it does not need.
    const auto steady = ! (crossfadeRemaining > 0 && previousLength > 0 && crossfadeLength > 0) && juce::exactlyEqual (global.pitchEnvelopeAmountSemitones, 0.0);

    if (steady && numSamples > 0)
    {
        manualPlaybackRate = 1.0;
        auto playhead = manualPlayhead;

        auto play = [&] (auto channelCount) {
            for (int j = 0; j < numSamples; ++j)
            {
                if (playhead >= length)
                {
                    playhead = std::fmod (playhead, length);
                    wrapped = true;
                }

                const auto amp = manualAmpEnvelope.getNextSample();
                manualPitchEnvelope.getNextSample();

                auto x = playhead;

                if (x < 0.0)
                    x += length;
                else if (x >= length)
                    x = std::fmod (x, length);

                const auto i0 = (int) x;
                const auto i1 = std::min (i0 + 1, last);
                const auto f = (float) (x - i0);

                for (int channel = 0; channel < decltype (channelCount)::value; ++channel)
                    out[channel][j] += ((loop[channel][i0] + (loop[channel][i1] - loop[channel][i0]) * f) * blockGain) * amp;

                playhead += 1.0;

                if (playhead >= length)
                {
                    playhead = std::fmod (playhead, length);
                    wrapped = true;
                }
            }
        };

        if (outputChannels == 2)
            play (std::integral_constant<int, 2>());
        else if (outputChannels == 1)
            play (std::integral_constant<int, 1>());
        else
            play (std::integral_constant<int, 0>());

        manualPlayhead = playhead;
    }

    for (int j = 0; j < numSamples && ! steady; ++j)
    {
        if (manualPlayhead >= length)
        {
            manualPlayhead = std::fmod (manualPlayhead, length);
            wrapped = true;
        }

        const auto amp = manualAmpEnvelope.getNextSample();
        const auto pitch = manualPitchEnvelope.getNextSample();
        const auto bend = juce::jlimit (-1.0, 1.0, ((double) pitch - 0.5) * 2.0) * global.pitchEnvelopeAmountSemitones;

        // The increment is target over smoothed rate: the bend moves the pitch only while the envelope moves.
        double increment = 1.0;

        if (std::abs (bend) > 0.0001)
        {
            const auto target = std::pow (2.0, bend / 12.0);
            manualPlaybackRate = juce::jlimit (0.25, 4.0, manualPlaybackRate + (target - manualPlaybackRate) * glide);
            increment = juce::jlimit (0.9, 1.1, target / std::max (0.001, manualPlaybackRate));
        }
        else
        {
            manualPlaybackRate = 1.0;
        }

        auto x = manualPlayhead;

        if (x < 0.0)
            x += length;
        else if (x >= length)
            x = std::fmod (x, length);

        const auto i0 = (int) x;
        const auto i1 = std::min (i0 + 1, last);
        const auto f = (float) (x - i0);

        const auto crossfading = crossfadeRemaining > 0 && previousLength > 0 && crossfadeLength > 0;

        if (crossfading)
        {
            if (crossfadeReadPosition >= previousLength)
                crossfadeReadPosition = std::fmod (crossfadeReadPosition, (double) previousLength);
            else if (crossfadeReadPosition < 0.0)
                crossfadeReadPosition += previousLength;

            const auto j0 = (int) crossfadeReadPosition;
            const auto j1 = std::min (j0 + 1, previousLength - 1);
            const auto g = (float) (crossfadeReadPosition - j0);
            const auto weight = juce::jlimit (0.0f, 1.0f, 1.0f - (float) crossfadeRemaining / (float) crossfadeLength);

            for (int channel = 0; channel < outputChannels; ++channel)
            {
                const auto v = loop[channel][i0] + (loop[channel][i1] - loop[channel][i0]) * f;
                const auto o = old[channel][j0] + (old[channel][j1] - old[channel][j0]) * g;
                out[channel][j] += ((o + (v - o) * weight) * blockGain) * amp;
            }
        }
        else
        {
            for (int channel = 0; channel < outputChannels; ++channel)
            {
                const auto v = loop[channel][i0] + (loop[channel][i1] - loop[channel][i0]) * f;
                out[channel][j] += (v * blockGain) * amp;
            }
        }

        manualPlayhead += increment;

        if (crossfading)
            crossfadeReadPosition += increment;

        if (manualPlayhead >= length)
        {
            manualPlayhead = std::fmod (manualPlayhead, length);
            wrapped = true;
        }

        if (crossfading && --crossfadeRemaining == 0)
        {
            loopEngine.releasePrevious();
            previousLength = 0;
            crossfadeReadPosition = 0.0;
            crossfadeLength = 0;
        }
    }

    if (global.randomOrderEnabled && wrapped)
    {
        shuffleCounter.fetch_add (1, std::memory_order_relaxed);
        sequenceDirty = true;
    }

    if (! manualAmpEnvelope.isActive())
    {
        manualSequenceRunning = false;
        manualMidiNote = -1;
        manualVelocity = 0.0f;
        manualPlayhead = 0.0;
    }
}

//==============================================================================
double NebulorAudioProcessor::getSampleRateRatioForSlot (const SampleSlot& slot) const
{
    return getSampleRateRatio (std::atomic_load (&slot.data).get(), currentSampleRate);
}

bool NebulorAudioProcessor::renderCurrentSlotSample (juce::AudioBuffer<float>& buffer, int sampleIndex, int slot, float gain, double& position)
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return false;

    const auto* data = getBlockSampleData (slot);

    if (! hasUsableSampleData (data) || ! isSlotEnabled (slot))
        return false;

    const auto frames = (double) data->buffer.getNumSamples();
    const auto duration = getSampleDurationSeconds (data);
    const auto s = getStartNormalised (slot, data);
    const auto length = getLengthSeconds (slot, data);

    const auto start = juce::jlimit (0.0, std::max (0.0, frames - 1.0), s * frames);
    const auto effectiveLength = std::min (length, std::max (getMinimumSliceLengthSeconds(), duration * (1.0 - s)));
    const auto width = std::max (1.0, effectiveLength * data->sampleRate);
    const auto end = std::min (frames, start + width);
    const auto reverse = isReverseEnabled (slot);

    if (end - start < 2.0)
        return false;

    if (position < start || position >= end)
        position = reverse ? std::max (start, end - 1.0) : start;

    const auto left = readInterpolatedSample (data->buffer, 0, position);
    const auto right = data->buffer.getNumChannels() == 1 ? left : readInterpolatedSample (data->buffer, 1, position);

    if (buffer.getNumChannels() > 0)
        buffer.addSample (0, sampleIndex, left * gain);

    if (buffer.getNumChannels() > 1)
        buffer.addSample (1, sampleIndex, right * gain);

    position += (reverse ? -1.0 : 1.0) * std::max (0.0001, getSampleRateRatio (data, currentSampleRate));
    return reverse ? position >= start : position < end;
}

// The preview state was read with the block's samples under the block's one
// lock; the lock is taken again only to store where the preview got to.
void NebulorAudioProcessor::renderPreview (juce::AudioBuffer<float>& buffer)
{
    if (! blockPreview.active)
        return;

    const auto slot = blockPreview.slot;
    auto position = blockPreview.position;
    bool ended = ! juce::isPositiveAndBelow (slot, slotCount);

    if (! ended && (! hasUsableSampleData (getBlockSampleData (slot)) || ! isSlotEnabled (slot)))
        ended = true;

    for (int j = 0; j < buffer.getNumSamples() && ! ended; ++j)
        ended = ! renderCurrentSlotSample (buffer, j, slot, getMasterGain() * 0.9f, position);

    const juce::ScopedLock lock (sampleLock);

    if (ended)
    {
        // A slot outside the four only switches the preview off.
        previewActive = false;

        if (juce::isPositiveAndBelow (slot, slotCount))
        {
            previewSlot = -1;
            previewPosition = 0.0;
        }
    }
    else if (previewActive && previewSlot == slot)
    {
        previewPosition = position;
    }
}

//==============================================================================
void NebulorAudioProcessor::processEffects (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumSamples() == 0)
        return;

    const auto& global = blockInputs.global;

    nebulor::fx::Settings settings;
    settings.filterAmount = (float) global.filterAmount;
    settings.filterResonance = (float) global.filterResonance;
    effectRack.process (buffer, settings);
}
