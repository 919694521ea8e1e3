/*
 * Declares every host-automatable parameter, caches pointers to their atomic values, and reads
 * them back as typed, clamped values for the processor. createParameterLayout defines IDs, ranges
 * and defaults. cacheParameterValues must then run on the same value tree state, filling
 * parameterValues and the controllerParameters table that MIDI controller handling indexes. Many
 * readers dereference those cached pointers directly, while the envelope, switch and play matrix
 * readers fall back to defaults on null. The trim helpers limit each slot's start and length to
 * the loaded sample, and the randomisers write new values through the host so automation and
 * listeners see them.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

namespace nebulor::processor
{
namespace
{
// These defaults serve twice: as the layout defaults and as the reader fallbacks when a cached
// pointer is null.
constexpr float defaultAmpAttackSeconds = 0.004f;
constexpr float defaultAmpDecaySeconds = 0.22f;
constexpr float defaultAmpSustainLevel = 0.68f;
constexpr float defaultAmpReleaseSeconds = 0.18f;
constexpr float defaultPitchAttackSeconds = 0.002f;
constexpr float defaultPitchDecaySeconds = 0.16f;
constexpr float defaultPitchSustainLevel = 0.0f;
constexpr float defaultPitchReleaseSeconds = 0.12f;

// There is no null check, so callers rely on cacheParameterValues having filled the pointer.
float readRaw (const std::atomic<float>* value)
{
    return value->load();
}

float readRawOr (const std::atomic<float>* value, float fallback)
{
    return value != nullptr ? value->load() : fallback;
}

// A null pointer reads as off; bool parameters hold 0 or 1, so 0.5 splits them.
bool readSwitch (const std::atomic<float>* value)
{
    return value != nullptr && value->load() >= 0.5f;
}

// Halves away from zero, then clamped: the same rule for every integer parameter.
int roundAndClamp (float raw, int minimum, int maximum)
{
    // Example: 8.6 rounds to 9 and is then clamped to 8 when 8 is the maximum.
    return juce::jlimit (minimum, maximum, static_cast<int> (std::lround (raw)));
}

// One complete gesture per write, so a host records one automation point each.
void setParameterNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& id, float normalised)
{
    // An unknown ID is ignored without error, and the value is clamped to 0..1 before it reaches
    // the host.
    if (auto* parameter = state.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        parameter->endChangeGesture();
    }
}

void setParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    if (auto* parameter = state.getParameter (id))
        setParameterNormalised (state, id, parameter->convertTo0to1 (value));
}
} // namespace

juce::String getSlotLabel (int index)
{
    // Labels are 1-based: index 0 gives slot1, so per-slot IDs read like slot1Start.
    return "slot" + juce::String (index + 1);
}

double clampTrimStart (double value, double maximum)
{
    return juce::jlimit (0.0, maximum, value);
}

double clampTrimLengthSeconds (double maximum, double value)
{
    // The maximum comes first in the argument order; the lower bound is the processor's minimum
    // slice length.
    return juce::jlimit (NebulorAudioProcessor::getMinimumSliceLengthSeconds(), maximum, value);
}
} // namespace nebulor::processor

using namespace nebulor::processor;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout NebulorAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    // Every helper creates its parameter with ParameterID version 0.
    auto addFloat = [&parameters] (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range, float defaultValue) {
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue));
    };

    // Linear ranges have no skew or step; only the envelope times use the custom range below.
    auto addLinear = [&addFloat] (const juce::String& id, const juce::String& name, float minimum, float maximum, float defaultValue) {
        addFloat (id, name, juce::NormalisableRange<float> (minimum, maximum), defaultValue);
    };

    auto addInt = [&parameters] (const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue) {
        parameters.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, minimum, maximum, defaultValue));
    };

    auto addBool = [&parameters] (const juce::String& id, const juce::String& name, bool defaultValue) {
        parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue));
    };

    // Envelope times run from 0.001 to 4 s with no step; the 0.35 skew gives short times more of
    // the knob's travel.
    const juce::NormalisableRange<float> envelopeTimeRange (0.001f, 4.0f, 0.0f, 0.35f, false);

    // masterGain has no ID getter, so this literal and the one in cacheParameterValues must stay
    // identical.
    addLinear ("masterGain", "Master Gain", 0.0f, 1.25f, 0.8f);
    addLinear (getGlobalOverlapParameterId(), "Global Overlap", -1.4f, 1.4f, 0.0f);
    addLinear (getFilterCutoffParameterId(), "Filter", -1.0f, 1.0f, 0.0f);
    addLinear (getFilterResonanceParameterId(), "Filter Resonance", 0.0f, 1.0f, 0.2f);
    addFloat (getAmpAttackParameterId(), "Amp Attack", envelopeTimeRange, defaultAmpAttackSeconds);
    addFloat (getAmpDecayParameterId(), "Amp Decay", envelopeTimeRange, defaultAmpDecaySeconds);
    addLinear (getAmpSustainParameterId(), "Amp Sustain", 0.0f, 1.0f, defaultAmpSustainLevel);
    addFloat (getAmpReleaseParameterId(), "Amp Release", envelopeTimeRange, defaultAmpReleaseSeconds);
    addFloat (getPitchAttackParameterId(), "Pitch Attack", envelopeTimeRange, defaultPitchAttackSeconds);
    addFloat (getPitchDecayParameterId(), "Pitch Decay", envelopeTimeRange, defaultPitchDecaySeconds);
    addLinear (getPitchSustainParameterId(), "Pitch Sustain", 0.0f, 1.0f, defaultPitchSustainLevel);
    addFloat (getPitchReleaseParameterId(), "Pitch Release", envelopeTimeRange, defaultPitchReleaseSeconds);
    addLinear (getPitchEnvelopeAmountParameterId(), "Pitch Envelope Amount", -24.0f, 24.0f, 0.0f);
    addInt (getGlobalRootNoteParameterId(), "Root Note", 24, 84, defaultAutomationMidiNote);
    addLinear (getGlobalPitchParameterId(), "Pitch", -24.0f, 24.0f, 0.0f);
    addBool (getShimmerEnabledParameterId(), "Shimmer", false);
    addLinear (getFmMergeAmountParameterId(), "FM Amount", 0.0f, 1.0f, 0.0f);
    addBool (getRandomOrderEnabledParameterId(), "Random Order", false);
    // The length defaults to 8, the same value getPlayMatrixLength returns when its pointer is
    // missing.
    addInt (getPlayMatrixLengthParameterId(), "Play Matrix Length", 1, playMatrixStepCount, 8);

    // Steps hold 0 for empty, otherwise 2 * slot + 1, plus 1 when reversed. The default 2 * (step
    // % 4) + 1 gives 1, 3, 5, 7, so the steps cycle forward through slots 0 to 3.
    for (int step = 0; step < playMatrixStepCount; ++step)
        addInt (getPlayMatrixStepParameterId (step), "Play Matrix Step " + juce::String (step + 1), 0, 8, 2 * (step % 4) + 1);

    addLinear (getMorphXParameterId(), "Morph X", 0.0f, 1.0f, 0.5f);
    addLinear (getMorphYParameterId(), "Morph Y", 0.0f, 1.0f, 0.5f);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        // Display names are 1-based too, giving names like Sample 1 Enabled.
        const auto prefix = "Sample " + juce::String (slot + 1) + " ";

        addBool (getEnabledParameterId (slot), prefix + "Enabled", true);
        addBool (getReverseParameterId (slot), prefix + "Reverse", false);
        // Start tops out at 0.98, the same cap getMaximumStartNormalisedForSlot returns for a slot
        // without a usable sample.
        addLinear (getStartParameterId (slot), prefix + "Start", 0.0f, 0.98f, 0.0f);
        addLinear (getLengthParameterId (slot), prefix + "Length", 0.002f, 0.07f, defaultTrimLengthSeconds);
        addLinear (getPitchParameterId (slot), prefix + "Pitch", -24.0f, 24.0f, 0.0f);
        addLinear (getSlotFilterParameterId (slot), prefix + "Filter", -1.0f, 1.0f, 0.0f);
        addLinear (getSlotFilterResonanceParameterId (slot), prefix + "Filter Resonance", 0.0f, 1.0f, 0.2f);
        addLinear (getBitcrusherParameterId (slot), prefix + "Bitcrusher", 0.0f, 1.0f, 0.0f);
        addLinear (getRingModParameterId (slot), prefix + "Ring", 0.0f, 1.0f, 0.0f);
        addLinear (getNoiseParameterId (slot), prefix + "Noise", 0.0f, 1.0f, 0.0f);
        addLinear (getSlotFlangerParameterId (slot), prefix + "Flanger", 0.0f, 1.0f, 0.0f);
        addLinear (getPanParameterId (slot), prefix + "Pan", -1.0f, 1.0f, 0.0f);
        addLinear (getWidthParameterId (slot), prefix + "Width", 0.0f, 2.0f, 1.0f);
        addLinear (getPhaseParameterId (slot), prefix + "Phase", 0.0f, 1.0f, 0.0f);
        addLinear (getFadeInParameterId (slot), prefix + "Fade In", 0.0f, 0.5f, 0.0f);
        addLinear (getFadeOutParameterId (slot), prefix + "Fade Out", 0.0f, 0.5f, 0.0f);
        addLinear (getLevelParameterId (slot), prefix + "Level", 0.0f, 1.0f, 0.85f);
    }

    return { parameters.begin(), parameters.end() };
}

void NebulorAudioProcessor::cacheParameterValues()
{
    // getRawParameterValue yields a pointer to the parameter's atomic value, or nullptr for an
    // unknown ID, so the string lookups happen once here instead of on every read.
    auto raw = [this] (const juce::String& id) { return valueTreeState.getRawParameterValue (id); };

    auto& p = parameterValues;
    // Each field stores a pointer, not a value; readers load the current value when they are
    // called.
    p.masterGain = raw ("masterGain");
    p.globalOverlap = raw (getGlobalOverlapParameterId());
    p.filterCutoff = raw (getFilterCutoffParameterId());
    p.filterResonance = raw (getFilterResonanceParameterId());
    p.ampAttack = raw (getAmpAttackParameterId());
    p.ampDecay = raw (getAmpDecayParameterId());
    p.ampSustain = raw (getAmpSustainParameterId());
    p.ampRelease = raw (getAmpReleaseParameterId());
    p.pitchAttack = raw (getPitchAttackParameterId());
    p.pitchDecay = raw (getPitchDecayParameterId());
    p.pitchSustain = raw (getPitchSustainParameterId());
    p.pitchRelease = raw (getPitchReleaseParameterId());
    p.pitchEnvAmount = raw (getPitchEnvelopeAmountParameterId());
    p.globalRootNote = raw (getGlobalRootNoteParameterId());
    p.globalPitch = raw (getGlobalPitchParameterId());
    p.shimmerEnabled = raw (getShimmerEnabledParameterId());
    p.fmMergeAmount = raw (getFmMergeAmountParameterId());
    p.randomOrderEnabled = raw (getRandomOrderEnabledParameterId());
    p.playMatrixLength = raw (getPlayMatrixLengthParameterId());

    for (int step = 0; step < playMatrixStepCount; ++step)
        p.playMatrixSteps[(size_t) step] = raw (getPlayMatrixStepParameterId (step));

    p.morphX = raw (getMorphXParameterId());
    p.morphY = raw (getMorphYParameterId());

    for (int slot = 0; slot < slotCount; ++slot)
    {
        auto& s = p.slots[(size_t) slot];
        s.enabled = raw (getEnabledParameterId (slot));
        s.reverse = raw (getReverseParameterId (slot));
        s.start = raw (getStartParameterId (slot));
        s.length = raw (getLengthParameterId (slot));
        s.pitch = raw (getPitchParameterId (slot));
        s.filter = raw (getSlotFilterParameterId (slot));
        s.filterResonance = raw (getSlotFilterResonanceParameterId (slot));
        s.bitcrusher = raw (getBitcrusherParameterId (slot));
        s.ring = raw (getRingModParameterId (slot));
        s.noise = raw (getNoiseParameterId (slot));
        s.flanger = raw (getSlotFlangerParameterId (slot));
        s.pan = raw (getPanParameterId (slot));
        s.width = raw (getWidthParameterId (slot));
        s.phase = raw (getPhaseParameterId (slot));
        s.fadeIn = raw (getFadeInParameterId (slot));
        s.fadeOut = raw (getFadeOutParameterId (slot));
        s.level = raw (getLevelParameterId (slot));
    }

    using IdGetter = juce::String (*) (int);
    // This table fixes which controller offset within a slot drives which parameter: offset 0 is
    // start, offset 7 is pan.
    const IdGetter mapped[controllersPerSlot] = { getStartParameterId, getLengthParameterId, getPitchParameterId, getBitcrusherParameterId,
                                                  getRingModParameterId, getNoiseParameterId, getSlotFlangerParameterId, getPanParameterId };

    for (int slot = 0; slot < slotCount; ++slot)
        for (int k = 0; k < controllersPerSlot; ++k)
            controllerParameters[(size_t) (slot * controllersPerSlot + k)] = valueTreeState.getParameter (mapped[k](slot));
}

const NebulorAudioProcessor::SlotParameterValues* NebulorAudioProcessor::getSlotParameterValues (int slot) const
{
    // Out-of-range slots give nullptr, which each slot reader in this file turns into a fallback.
    return juce::isPositiveAndBelow (slot, slotCount) ? &parameterValues.slots[(size_t) slot] : nullptr;
}

//==============================================================================
juce::String NebulorAudioProcessor::getGlobalOverlapParameterId() { return "globalOverlap"; }
// These strings identify each parameter in saved state and automation; renaming one detaches
// existing sessions and automation from it.
juce::String NebulorAudioProcessor::getFilterCutoffParameterId() { return "filterCutoff"; }
juce::String NebulorAudioProcessor::getFilterResonanceParameterId() { return "filterResonance"; }
juce::String NebulorAudioProcessor::getAmpAttackParameterId() { return "ampAttack"; }
juce::String NebulorAudioProcessor::getAmpDecayParameterId() { return "ampDecay"; }
juce::String NebulorAudioProcessor::getAmpSustainParameterId() { return "ampSustain"; }
juce::String NebulorAudioProcessor::getAmpReleaseParameterId() { return "ampRelease"; }
juce::String NebulorAudioProcessor::getPitchAttackParameterId() { return "pitchAttack"; }
juce::String NebulorAudioProcessor::getPitchDecayParameterId() { return "pitchDecay"; }
juce::String NebulorAudioProcessor::getPitchSustainParameterId() { return "pitchSustain"; }
juce::String NebulorAudioProcessor::getPitchReleaseParameterId() { return "pitchRelease"; }
juce::String NebulorAudioProcessor::getPitchEnvelopeAmountParameterId() { return "pitchEnvAmount"; }
juce::String NebulorAudioProcessor::getGlobalRootNoteParameterId() { return "globalRootNote"; }
juce::String NebulorAudioProcessor::getGlobalPitchParameterId() { return "globalPitch"; }
juce::String NebulorAudioProcessor::getShimmerEnabledParameterId() { return "shimmerEnabled"; }
juce::String NebulorAudioProcessor::getFmMergeAmountParameterId() { return "fmMergeAmount"; }
juce::String NebulorAudioProcessor::getRandomOrderEnabledParameterId() { return "randomOrderEnabled"; }
juce::String NebulorAudioProcessor::getPlayMatrixLengthParameterId() { return "playMatrixLength"; }
juce::String NebulorAudioProcessor::getPlayMatrixStepParameterId (int step) { return "playMatrixStep" + juce::String (step + 1); }
juce::String NebulorAudioProcessor::getMorphXParameterId() { return "morphX"; }
juce::String NebulorAudioProcessor::getMorphYParameterId() { return "morphY"; }

// Per-slot IDs are the slot label plus a suffix, for example slot2Pan.
juce::String NebulorAudioProcessor::getEnabledParameterId (int slot) { return getSlotLabel (slot) + "Enabled"; }
juce::String NebulorAudioProcessor::getReverseParameterId (int slot) { return getSlotLabel (slot) + "Reverse"; }
juce::String NebulorAudioProcessor::getStartParameterId (int slot) { return getSlotLabel (slot) + "Start"; }
juce::String NebulorAudioProcessor::getLengthParameterId (int slot) { return getSlotLabel (slot) + "Length"; }
juce::String NebulorAudioProcessor::getPitchParameterId (int slot) { return getSlotLabel (slot) + "Pitch"; }
juce::String NebulorAudioProcessor::getSlotFilterParameterId (int slot) { return getSlotLabel (slot) + "Filter"; }
juce::String NebulorAudioProcessor::getSlotFilterResonanceParameterId (int slot) { return getSlotLabel (slot) + "FilterResonance"; }
juce::String NebulorAudioProcessor::getBitcrusherParameterId (int slot) { return getSlotLabel (slot) + "Bitcrusher"; }
juce::String NebulorAudioProcessor::getRingModParameterId (int slot) { return getSlotLabel (slot) + "Ring"; }
juce::String NebulorAudioProcessor::getNoiseParameterId (int slot) { return getSlotLabel (slot) + "Noise"; }
juce::String NebulorAudioProcessor::getSlotFlangerParameterId (int slot) { return getSlotLabel (slot) + "SlotFlanger"; }
juce::String NebulorAudioProcessor::getPanParameterId (int slot) { return getSlotLabel (slot) + "Pan"; }
juce::String NebulorAudioProcessor::getWidthParameterId (int slot) { return getSlotLabel (slot) + "Width"; }
juce::String NebulorAudioProcessor::getPhaseParameterId (int slot) { return getSlotLabel (slot) + "Phase"; }
juce::String NebulorAudioProcessor::getFadeInParameterId (int slot) { return getSlotLabel (slot) + "FadeIn"; }
juce::String NebulorAudioProcessor::getFadeOutParameterId (int slot) { return getSlotLabel (slot) + "FadeOut"; }
juce::String NebulorAudioProcessor::getLevelParameterId (int slot) { return getSlotLabel (slot) + "Level"; }

//==============================================================================
bool NebulorAudioProcessor::isSlotEnabled (int slot) const
{
    // An out-of-range slot reads as disabled.
    const auto* s = getSlotParameterValues (slot);
    return s != nullptr && readSwitch (s->enabled);
}

bool NebulorAudioProcessor::isReverseEnabled (int slot) const
{
    const auto* s = getSlotParameterValues (slot);
    return s != nullptr && readSwitch (s->reverse);
}

bool NebulorAudioProcessor::isShimmerEnabled() const { return readSwitch (parameterValues.shimmerEnabled); }
bool NebulorAudioProcessor::isRandomOrderEnabled() const { return readSwitch (parameterValues.randomOrderEnabled); }

int NebulorAudioProcessor::getPlayMatrixLength() const
{
    // A missing pointer returns 8, the layout default.
    if (parameterValues.playMatrixLength == nullptr)
        return 8;

    // A host value between steps snaps to the nearest whole length within 1..playMatrixStepCount.
    return roundAndClamp (readRaw (parameterValues.playMatrixLength), 1, playMatrixStepCount);
}

int NebulorAudioProcessor::getPlayMatrixStepState (int step) const
{
    // Both step readers return 0, the empty-step value, for a step outside the matrix; the stored
    // reader also does so for a missing pointer.
    return juce::isPositiveAndBelow (step, playMatrixStepCount) ? getStoredPlayMatrixStepState (step) : 0;
}

int NebulorAudioProcessor::getStoredPlayMatrixStepState (int step) const
{
    if (! juce::isPositiveAndBelow (step, playMatrixStepCount))
        return 0;

    const auto* value = parameterValues.playMatrixSteps[(size_t) step];
    // Stored values snap to the nearest integer in 0..8.
    return value != nullptr ? roundAndClamp (readRaw (value), 0, 8) : 0;
}

int NebulorAudioProcessor::getGlobalRootMidiNote() const
{
    // Reads are rounded and clamped to the MIDI note range 0..127.
    return roundAndClamp (readRaw (parameterValues.globalRootNote), 0, 127);
}

// Slot indexes outside 0..3 name no parameter; they read as 0 rather than crash.
double NebulorAudioProcessor::readSlotParameter (int slot, SlotValue field) const
{
    const auto* s = getSlotParameterValues (slot);
    // field is a pointer to member, so s->*field picks which of the slot's cached atomics is read.
    return s != nullptr ? (double) readRaw (s->*field) : 0.0;
}

double NebulorAudioProcessor::getPitchSemitones (int slot) const { return readSlotParameter (slot, &SlotParameterValues::pitch); }
double NebulorAudioProcessor::getSlotFilterAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::filter); }
double NebulorAudioProcessor::getSlotFilterResonance (int slot) const { return readSlotParameter (slot, &SlotParameterValues::filterResonance); }
double NebulorAudioProcessor::getBitcrusherAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::bitcrusher); }
double NebulorAudioProcessor::getRingModAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::ring); }
double NebulorAudioProcessor::getNoiseAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::noise); }
double NebulorAudioProcessor::getSlotFlangerAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::flanger); }
double NebulorAudioProcessor::getPan (int slot) const { return readSlotParameter (slot, &SlotParameterValues::pan); }
double NebulorAudioProcessor::getWidth (int slot) const { return readSlotParameter (slot, &SlotParameterValues::width); }
double NebulorAudioProcessor::getPhaseAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::phase); }
double NebulorAudioProcessor::getFadeInAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::fadeIn); }
double NebulorAudioProcessor::getFadeOutAmount (int slot) const { return readSlotParameter (slot, &SlotParameterValues::fadeOut); }
double NebulorAudioProcessor::getLevel (int slot) const { return readSlotParameter (slot, &SlotParameterValues::level); }

// These global readers use readRaw and therefore require cacheParameterValues to have run.
double NebulorAudioProcessor::getGlobalOverlapSeconds() const { return readRaw (parameterValues.globalOverlap); }
double NebulorAudioProcessor::getFmMergeAmount() const { return readRaw (parameterValues.fmMergeAmount); }
double NebulorAudioProcessor::getFilterAmount() const { return readRaw (parameterValues.filterCutoff); }
double NebulorAudioProcessor::getFilterResonance() const { return readRaw (parameterValues.filterResonance); }
double NebulorAudioProcessor::getPitchEnvelopeAmountSemitones() const { return readRaw (parameterValues.pitchEnvAmount); }
double NebulorAudioProcessor::getGlobalPitchSemitones() const { return readRaw (parameterValues.globalPitch); }
float NebulorAudioProcessor::getMasterGain() const { return readRaw (parameterValues.masterGain); }

// Envelope readers fall back to the file's default constants if their pointer is missing.
double NebulorAudioProcessor::getAmpAttackSeconds() const { return readRawOr (parameterValues.ampAttack, defaultAmpAttackSeconds); }
double NebulorAudioProcessor::getAmpDecaySeconds() const { return readRawOr (parameterValues.ampDecay, defaultAmpDecaySeconds); }
double NebulorAudioProcessor::getAmpSustainLevel() const { return readRawOr (parameterValues.ampSustain, defaultAmpSustainLevel); }
double NebulorAudioProcessor::getAmpReleaseSeconds() const { return readRawOr (parameterValues.ampRelease, defaultAmpReleaseSeconds); }
double NebulorAudioProcessor::getPitchAttackSeconds() const { return readRawOr (parameterValues.pitchAttack, defaultPitchAttackSeconds); }
double NebulorAudioProcessor::getPitchDecaySeconds() const { return readRawOr (parameterValues.pitchDecay, defaultPitchDecaySeconds); }
double NebulorAudioProcessor::getPitchSustainLevel() const { return readRawOr (parameterValues.pitchSustain, defaultPitchSustainLevel); }
double NebulorAudioProcessor::getPitchReleaseSeconds() const { return readRawOr (parameterValues.pitchRelease, defaultPitchReleaseSeconds); }

//==============================================================================
double NebulorAudioProcessor::getMaximumStartNormalisedForSlot (int slot) const
{
    return getMaximumStartNormalisedForSlot (slot, getSampleDataForSlot (slot).get());
}

double NebulorAudioProcessor::getMaximumStartNormalisedForSlot (int slot, const SampleData* data) const
{
    // With no valid slot or no usable sample, the full 0.98 parameter range is allowed.
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return 0.98;

    if (! hasUsableSampleData (data))
        return 0.98;

    const auto duration = getSampleDurationSeconds (data);

    // A sample no longer than the minimum slice can only start at 0.
    if (duration <= getMinimumSliceLengthSeconds())
        return 0.0;

    // Otherwise one minimum slice must remain after the start: a sample twice the minimum slice
    // gives 0.5, and long samples hit the 0.98 cap.
    return juce::jlimit (0.0, 0.98, 1.0 - getMinimumSliceLengthSeconds() / duration);
}

double NebulorAudioProcessor::getMaximumLengthSecondsForSlot (int slot) const
{
    return getMaximumLengthSecondsForSlot (slot, getSampleDataForSlot (slot).get());
}

double NebulorAudioProcessor::getMaximumLengthSecondsForSlot (int slot, const SampleData* data) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return getMaximumSliceLengthSeconds();

    if (! hasUsableSampleData (data))
        return getMaximumSliceLengthSeconds();

    // The limit is the time after the current start, bounded to the slice range. A 1 s sample
    // started at 0.5 leaves 0.5 s, so any smaller maximum slice wins, and even at the very end the
    // result never drops below the minimum slice.
    const auto remaining = std::max (0.0, getSampleDurationSeconds (data) * (1.0 - getStartNormalised (slot, data)));
    return std::max (getMinimumSliceLengthSeconds(), std::min (getMaximumSliceLengthSeconds(), remaining));
}

double NebulorAudioProcessor::getStartNormalised (int slot) const
{
    return getStartNormalised (slot, getSampleDataForSlot (slot).get());
}

double NebulorAudioProcessor::getStartNormalised (int slot, const SampleData* data) const
{
    const auto* s = getSlotParameterValues (slot);
    // The raw start is clamped to what the loaded sample allows, not only to the parameter range.
    const auto raw = s != nullptr ? (double) readRaw (s->start) : 0.0;
    return clampTrimStart (raw, getMaximumStartNormalisedForSlot (slot, data));
}

double NebulorAudioProcessor::getLengthSeconds (int slot) const
{
    return getLengthSeconds (slot, getSampleDataForSlot (slot).get());
}

double NebulorAudioProcessor::getLengthSeconds (int slot, const SampleData* data) const
{
    const auto* s = getSlotParameterValues (slot);
    // An out-of-range slot starts from defaultTrimLengthSeconds before clamping.
    const auto raw = s != nullptr ? (double) readRaw (s->length) : (double) defaultTrimLengthSeconds;
    return clampTrimLengthSeconds (getMaximumLengthSecondsForSlot (slot, data), raw);
}

juce::Range<double> NebulorAudioProcessor::getTrimmedSampleRange (int slot) const
{
    const auto data = getSampleDataForSlot (slot);

    // Returns an empty range when the slot has no usable sample.
    if (! hasUsableSampleData (data))
        return {};

    const auto frames = (double) data->buffer.getNumSamples();
    const auto duration = getSampleDurationSeconds (data);
    const auto startSeconds = duration * getStartNormalised (slot);
    // The end time stops at the sample's end even when start plus length would run past it.
    const auto endSeconds = std::min (duration, startSeconds + getLengthSeconds (slot));

    // Example: a 1 s sample of 48000 frames at 48 kHz, with start 0.5 and length 0.03 s, gives
    // frames 24000 to 25440.
    const auto startFrame = juce::jlimit (0.0, frames - 1.0, startSeconds * data->sampleRate);
    // endFrame is at least startFrame + 1 and at most frames, so the range always holds at least
    // one frame.
    const auto endFrame = juce::jlimit (startFrame + 1.0, frames, endSeconds * data->sampleRate);
    return { startFrame, endFrame };
}

//==============================================================================
void NebulorAudioProcessor::randomizeControls()
{
    // Uses the shared system generator, so each call draws fresh values.
    auto& random = juce::Random::getSystemRandom();

    for (int slot = 0; slot < slotCount; ++slot)
    {
        // Both limits come from the slot as it was before this click.
        const auto maxStart = (float) getMaximumStartNormalisedForSlot (slot);
        const auto maxLength = (float) getMaximumLengthSecondsForSlot (slot);

        // The start is drawn uniformly over 0..maxStart.
        setParameterValue (valueTreeState, getStartParameterId (slot), juce::jmap (random.nextFloat(), 0.0f, maxStart));

        // The length is drawn from 0.005 s up to the smaller of 0.038 s and the slot's limit; if
        // the limit is under 0.005 s, both ends are 0.005 s.
        const auto upper = std::min (0.038f, std::max (0.005f, maxLength));
        setParameterValue (valueTreeState, getLengthParameterId (slot), juce::jmap (random.nextFloat(), 0.005f, upper));
        setParameterValue (valueTreeState, getPitchParameterId (slot), juce::jmap (random.nextFloat(), -24.0f, 24.0f));
        setParameterValue (valueTreeState, getWidthParameterId (slot), juce::jmap (random.nextFloat(), 0.0f, 2.0f));
        // Phase is written in its own units, 0..1, so nextFloat is used directly.
        setParameterValue (valueTreeState, getPhaseParameterId (slot), random.nextFloat());
    }

    // Each write above is its own gesture; the dirty flag and change message then let the
    // processor and listeners pick up the new values.
    sequenceDirty = true;
    sendChangeMessage();
}

void NebulorAudioProcessor::randomizePlayMatrix()
{
    auto& random = juce::Random::getSystemRandom();

    std::array<int, slotCount> enabledSlots {};
    int count = 0;

    // Only enabled slots are candidates; with none, every step is written as empty.
    for (int slot = 0; slot < slotCount; ++slot)
        if (isSlotEnabled (slot))
            enabledSlots[(size_t) count++] = slot;

    // Steps past the current matrix length are cleared rather than keeping old values.
    const auto length = getPlayMatrixLength();

    for (int step = 0; step < playMatrixStepCount; ++step)
    {
        int value = 0;

        if (step < length && count > 0)
        {
            const auto slot = enabledSlots[(size_t) random.nextInt (count)];
            const auto reverse = random.nextBool();
            // Example: slot 2 reversed gives 2 * 2 + 1 + 1 = 6, and slot 0 forward gives 1.
            value = 2 * slot + 1 + (reverse ? 1 : 0);
        }

        // convertTo0to1 maps the integer value 0..8 onto the host's normalised value.
        if (auto* parameter = valueTreeState.getParameter (getPlayMatrixStepParameterId (step)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    }

    sequenceDirty = true;
    sendChangeMessage();
}

//==============================================================================
juce::Point<float> NebulorAudioProcessor::getMorphPosition() const
{
    // Both axes are clamped to 0..1, and Y is flipped, so a stored morphY of 0.8 returns 0.2.
    return { juce::jlimit (0.0f, 1.0f, readRaw (parameterValues.morphX)),
             1.0f - juce::jlimit (0.0f, 1.0f, readRaw (parameterValues.morphY)) };
}
