#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <memory>

namespace nebulor::processor
{
inline constexpr int loopSlotCount = 4;
inline constexpr int loopStepCount = 16;

// 2 ^ (semitones / 12), the semitones limited to four octaves either way.
inline double getPitchRatioForSemitones (double semitones)
{
    return std::pow (2.0, juce::jlimit (-48.0, 48.0, semitones) / 12.0);
}

// One decoded sound file at its own rate; immutable once published.
struct SampleData
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
};

using SampleDataPtr = std::shared_ptr<const SampleData>;

// What the engine plays of one slot, after smoothing, slice limits, note and morph.
struct ResolvedSlotPlaybackParameters
{
    double startNormalised = 0.0;
    double sourceSpanSeconds = 0.002;
    double lengthSeconds = 0.002;
    double pitchSemitones = 0.0;
    double filterAmount = 0.0;
    double filterResonance = 0.2;
    double bitcrusherAmount = 0.0;
    double ringModAmount = 0.0;
    double noiseAmount = 0.0;
    double flangerAmount = 0.0;
    double pan = 0.0;
    double width = 1.0;
    double phaseAmount = 0.0;
    double fadeInAmount = 0.0;
    double fadeOutAmount = 0.0;
    double level = 0.85;
};

struct ResolvedGlobalPlaybackParameters
{
    double globalOverlap = 0.0;
    double filterAmount = 0.0;
    double filterResonance = 0.2;
    int rootMidiNote = 60;
    double globalPitchSemitones = 0.0;
    bool shimmerEnabled = false;
    bool fmMergeActive = false;
    bool randomOrderEnabled = false;
    double fmMergeAmount = 0.0;
    double pitchEnvelopeAmountSemitones = 0.0;
};

// Everything the loop is built and played from, resolved once per block (and
// again at a note-on), so every reader of a block sees the same values.
struct LoopInputs
{
    ResolvedGlobalPlaybackParameters global;
    std::array<ResolvedSlotPlaybackParameters, loopSlotCount> slots;
    std::array<const SampleData*, loopSlotCount> samples {};
    std::array<bool, loopSlotCount> hasAudio {};
    std::array<bool, loopSlotCount> enabled {};
    std::array<bool, loopSlotCount> reverse {};
    int playMatrixLength = 8;
    std::array<int, loopStepCount> steps {};
    int note = 60; // the held note, or the root note when none is held
    double sampleRate = 44100.0;
};

// The values at the last change the per-block check saw. A value counts as
// changed when it moved by more than its tolerance, so smoothing and jitter
// do not rebuild the loop on every block.
struct BuiltSnapshot
{
    struct Slot
    {
        bool hasAudio = false, enabled = false, reverse = false;
        ResolvedSlotPlaybackParameters values { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                                0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    };

    std::array<Slot, loopSlotCount> slots;
    bool shimmerEnabled = false, fmMergeActive = false, randomOrderEnabled = false;
    int playMatrixLength = 8;
    std::array<int, loopStepCount> steps {};
    double globalOverlap = 0.0, fmMergeAmount = 0.0;
    int rootMidiNote = 48, midiNote = 48;
    double globalPitchSemitones = 0.0;

    // Compares slot by slot; a slot that moved, or any global value that moved,
    // takes that slot's and the global values. True when anything moved.
    bool update (const LoopInputs& current);
};
} // namespace nebulor::processor
