#pragma once

#include "processor/LoopInputs.h"
#include "processor/SliceChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace nebulor::processor
{
// Everything one slice's audio depends on, as bits: equal keys render equal audio.
struct SliceKey
{
    std::array<double, 32> numbers {};
    std::array<std::intptr_t, 16> tags {};
    std::uint64_t hash = 0; // of the two arrays, compared first

    void updateHash() noexcept;

    bool operator== (const SliceKey& other) const noexcept;
};

// One slice of a loop, rendered into a buffer of its own as far as playback
// needs it. Every stage (filters, noise, merge smoother, read position) runs
// forward from the slice's first sample, so rendering in pieces changes no bit.
class SliceJob
{
public:
    // Message thread: sizes the buffer and the filters for the longest slice.
    void prepare (double sampleRate, int maximumLength);

    // Audio thread: sets the slice up from its plan; nothing is rendered yet.
    // The slot's noise holds two values per frame (left, right), at least as many as the slice has frames.
    void start (const LoopInputs& inputs, const std::vector<SlotRenderPlan>& plans, size_t planIndex,
                const float* slotNoise) noexcept;
    void renderUpTo (int frames) noexcept;

    int getRenderedLength() const noexcept { return rendered; }
    const float* getChannel (int channel) const noexcept { return audio.getReadPointer (channel); }

private:
    juce::AudioBuffer<float> audio;
    SliceFilter filterLeft, filterRight, peakLeft, peakRight;
    const float* noise = nullptr;

    SlotRenderPlan plan, modulator;
    const juce::AudioBuffer<float>* source = nullptr;
    const juce::AudioBuffer<float>* modulatorBuffer = nullptr;
    int slot = 0, rendered = 0, length = 0;
    double rate = 44100.0;

    bool stereo = false, merging = false, filterActive = false, peakActive = false;
    bool ringActive = false, noiseActive = false, flangerActive = false, shimmerEnabled = false;
    double rangeStart = 0.0, rangeEnd = 0.0, direction = 1.0, position = 0.0, rangeLength = 0.0;
    double fadeIn = 0.0, fadeOut = 0.0, ringFrequency = 0.0, flangerAmount = 0.0;
    double depth = 0.0, smoothing = 0.0, smoothed = 0.0, mergeGain = 1.0;
    double modulatorStart = 0.0, modulatorLead = 0.0, modulatorScale = 1.0, mergeDrive = 0.0;
    double crushStep = 1.0, shimmerOffset = 0.0, shimmerPeriod = 24.0, shimmerSlotPhase = 0.0, shimmerDepth = 2.0;
    float level = 1.0f, peakMix = 0.0f, ringAmount = 0.0f, noiseKeep = 1.0f, noiseAmount = 0.0f;
    float flangerMix = 0.0f, sideGain = 1.0f;
    std::pair<float, float> panGains { 1.0f, 1.0f };
    SampleCrusher crush;

    // Each stage of the chain runs over this many frames before the next one starts.
    static constexpr int stageRunLength = 64;

    double modulatorDrive (int index) const noexcept;
    void renderRun (int first, int count) noexcept;
};

// Where playback stands in the loop and in the crossfade from the loop before.
struct LoopPlayback
{
    double manualPlayhead = 0.0;                     // frames of the current loop
    double manualPlaybackRate = 1.0;                 // the pitch envelope's smoothed read rate
    double crossfadeReadPosition = 0.0;              // frames of the loop fading out
    int crossfadeRemaining = 0, crossfadeLength = 0; // samples
};

// What playback needs of a block besides the loop.
struct PlaybackSettings
{
    float gain = 1.0f; // velocity times master gain
    double pitchEnvelopeAmountSemitones = 0.0;
    double sampleRate = 44100.0;
};

// The loop engine: plans a pass from the resolved values, lays it out, and
// composes the loop from slices rendered just before playback reads them.
// A built loop and the one fading out are kept; slices whose inputs did not
// change are taken over from either instead of being rendered again.
class LoopEngine
{
public:
    enum class Loop
    {
        current,
        previous
    };

    static constexpr int maximumSliceJobs = 48;

    // Message thread, never while a block runs: room for the longest loop at
    // this rate. A loop that plays keeps its frames.
    void prepare (double sampleRate);

    static int getMaximumLoopLength (double sampleRate);

    // Audio thread from here on.
    int getLength (Loop loop) const noexcept { return get (loop).length; }
    void keepCurrentAsPrevious() noexcept;
    void releasePrevious() noexcept;

    // Plans, lays out and assigns the slices of a new current loop; renders nothing.
    void build (const LoopInputs& inputs, const std::array<SampleDataPtr, loopSlotCount>& samples,
                std::uint64_t passCounter) noexcept;

    // Composes every frame that a run of reads from this position may touch,
    // the read position moving by at most the given increment per frame.
    void prepareReads (Loop loop, double position, int frames, double largestIncrement = maximumReadIncrement) noexcept;
    const float* getReadPointer (Loop loop, int channel) const noexcept { return get (loop).audio.getReadPointer (channel); }

    static constexpr double maximumReadIncrement = 1.1;

    // Adds the current loop, crossfaded from the previous one, through the
    // envelopes into the buffer's first two channels; true when the playhead wrapped.
    bool play (juce::AudioBuffer<float>& buffer, LoopPlayback& playback, juce::ADSR& amp, juce::ADSR& pitch,
               const PlaybackSettings& settings) noexcept;

private:
    static constexpr int chunkLength = 32;

    struct LoopState
    {
        LoopInputs inputs; // as the loop was built, for the slices that start later
        std::vector<SlotRenderPlan> plans;
        std::array<int, loopStepCount> jobs {};
        int length = 0;
        juce::AudioBuffer<float> audio;
        std::vector<std::uint8_t> composed;
    };

    struct JobSlot
    {
        SliceJob job;
        SliceKey key;
        bool valid = false;
        std::uint64_t lastUsed = 0;
        SampleDataPtr source, modulatorSource;

        // A slice is set up when playback first needs it, from the loop that asked for it.
        const LoopState* owner = nullptr;
        size_t planIndex = 0;
        bool started = false;
    };

    static void playSteadily (const float* const* loop, float* const* out, int outputChannels, int numSamples, double length,
                              float blockGain, double& playhead, bool& wrapped, juce::ADSR& ampEnvelope,
                              juce::ADSR& pitchEnvelope) noexcept;

    SliceJob& getStartedJob (int job) noexcept;
    void forgetUnstartedJobsOf (const LoopState& loop) noexcept;

    LoopState& get (Loop loop) noexcept { return loops[(size_t) (loop == Loop::current ? currentIndex : 1 - currentIndex)]; }
    const LoopState& get (Loop loop) const noexcept { return loops[(size_t) (loop == Loop::current ? currentIndex : 1 - currentIndex)]; }

    void makePlans (const LoopInputs& inputs, std::vector<SlotRenderPlan>& plans, std::uint64_t passCounter) const noexcept;
    int assignJob (const LoopInputs& inputs, const std::array<SampleDataPtr, loopSlotCount>& samples, const LoopState& loop,
                   size_t planIndex, const std::array<bool, maximumSliceJobs>& inUse) noexcept;
    void composeChunk (LoopState& loop, int chunk) noexcept;
    void composeEverything (LoopState& loop) noexcept;

    std::array<LoopState, 2> loops;
    int currentIndex = 0;
    std::vector<JobSlot> jobs;

    // A slot's noise starts from the same seed in every slice: drawn once, read by all.
    std::array<std::vector<float>, loopSlotCount> noiseOfSlot;
    std::uint64_t buildCounter = 0;
    double preparedRate = 0.0;
};
} // namespace nebulor::processor
