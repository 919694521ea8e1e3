/*
 * Implements the plugin's audio processor. It loads and publishes samples per slot, saves and
 * restores state including sample paths, smooths the structural parameters, and keeps a per-corner
 * morph cache. Samples are swapped under sampleLock with atomic shared pointers, and replaced ones
 * wait in a pool until no block refers to them any more. Each block first copies the samples,
 * applies any pending smoothing reset, handles MIDI and advances the smoothers, then renders
 * either the preview or the sequence followed by the effects. Morph assignments live both in
 * atomics, read by the audio thread, and in a MORPH child of the state tree, and each kept in step
 * with the other.
 */
#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "processor/SampleDecoding.h"
#include "processor/StateReader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace
{
// Ramp time for every structural smoother; applyPendingSmoothingReset passes it to reset.
constexpr double smoothingRampSeconds = 0.03;

// These texts reach the caller through the juce::Result that loadSampleForSlot returns.
const char* const invalidSlotMessage = "Invalid sample slot.";
const char* const fileNotFoundMessage = "That sample file could not be found.";
const char* const unreadableFileMessage = "Unsupported or unreadable audio file.";

// An uncompressed file cannot hold more audio than its own size: such a header is
// truncated or forged, and decoding it would only allocate and invent silence.
bool claimsMoreThanItHolds (const juce::AudioFormatReader& reader, const juce::File& file)
{
    // Only these two uncompressed formats are checked; for any other format the function gives
    // false and does not reject the file.
    const auto name = reader.getFormatName();

    if (name != "WAV file" && name != "AIFF file")
        return false;

    // Bits are rounded up to whole bytes: for 24-bit stereo a frame is 2 * 3 = 6 bytes, so a claim
    // of 1000 frames needs at least 6000 bytes of file.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    return reader.lengthInSamples * bytesPerFrame > file.getSize();
}

// Only regular files are opened: a FIFO or a device named by a project or a
// dialog would block the message thread or never end.
bool isRegularFile (const juce::File& file)
{
    struct stat info = {};
    // A path that stat cannot read counts as not regular.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// A float file may hold NaN, infinities or values so large that interpolating
// between two of them overflows; any of these would reach the host and lodge in
// the filters. 120 dB above full scale is far beyond any real recording.
void makeDecodedAudioPlayable (juce::AudioBuffer<float>& buffer)
{
    constexpr auto limit = 1.0e6f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-limit, limit, samples[i]) : 0.0f;
    }
}
} // namespace

bool NebulorAudioProcessor::SampleSlot::hasAudio() const
{
    // atomic_load pairs with the atomic_store in publishSampleData, so this read is consistent
    // without taking the lock.
    return NebulorAudioProcessor::hasAudio (std::atomic_load (&data).get());
}

//==============================================================================
NebulorAudioProcessor::NebulorAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    cacheParameterValues();

    // 0.5 is the same default that syncMorphCacheFromState uses when no MORPH tree exists.
    for (auto& corner : cornerValues)
        for (auto& value : corner)
            value.store (0.5f, std::memory_order_relaxed);

    formatManager.registerBasicFormats();
    syncEnvelopeParameters();
    // Changes to the state tree from here on arrive in valueTreePropertyChanged.
    valueTreeState.state.addListener (this);
    syncMorphCacheFromState();

    // Seeding this cache lets syncPlayMatrixForSlotEnableState react only to later changes.
    for (int slot = 0; slot < slotCount; ++slot)
        cachedSlotEnabled[(size_t) slot] = isSlotEnabled (slot);

    prepareRebuildStorage();

    // A sample is replaced under the lock the audio thread takes; the pool has room already.
    retiredSamples.reserve (4 * slotCount);
}

NebulorAudioProcessor::~NebulorAudioProcessor()
{
    // Removed so the tree never calls back into a destroyed processor.
    valueTreeState.state.removeListener (this);
}

//==============================================================================
const juce::String NebulorAudioProcessor::getName() const { return "Tavrolith_v1.0"; }

void NebulorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host that reports zero or a negative rate gets 44100.
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    playback.manualPlayhead = 0.0;
    endCrossfade();
    previewPosition = 0.0;
    // Marks the sequence for rebuilding at the new rate.
    sequenceDirty = true;

    updateEnvelopeSampleRates();
    syncEnvelopeParameters();

    // The host never runs a block during this call, so the reset can act at once,
    // on the samples as they are now.
    takeBlockSamples();
    smoothingResetPending = true;
    applyPendingSmoothingReset();

    // The effects are prepared before the loop storage, both at the rate chosen above.
    effectRack.prepare (currentSampleRate, samplesPerBlock);
    prepareRebuildStorage();
}

void NebulorAudioProcessor::prepareRebuildStorage()
{
    // Room for the longest possible loop and its slices, so no rebuild at this
    // rate allocates; the loop that may be playing keeps its frames.
    loopEngine.prepare (currentSampleRate);
}

void NebulorAudioProcessor::releaseResources() {}

// The one lock of a block: the samples and the preview state, read together.
void NebulorAudioProcessor::takeBlockSamples()
{
    // The copies keep each sample alive through the whole block, so freeRetiredSamples sees them
    // as still held.
    const juce::ScopedLock lock (sampleLock);

    for (size_t slot = 0; slot < slots.size(); ++slot)
        blockSamples[slot] = slots[slot].data;

    blockPreview = { previewActive, previewSlot, previewPosition };
}

void NebulorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Cleared first because playback adds into the buffer.
    buffer.clear();

    takeBlockSamples();

    // A reset asked for since the last block lands before anything of this one,
    // so a note-on here already builds from the new values.
    applyPendingSmoothingReset();

    // All messages are handled before anything is rendered, then dropped, since the plugin
    // produces no MIDI.
    for (const auto metadata : midi)
        handleMidiMessage (metadata.getMessage());

    midi.clear();

    // Smoothers move forward by one block length each block, before anything reads them.
    updateStructuralParameterSmoothing (buffer.getNumSamples());
    updateSequenceBufferDirtyState();

    // Preview replaces the sequence and skips the effects for this block.
    if (blockPreview.active)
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
    return new NebulorAudioProcessorEditor (*this);
}

bool NebulorAudioProcessor::hasEditor() const { return true; }
int NebulorAudioProcessor::getNumPrograms() { return 1; }
int NebulorAudioProcessor::getCurrentProgram() { return 0; }
void NebulorAudioProcessor::setCurrentProgram (int) {}
// The format's validator and some hosts expect every program to be named.
const juce::String NebulorAudioProcessor::getProgramName (int) { return "Default"; }
void NebulorAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
namespace
{
juce::Identifier getSlotPathKey (int slot)
{
    // The slot label followed by "Path"; the same key is used in both places where state stores
    // paths.
    return nebulor::processor::getSlotLabel (slot) + "Path";
}

juce::String getStoredSamplePathFromState (const juce::ValueTree& state, int slot)
{
    const auto key = getSlotPathKey (slot);

    // The top-level property is read first, then the SAMPLES child; a path stored in neither gives
    // an empty string.
    if (state.hasProperty (key))
        return state.getProperty (key).toString();

    const auto samples = state.getChildWithName ("SAMPLES");
    return samples.isValid() ? samples.getProperty (key).toString() : juce::String();
}

// A project may carry a relative or foreign path; resolve it the way the
// framework would, without tripping its debug check for relative paths.
juce::File fileFromStoredPath (const juce::String& path)
{
    // An empty path gives a default File, the one createPersistenceState saves as an empty path.
    if (path.isEmpty())
        return {};

    // A relative path is taken from the current working directory.
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool hasLegacyPlayMatrixDefaults (const NebulorAudioProcessor& processor)
{
    // The old default is 1, 3, 5, 7 in steps 0 to 3 and 0 in every later step; any other value
    // means the user's own pattern.
    for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
        if (processor.getPlayMatrixStepState (step) != (step < 4 ? 2 * step + 1 : 0))
            return false;

    return true;
}

void applyLoopedPlayMatrixDefaults (NebulorAudioProcessor& processor)
{
    // Repeats 1, 3, 5, 7 over every step: step 5 gets (5 % 4) * 2 + 1 = 3.
    for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
        processor.setPlayMatrixStepState (step, (step % 4) * 2 + 1);
}

template <typename Fn>
void forEachParameter (const juce::AudioProcessorValueTreeState& parameters, Fn&& fn)
{
    // Only ranged parameters are visited; the value passed is the raw, unnormalised one.
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            fn (ranged->getParameterID(), parameters.getRawParameterValue (ranged->getParameterID())->load());
}

// Every parameter gets an entry with a value, its present one where it has none.
// The framework writes a value into an entry only once the parameter has moved
// since the entry was made, so an entry without one would be saved as it is and
// refused when the project is opened again; and it would give a parameter that a
// restored state does not name its default, where an older project leaves what
// it never knew of as it is.
void writeEveryParameterValue (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    forEachParameter (parameters, [&state] (const juce::String& id, float value) {
        auto entry = state.getChildWithProperty ("id", id);

        if (! entry.isValid())
        {
            entry = juce::ValueTree ("PARAM", { { "id", id } });
            state.appendChild (entry, nullptr);
        }

        // A value already present is left as it is, so saved values win over the present ones.
        if (! entry.hasProperty ("value"))
            entry.setProperty ("value", value, nullptr);
    });
}
} // namespace

void NebulorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // If no XML can be made, destData is left untouched.
    if (const auto xml = createPersistenceState().createXml())
        copyXmlToBinary (*xml, destData);
}

void NebulorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto tree = nebulor::processor::readSavedState (data, sizeInBytes, valueTreeState);

    // Data that cannot be read leaves the present state as it is.
    if (! tree.has_value())
        return;

    auto copy = tree->createCopy();
    // The SAMPLES child is removed from the parameter tree; the paths are read from the unaltered
    // tree further down.
    copy.removeChild (copy.getChildWithName ("SAMPLES"), nullptr);
    writeEveryParameterValue (copy, valueTreeState);

    valueTreeState.replaceState (copy);
    syncMorphCacheFromState();
    // Only requests the reset; it lands at the start of the next block.
    resetStructuralParameterSmoothing();

    // Migrates an old default pattern to the looped one; a user's own pattern is kept.
    if (hasLegacyPlayMatrixDefaults (*this))
        applyLoopedPlayMatrixDefaults (*this);

    // Samples are restored after the parameters, without a change message for each slot; one
    // message is sent at the end.
    restoreSamplesFromPersistenceState (*tree);

    sequenceDirty = true;
    sendChangeMessage();
}

juce::ValueTree NebulorAudioProcessor::createPersistenceState() const
{
    juce::ValueTree tree;

    {
        const juce::ScopedLock lock (stateTreeLock);
        // copyState is not const; the lock keeps morph writers, which take it too, from editing
        // while the copy is made.
        tree = const_cast<juce::AudioProcessorValueTreeState&> (valueTreeState).copyState();
    }

    // Filled in before the SAMPLES child is added, so only parameter entries are touched.
    writeEveryParameterValue (tree, valueTreeState);
    juce::ValueTree samples ("SAMPLES");

    {
        const juce::ScopedLock lock (sampleLock);

        for (int slot = 0; slot < slotCount; ++slot)
        {
            // A missing sample keeps the text it was stored as: resolving it would
            // rewrite a relative, foreign or unnormalised path for good.
            const auto& source = slots[(size_t) slot];
            // In order: a missing path as stored, an empty string for no file, otherwise the full
            // path of the loaded file.
            const auto path = source.missingPath.isNotEmpty() ? source.missingPath
                              : source.file == juce::File()   ? juce::String()
                                                              : source.file.getFullPathName();
            // Written both as a top-level property and in SAMPLES; getStoredSamplePathFromState
            // accepts either.
            tree.setProperty (getSlotPathKey (slot), path, nullptr);
            samples.setProperty (getSlotPathKey (slot), path, nullptr);
        }
    }

    tree.appendChild (samples, nullptr);
    return tree;
}

void NebulorAudioProcessor::restoreSamplesFromPersistenceState (const juce::ValueTree& state)
{
    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto path = getStoredSamplePathFromState (state, slot);

        // A path that does not load empties the slot but keeps that path, so saving again writes
        // it out unchanged.
        if (path.isEmpty() || ! restoreSlotFromFile (slot, fileFromStoredPath (path), false))
            emptySlot (slot, path);
    }
}

