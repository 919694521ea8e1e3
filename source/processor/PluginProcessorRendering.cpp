/*
 * Renders the sound for each audio block. It copies the parameters and slot samples into
 * blockInputs, and marks the sequence loop dirty when that copy changes. The loop is rebuilt only
 * when no young crossfade is running, and the playhead keeps its phase so the old loop fades into
 * the new one. renderSequence plays the loop engine and reshuffles each time the loop wraps in
 * random-order mode. renderPreview plays a single slot and stores its progress under sampleLock,
 * and processEffects runs the filter rack on the mixed buffer.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using namespace nebulor::processor;

namespace
{
// Gives file frames per output sample: a 48000 file at a 44100 host steps about 1.088 frames. With
// no data it assumes 44100, and hostRate is held at 1 or more so the division never uses zero or a
// negative rate.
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
    // A negative manual note means none is set, so the root note of the global parameters is used.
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
        // Slot parameters are resolved against the data fetched just above, so this must come
        // after getBlockSampleData.
        inputs.slots[i] = getResolvedSlotPlaybackParameters (slot, data);
    }
}

void NebulorAudioProcessor::updateSequenceBufferDirtyState()
{
    resolveLoopInputs();

    // This only ever sets the flag; it is cleared in rebuildSequenceBufferIfNeeded.
    if (builtSnapshot.update (blockInputs))
        sequenceDirty = true;
}

//==============================================================================
// A crossfade advances only while the current loop plays; one that cannot play
// is never young, so it cannot hold a rebuild back.
bool NebulorAudioProcessor::isCrossfadeYoung() const
{
    // Young means more than a third is still to go. With a length of 3000, a remaining count of
    // 1500 is young, but 900 is not.
    return playback.crossfadeRemaining > 0 && playback.crossfadeLength > 0 && loopEngine.getLength (Loop::previous) >= 1 && loopEngine.getLength (Loop::current) >= 1 && playback.crossfadeRemaining > playback.crossfadeLength / 3;
}

void NebulorAudioProcessor::endCrossfade()
{
    loopEngine.releasePrevious();
    playback.crossfadeReadPosition = 0.0;
    playback.crossfadeRemaining = playback.crossfadeLength = 0;
}

void NebulorAudioProcessor::rebuildSequenceBufferIfNeeded()
{
    if (! sequenceDirty.load())
        return;

    // Only after two thirds of a running crossfade may the next one start.
    if (isCrossfadeYoung())
        return;

    const auto oldLength = loopEngine.getLength (Loop::current);
    double phase = 0.0;

    if (oldLength >= 1)
    {
        // fmod keeps the sign of the playhead, so a negative result is moved up by one length.
        // Then it is scaled to 0..1: a playhead of 1500 in a 1000-frame loop gives 0.5.
        phase = std::fmod (playback.manualPlayhead, (double) oldLength);

        if (phase < 0.0)
            phase += oldLength;

        phase /= oldLength;
        // The old loop becomes the one faded out, read from the same phase it had reached.
        loopEngine.keepCurrentAsPrevious();
        playback.crossfadeReadPosition = phase * std::max (1, loopEngine.getLength (Loop::previous));
        // Both counters start at the full length, and isCrossfadeYoung compares them later.
        playback.crossfadeLength = playback.crossfadeRemaining = getCrossfadeLength (currentSampleRate);
    }
    else
    {
        // No loop was playing, so nothing is faded out.
        endCrossfade();
    }

    // The flag is cleared before building, so a mark made after this point is kept for the next
    // block.
    sequenceDirty = false;

    loopEngine.build (blockInputs, blockSamples, shuffleCounter.load (std::memory_order_relaxed));
    const auto loopLength = loopEngine.getLength (Loop::current);

    // The new loop resumes at the old phase; std::max guards a zero length.
    playback.manualPlayhead = phase * std::max (1, loopLength);

    // Rounding can put the phase right on the end, so it wraps to the start.
    if (playback.manualPlayhead >= std::max (1, loopLength))
        playback.manualPlayhead = 0.0;
}

//==============================================================================
void NebulorAudioProcessor::renderSequence (juce::AudioBuffer<float>& buffer)
{
    // Mode 0 plays no sequence.
    if (getPlaybackMode() == 0)
        return;

    rebuildSequenceBufferIfNeeded();

    // An empty loop cannot play, so the manual sequence is stopped.
    if (loopEngine.getLength (Loop::current) == 0)
    {
        endManualSequence();
        return;
    }

    const auto& global = blockInputs.global;
    syncEnvelopeParameters();

    const auto wrapped = loopEngine.play (buffer, playback, manualAmpEnvelope, manualPitchEnvelope,
                                          { manualVelocity * getMasterGain(), global.pitchEnvelopeAmountSemitones, currentSampleRate });

    // Each full pass in random order bumps the seed that the next build shuffles with and forces a
    // rebuild.
    if (global.randomOrderEnabled && wrapped)
    {
        shuffleCounter.fetch_add (1, std::memory_order_relaxed);
        sequenceDirty = true;
    }

    // The sequence stops once its amplitude envelope has finished.
    if (! manualAmpEnvelope.isActive())
        endManualSequence();
}

//==============================================================================
double NebulorAudioProcessor::getSampleRateRatioForSlot (const SampleSlot& slot) const
{
    return getSampleRateRatio (std::atomic_load (&slot.data).get(), currentSampleRate);
}

// Adds one output sample from the slot's slice and moves position, in file frames, in place. It
// returns false when the slice cannot play or when the new position has left it.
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

    // The start is clamped to the last frame of the file.
    const auto start = juce::jlimit (0.0, std::max (0.0, frames - 1.0), s * frames);
    // The length is capped by the audio left after the start but kept at least the minimum slice.
    // With 2 s of audio, s = 0.75 and a 1 s length, this gives 0.5 s when the minimum is below
    // that.
    const auto effectiveLength = std::min (length, std::max (getMinimumSliceLengthSeconds(), duration * (1.0 - s)));
    const auto width = std::max (1.0, effectiveLength * data->sampleRate);
    const auto end = std::min (frames, start + width);
    const auto reverse = isReverseEnabled (slot);

    // A slice shorter than two frames plays nothing.
    if (end - start < 2.0)
        return false;

    // An out-of-slice position restarts the slice: from the last frame in reverse, otherwise from
    // the start.
    if (position < start || position >= end)
        position = reverse ? std::max (start, end - 1.0) : start;

    const auto left = readInterpolatedSample (data->buffer, 0, position);
    // A mono file feeds both output channels.
    const auto right = data->buffer.getNumChannels() == 1 ? left : readInterpolatedSample (data->buffer, 1, position);

    if (buffer.getNumChannels() > 0)
        buffer.addSample (0, sampleIndex, left * gain);

    if (buffer.getNumChannels() > 1)
        buffer.addSample (1, sampleIndex, right * gain);

    // The step follows the rate ratio, with a floor of 0.0001 so the position always moves.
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
    // An invalid slot ends the preview without rendering.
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
        // Progress is stored only if the preview was not stopped or moved to another slot after
        // this block read it.
        previewPosition = position;
    }
}

//==============================================================================
void NebulorAudioProcessor::processEffects (juce::AudioBuffer<float>& buffer)
{
    // An empty block skips the effect rack.
    if (buffer.getNumSamples() == 0)
        return;

    const auto& global = blockInputs.global;

    // Only the filter amount and resonance come from the parameters; the other settings keep their
    // defaults.
    nebulor::fx::Settings settings;
    settings.filterAmount = (float) global.filterAmount;
    settings.filterResonance = (float) global.filterResonance;
    effectRack.process (buffer, settings);
}
