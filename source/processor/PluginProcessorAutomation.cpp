/*
 * Turns incoming MIDI into either parameter changes or a manually triggered loop, and resolves the
 * per-slot and global values that playback reads. A note-on resets and starts two envelopes, marks
 * the sequence dirty and rebuilds it. A matching note-off releases the envelopes, and ends the
 * sequence at once only if the amplitude envelope is already idle. The resolve methods combine
 * cached parameter reads with applyMorphToRange and clamp each value into its range. The slot
 * version also folds in the held note relative to the root note, so its results change while a
 * manual note is held.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using nebulor::modulation::SlotTarget;
using nebulor::morph::Target;

//==============================================================================
void NebulorAudioProcessor::handleMidiMessage (const juce::MidiMessage& message)
{
    if (message.isController())
    {
        const auto controller = message.getControllerNumber();

        // Controllers 120 and 123 are the standard MIDI All Sound Off and All Notes Off messages;
        // both stop the manual sequence instead of reaching the controller map.
        if (controller == 120 || controller == 123)
            stopManualSequence();
        else
            handleControllerMessage (controller, message.getControllerValue());
    }
    else if (message.isNoteOn (false))
    {
        // Velocity-zero note-ons do not start anything here; the note-off test below accepts them
        // as releases. Velocity is scaled to 0..1, so 127 gives 1.0 and 64 about 0.504.
        startManualSequenceForMidiNote (message.getNoteNumber(), (float) message.getVelocity() / 127.0f);
    }
    else if ((message.isNoteOff (true)) && message.getNoteNumber() == manualMidiNote)
    {
        // Only the release of the note that started the sequence stops it; a note-off for any
        // other key is ignored, so a newer note keeps playing when an older key is lifted.
        stopManualSequence();
    }
}

void NebulorAudioProcessor::handleControllerMessage (int controllerNumber, int value)
{
    // Controllers from firstMappedController upward index controllerParameters as slot *
    // controllersPerSlot + k. Here k follows the order start, length, pitch, bitcrusher, ring,
    // noise, flanger, pan set in cacheParameterValues, so firstMappedController +
    // controllersPerSlot + 1 reaches the second slot's length.
    if (controllerNumber < firstMappedController)
        return;

    const auto index = controllerNumber - firstMappedController;

    if (index >= slotCount * controllersPerSlot)
        return;

    // A null entry leaves that controller without effect.
    if (auto* parameter = controllerParameters[(size_t) index])
    {
        // Wrapping the write in a begin/end gesture gives the host one complete edit per
        // controller message.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (midiControllerToNormalisedValue (value));
        parameter->endChangeGesture();
    }
}

float NebulorAudioProcessor::midiControllerToNormalisedValue (int value)
{
    // Linear map: 0 gives 0, 127 gives 1, and the clamp keeps out-of-range input inside 0..1.
    return juce::jlimit (0.0f, 1.0f, (float) value / 127.0f);
}

void NebulorAudioProcessor::startManualSequenceForMidiNote (int note, float velocity)
{
    // Envelope settings are copied before noteOn so the new note starts with the current knob
    // values.
    syncEnvelopeParameters();

    manualSequenceRunning = true;
    manualMidiNote = note;
    manualVelocity = velocity;
    playback.manualPlayhead = 0.0;
    playback.manualPlaybackRate = 1.0;

    // Resetting before noteOn restarts the attack from silence rather than from the previous
    // note's level.
    manualAmpEnvelope.reset();
    manualPitchEnvelope.reset();
    manualAmpEnvelope.noteOn();
    manualPitchEnvelope.noteOn();

    // The held note changes the resolved pitch ratio and so each slot's source span, which is why
    // the rebuild is forced here.
    sequenceDirty = true;
    resolveLoopInputs();
    rebuildSequenceBufferIfNeeded();

    // A note whose rebuilt loop is empty is ended immediately instead of being left with envelopes
    // running.
    if (loopEngine.getLength (Loop::current) == 0)
        endManualSequence();
}

void NebulorAudioProcessor::stopManualSequence()
{
    if (! manualSequenceRunning)
        return;

    // Both envelopes enter release, but only the amplitude envelope decides whether to end now;
    // while its release runs, the sequence stays marked as running.
    manualAmpEnvelope.noteOff();
    manualPitchEnvelope.noteOff();

    if (manualAmpEnvelope.isActive())
        return;

    endManualSequence();
}

// The envelopes and a crossfade only advance while a loop plays, so a note that
// ends leaves none of them running: an empty loop could never finish a release,
// and a crossfade left behind would hold back and shift the next note's loop.
// Nothing sounds any more, so the next note has nothing to fade from either.
void NebulorAudioProcessor::endManualSequence()
{
    manualAmpEnvelope.reset();
    manualPitchEnvelope.reset();
    manualSequenceRunning = false;
    manualMidiNote = -1;
    manualVelocity = 0.0f;
    playback.manualPlayhead = 0.0;
    playback.manualPlaybackRate = 1.0;

    endCrossfade();
    loopEngine.keepCurrentAsPrevious();
    loopEngine.releasePrevious();
}

void NebulorAudioProcessor::syncEnvelopeParameters()
{
    // Parameters go in attack, decay, sustain, release order, narrowed from double to float.
    manualAmpParameters = { (float) getAmpAttackSeconds(), (float) getAmpDecaySeconds(),
                            (float) getAmpSustainLevel(), (float) getAmpReleaseSeconds() };
    manualPitchParameters = { (float) getPitchAttackSeconds(), (float) getPitchDecaySeconds(),
                              (float) getPitchSustainLevel(), (float) getPitchReleaseSeconds() };

    manualAmpEnvelope.setParameters (manualAmpParameters);
    manualPitchEnvelope.setParameters (manualPitchParameters);
}

void NebulorAudioProcessor::updateEnvelopeSampleRates()
{
    // The floor of 1.0 keeps the envelopes from ever receiving a zero or negative rate before a
    // real sample rate is set.
    const auto rate = std::max (1.0, currentSampleRate);
    manualAmpEnvelope.setSampleRate (rate);
    manualPitchEnvelope.setSampleRate (rate);
}

//==============================================================================
double NebulorAudioProcessor::getPitchRatioForSemitones (double semitones)
{
    return nebulor::processor::getPitchRatioForSemitones (semitones);
}

NebulorAudioProcessor::ResolvedSlotPlaybackParameters NebulorAudioProcessor::getResolvedSlotPlaybackParameters (int slot) const
{
    // The temporary shared pointer stays alive until the forwarded call returns, so the raw
    // pointer is valid throughout.
    return getResolvedSlotPlaybackParameters (slot, getSampleDataForSlot (slot).get());
}

NebulorAudioProcessor::ResolvedSlotPlaybackParameters NebulorAudioProcessor::getResolvedSlotPlaybackParameters (int slot, const SampleData* data) const
{
    ResolvedSlotPlaybackParameters resolved;

    // An out-of-range slot returns a default-constructed result.
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return resolved;

    // These bounds equal the range of each slot's Length parameter.
    constexpr auto minimumLength = 0.002;
    constexpr auto maximumLength = 0.07;

    auto target = [slot] (SlotTarget kind) { return nebulor::morph::slotTarget (slot, kind); };

    const auto duration = getSampleDurationSeconds (data);
    const auto effectiveStart = getEffectiveStartNormalised (slot, data);
    const auto effectiveLength = getEffectiveLengthSeconds (slot, data);

    // The latest start leaves at least minimumLength after it. A 1 s sample gives 0.998, clamped
    // to 0.98, and a 0.05 s sample gives 0.96. Samples no longer than 0.002 s, or none at all
    // (duration 0), can only start at 0.
    const auto largestStart = duration <= minimumLength ? 0.0 : juce::jlimit (0.0, 0.98, 1.0 - minimumLength / duration);
    resolved.startNormalised = applyMorphToRange (juce::jlimit (0.0, largestStart, effectiveStart), 0.0, largestStart, target (SlotTarget::start));
    resolved.pitchSemitones = applyMorphToRange (getEffectivePitchSemitones (slot), -24.0, 24.0, target (SlotTarget::pitch));

    // The length cap follows the start after its morph.
    const auto room = duration > 0.0 ? std::max (minimumLength, duration * (1.0 - resolved.startNormalised)) : maximumLength;
    // room is the time left after the morphed start, for example 0.5 s for a 1 s sample started at
    // 0.5. The cap then keeps the length inside 0.002..0.07 s, and with no sample it is 0.07.
    const auto cap = std::max (minimumLength, std::min (maximumLength, room));
    const auto length = nebulor::processor::clampTrimLengthSeconds (cap, effectiveLength);
    resolved.lengthSeconds = length;

    // The held note shifts pitch by its distance from the root: note 72 over root 60 gives a ratio
    // of 2, and with no note held the ratio is 1.
    const auto noteRatio = manualMidiNote < 0 ? 1.0 : std::pow (2.0, (manualMidiNote - getGlobalRootMidiNote()) / 12.0);
    const auto ratio = getPitchRatioForSemitones (resolved.pitchSemitones) * noteRatio;

    // The source span is how much sample time one pass reads, so a 0.03 s length at ratio 2 reads
    // 0.06 s. Its bound is 16 times the sample (or the length when there is no sample), but never
    // below room.
    const auto ceiling = duration > 0.0 ? std::max (room, 16.0 * duration) : std::max (room, 16.0 * length);
    resolved.sourceSpanSeconds = applyMorphToRange (juce::jlimit (minimumLength, ceiling, length * ratio),
                                                    minimumLength, ceiling, target (SlotTarget::length));

    // The refit follows the span after its morph, so one pass fits inside the sample.
    if (duration > 0.0)
    {
        // Example: a 0.1 s sample with start 0.9 and a 0.06 s span begins at 0.09 s and is pulled
        // back to 0.04 s, giving start 0.4. A span longer than the whole sample leaves the start
        // as it was.
        auto startSeconds = resolved.startNormalised * duration;

        if (duration >= resolved.sourceSpanSeconds)
            startSeconds = std::min (startSeconds, std::max (0.0, duration - resolved.sourceSpanSeconds));

        resolved.startNormalised = juce::jlimit (0.0, 1.0, startSeconds / duration);
    }

    // Slot filter, fades and level pass through unmorphed; the fades are clamped to 0..0.5 to
    // match their parameter range.
    resolved.filterAmount = getSlotFilterAmount (slot);
    resolved.filterResonance = getSlotFilterResonance (slot);

    resolved.bitcrusherAmount = applyMorphToRange (getBitcrusherAmount (slot), 0.0, 1.0, target (SlotTarget::bitcrusher));
    resolved.ringModAmount = applyMorphToRange (getRingModAmount (slot), 0.0, 1.0, target (SlotTarget::ring));
    resolved.noiseAmount = applyMorphToRange (getNoiseAmount (slot), 0.0, 1.0, target (SlotTarget::noise));
    resolved.flangerAmount = applyMorphToRange (getSlotFlangerAmount (slot), 0.0, 1.0, target (SlotTarget::flanger));
    resolved.pan = applyMorphToRange (getPan (slot), -1.0, 1.0, target (SlotTarget::pan));
    resolved.width = applyMorphToRange (getWidth (slot), 0.0, 2.0, target (SlotTarget::width));
    resolved.phaseAmount = applyMorphToRange (getPhaseAmount (slot), 0.0, 1.0, target (SlotTarget::phase));

    resolved.fadeInAmount = juce::jlimit (0.0, 0.5, getFadeInAmount (slot));
    resolved.fadeOutAmount = juce::jlimit (0.0, 0.5, getFadeOutAmount (slot));
    resolved.level = getLevel (slot);
    return resolved;
}

NebulorAudioProcessor::ResolvedGlobalPlaybackParameters NebulorAudioProcessor::getResolvedGlobalPlaybackParameters() const
{
    ResolvedGlobalPlaybackParameters resolved;

    resolved.globalOverlap = applyMorphToRange (getGlobalOverlapSeconds(), -0.8, 0.8, Target::overlap);
    resolved.filterAmount = applyMorphToRange (getFilterAmount(), -1.0, 1.0, Target::filterFreq);
    resolved.filterResonance = applyMorphToRange (getFilterResonance(), 0.0, 1.0, Target::filterRes);
    resolved.rootMidiNote = getGlobalRootMidiNote();
    resolved.globalPitchSemitones = applyMorphToRange (getEffectiveGlobalPitchSemitones(), -24.0, 24.0, Target::globalPitch);
    resolved.shimmerEnabled = isShimmerEnabled();

    // A cubic-ish curve keeps the low end of the knob subtle; below 0.02 it is off.
    const auto amount = juce::jlimit (0.0, 1.0, getFmMergeAmount());
    // Example: amount 0.51 gives x = 0.5 and 0.5^3.1 ≈ 0.117; amount 1 gives 1.
    const auto x = amount <= 0.02 ? 0.0 : (amount - 0.02) / 0.98;
    resolved.fmMergeAmount = std::pow (juce::jlimit (0.0, 1.0, x), 3.1);
    // The active flag is set only above 0.0001, so tiny curved amounts count as off.
    resolved.fmMergeActive = resolved.fmMergeAmount > 0.0001;

    resolved.randomOrderEnabled = isRandomOrderEnabled();
    resolved.pitchEnvelopeAmountSemitones = getPitchEnvelopeAmountSemitones();
    return resolved;
}