void NebulorAudioProcessor::emptySlot (int slot, const juce::String& path)
{
    {
        const juce::ScopedLock lock (sampleLock);
        auto& target = slots[(size_t) slot];

        // Publishing an empty pointer puts the old sample in the pool.
        publishSampleData (target, SampleDataPtr());
        target.file = fileFromStoredPath (path);
        target.missingPath = path;

        // A preview of this slot stops, because its sample is gone.
        if (previewSlot == slot)
        {
            previewActive = false;
            previewSlot = -1;
            previewPosition = 0.0;
        }
    }

    // Called after the lock is released, because freeRetiredSamples takes it itself.
    freeRetiredSamples();
}

void NebulorAudioProcessor::publishSampleData (SampleSlot& slot, SampleDataPtr data)
{
    // The old sample goes into the pool instead of being released here, because a block may still
    // hold a copy.
    if (slot.data != nullptr)
        retiredSamples.push_back (slot.data);

    // Readers that do not take the lock see either the old pointer or the new one.
    std::atomic_store (&slot.data, std::move (data));
}

void NebulorAudioProcessor::freeRetiredSamples()
{
    std::vector<SampleDataPtr> unused;

    {
        const juce::ScopedLock lock (sampleLock);

        // Only the pool holds these: the audio thread can no longer reach them.
        const auto held = std::stable_partition (retiredSamples.begin(), retiredSamples.end(),
                                                 [] (const SampleDataPtr& data) { return data.use_count() > 1; });
        std::move (held, retiredSamples.end(), std::back_inserter (unused));
        retiredSamples.erase (held, retiredSamples.end());
    }

    // Freed outside the lock, so a block never waits for a large sample to go.
}

bool NebulorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    // Only mono and stereo outputs are accepted.
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::Result NebulorAudioProcessor::loadSampleForSlot (int slot, const juce::File& file)
{
    // Each of the three checks has its own message; the slot keeps its sample when any check
    // fails.
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return juce::Result::fail (invalidSlotMessage);

    if (! file.existsAsFile())
        return juce::Result::fail (fileNotFoundMessage);

    if (! restoreSlotFromFile (slot, file, true))
        return juce::Result::fail (unreadableFileMessage);

    // Only an explicit load asks for a smoothing reset and tells the host of the change.
    resetStructuralParameterSmoothing();
    sequenceDirty = true;
    notifyHostOfStateChange();
    return juce::Result::ok();
}

bool NebulorAudioProcessor::restoreSlotFromFile (int slot, const juce::File& file, bool notify)
{
    // Called with notify false when state is restored, so no change message goes out for each
    // slot.
    if (! juce::isPositiveAndBelow (slot, slotCount) || ! isRegularFile (file))
        return false;

    const auto opened = nebulor::processor::openSampleFile (formatManager, file);
    const auto* reader = opened.reader.get();

    if (reader == nullptr)
        return false;

    const auto frames = reader->lengthInSamples;
    const auto channels = (juce::int64) reader->numChannels;

    // The readers widen a signed 16-bit channel field, so a forged header can
    // claim billions of channels; the buffer holds at most an int's worth.
    if (frames < 0 || channels < 1 || channels > std::numeric_limits<int>::max() || frames * channels > maximumDecodedSampleBytes / (juce::int64) sizeof (float))
        return false;

    if (claimsMoreThanItHolds (*reader, file))
        return false;

    auto data = std::make_shared<SampleData>();

    // If decoding fails, nothing has been published and the slot keeps its old sample.
    if (! nebulor::processor::decodeWholeSample (opened, data->buffer))
        return false;

    // Cleaned before publishing, so the audio thread never reads the raw values.
    makeDecodedAudioPlayable (data->buffer);

    // The reader's rate is taken as given; a rate of zero makes hasUsableSampleData reject the
    // sample later.
    data->sampleRate = reader->sampleRate;

    {
        const juce::ScopedLock lock (sampleLock);
        auto& target = slots[(size_t) slot];
        publishSampleData (target, SampleDataPtr (std::move (data)));
        target.file = file;
        // A successful load clears any path left from an earlier failed restore.
        target.missingPath.clear();
    }

    freeRetiredSamples();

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
    // Previews only a slot that is enabled and holds usable audio.
    if (! juce::isPositiveAndBelow (slot, slotCount) || ! hasUsableSampleData (getSampleDataForSlot (slot)) || ! isSlotEnabled (slot))
        return;

    const juce::ScopedLock lock (sampleLock);
    const auto range = getTrimmedSampleRange (slot);

    previewSlot = slot;
    // In reverse the preview starts one frame before the end, but never before the start: range
    // 100 to 500 gives 499, and range 100 to 100.5 gives 100.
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
    // The pointer is taken once, so the duration comes from the same sample that the audio flag
    // was checked on.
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

    // State is clamped to 0 to 8 (12 becomes 8), then normalised through the parameter's own
    // range.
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
    return hasUsableSampleData (data.get());
}

