#include "processor/PluginProcessor.h"

#include <sys/stat.h>

namespace
{
constexpr double smoothingRampSeconds = 0.03;

const char* const invalidSlotMessage = "Invalid sample slot.";
const char* const fileNotFoundMessage = "That sample file could not be found.";
const char* const unreadableFileMessage = "Unsupported or unreadable audio file.";

// Only regular files are opened: a FIFO or a device named by a project or a
// dialog would block the message thread or never end.
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

bool NebulorAudioProcessor::SampleSlot::hasAudio() const
{
    const auto current = std::atomic_load (&data);
    return current != nullptr && current->buffer.getNumSamples() > 0 && current->buffer.getNumChannels() > 0;
}

//==============================================================================
NebulorAudioProcessor::NebulorAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    cacheParameterValues();

    for (auto& corner : cornerValues)
        for (auto& value : corner)
            value.store (0.5f, std::memory_order_relaxed);

    formatManager.registerBasicFormats();
    syncEnvelopeParameters();
    valueTreeState.state.addListener (this);
    syncMorphCacheFromState();

    for (int slot = 0; slot < slotCount; ++slot)
        cachedSlotEnabled[(size_t) slot] = isSlotEnabled (slot);
}

NebulorAudioProcessor::~NebulorAudioProcessor()
{
    valueTreeState.state.removeListener (this);
}

//==============================================================================
const juce::String NebulorAudioProcessor::getName() const { return "Tavrolith_v1.0"; }

void NebulorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    manualPlayhead = 0.0;
    previewPosition = 0.0;
    sequenceDirty = true;

    updateEnvelopeSampleRates();
    syncEnvelopeParameters();

    // The host never runs a block during this call, so the reset can act at once.
    smoothingResetPending = true;
    applyPendingSmoothingReset();

    effectRack.prepare (currentSampleRate, samplesPerBlock);
}

void NebulorAudioProcessor::releaseResources() {}

void NebulorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    for (const auto metadata : midi)
        handleMidiMessage (metadata.getMessage());

    midi.clear();

    applyPendingSmoothingReset();
    updateStructuralParameterSmoothing (buffer.getNumSamples());
    updateSequenceBufferDirtyState();

    bool previewing = false;
    {
        const juce::ScopedLock lock (sampleLock);
        previewing = previewActive;
    }

    if (previewing)
    {
        renderPreview (buffer);
        return;
    }

    renderSequence (buffer);
    processEffects (buffer);
}

double NebulorAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool NebulorAudioProcessor::acceptsMidi() const { return true; }
bool NebulorAudioProcessor::producesMidi() const { return false; }
bool NebulorAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* NebulorAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool NebulorAudioProcessor::hasEditor() const { return true; }
int NebulorAudioProcessor::getNumPrograms() { return 1; }
int NebulorAudioProcessor::getCurrentProgram() { return 0; }
void NebulorAudioProcessor::setCurrentProgram (int) {}
const juce::String NebulorAudioProcessor::getProgramName (int) { return {}; }
void NebulorAudioProcessor::changeProgramName (int, const juce::String&) {}

void NebulorAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void NebulorAudioProcessor::setStateInformation (const void*, int) {}

bool NebulorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::Result NebulorAudioProcessor::loadSampleForSlot (int slot, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return juce::Result::fail (invalidSlotMessage);

    if (! file.existsAsFile())
        return juce::Result::fail (fileNotFoundMessage);

    if (! restoreSlotFromFile (slot, file, true))
        return juce::Result::fail (unreadableFileMessage);

    resetStructuralParameterSmoothing();
    sequenceDirty = true;
    return juce::Result::ok();
}

