/*
 * Decides whether the resolved inputs of a block differ enough from the values the loop was last
 * built from to count as a change. A table of slot fields and their tolerances drives both the
 * comparison and the copy. BuiltSnapshot::update then brings the stored values up to date for each
 * slot it finds changed.
 */
#include "processor/LoopInputs.h"

#include <cmath>

namespace nebulor::processor
{
namespace
{
struct SlotTolerance
{
    // Pointer to the compared double field, so a single loop can read and write any of them.
    double ResolvedSlotPlaybackParameters::*field;
    // Largest difference still taken as unchanged; it must be above zero or plain jitter counts as
    // a change.
    double tolerance;
};

// The resolved length is not compared: the source span carries it.
using R = ResolvedSlotPlaybackParameters;
// The compare loop and the copy loop both use this list, so a field added here is checked and
// stored in the same step.
constexpr SlotTolerance slotTolerances[] = {
    { &R::startNormalised, 0.002 },
    { &R::sourceSpanSeconds, 0.0005 },
    { &R::pitchSemitones, 0.02 },
    { &R::filterAmount, 0.002 },
    { &R::filterResonance, 0.002 },
    { &R::bitcrusherAmount, 0.002 },
    { &R::ringModAmount, 0.002 },
    { &R::noiseAmount, 0.002 },
    { &R::flangerAmount, 0.002 },
    { &R::pan, 0.002 },
    { &R::width, 0.002 },
    { &R::phaseAmount, 0.002 },
    { &R::fadeInAmount, 0.002 },
    { &R::fadeOutAmount, 0.002 },
    { &R::level, 0.002 },
};

// Strictly greater than: with tolerance 0.002, a start going from 0.500 to 0.502 is unchanged and
// one going to 0.503 is changed.
bool differs (double a, double b, double tolerance) { return std::abs (a - b) > tolerance; }
} // namespace

bool BuiltSnapshot::update (const LoopInputs& current)
{
    const auto& global = current.global;
    bool changeSeen = false;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& built = slots[i];
        const auto& values = current.slots[i];

        // The three flags have no tolerance, so any flip counts as a change.
        auto slotChanged = current.hasAudio[i] != built.hasAudio || current.enabled[i] != built.enabled || current.reverse[i] != built.reverse;

        for (const auto& t : slotTolerances)
            slotChanged = slotChanged || differs (values.*t.field, built.values.*t.field, t.tolerance);

        // This compares against the snapshot's own global fields, which the first changed slot
        // overwrites. A change in globals alone therefore marks only the first slot, and later
        // slots take values only when they moved themselves.
        const auto globalChanged = global.shimmerEnabled != shimmerEnabled || global.fmMergeActive != fmMergeActive || global.randomOrderEnabled != randomOrderEnabled || current.playMatrixLength != playMatrixLength || current.steps != steps || differs (global.globalOverlap, globalOverlap, 0.002) || differs (global.fmMergeAmount, fmMergeAmount, 0.002) || global.rootMidiNote != rootMidiNote || current.note != midiNote || differs (global.globalPitchSemitones, globalPitchSemitones, 0.0001);

        // Unchanged slots keep their old stored values, so slow drift adds up: three steps of
        // 0.001 stay under 0.002 until the third one, which is 0.003 away from the stored value.
        if (! slotChanged && ! globalChanged)
            continue;

        // Slots compared after this one see the global values taken here.
        changeSeen = true;
        // The slot's flags and values are taken together, which makes the next comparison of this
        // slot measure from here.
        built.hasAudio = current.hasAudio[i];
        built.enabled = current.enabled[i];
        built.reverse = current.reverse[i];

        for (const auto& t : slotTolerances)
            built.values.*t.field = values.*t.field;

        shimmerEnabled = global.shimmerEnabled;
        fmMergeActive = global.fmMergeActive;
        randomOrderEnabled = global.randomOrderEnabled;
        playMatrixLength = current.playMatrixLength;
        steps = current.steps;
        globalOverlap = global.globalOverlap;
        fmMergeAmount = global.fmMergeAmount;
        rootMidiNote = global.rootMidiNote;
        midiNote = current.note;
        globalPitchSemitones = global.globalPitchSemitones;
    }

    // True as soon as any slot or global value moved.
    return changeSeen;
}
} // namespace nebulor::processor