bool NebulorAudioProcessor::hasAudio (const SampleData* data)
{
    // Unlike hasUsableSampleData, this does not check the sample rate.
    return data != nullptr && data->buffer.getNumSamples() > 0 && data->buffer.getNumChannels() > 0;
}

bool NebulorAudioProcessor::hasUsableSampleData (const SampleData* data)
{
    return data != nullptr && data->buffer.getNumSamples() > 0 && data->buffer.getNumChannels() > 0 && data->sampleRate > 0.0;
}

double NebulorAudioProcessor::getSampleDurationSeconds (const SampleDataPtr& data)
{
    return getSampleDurationSeconds (data.get());
}

double NebulorAudioProcessor::getSampleDurationSeconds (const SampleData* data)
{
    // For example, 88200 frames at 44100 Hz is 2 s; unusable data is 0 s.
    return hasUsableSampleData (data) ? (double) data->buffer.getNumSamples() / data->sampleRate : 0.0;
}

//==============================================================================
void NebulorAudioProcessor::resetStructuralParameterSmoothing()
{
    // Only sets the flag, from any thread; the audio thread or prepareToPlay applies it.
    smoothingResetPending = true;
}

void NebulorAudioProcessor::applyPendingSmoothingReset()
{
    // exchange reads and clears the flag in one step, so each request resets once.
    if (! smoothingResetPending.exchange (false))
        return;

    // A rate of at least 1 keeps the ramp length positive.
    const auto rate = std::max (1.0, currentSampleRate);

    auto resetTo = [rate] (auto& smoother, auto value) {
        smoother.reset (rate, smoothingRampSeconds);
        // Jumps straight to the value with no ramp, so the next block starts from the new
        // settings.
        smoother.setCurrentAndTargetValue (value);
    };

    for (int slot = 0; slot < slotCount; ++slot)
    {
        // Start and length are measured against the block's samples, the same ones this block
        // renders.
        resetTo (startSmoothers[(size_t) slot], getStartNormalised (slot, getBlockSampleData (slot)));
        resetTo (lengthSmoothers[(size_t) slot], getLengthSeconds (slot, getBlockSampleData (slot)));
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

        // Targets are set again every block; skip moves each smoother by the block length, so
        // getCurrentValue gives the value at the block's end.
        start.setTargetValue (getStartNormalised (slot, getBlockSampleData (slot)));
        length.setTargetValue (getLengthSeconds (slot, getBlockSampleData (slot)));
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
    // Uses the slot's live sample, not the copy taken for the block.
    return getEffectiveStartNormalised (slot, getSampleDataForSlot (slot).get());
}

double NebulorAudioProcessor::getEffectiveStartNormalised (int slot, const SampleData* data) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return 0.0;

    // The smoothed start is clamped to the largest start this sample allows.
    return juce::jlimit (0.0, getMaximumStartNormalisedForSlot (slot, data), startSmoothers[(size_t) slot].getCurrentValue());
}

double NebulorAudioProcessor::getEffectiveLengthSeconds (int slot) const
{
    return getEffectiveLengthSeconds (slot, getSampleDataForSlot (slot).get());
}

double NebulorAudioProcessor::getEffectiveLengthSeconds (int slot, const SampleData* data) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return getMinimumSliceLengthSeconds();

    auto limit = getMaximumSliceLengthSeconds();

    if (hasUsableSampleData (data))
    {
        // A 4 s sample with start 0.75 leaves 1 s. The limit is that 1 s held between the minimum
        // and maximum slice length, and never below the minimum, so jlimit always gets a valid
        // range.
        const auto remaining = std::max (0.0, getSampleDurationSeconds (data) * (1.0 - getEffectiveStartNormalised (slot, data)));
        limit = std::max (getMinimumSliceLengthSeconds(), std::min (getMaximumSliceLengthSeconds(), remaining));
    }

    return juce::jlimit (getMinimumSliceLengthSeconds(), limit, lengthSmoothers[(size_t) slot].getCurrentValue());
}