bool NebulorAudioProcessor::restoreSlotFromFile (int slot, const juce::File& file, bool notify)
{
    if (! juce::isPositiveAndBelow (slot, slotCount) || ! isRegularFile (file))
        return false;

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr)
        return false;

    const auto frames = reader->lengthInSamples;
    const auto channels = (juce::int64) reader->numChannels;

    if (frames < 0 || channels < 1 || frames * channels > maximumDecodedSampleBytes / (juce::int64) sizeof (float))
        return false;

    auto data = std::make_shared<SampleData>();

    try
    {
        data->buffer.setSize ((int) channels, (int) frames, false, false, false);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    if (! reader->read (&data->buffer, 0, (int) frames, 0, true, true))
        return false;

    data->sampleRate = reader->sampleRate;

    {
        const juce::ScopedLock lock (sampleLock);
        auto& target = slots[(size_t) slot];
        std::atomic_store (&target.data, SampleDataPtr (std::move (data)));
        target.file = file;
        target.missingPath.clear();
    }

    sequenceDirty = true;
    sendSlotChangeIfNeeded (notify);
    return true;
}

void NebulorAudioProcessor::sendSlotChangeIfNeeded (bool notify)
{
    if (notify)
        sendChangeMessage();
}

void NebulorAudioProcessor::startSlotPreview (int slot)
{
    if (! juce::isPositiveAndBelow (slot, slotCount) || ! hasUsableSampleData (getSampleDataForSlot (slot)) || ! isSlotEnabled (slot))
        return;

    const juce::ScopedLock lock (sampleLock);
    const auto range = getTrimmedSampleRange (slot);

    previewSlot = slot;
    previewPosition = isReverseEnabled (slot) ? std::max (range.getStart(), range.getEnd() - 1.0) : range.getStart();
    previewActive = true;
}

NebulorAudioProcessor::SlotState NebulorAudioProcessor::getSlotState (int slot) const
{
    SlotState state;

    if (! juce::isPositiveAndBelow (slot, slotCount))
        return state;

    const juce::ScopedLock lock (sampleLock);
    const auto& source = slots[(size_t) slot];
    const auto data = std::atomic_load (&source.data);

    state.hasAudio = source.hasAudio();
    state.hasMissingPath = source.missingPath.isNotEmpty();
    state.enabled = isSlotEnabled (slot);
    state.file = source.file;
    state.missingPath = source.missingPath;
    state.durationSeconds = getSampleDurationSeconds (data);
    return state;
}

//==============================================================================
void NebulorAudioProcessor::setPlayMatrixStepState (int step, int state)
{
    if (! juce::isPositiveAndBelow (step, playMatrixStepCount))
        return;

    const auto clamped = juce::jlimit (0, 8, state);

    if (auto* parameter = valueTreeState.getParameter (getPlayMatrixStepParameterId (step)))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) clamped));

    sequenceDirty = true;
    sendChangeMessage();
}

//==============================================================================
NebulorAudioProcessor::SampleDataPtr NebulorAudioProcessor::getSampleDataForSlot (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return {};

    return std::atomic_load (&slots[(size_t) slot].data);
}

bool NebulorAudioProcessor::hasUsableSampleData (const SampleDataPtr& data)
{
    return data != nullptr && data->buffer.getNumSamples() > 0 && data->buffer.getNumChannels() > 0 && data->sampleRate > 0.0;
}

double NebulorAudioProcessor::getSampleDurationSeconds (const SampleDataPtr& data)
{
    return hasUsableSampleData (data) ? (double) data->buffer.getNumSamples() / data->sampleRate : 0.0;
}

//==============================================================================
void NebulorAudioProcessor::resetStructuralParameterSmoothing()
{
    smoothingResetPending = true;
}

void NebulorAudioProcessor::applyPendingSmoothingReset()
{
    if (! smoothingResetPending.exchange (false))
        return;

    const auto rate = std::max (1.0, currentSampleRate);

    auto resetTo = [rate] (auto& smoother, auto value)
    {
        smoother.reset (rate, smoothingRampSeconds);
        smoother.setCurrentAndTargetValue (value);
    };

    for (int slot = 0; slot < slotCount; ++slot)
    {
        resetTo (startSmoothers[(size_t) slot], getStartNormalised (slot));
        resetTo (lengthSmoothers[(size_t) slot], getLengthSeconds (slot));
        resetTo (pitchSmoothers[(size_t) slot], getPitchSemitones (slot));
    }

    const auto morph = getMorphPosition();
    resetTo (globalPitchSmoother, getGlobalPitchSemitones());
    resetTo (morphXSmoother, morph.x);
    resetTo (morphYSmoother, morph.y);
}

