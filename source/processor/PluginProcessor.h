#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "fx/EffectRack.h"
#include "processor/LoopEngine.h"
#include "processor/LoopInputs.h"
#include "processor/MorphTargets.h"
#include "processor/SliceChain.h"

#include <array>
#include <atomic>
#include <memory>

namespace nebulor::processor
{
inline constexpr float defaultTrimLengthSeconds = 0.01f;
inline constexpr int defaultAutomationMidiNote = 60;

juce::String getSlotLabel (int index);

double clampTrimStart (double value, double maximum);
double clampTrimLengthSeconds (double maximum, double value);
} // namespace nebulor::processor

class NebulorAudioProcessor : public juce::AudioProcessor,
                              public juce::ChangeBroadcaster,
                              private juce::ValueTree::Listener
{
public:
    static constexpr int playMatrixStepCount = 16;
    static constexpr int slotCount = 4;
    static constexpr int morphCornerCount = 4;
    static constexpr int morphTargetCount = 53;

    using SampleData = nebulor::processor::SampleData;
    using SampleDataPtr = nebulor::processor::SampleDataPtr;
    using ResolvedSlotPlaybackParameters = nebulor::processor::ResolvedSlotPlaybackParameters;
    using ResolvedGlobalPlaybackParameters = nebulor::processor::ResolvedGlobalPlaybackParameters;

    struct SlotState
    {
        bool hasAudio = false;
        bool hasMissingPath = false;
        bool enabled = true;
        juce::File file;
        juce::String missingPath;
        double durationSeconds = 0.0;
    };

    struct SampleSlot
    {
        SampleDataPtr data;
        juce::File file;
        juce::String missingPath;

        bool hasAudio() const;
    };

    NebulorAudioProcessor();
    ~NebulorAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    // Any thread: some hosts save from a worker of their own.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    const juce::AudioProcessorValueTreeState& getValueTreeState() const noexcept { return valueTreeState; }

    //==============================================================================
    // Parameter layout and IDs
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    static juce::String getGlobalOverlapParameterId();
    static juce::String getFilterCutoffParameterId();
    static juce::String getFilterResonanceParameterId();
    static juce::String getAmpAttackParameterId();
    static juce::String getAmpDecayParameterId();
    static juce::String getAmpSustainParameterId();
    static juce::String getAmpReleaseParameterId();
    static juce::String getPitchAttackParameterId();
    static juce::String getPitchDecayParameterId();
    static juce::String getPitchSustainParameterId();
    static juce::String getPitchReleaseParameterId();
    static juce::String getPitchEnvelopeAmountParameterId();
    static juce::String getGlobalRootNoteParameterId();
    static juce::String getGlobalPitchParameterId();
    static juce::String getShimmerEnabledParameterId();
    static juce::String getFmMergeAmountParameterId();
    static juce::String getRandomOrderEnabledParameterId();
    static juce::String getPlayMatrixLengthParameterId();
    static juce::String getPlayMatrixStepParameterId (int step);
    static juce::String getMorphXParameterId();
    static juce::String getMorphYParameterId();

    static juce::String getEnabledParameterId (int slot);
    static juce::String getReverseParameterId (int slot);
    static juce::String getStartParameterId (int slot);
    static juce::String getLengthParameterId (int slot);
    static juce::String getPitchParameterId (int slot);
    static juce::String getSlotFilterParameterId (int slot);
    static juce::String getSlotFilterResonanceParameterId (int slot);
    static juce::String getBitcrusherParameterId (int slot);
    static juce::String getRingModParameterId (int slot);
    static juce::String getNoiseParameterId (int slot);
    static juce::String getSlotFlangerParameterId (int slot);
    static juce::String getPanParameterId (int slot);
    static juce::String getWidthParameterId (int slot);
    static juce::String getPhaseParameterId (int slot);
    static juce::String getFadeInParameterId (int slot);
    static juce::String getFadeOutParameterId (int slot);
    static juce::String getLevelParameterId (int slot);

    //==============================================================================
    // Typed parameter values
    bool isSlotEnabled (int slot) const;
    bool isReverseEnabled (int slot) const;
    bool isShimmerEnabled() const;
    bool isRandomOrderEnabled() const;
    int getPlayMatrixLength() const;
    int getPlayMatrixStepState (int step) const;
    int getStoredPlayMatrixStepState (int step) const;
    int getGlobalRootMidiNote() const;

    double getPitchSemitones (int slot) const;
    double getSlotFilterAmount (int slot) const;
    double getSlotFilterResonance (int slot) const;
    double getBitcrusherAmount (int slot) const;
    double getRingModAmount (int slot) const;
    double getNoiseAmount (int slot) const;
    double getSlotFlangerAmount (int slot) const;
    double getPan (int slot) const;
    double getWidth (int slot) const;
    double getPhaseAmount (int slot) const;
    double getFadeInAmount (int slot) const;
    double getFadeOutAmount (int slot) const;
    double getLevel (int slot) const;

    double getGlobalOverlapSeconds() const;
    double getFmMergeAmount() const;
    double getFilterAmount() const;
    double getFilterResonance() const;
    double getPitchEnvelopeAmountSemitones() const;
    double getGlobalPitchSemitones() const;
    float getMasterGain() const;

    double getAmpAttackSeconds() const;
    double getAmpDecaySeconds() const;
    double getAmpSustainLevel() const;
    double getAmpReleaseSeconds() const;
    double getPitchAttackSeconds() const;
    double getPitchDecaySeconds() const;
    double getPitchSustainLevel() const;
    double getPitchReleaseSeconds() const;

    //==============================================================================
    // Samples and trim limits
    juce::Result loadSampleForSlot (int slot, const juce::File& file);
    bool restoreSlotFromFile (int slot, const juce::File& file, bool notify);
    void startSlotPreview (int slot);
    void sendSlotChangeIfNeeded (bool notify);

    // Decoded sample data above this size is refused instead of allocated.
    static constexpr juce::int64 maximumDecodedSampleBytes = juce::int64 (1) << 31;

    // Any thread but the audio thread, which reads the data it took for its block.
    SampleDataPtr getSampleDataForSlot (int slot) const;
    static bool hasUsableSampleData (const SampleDataPtr& data);
    static double getSampleDurationSeconds (const SampleDataPtr& data);

    double getMaximumStartNormalisedForSlot (int slot) const;
    double getMaximumLengthSecondsForSlot (int slot) const;
    double getStartNormalised (int slot) const;
    double getLengthSeconds (int slot) const;
    SlotState getSlotState (int slot) const;
    juce::Range<double> getTrimmedSampleRange (int slot) const;

    static double getMinimumSliceLengthSeconds() { return 0.002; }
    static double getMaximumSliceLengthSeconds() { return 0.07; }

    //==============================================================================
    // Play matrix and randomising
    void setPlayMatrixStepState (int step, int state);
    void randomizeControls();
    void randomizePlayMatrix();

    //==============================================================================
    // Persisted state
    juce::ValueTree createPersistenceState() const; // any thread
    void restoreSamplesFromPersistenceState (const juce::ValueTree& state);

    //==============================================================================
    // Morph targets, corner snapshots and position
    static int getMorphTargetCount() { return morphTargetCount; }
    bool isMorphTargetAssigned (int corner, int target) const;
    void setMorphTargetAssigned (int corner, int target, bool assigned);
    void setStoredMorphCornerValue (int corner, int target, float value);
    float getCurrentMorphTargetNormalisedValue (nebulor::morph::Target target) const;
    double getMorphInterpolatedNormalisedValue (nebulor::morph::Target target, double baseNormalised) const;
    double applyMorphToRange (double value, double minimum, double maximum, nebulor::morph::Target target) const;
    void setMorphPosition (juce::Point<float> position);
    juce::Point<float> getMorphPosition() const;
    void clearAllMorphTargetAssignments();
    juce::ValueTree getMorphState() const;
    juce::ValueTree getOrCreateMorphState();
    static juce::Identifier getMorphMaskPropertyId (int corner);
    static juce::Identifier getMorphValuePropertyId (int corner, int target);

    //==============================================================================
    // MIDI and note state
    int getPlaybackMode() const noexcept { return manualSequenceRunning ? 1 : 0; }
    static float midiControllerToNormalisedValue (int value);

    //==============================================================================
    // Per-sample functions of the slice chain
    static std::pair<float, float> getPanGains (double pan);
    static double getBitcrushedPosition (double position, double start, double amount);
    static float computeEdgeFadeGain (double position, double start, double end, double fadeInLength, double fadeOutLength);
    static float applyBitcrusher (float sample, double amount);
    static float readInterpolatedSample (const juce::AudioBuffer<float>& buffer, int channel, double position);
    static std::pair<float, float> applyStereoWidthAndPhase (float left, float right, double width, double phase);

    //==============================================================================
    // Values the engine plays
    ResolvedSlotPlaybackParameters getResolvedSlotPlaybackParameters (int slot) const;
    ResolvedGlobalPlaybackParameters getResolvedGlobalPlaybackParameters() const;
    static double getPitchRatioForSemitones (double semitones);

    //==============================================================================
    // Block-rate smoothing of the structural values
    void resetStructuralParameterSmoothing();
    void updateStructuralParameterSmoothing (int numSamples);

    double getEffectiveStartNormalised (int slot) const;
    double getEffectiveLengthSeconds (int slot) const;
    double getEffectivePitchSemitones (int slot) const;
    double getEffectiveGlobalPitchSemitones() const;
    juce::Point<float> getEffectiveMorphPosition() const;

    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    bool isSequenceDirty() const noexcept { return sequenceDirty.load(); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Raw parameter values resolved once at construction, so the audio thread
    // never builds ID strings or searches the parameter list.
    struct SlotParameterValues
    {
        std::atomic<float>* enabled = nullptr;
        std::atomic<float>* reverse = nullptr;
        std::atomic<float>* start = nullptr;
        std::atomic<float>* length = nullptr;
        std::atomic<float>* pitch = nullptr;
        std::atomic<float>* filter = nullptr;
        std::atomic<float>* filterResonance = nullptr;
        std::atomic<float>* bitcrusher = nullptr;
        std::atomic<float>* ring = nullptr;
        std::atomic<float>* noise = nullptr;
        std::atomic<float>* flanger = nullptr;
        std::atomic<float>* pan = nullptr;
        std::atomic<float>* width = nullptr;
        std::atomic<float>* phase = nullptr;
        std::atomic<float>* fadeIn = nullptr;
        std::atomic<float>* fadeOut = nullptr;
        std::atomic<float>* level = nullptr;
    };

    struct ParameterValues
    {
        std::atomic<float>* masterGain = nullptr;
        std::atomic<float>* globalOverlap = nullptr;
        std::atomic<float>* filterCutoff = nullptr;
        std::atomic<float>* filterResonance = nullptr;
        std::atomic<float>* ampAttack = nullptr;
        std::atomic<float>* ampDecay = nullptr;
        std::atomic<float>* ampSustain = nullptr;
        std::atomic<float>* ampRelease = nullptr;
        std::atomic<float>* pitchAttack = nullptr;
        std::atomic<float>* pitchDecay = nullptr;
        std::atomic<float>* pitchSustain = nullptr;
        std::atomic<float>* pitchRelease = nullptr;
        std::atomic<float>* pitchEnvAmount = nullptr;
        std::atomic<float>* globalRootNote = nullptr;
        std::atomic<float>* globalPitch = nullptr;
        std::atomic<float>* shimmerEnabled = nullptr;
        std::atomic<float>* fmMergeAmount = nullptr;
        std::atomic<float>* randomOrderEnabled = nullptr;
        std::atomic<float>* playMatrixLength = nullptr;
        std::array<std::atomic<float>*, playMatrixStepCount> playMatrixSteps {};
        std::atomic<float>* morphX = nullptr;
        std::atomic<float>* morphY = nullptr;
        std::array<SlotParameterValues, slotCount> slots {};
    };

    // Controllers 20..51 map to eight parameters of each slot, resolved once.
    static constexpr int firstMappedController = 20;
    static constexpr int controllersPerSlot = 8;
    std::array<juce::RangedAudioParameter*, slotCount * controllersPerSlot> controllerParameters {};

    void cacheParameterValues();

    // The trim limits and values for given sample data: the public getters pass
    // the published data, the audio thread the data it took for its block.
    static bool hasAudio (const SampleData* data);
    static bool hasUsableSampleData (const SampleData* data);
    static double getSampleDurationSeconds (const SampleData* data);
    double getMaximumStartNormalisedForSlot (int slot, const SampleData* data) const;
    double getMaximumLengthSecondsForSlot (int slot, const SampleData* data) const;
    double getStartNormalised (int slot, const SampleData* data) const;
    double getLengthSeconds (int slot, const SampleData* data) const;
    double getEffectiveStartNormalised (int slot, const SampleData* data) const;
    double getEffectiveLengthSeconds (int slot, const SampleData* data) const;
    ResolvedSlotPlaybackParameters getResolvedSlotPlaybackParameters (int slot, const SampleData* data) const;
    const SampleData* getBlockSampleData (int slot) const noexcept { return blockSamples[(size_t) slot].get(); }

    // Message thread, holding sampleLock: the replaced data waits in the pool.
    void publishSampleData (SampleSlot& slot, SampleDataPtr data);
    // Message thread: frees the pooled data nobody else holds any more.
    void freeRetiredSamples();
    const SlotParameterValues* getSlotParameterValues (int slot) const;

    using SlotValue = std::atomic<float>* SlotParameterValues::*;
    double readSlotParameter (int slot, SlotValue field) const;

    // Filled by later stages of the engine; each is called from its place in the
    // audio callback so the order of the callback is fixed already.
    void handleMidiMessage (const juce::MidiMessage& message);
    void handleControllerMessage (int controllerNumber, int value);
    void startManualSequenceForMidiNote (int note, float velocity);
    void stopManualSequence();
    void endManualSequence();
    void endCrossfade();
    bool isCrossfadeYoung() const;
    void rebuildSequenceBufferIfNeeded();


    bool renderCurrentSlotSample (juce::AudioBuffer<float>& buffer, int sampleIndex, int slot, float gain, double& position);
    double getSampleRateRatioForSlot (const SampleSlot& slot) const;
    void prepareRebuildStorage();
    void takeBlockSamples();
    void emptySlot (int slot, const juce::String& path);
    void updateSequenceBufferDirtyState();
    void resolveLoopInputs();
    void renderPreview (juce::AudioBuffer<float>& buffer);
    void renderSequence (juce::AudioBuffer<float>& buffer);
    void processEffects (juce::AudioBuffer<float>& buffer);

    void syncEnvelopeParameters();
    void updateEnvelopeSampleRates();
    void syncMorphCacheFromState();
    void syncPlayMatrixForSlotEnableState();
    void applyPendingSmoothingReset();
    void answerStateTreeChange();

    // Message thread: samples and morph data travel in the saved state only, so
    // the host is told when they change, or it would not offer to save them.
    void notifyHostOfStateChange();

    //==============================================================================
    juce::AudioFormatManager formatManager;
    juce::AudioProcessorValueTreeState valueTreeState;
    ParameterValues parameterValues;

    juce::CriticalSection sampleLock;
    std::array<SampleSlot, slotCount> slots;

    // A host may save from a thread of its own. The save copies the live tree
    // under this lock, and the message thread holds it for its own writes there.
    juce::CriticalSection stateTreeLock;

    // A save flushes parameter values into the tree on the saving thread; what
    // the processor does in answer to a tree change then waits for the message
    // thread, which alone owns the bookkeeping it touches.
    struct StateTreeChangeRelay final : juce::AsyncUpdater
    {
        explicit StateTreeChangeRelay (NebulorAudioProcessor& p) : processor (p) {}
        void handleAsyncUpdate() override { processor.answerStateTreeChange(); }
        NebulorAudioProcessor& processor;
    };

    StateTreeChangeRelay stateTreeChangeRelay { *this };

    // Replaced sample data, kept until the audio thread has let go of it, so that
    // the audio thread never frees a sample; emptied by the message thread.
    std::vector<SampleDataPtr> retiredSamples;

    // Audio thread: the slots' data taken under sampleLock at the start of each
    // block; the pool or the slot always holds another reference.
    std::array<SampleDataPtr, slotCount> blockSamples;

    // The loop and the loop fading out after a rebuild, composed just before
    // playback reads them from slices rendered on demand.
    nebulor::processor::LoopEngine loopEngine;
    using Loop = nebulor::processor::LoopEngine::Loop;
    double currentSampleRate = 44100.0;

    bool previewActive = false;
    int previewSlot = -1;
    double previewPosition = 0.0;

    // Audio thread: the preview state as read with the block's sample data.
    struct PreviewState
    {
        bool active = false;
        int slot = -1;
        double position = 0.0;
    };

    PreviewState blockPreview;

    std::atomic<bool> sequenceDirty { true };

    // Audio thread: the values of this block, and those of the last change seen.
    nebulor::processor::LoopInputs blockInputs;
    nebulor::processor::BuiltSnapshot builtSnapshot;

    std::array<bool, slotCount> cachedSlotEnabled {};
    bool syncingPlayMatrix = false;

    using LinearDouble = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;
    using LinearFloat = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    std::array<LinearDouble, slotCount> startSmoothers;
    std::array<LinearDouble, slotCount> lengthSmoothers;
    std::array<LinearDouble, slotCount> pitchSmoothers;
    LinearDouble globalPitchSmoother;
    LinearFloat morphXSmoother;
    LinearFloat morphYSmoother;

    // A reset asked for on the message thread is carried out by the audio
    // thread before its next smoothing step, never in the middle of a block.
    std::atomic<bool> smoothingResetPending { false };

    std::atomic<std::uint64_t> shuffleCounter { 0 };
    std::array<std::atomic<std::uint64_t>, morphCornerCount> cornerMasks {};
    std::array<std::array<std::atomic<float>, morphTargetCount>, morphCornerCount> cornerValues;

    bool manualSequenceRunning = false;
    int manualMidiNote = -1;
    float manualVelocity = 0.0f;
    nebulor::processor::LoopPlayback playback;

    nebulor::fx::EffectRack effectRack;

    juce::ADSR::Parameters manualAmpParameters;
    juce::ADSR::Parameters manualPitchParameters;
    juce::ADSR manualAmpEnvelope;
    juce::ADSR manualPitchEnvelope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NebulorAudioProcessor)
};