double NebulorAudioProcessor::getEffectivePitchSemitones (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return 0.0;

    // Returned without limits; getPitchRatioForSemitones clamps later where it is used.
    return pitchSmoothers[(size_t) slot].getCurrentValue();
}

double NebulorAudioProcessor::getEffectiveGlobalPitchSemitones() const
{
    return globalPitchSmoother.getCurrentValue();
}

juce::Point<float> NebulorAudioProcessor::getEffectiveMorphPosition() const
{
    // Clamped because a smoother can be read while it ramps toward a target.
    return { juce::jlimit (0.0f, 1.0f, morphXSmoother.getCurrentValue()),
             juce::jlimit (0.0f, 1.0f, morphYSmoother.getCurrentValue()) };
}

//==============================================================================
void NebulorAudioProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The tree can change on any thread; off the message thread, the work is deferred to the
    // AsyncUpdater.
    if (juce::MessageManager::existsAndIsCurrentThread())
        answerStateTreeChange();
    else
        stateTreeChangeRelay.triggerAsyncUpdate();
}

void NebulorAudioProcessor::answerStateTreeChange()
{
    // Each tree change empties the pool, reloads the morph cache, checks slot enables and tells
    // listeners.
    freeRetiredSamples();
    syncMorphCacheFromState();
    syncPlayMatrixForSlotEnableState();
    sendChangeMessage();
}