void NebulorAudioProcessor::updateStructuralParameterSmoothing (int numSamples)
{
    for (int slot = 0; slot < slotCount; ++slot)
    {
        auto& start = startSmoothers[(size_t) slot];
        auto& length = lengthSmoothers[(size_t) slot];
        auto& pitch = pitchSmoothers[(size_t) slot];

        start.setTargetValue (getStartNormalised (slot));
        length.setTargetValue (getLengthSeconds (slot));
        pitch.setTargetValue (getPitchSemitones (slot));

        if (numSamples > 0)
        {
            start.skip (numSamples);
            length.skip (numSamples);
            pitch.skip (numSamples);
        }
    }

    const auto morph = getMorphPosition();
    globalPitchSmoother.setTargetValue (getGlobalPitchSemitones());
    morphXSmoother.setTargetValue (morph.x);
    morphYSmoother.setTargetValue (morph.y);

    if (numSamples >= 1)
    {
        globalPitchSmoother.skip (numSamples);
        morphXSmoother.skip (numSamples);
        morphYSmoother.skip (numSamples);
    }
}

double NebulorAudioProcessor::getEffectiveStartNormalised (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return 0.0;

    return juce::jlimit (0.0, getMaximumStartNormalisedForSlot (slot), startSmoothers[(size_t) slot].getCurrentValue());
}

double NebulorAudioProcessor::getEffectiveLengthSeconds (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return getMinimumSliceLengthSeconds();

    auto limit = getMaximumSliceLengthSeconds();
    const auto data = getSampleDataForSlot (slot);

    if (hasUsableSampleData (data))
    {
        const auto remaining = std::max (0.0, getSampleDurationSeconds (data) * (1.0 - getEffectiveStartNormalised (slot)));
        limit = std::max (getMinimumSliceLengthSeconds(), std::min (getMaximumSliceLengthSeconds(), remaining));
    }

    return juce::jlimit (getMinimumSliceLengthSeconds(), limit, lengthSmoothers[(size_t) slot].getCurrentValue());
}

double NebulorAudioProcessor::getEffectivePitchSemitones (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return 0.0;

    return pitchSmoothers[(size_t) slot].getCurrentValue();
}

double NebulorAudioProcessor::getEffectiveGlobalPitchSemitones() const
{
    return globalPitchSmoother.getCurrentValue();
}

juce::Point<float> NebulorAudioProcessor::getEffectiveMorphPosition() const
{
    return { juce::jlimit (0.0f, 1.0f, morphXSmoother.getCurrentValue()),
             juce::jlimit (0.0f, 1.0f, morphYSmoother.getCurrentValue()) };
}

//==============================================================================
void NebulorAudioProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    syncMorphCacheFromState();
    syncPlayMatrixForSlotEnableState();
    sendChangeMessage();
}

void NebulorAudioProcessor::syncMorphCacheFromState()
{
}

void NebulorAudioProcessor::syncPlayMatrixForSlotEnableState()
{
    if (syncingPlayMatrix)
        return;

    const juce::ScopedValueSetter<bool> guard (syncingPlayMatrix, true);
    bool changed = false;

    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto enabled = isSlotEnabled (slot);

        if (enabled != cachedSlotEnabled[(size_t) slot])
        {
            cachedSlotEnabled[(size_t) slot] = enabled;
            changed = true;
        }
    }

    if (changed)
    {
        sequenceDirty = true;
        sendChangeMessage();
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NebulorAudioProcessor();
}