void NebulorAudioProcessor::notifyHostOfStateChange()
{
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
namespace
{
// Indexed by Corner: topLeft, topRight, bottomLeft, bottomRight.
const char* const cornerPrefixes[] = { "tl", "tr", "bl", "br" };

bool isMorphIndex (int corner, int target)
{
    // Targets stay below 53, so every mask bit fits in the 64-bit mask.
    return juce::isPositiveAndBelow (corner, nebulor::morph::getCornerCount()) && juce::isPositiveAndBelow (target, nebulor::morph::getTargetCount());
}

juce::String getMorphTargetParameterId (nebulor::morph::Target target)
{
    using namespace nebulor::morph;
    using Kind = nebulor::modulation::SlotTarget;

    // Advanced-only targets have no parameter, so their snapshot falls back to 0.5.
    if (isAdvancedOnlyTarget (target))
        return {};

    if (isSlotTarget (target))
    {
        const auto slot = getSlotIndex (target);

        switch (getSlotTarget (target))
        {
            case Kind::start:
                return NebulorAudioProcessor::getStartParameterId (slot);
            case Kind::length:
                return NebulorAudioProcessor::getLengthParameterId (slot);
            case Kind::pitch:
                return NebulorAudioProcessor::getPitchParameterId (slot);
            case Kind::bitcrusher:
                return NebulorAudioProcessor::getBitcrusherParameterId (slot);
            case Kind::ring:
                return NebulorAudioProcessor::getRingModParameterId (slot);
            case Kind::noise:
                return NebulorAudioProcessor::getNoiseParameterId (slot);
            case Kind::flanger:
                return NebulorAudioProcessor::getSlotFlangerParameterId (slot);
            case Kind::pan:
                return NebulorAudioProcessor::getPanParameterId (slot);
            case Kind::width:
                return NebulorAudioProcessor::getWidthParameterId (slot);
            case Kind::phase:
                return NebulorAudioProcessor::getPhaseParameterId (slot);
        }

        // Reached only if a kind falls outside the cases above.
        return {};
    }

    if (target == overlap)
        return NebulorAudioProcessor::getGlobalOverlapParameterId();

    if (target == globalPitch)
        return NebulorAudioProcessor::getGlobalPitchParameterId();

    if (target == filterFreq)
        return NebulorAudioProcessor::getFilterCutoffParameterId();

    if (target == filterRes)
        return NebulorAudioProcessor::getFilterResonanceParameterId();

    // Fade, vibrato and every other global without a listed parameter give an empty id.
    return {};
}
} // namespace

juce::Identifier NebulorAudioProcessor::getMorphMaskPropertyId (int corner)
{
    // Corner is clamped to 0 to 3: corner 3 and target 12 give "brMask" and "brVal12".
    return juce::String (cornerPrefixes[juce::jlimit (0, 3, corner)]) + "Mask";
}

juce::Identifier NebulorAudioProcessor::getMorphValuePropertyId (int corner, int target)
{
    return juce::String (cornerPrefixes[juce::jlimit (0, 3, corner)]) + "Val" + juce::String (target);
}

juce::ValueTree NebulorAudioProcessor::getMorphState() const
{
    return valueTreeState.state.getChildWithName ("MORPH");
}

juce::ValueTree NebulorAudioProcessor::getOrCreateMorphState()
{
    auto morph = getMorphState();

    // An existing tree is returned without taking the lock.
    if (morph.isValid())
        return morph;

    // A new tree is filled from the atomics, so creating it changes no assignment.
    const juce::ScopedLock lock (stateTreeLock);
    morph = juce::ValueTree ("MORPH");

    for (int corner = 0; corner < morphCornerCount; ++corner)
    {
        morph.setProperty (getMorphMaskPropertyId (corner), (juce::int64) cornerMasks[(size_t) corner].load (std::memory_order_relaxed), nullptr);

        for (int target = 0; target < morphTargetCount; ++target)
            morph.setProperty (getMorphValuePropertyId (corner, target),
                               (double) cornerValues[(size_t) corner][(size_t) target].load (std::memory_order_relaxed), nullptr);
    }

    valueTreeState.state.appendChild (morph, nullptr);
    return morph;
}

void NebulorAudioProcessor::syncMorphCacheFromState()
{
    const auto morph = getMorphState();

    for (int corner = 0; corner < morphCornerCount; ++corner)
    {
        std::uint64_t mask = 0;

        // With no MORPH tree, every mask is 0 and every value is 0.5.
        if (morph.isValid())
            mask = (std::uint64_t) (juce::int64) morph.getProperty (getMorphMaskPropertyId (corner), (juce::int64) 0);

        for (int target = 0; target < morphTargetCount; ++target)
        {
            auto value = 0.5f;

            if (morph.isValid())
                value = juce::jlimit (0.0f, 1.0f, (float) morph.getProperty (getMorphValuePropertyId (corner, target), 0.5));

            cornerValues[(size_t) corner][(size_t) target].store (value, std::memory_order_relaxed);
        }

        // Values first: a reader that sees a mask bit must find its snapshot.
        cornerMasks[(size_t) corner].store (mask, std::memory_order_release);
    }
}

bool NebulorAudioProcessor::isMorphTargetAssigned (int corner, int target) const
{
    if (! isMorphIndex (corner, target))
        return false;

    // The acquire pairs with the release store, so the corner value for a bit is in place once
    // that bit can be seen.
    return (cornerMasks[(size_t) corner].load (std::memory_order_acquire) & (std::uint64_t (1) << target)) != 0;
}

void NebulorAudioProcessor::setMorphTargetAssigned (int corner, int target, bool assigned)
{
    if (! isMorphIndex (corner, target))
        return;

    auto mask = cornerMasks[(size_t) corner].load (std::memory_order_relaxed);
    const auto bit = std::uint64_t (1) << target;

    if (assigned)
    {
        // Assigning first stores the parameter's present normalised value as that corner's
        // snapshot, then sets the bit.
        setStoredMorphCornerValue (corner, target, getCurrentMorphTargetNormalisedValue (static_cast<nebulor::morph::Target> (target)));
        mask |= bit;
    }
    else
    {
        mask &= ~bit;
    }

    cornerMasks[(size_t) corner].store (mask, std::memory_order_release);

    {
        const juce::ScopedLock lock (stateTreeLock);
        // The tree gets the same mask under stateTreeLock.
        getOrCreateMorphState().setProperty (getMorphMaskPropertyId (corner), (juce::int64) mask, nullptr);
    }

    sequenceDirty = true;
    sendChangeMessage();
    notifyHostOfStateChange();
}

void NebulorAudioProcessor::setStoredMorphCornerValue (int corner, int target, float value)
{
    if (! isMorphIndex (corner, target))
        return;

    // Clamped once and used for both the atomic and the tree.
    const auto clamped = juce::jlimit (0.0f, 1.0f, value);
    cornerValues[(size_t) corner][(size_t) target].store (clamped, std::memory_order_relaxed);

    const juce::ScopedLock lock (stateTreeLock);
    getOrCreateMorphState().setProperty (getMorphValuePropertyId (corner, target), (double) clamped, nullptr);
}

float NebulorAudioProcessor::getCurrentMorphTargetNormalisedValue (nebulor::morph::Target target) const
{
    // An empty id or a missing parameter gives 0.5.
    const auto id = getMorphTargetParameterId (target);

    if (id.isEmpty())
        return 0.5f;

    if (auto* parameter = valueTreeState.getParameter (id))
        return juce::jlimit (0.0f, 1.0f, parameter->getValue());

    return 0.5f;
}

double NebulorAudioProcessor::getMorphInterpolatedNormalisedValue (nebulor::morph::Target target, double baseNormalised) const
{
    const auto clampedBase = juce::jlimit (0.0, 1.0, baseNormalised);

    if (! juce::isPositiveAndBelow ((int) target, morphTargetCount))
        return clampedBase;

    const auto position = getEffectiveMorphPosition();
    const auto x = (double) position.x;
    const auto y = (double) position.y;
    // Bilinear weights that sum to 1. At x = 0.25, y = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
    const double weights[] = { (1.0 - x) * (1.0 - y), x * (1.0 - y), (1.0 - x) * y, x * y };
    const auto bit = std::uint64_t (1) << (int) target;

    double sum = 0.0;
    bool assignedAnywhere = false;

    for (int corner = 0; corner < morphCornerCount; ++corner)
    {
        const auto assigned = (cornerMasks[(size_t) corner].load (std::memory_order_acquire) & bit) != 0;
        // Corners that are not assigned add the base value. If only topRight is assigned at 1.0
        // with base 0.2, then x = 0.5, y = 0 gives 0.5 * 0.2 + 0.5 * 1.0 = 0.6.
        const auto value = assigned ? (double) cornerValues[(size_t) corner][(size_t) target].load (std::memory_order_relaxed) : baseNormalised;
        sum += weights[corner] * value;
        assignedAnywhere = assignedAnywhere || assigned;
    }

    // With no assignment at all, the clamped base is returned unchanged.
    return assignedAnywhere ? juce::jlimit (0.0, 1.0, sum) : clampedBase;
}

double NebulorAudioProcessor::applyMorphToRange (double value, double minimum, double maximum, nebulor::morph::Target target) const
{
    // An empty or inverted range returns the value as given.
    if (minimum >= maximum)
        return value;

    // Maps to 0..1, morphs, then maps back: value 5 in 0..10 is base 0.5.
    const auto base = juce::jlimit (0.0, 1.0, (value - minimum) / (maximum - minimum));
    const auto morphed = getMorphInterpolatedNormalisedValue (target, base);
    return juce::jlimit (minimum, maximum, minimum + morphed * (maximum - minimum));
}

void NebulorAudioProcessor::setMorphPosition (juce::Point<float> position)
{
    const auto x = juce::jlimit (0.0f, 1.0f, position.x);
    const auto y = juce::jlimit (0.0f, 1.0f, position.y);

    if (auto* parameter = valueTreeState.getParameter (getMorphXParameterId()))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (x));

    // The Y parameter holds 1 - y, so the parameter's value is the inverse of the position's y.
    if (auto* parameter = valueTreeState.getParameter (getMorphYParameterId()))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (1.0f - y));

    sequenceDirty = true;
    sendChangeMessage();
}

void NebulorAudioProcessor::clearAllMorphTargetAssignments()
{
    {
        const juce::ScopedLock lock (stateTreeLock);
        auto morph = getOrCreateMorphState();

        for (int corner = 0; corner < morphCornerCount; ++corner)
        {
            // Only the masks are cleared; the stored corner values remain.
            cornerMasks[(size_t) corner].store (0, std::memory_order_release);
            morph.setProperty (getMorphMaskPropertyId (corner), (juce::int64) 0, nullptr);
        }
    }

    sequenceDirty = true;
    sendChangeMessage();
    notifyHostOfStateChange();
}

void NebulorAudioProcessor::syncPlayMatrixForSlotEnableState()
{
    // Guards against reentry while this function's own notifications are out.
    if (syncingPlayMatrix)
        return;

    const juce::ScopedValueSetter<bool> guard (syncingPlayMatrix, true);
    bool changed = false;

    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto enabled = isSlotEnabled (slot);

        // Only a change against the cache marks the sequence and notifies.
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
    // The entry point the plugin wrapper calls to create the processor.
    return new NebulorAudioProcessor();
}
