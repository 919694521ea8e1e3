/*
 * Builds and plays a looping stereo buffer made from slices of per-slot samples. makePlans turns
 * the inputs into an ordered list of slice or rest plans. build lays them out and gives each
 * sounding plan a SliceJob from a shared pool, reusing a job whose SliceKey matches, so identical
 * slices are rendered once. Composition is lazy: play calls prepareReads for the frames a block
 * can reach, composeChunk sums the slices over each chunk and marks it composed, and each SliceJob
 * renders its chain only as far as asked, in runs of stageRunLength frames. Two loop states,
 * current and previous, carry a crossfade, and prepare must run first because it sizes every
 * buffer, the job pool and the noise tables.
 */
#include "processor/LoopEngine.h"
#include "processor/ChainMath.h"
#include "processor/SourceReads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace nebulor::processor
{
namespace
{
// A sample needs frames, channels and a positive rate. In ordered mode an unusable sample on a
// step becomes a rest; makeSlicePlan simply drops it.
bool isUsable (const SampleData* data)
{
    return data != nullptr && data->buffer.getNumSamples() > 0 && data->buffer.getNumChannels() > 0 && data->sampleRate > 0.0;
}

// A rest plan only sets a length of at least one frame. The rate is floored at 1, so a zero or
// negative rate cannot make it empty. For example, 0.05 s at 48000 Hz gives 2400 frames.
SlotRenderPlan makeRestPlan (double lengthSeconds, double sampleRate)
{
    SlotRenderPlan rest;
    rest.outputLength = std::max (1, roundHalfAway (lengthSeconds * std::max (1.0, sampleRate)));
    return rest;
}

// False when the slot adds nothing to the pass.
bool makeSlicePlan (const LoopInputs& inputs, int slot, bool reverse, bool swapFades, SlotRenderPlan& plan)
{
    const auto i = (size_t) slot;
    const auto* data = inputs.samples[i];

    if (! inputs.enabled[i] || ! isUsable (data))
        return false;

    const auto& resolved = inputs.slots[i];
    const auto frames = (double) data->buffer.getNumSamples();
    const auto start = resolved.startNormalised * frames;
    // The number of source frames the slice wants to read is its span in seconds, scaled by the
    // global pitch ratio and the sample's own rate, and at least one frame. For example, 0.05 s at
    // a ratio of 2 and 44100 Hz gives 4410 frames.
    const auto wanted = std::max (1.0, resolved.sourceSpanSeconds * getPitchRatioForSemitones (inputs.global.globalPitchSemitones) * data->sampleRate);
    // The range is cut at the sample's end and never runs backwards. A start at or past the end
    // gives an empty range, which is rejected below.
    const auto range = juce::Range<double> (start, std::max (start, std::min (frames, start + wanted)));

    if (range.getLength() < 1.0)
        return false;

    plan = {};
    plan.slot = slot;
    plan.sourceRange = range;
    plan.outputLength = std::max (1, roundHalfAway (resolved.lengthSeconds * std::max (1.0, inputs.sampleRate)));
    // A slice wraps when the wanted span overshoots the sample's end by more than half a frame.
    // The increment then uses the wanted span, so the pitch stays as asked while reads loop inside
    // the shorter range. For example, with 1000 frames, a start of 900 and 300 wanted, the range
    // is 900..1000 and the increment is 300 / outputLength.
    plan.wrapsSource = start + wanted > frames + 0.5;
    plan.readIncrement = (plan.wrapsSource ? wanted : range.getLength()) / plan.outputLength;
    plan.reverse = reverse;
    plan.swapFades = swapFades;
    plan.isRest = false;
    return true;
}

// The first sounding plan after this one in loop order modulates it; itself when there is none.
size_t findModulator (const std::vector<SlotRenderPlan>& plans, size_t planIndex)
{
    // Walks forward cyclically from the next plan and skips rests. With a single plan the loop
    // never runs, so the plan is its own modulator.
    for (size_t step = 1; step < plans.size(); ++step)
    {
        const auto candidate = (planIndex + step) % plans.size();

        if (! plans[candidate].isRest)
            return candidate;
    }

    return planIndex;
}

bool isMerging (const ResolvedGlobalPlaybackParameters& global)
{
    // The small threshold means a near-zero amount counts as no merge, both for rendering and for
    // the slice key.
    return global.fmMergeActive && global.fmMergeAmount > 0.0001;
}

// Appends numbers and tags to a SliceKey in a fixed order, and keys compare position by position.
// makeSliceKey writes at most 25 numbers and 13 tags: 3 numbers and 4 tags per plan, 16 slot
// values, 3 global numbers, and 3 tags plus 2 more when merging. The arrays must hold that many.
class KeyWriter
{
public:
    explicit KeyWriter (SliceKey& k) : key (k) {}

    void number (double value) { key.numbers[numbers++] = value; }
    void tag (std::intptr_t value) { key.tags[tags++] = value; }

    void plan (const SlotRenderPlan& p, bool withOffset)
    {
        number (p.sourceRange.getStart());
        number (p.sourceRange.getEnd());
        number (p.readIncrement);
        tag (p.slot);
        tag (p.outputLength);
        // Each flag takes its own bit (1, 2, 4, 8), so any change of direction, fade swap, wrap or
        // rest changes the key.
        tag ((p.reverse ? 1 : 0) | (p.swapFades ? 2 : 0) | (p.wrapsSource ? 4 : 0) | (p.isRest ? 8 : 0));
        // Without the offset, equal slices at different places in the loop get equal keys and can
        // share one job.
        tag (withOffset ? p.outputOffset : 0);
    }

private:
    SliceKey& key;
    size_t numbers = 0, tags = 0;
};

// The key gathers everything that shapes a slice's frames: its plan, the sample's address, every
// resolved slot value, the global settings the chain reads, the note and, while merging, the
// modulator's plan and sample. build relies on equal keys meaning equal audio, so that two plans
// can share one job.
SliceKey makeSliceKey (const LoopInputs& inputs, const std::vector<SlotRenderPlan>& plans, size_t planIndex)
{
    SliceKey key;
    KeyWriter writer (key);
    const auto& plan = plans[planIndex];
    const auto& global = inputs.global;
    const auto& resolved = inputs.slots[(size_t) plan.slot];

    // The offset only moves the shimmer's sweep.
    writer.plan (plan, global.shimmerEnabled);
    // The sample is identified by its address, so a sample at a new address gets a new key even
    // with equal settings.
    writer.tag (reinterpret_cast<std::intptr_t> (inputs.samples[(size_t) plan.slot]));

    for (const auto value : { resolved.startNormalised, resolved.sourceSpanSeconds, resolved.lengthSeconds,
                              resolved.pitchSemitones, resolved.filterAmount, resolved.filterResonance,
                              resolved.bitcrusherAmount, resolved.ringModAmount, resolved.noiseAmount,
                              resolved.flangerAmount, resolved.pan, resolved.width, resolved.phaseAmount,
                              resolved.fadeInAmount, resolved.fadeOutAmount, resolved.level })
        writer.number (value);

    writer.number (global.globalPitchSemitones);
    writer.number (global.fmMergeAmount);
    // Floored the same way SliceJob::prepare floors the rate, so two rates that render alike also
    // key alike.
    writer.number (std::max (1.0, inputs.sampleRate));
    writer.tag ((global.shimmerEnabled ? 1 : 0) | (global.fmMergeActive ? 2 : 0));
    writer.tag (inputs.note);

    if (isMerging (global))
    {
        const auto m = findModulator (plans, planIndex);
        const auto& modulator = plans[m];
        writer.plan (modulator, false);
        // Records whether the slice modulates itself, because start uses a different look-ahead
        // and gain in that case.
        writer.tag (m == planIndex ? 1 : 0);
        // A modulator slot outside the slot range adds a zero tag instead of reading the samples
        // array.
        writer.tag (juce::isPositiveAndBelow (modulator.slot, loopSlotCount)
                        ? reinterpret_cast<std::intptr_t> (inputs.samples[(size_t) modulator.slot])
                        : 0);
    }

    key.updateHash();
    return key;
}
} // namespace

// Mixes every byte of both arrays, whether written or not, by xoring each byte into the state and
// then multiplying by a fixed constant. It must run after the last write; makeSliceKey calls it
// once at the end.
void SliceKey::updateHash() noexcept
{
    auto h = 0xcbf29ce484222325ull;

    auto mix = [&h] (const void* data, size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*> (data);

        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 0x100000001b3ull;
    };

    mix (numbers.data(), sizeof (numbers));
    mix (tags.data(), sizeof (tags));
    hash = h;
}

bool SliceKey::operator== (const SliceKey& other) const noexcept
{
    // The hash rejects most unequal keys cheaply, and the byte comparisons settle collisions.
    // Because numbers compare as bytes, 0.0 and -0.0 give different keys.
    return hash == other.hash && std::memcmp (numbers.data(), other.numbers.data(), sizeof (numbers)) == 0 && std::memcmp (tags.data(), other.tags.data(), sizeof (tags)) == 0;
}

//==============================================================================
void SliceJob::prepare (double sampleRate, int maximumLength)
{
    // Floored at 1 so the filter set-ups and the ring carrier never divide by zero.
    rate = std::max (1.0, sampleRate);
    // There are always two channels, even for a mono source. Length is at least one frame, and
    // start cuts every slice to this size.
    audio.setSize (2, std::max (1, maximumLength));
    rendered = length = 0;

    // Written once here, so the audio thread never meets a page the system has not mapped yet.
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        std::fill (audio.getWritePointer (channel), audio.getWritePointer (channel) + audio.getNumSamples(), 0.0f);
}

void SliceJob::start (const LoopInputs& inputs, const std::vector<SlotRenderPlan>& plans, size_t planIndex,
                      const float* slotNoise) noexcept
{
    // Copies the plan so the job keeps working if the caller's vector is rebuilt later. rendered
    // restarts at 0, so renderUpTo renders from the first frame again.
    plan = plans[planIndex];
    slot = plan.slot;
    rendered = 0;
    // A plan longer than the job's buffer is cut, and its extra frames are never rendered.
    length = std::min (plan.outputLength, audio.getNumSamples());

    const auto& resolved = inputs.slots[(size_t) slot];
    const auto& global = inputs.global;
    // The slot's sample is dereferenced without a check, so the caller must only start plans whose
    // sample is usable.
    source = &inputs.samples[(size_t) slot]->buffer;

    rangeStart = plan.sourceRange.getStart();
    rangeEnd = plan.sourceRange.getEnd();
    stereo = source->getNumChannels() > 1;
    direction = plan.reverse ? -1.0 : 1.0;
    // A reversed slice starts one frame before the range end, so the first read and its neighbour
    // stay inside the range. A range shorter than one frame starts at its start.
    position = plan.reverse ? std::max (rangeStart, rangeEnd - 1.0) : rangeStart;

    level = (float) resolved.level;
    panGains = getPanGains (resolved.pan);
    noise = slotNoise;
    // The carrier is 880 Hz at note 69, shifted by the note and both pitch offsets in semitones.
    // For example, note 57 with no offsets gives 440 Hz.
    ringFrequency = 880.0 * std::pow (2.0, (inputs.note - 69 + global.globalPitchSemitones + resolved.pitchSemitones) / 12.0);

    rangeLength = std::max (0.0, plan.sourceRange.getLength());
    // Fades are fractions of the range length, each capped at half of it so the two never overlap.
    // For example, a range of 1000 and a fade-in of 0.7 give 500 frames.
    fadeIn = std::min (0.5 * rangeLength, std::max (0.0, resolved.fadeInAmount * rangeLength));
    fadeOut = std::min (0.5 * rangeLength, std::max (0.0, resolved.fadeOutAmount * rangeLength));

    // In ordered mode a reversed step sets swapFades, so the fade-in and fade-out trade places.
    if (plan.swapFades)
        std::swap (fadeIn, fadeOut);

    // Filters start from silence for every slice.
    const auto filter = makeBipolarFilterDescriptor (resolved.filterAmount);
    filterActive = filter.active;

    if (filterActive)
    {
        // Both channels get the same set-up with Q 0.75, and the cutoff is limited for the rate.
        for (auto* f : { &filterLeft, &filterRight })
            f->setUp (filter.type, limitCutoffForSampleRate (filter.cutoffHz, rate), 0.75f, rate);
    }

    peakMix = (float) getSharedPeakMix (resolved.filterAmount, resolved.filterResonance);
    peakActive = peakMix > 0.0001f;

    if (peakActive)
    {
        const auto centre = (float) mapSharedPeakFrequency (resolved.filterAmount);
        // Maps a resonance of 0..1 to a band-pass Q of 0.85..12.85.
        const auto resonance = (float) juce::jlimit (0.0, 1.0, resolved.filterResonance) * 12.0f + 0.85f;

        for (auto* f : { &peakLeft, &peakRight })
            f->setUp (SliceFilter::Type::bandpass, limitCutoffForSampleRate (centre, rate), resonance, rate);
    }

    // FM-style merge: the next sounding slice in loop order bends this one's read position.
    merging = isMerging (global);
    // Without a merge the plan is its own modulator. The copy still feeds the look-ahead and scale
    // values below.
    const auto modulatorIndex = merging ? findModulator (plans, planIndex) : planIndex;
    modulator = plans[modulatorIndex];
    modulatorBuffer = nullptr;
    // Stays at 1 when there is no usable modulator sample.
    double modulatorPeak = 1.0;
    // Depth and smoothing stay zero unless merging, and the smoother restarts from zero for every
    // slice.
    depth = smoothing = smoothed = 0.0;

    if (merging)
    {
        // A missing or unusable modulator sample leaves modulatorBuffer null, and renderRun then
        // skips bending even while merging.
        if (juce::isPositiveAndBelow (modulator.slot, loopSlotCount) && isUsable (inputs.samples[(size_t) modulator.slot]))
        {
            modulatorBuffer = &inputs.samples[(size_t) modulator.slot]->buffer;
            modulatorPeak = estimateModulatorPeak (*modulatorBuffer, modulator.sourceRange);
        }

        // Depth is measured in source frames: 0.44 of the range length held to 4..104, times the
        // amount, times 1.18. For example, an amount of 0.5 and a range of 1000 give 0.5 × 104 ×
        // 1.18 = 61.36 frames.
        depth = global.fmMergeAmount * juce::jlimit (4.0, 104.0, std::max (4.0, 0.44 * rangeLength)) * 1.18;
        // The one-pole coefficient grows with the amount and is held to 0.035..0.2. An amount of
        // 0.5 gives 0.13.
        smoothing = juce::jlimit (0.035, 0.2, global.fmMergeAmount * 0.14 + 0.06);
    }

    const auto selfModulated = modulatorIndex == planIndex;
    // Look-ahead counts output frames: 17.3% of the slice's own length when it modulates itself,
    // otherwise 9.1% of the modulator's length. modulatorLead then turns it into source frames
    // through the modulator's increment.
    const auto lookAhead = selfModulated ? 0.173 * std::max (1, plan.outputLength) : 0.091 * std::max (1, modulator.outputLength);
    mergeGain = selfModulated ? 1.16 : 1.0;

    const auto& m = modulator;
    modulatorStart = m.reverse ? std::max (m.sourceRange.getStart(), m.sourceRange.getEnd() - 1.0) : m.sourceRange.getStart();
    modulatorLead = lookAhead * m.readIncrement;
    // The floor of 0.28 means a quiet modulator is boosted by at most about 3.6 times before it is
    // clipped to ±1.85.
    modulatorScale = std::max (0.28, modulatorPeak);
    mergeDrive = global.fmMergeAmount * 2.7 + 1.25;

    crush = makeSampleCrusher (resolved.bitcrusherAmount);
    crushStep = getCrushStep (resolved.bitcrusherAmount);

    ringActive = resolved.ringModAmount > 0.0001;
    ringAmount = (float) resolved.ringModAmount;

    noiseActive = resolved.noiseAmount > 0.0001;
    // The dry signal keeps 1 - 0.28 × amount, and noise of amplitude 0.32 × amount centred on zero
    // is added. At amount 1 that is dry × 0.72 plus up to ±0.32.
    noiseKeep = (float) (1.0 - 0.28 * resolved.noiseAmount);
    noiseAmount = (float) (0.32 * resolved.noiseAmount);

    flangerActive = resolved.flangerAmount > 0.0001;
    flangerMix = (float) (0.78 * resolved.flangerAmount);
    flangerAmount = resolved.flangerAmount;

    shimmerEnabled = global.shimmerEnabled;
    // The loop offset shifts the shimmer's phase, which is why makeSliceKey keys the offset only
    // when shimmer is on.
    shimmerOffset = plan.outputOffset * 0.0023;
    // A floor of 24 frames keeps very short slices from sweeping extremely fast.
    shimmerPeriod = (double) std::max (24, plan.outputLength);
    shimmerSlotPhase = slot * 0.91;
    // Depth is |increment| × 13 + 7.5 frames, held between 2 and 5% of the range, and never below
    // 2. For example, increment 1 and a range of 1000 give 20.5, under the cap of 50.
    shimmerDepth = juce::jlimit (2.0, std::max (2.0, 0.05 * rangeLength), std::abs (plan.readIncrement) * 13.0 + 7.5);

    sideGain = getSideGain (resolved.width, resolved.phaseAmount);
}

// What the merge's tangent bends sample i by, before smoothing.
double SliceJob::modulatorDrive (int i) const noexcept
{
    const auto& m = modulator;
    // The modulator's own read at output frame i, moving in its direction from its start, pushed
    // ahead by the lead, then wrapped or clamped just as its own playback would be.
    // modulatorBuffer must be non-null, and renderRun only calls this while bending.
    auto modulatorPosition = m.reverse ? modulatorStart - i * m.readIncrement : modulatorStart + i * m.readIncrement;
    modulatorPosition += modulatorLead;
    modulatorPosition = m.wrapsSource ? wrapPositionIntoRange (m.sourceRange, modulatorPosition)
                                      : juce::jlimit (m.sourceRange.getStart(), m.sourceRange.getEnd() - 1.0, modulatorPosition);

    const auto sample = (double) getMonoInterpolatedSample (*modulatorBuffer, modulatorPosition);
    // The mono sample is normalised by the modulator's peak, clipped to ±1.85 and scaled by
    // mergeDrive; renderRun then takes its tanh.
    return juce::jlimit (-1.85, 1.85, sample / modulatorScale) * mergeDrive;
}

void SliceJob::renderUpTo (int frames) noexcept
{
    // Never renders past the slice's length. A request at or below rendered does nothing, so
    // frames are rendered once and in order.
    const auto end = std::min (frames, length);

    while (rendered < end)
    {
        // Runs are at most stageRunLength long because renderRun's scratch arrays have that size.
        const auto count = std::min (stageRunLength, end - rendered);
        renderRun (rendered, count);
        rendered += count;
    }
}

// Frames first..first + count - 1, stage by stage: each frame meets the same
// arithmetic as if it went through the whole chain alone, and the stages that
// keep state (read position, merge smoother, noise, filters) step in frame order.
// The sines and tangents of a stage are taken over the whole run at once.
void SliceJob::renderRun (int first, int count) noexcept
{
    // The kernel set is fetched once per run, and every sin, cos and tanh below uses it.
    const auto math = ChainMath::current();

    const auto range = plan.sourceRange;
    const auto s = rangeStart;
    const auto e = rangeEnd;
    const auto wraps = plan.wrapsSource;
    const auto increment = plan.readIncrement;

    // Clamps one frame below the range end, so every read's right neighbour stays inside the
    // range.
    auto clampToRange = [s, e] (double x) { return juce::jlimit (s, e - 1.0, x); };
    auto placeInRange = [&] (double x) { return wraps ? wrapPositionIntoRange (range, x) : clampToRange (x); };

    // The four tap weights add up to 1.
    const float shimmerWeights[] = { 0.32f, 0.28f, 0.16f, 0.24f };
    const auto twoPi = juce::MathConstants<double>::twoPi;

    // The run is worked on in place, in the slice's own buffer.
    auto* left = audio.getWritePointer (0) + first;
    auto* right = audio.getWritePointer (1) + first;
    // Stack scratch sized stageRunLength, and count must not exceed it; renderUpTo ensures that.
    double crushed[stageRunLength];
    float gains[stageRunLength];

    const auto bending = merging && modulatorBuffer != nullptr;
    double bends[stageRunLength];

    // The bends are worked out for the whole run first. Only the smoother carries state, in
    // smoothed, which also runs on across runs.
    if (bending)
    {
        for (int k = 0; k < count; ++k)
            bends[k] = modulatorDrive (first + k);

        math.tanh (bends, bends, count);

        for (int k = 0; k < count; ++k)
        {
            // Each frame moves smoothed by smoothing times the gap. For example, with smoothing
            // 0.13, smoothed 0 and bend 1, it moves to 0.13.
            smoothed += (bends[k] - smoothed) * smoothing;
            bends[k] = smoothed;
        }
    }

    for (int k = 0; k < count; ++k)
    {
        // Only this frame's read is bent; position advances unbent, so bends never add up over
        // time.
        auto x = position;

        if (bending)
            x = wrapPositionIntoRange (range, x + bends[k] * depth * mergeGain);

        // A bent read can leave the range on either side, so merged slices always wrap.
        const auto q = (merging || wraps) ? wrapPositionIntoRange (range, x) : clampToRange (x);
        // Crushing snaps the position, and every later tap (flanger, shimmer) starts from this
        // snapped position.
        crushed[k] = crushPosition (q, s, crushStep);
        // The fade follows the bent read position. It is applied only at the end, after the
        // filters.
        gains[k] = level * computeEdgeFadeGain (q, s, e, fadeIn, fadeOut);

        position += direction * increment;

        if (wraps)
            position = wrapPositionIntoRange (range, position);
    }

    // Both channels at a run of positions, crushed; a mono source is read once.
    SourceRead reads;
    reads.left = source->getReadPointer (0);
    reads.right = stereo ? source->getReadPointer (1) : nullptr;
    reads.frames = source->getNumSamples();
    reads.crush = crush.active;
    reads.scale = crush.scale;
    reads.inverseScale = crush.inverseScale;

    auto readRun = [&] (const double* at, float* toLeft, float* toRight) {
        readSourceRun (reads, at, toLeft, toRight, count);
    };

    // The dry read writes straight into the job's buffer, and the stages below change it in place.
    readRun (crushed, left, right);

    if (ringActive)
    {
        double carriers[stageRunLength];

        for (int k = 0; k < count; ++k)
        {
            const auto i = first + k;
            // The phase comes from the frame's index in the slice, so the carrier runs on smoothly
            // across runs.
            carriers[k] = i * twoPi * ringFrequency / rate;
        }

        math.sin (carriers, carriers, count);

        for (int k = 0; k < count; ++k)
        {
            const auto carrier = (float) carriers[k];
            // Crossfades from dry to the ring product: an amount of 1 gives the pure product, 0
            // gives dry.
            left[k] = left[k] + ringAmount * (left[k] * carrier - left[k]);
            right[k] = right[k] + ringAmount * (right[k] * carrier - right[k]);
        }
    }

    if (noiseActive)
    {
        // The slot's table holds a left and a right value per frame, indexed by the frame's place
        // in the slice. A slot always gets the same noise, which keeps equal keys giving equal
        // audio.
        const auto* values = noise + 2 * first;

        for (int k = 0; k < count; ++k)
        {
            left[k] = left[k] * noiseKeep + noiseAmount * values[2 * k] * 2.0f - noiseAmount;
            right[k] = right[k] * noiseKeep + noiseAmount * values[2 * k + 1] * 2.0f - noiseAmount;
        }
    }

    if (flangerActive)
    {
        double delayed[stageRunLength];
        float delayedLeft[stageRunLength], delayedRight[stageRunLength];

        // The delay follows a sine over the slice's length, and the delayed tap reads behind the
        // crushed position in the playback direction.
        for (int k = 0; k < count; ++k)
            delayed[k] = getFlangerPhase (first + k, plan.outputLength);

        math.sin (delayed, delayed, count);

        for (int k = 0; k < count; ++k)
        {
            const auto delay = getFlangerDelayAtSine (delayed[k], flangerAmount);
            delayed[k] = placeInRange (crushed[k] - delay * direction);
        }

        readRun (delayed, delayedLeft, delayedRight);

        for (int k = 0; k < count; ++k)
        {
            // The delayed signal is added on top of the dry at 0.7 × flangerMix rather than
            // crossfaded, so the level can rise.
            left[k] = left[k] + flangerMix * (0.7f * delayedLeft[k]);
            right[k] = right[k] + flangerMix * (0.7f * delayedRight[k]);
        }
    }

    if (shimmerEnabled)
    {
        constexpr int tapCount = 4;
        double at[tapCount][stageRunLength];
        float tapLeft[tapCount][stageRunLength], tapRight[tapCount][stageRunLength];

        // Each tap's sweep: its phase first, then its sine or cosine, in place.
        for (int k = 0; k < count; ++k)
        {
            // One cycle per shimmerPeriod frames, shifted by the loop offset and the slot. The
            // four taps sweep at different rates and phases.
            const auto t = shimmerOffset + ((double) (first + k) / shimmerPeriod * twoPi + shimmerSlotPhase);
            at[0][k] = 0.9 * t;
            at[1][k] = 1.37 * t + 1.2;
            at[2][k] = 0.61 * t + 2.1;
            at[3][k] = 1.93 * t + 0.4;
        }

        math.sin (at[0], at[0], count);
        math.sin (at[1], at[1], count);
        math.cos (at[2], at[2], count);
        math.cos (at[3], at[3], count);

        for (int k = 0; k < count; ++k)
        {
            const auto c = crushed[k];
            const auto h = shimmerDepth;
            // The taps swing to alternating sides of the crushed position, each by its own share
            // of the depth.
            const double taps[] = { c + at[0][k] * h * 0.85, c - at[1][k] * h * 1.08,
                                    c + at[2][k] * h * 0.58, c - at[3][k] * h * 0.94 };

            for (int tap = 0; tap < tapCount; ++tap)
                at[tap][k] = placeInRange (taps[tap]);
        }

        for (int tap = 0; tap < tapCount; ++tap)
            readRun (at[tap], tapLeft[tap], tapRight[tap]);

        for (int k = 0; k < count; ++k)
        {
            float blendLeft = 0.0f, blendRight = 0.0f;

            for (int tap = 0; tap < tapCount; ++tap)
            {
                blendLeft += shimmerWeights[tap] * tapLeft[tap][k];
                blendRight += shimmerWeights[tap] * tapRight[tap][k];
            }

            const auto l = left[k];
            const auto r = right[k];
            // The mix falls as the taps stray from the dry signal: 0.56 minus 0.1 × the larger
            // channel gap, held to 0.16..0.62. A gap of 0 gives 0.56, and a gap of 4 or more gives
            // 0.16.
            const auto mix = (float) juce::jlimit (0.16, 0.62, 0.56 - 0.1 * std::max (std::abs (blendLeft - l), std::abs (blendRight - r)));
            left[k] = 0.96f * (l * (1.0f - mix) + blendLeft * mix + (blendLeft - l) * mix * 0.22f);
            right[k] = 0.96f * (r * (1.0f - mix) + blendRight * mix + (blendRight - r) * mix * 0.22f);
        }

        // The tanh bounds the shimmer's blend and its added difference term.
        math.tanh (left, left, count);
        math.tanh (right, right, count);
    }

    // The peak band goes to its own buffers because it is mixed in on top of the signal, not in
    // place of it.
    float peakLeftOut[stageRunLength], peakRightOut[stageRunLength];

    // With only the main filter, it works in place. With only the peak, left and right stay
    // unfiltered and the band goes to the peak buffers.
    if (filterActive && peakActive)
        SliceFilter::processPairThenPeaks (filterLeft, filterRight, peakLeft, peakRight, left, right, peakLeftOut,
                                           peakRightOut, count);
    else if (filterActive)
        SliceFilter::processPair (filterLeft, filterRight, left, right, left, right, count);
    else if (peakActive)
        SliceFilter::processPair (peakLeft, peakRight, left, right, peakLeftOut, peakRightOut, count);

    if (peakActive)
    {
        for (int k = 0; k < count; ++k)
        {
            // The signal drops by 0.32 × peakMix and the band is added at peakMix. A peakMix of
            // 0.5 gives signal × 0.84 plus band × 0.5.
            left[k] = left[k] * (1.0f - 0.32f * peakMix) + peakLeftOut[k] * peakMix;
            right[k] = right[k] * (1.0f - 0.32f * peakMix) + peakRightOut[k] * peakMix;
        }
    }

    for (int k = 0; k < count; ++k)
    {
        // Pan first, then the side gain, then the per-frame level and fade gains saved before the
        // reads.
        const auto [outL, outR] = applySideGain (left[k] * panGains.first, right[k] * panGains.second, sideGain);
        left[k] = outL * gains[k];
        right[k] = outR * gains[k];
    }
}

//==============================================================================
int LoopEngine::getMaximumLoopLength (double sampleRate)
{
    // Sixteen of the longest slices, each followed by the widest gap the overlap allows.
    const auto longestSlice = roundHalfAway (0.07 * std::max (1.0, sampleRate));
    // Each step allows the longest slice of 0.07 s, a gap of 0.8 of it and one more frame. At
    // 48000 Hz that is 3360 + 2688 + 1 frames per step.
    return loopStepCount * (longestSlice + roundHalfAway (0.8 * longestSlice)) + loopStepCount;
}

void LoopEngine::prepare (double sampleRate)
{
    const auto rate = std::max (1.0, sampleRate);
    const auto longest = getMaximumLoopLength (rate);
    // There is one composed flag per chunk, and the +1 covers a partial last chunk.
    const auto chunks = (size_t) (longest / chunkLength + 1);

    // A repeated prepare at the same rate, with the pool already sized, keeps every loop and job
    // as it is.
    if (juce::exactlyEqual (rate, preparedRate) && jobs.size() == (size_t) maximumSliceJobs)
        return;

    // Slices already playing were rendered at the old rate: they keep their frames.
    for (auto& loop : loops)
    {
        // A loop from an earlier prepare is composed fully before the pool is reset, so its frames
        // survive from the old slices.
        if (loop.length > 0 && preparedRate > 0.0)
            composeEverything (loop);

        // The buffer keeps its content, grows to the longest loop and never shrinks below the
        // frames in use.
        loop.audio.setSize (2, std::max (longest, loop.length), true, false, true);

        // Frames past the loop's length are zeroed.
        for (int channel = 0; channel < 2; ++channel)
            std::fill (loop.audio.getWritePointer (channel) + loop.length,
                       loop.audio.getWritePointer (channel) + loop.audio.getNumSamples(), 0.0f);

        // New flags start at 1 (composed), and build clears every flag before a new loop uses
        // them.
        loop.composed.resize (std::max (chunks, loop.composed.size()), 1);
        loop.plans.reserve ((size_t) loopStepCount);
        // The whole pool is invalidated below, so no loop state may keep indices into it.
        loop.jobs.fill (-1);
    }

    jobs.resize ((size_t) maximumSliceJobs);
    const auto longestSlice = roundHalfAway (0.07 * rate);

    for (size_t slot = 0; slot < noiseOfSlot.size(); ++slot)
    {
        auto& values = noiseOfSlot[slot];
        // Two values per frame of the longest slice, matching how renderRun reads the table.
        values.resize ((size_t) (2 * std::max (1, longestSlice)));
        // A fixed seed per slot gives the same noise on every prepare.
        juce::Random random ((juce::int64) (slot + 1) * 49734321);

        for (auto& value : values)
            value = random.nextFloat();
    }

    for (auto& slot : jobs)
    {
        // Every job is sized for the longest slice that getMaximumLoopLength allows for.
        slot.job.prepare (rate, longestSlice);
        slot.valid = false;
        slot.source.reset();
        slot.modulatorSource.reset();
    }

    preparedRate = rate;
}

void LoopEngine::keepCurrentAsPrevious() noexcept
{
    // Flips currentIndex between 0 and 1. Nothing is copied or cleared, so the next build
    // overwrites whichever loop state it then names.
    currentIndex = 1 - currentIndex;
}

void LoopEngine::forgetUnstartedJobsOf (const LoopState& loop) noexcept
{
    // Unstarted jobs look up owner->plans[planIndex] when they start, so they must go before the
    // owner's plans change. Started jobs already hold their set-up and stay open to reuse by key.
    for (auto& slot : jobs)
    {
        if (slot.valid && ! slot.started && slot.owner == &loop)
        {
            slot.valid = false;
            slot.source.reset();
            slot.modulatorSource.reset();
        }
    }
}

void LoopEngine::releasePrevious() noexcept
{
    auto& previous = get (Loop::previous);
    forgetUnstartedJobsOf (previous);
    // A length of 0 makes play and composition ignore this state; its buffer stays allocated.
    previous.length = 0;
    previous.plans.clear();
    previous.jobs.fill (-1);
}

void LoopEngine::makePlans (const LoopInputs& inputs, std::vector<SlotRenderPlan>& plans, std::uint64_t passCounter) const noexcept
{
    plans.clear();
    SlotRenderPlan plan;

    if (! inputs.global.randomOrderEnabled)
    {
        for (int step = 0; step < inputs.playMatrixLength; ++step)
        {
            // A step value v sounds slot (v - 1) / 2, reversed for even v. So 1 is slot 0 forward,
            // 2 is slot 0 reversed and 3 is slot 1 forward.
            const auto value = inputs.steps[(size_t) step];

            if (value <= 0)
            {
                // A rest lasts as long as an average enabled slot, or any slot when none is on.
                double sum = 0.0;
                int count = 0;

                for (int slot = 0; slot < loopSlotCount; ++slot)
                {
                    if (inputs.enabled[(size_t) slot])
                    {
                        sum += inputs.slots[(size_t) slot].lengthSeconds;
                        ++count;
                    }
                }

                if (count == 0)
                {
                    for (const auto& slot : inputs.slots)
                        sum += slot.lengthSeconds;

                    // With no slot enabled, the average covers every slot, so the division never
                    // meets zero.
                    count = loopSlotCount;
                }

                plans.push_back (makeRestPlan (sum / count, inputs.sampleRate));
                continue;
            }

            const auto slot = (value - 1) / 2;
            const auto reverse = ((value - 1) % 2) != 0;

            if (inputs.enabled[(size_t) slot] && isUsable (inputs.samples[(size_t) slot]))
            {
                // A usable slot whose range comes out shorter than a frame is dropped, not turned
                // into a rest, so the loop gets one plan fewer.
                if (makeSlicePlan (inputs, slot, reverse, reverse, plan))
                    plans.push_back (plan);
            }
            else
            {
                // A disabled or unusable slot keeps its step's time as a rest of that slot's
                // length.
                plans.push_back (makeRestPlan (inputs.slots[(size_t) slot].lengthSeconds, inputs.sampleRate));
            }
        }
    }
    else
    {
        // In random mode each slot appears at most once, with no rests and no swapped fades, then
        // the order is shuffled by passCounter.
        for (int slot = 0; slot < loopSlotCount; ++slot)
            if (makeSlicePlan (inputs, slot, inputs.reverse[(size_t) slot], false, plan))
                plans.push_back (plan);

        if (plans.size() > 1)
            shufflePlans (plans, passCounter);
    }
}

void LoopEngine::build (const LoopInputs& inputs, const std::array<SampleDataPtr, loopSlotCount>& samples,
                        std::uint64_t passCounter) noexcept
{
    // Both states are read before this one is changed; the previous one is only read.
    auto& loop = get (Loop::current);
    const auto& previous = get (Loop::previous);
    // The counter is the age stamp assignJob uses to find the job unused longest.
    ++buildCounter;

    // Must run before the plans are replaced, because unstarted jobs index this state's plans.
    forgetUnstartedJobsOf (loop);
    loop.inputs = inputs;
    makePlans (inputs, loop.plans, passCounter);
    // The loop's length comes from laying the plans out with the global overlap.
    loop.length = layOutPlans (loop.plans, inputs.global.globalOverlap);
    // Every chunk must be composed again from the new plans.
    std::fill (loop.composed.begin(), loop.composed.end(), std::uint8_t (0));
    loop.jobs.fill (-1);

    // Slices of the loop fading out stay; any other may be taken over or replaced.
    std::array<bool, maximumSliceJobs> inUse {};

    // The crossfade still reads the previous loop, so its jobs may be shared but not evicted.
    for (size_t i = 0; i < previous.plans.size(); ++i)
        if (previous.jobs[i] >= 0)
            inUse[(size_t) previous.jobs[i]] = true;

    // A kept slice must not hold on to a sample the slots no longer offer.
    for (size_t j = 0; j < jobs.size(); ++j)
    {
        auto& slot = jobs[j];

        if (inUse[j] || ! slot.valid)
            continue;

        // A null pointer counts as offered, so a job with no modulator is not dropped for that
        // reason.
        auto offered = [&samples] (const SampleDataPtr& data) {
            return data == nullptr || std::find (samples.begin(), samples.end(), data) != samples.end();
        };

        if (! offered (slot.source) || ! offered (slot.modulatorSource))
        {
            slot.valid = false;
            slot.source.reset();
            slot.modulatorSource.reset();
        }
    }

    for (size_t i = 0; i < loop.plans.size(); ++i)
    {
        const auto& plan = loop.plans[i];

        // Rests and unusable plans keep the job index -1, and composeChunk skips them.
        if (plan.isRest || ! juce::isPositiveAndBelow (plan.slot, loopSlotCount) || ! isUsable (inputs.samples[(size_t) plan.slot]))
            continue;

        const auto job = assignJob (inputs, samples, loop, i, inUse);
        loop.jobs[i] = job;

        // A later plan with an equal key still shares this job, because matching comes before the
        // in-use check; the mark only stops eviction.
        if (job >= 0)
            inUse[(size_t) job] = true;
    }
}

int LoopEngine::assignJob (const LoopInputs& inputs, const std::array<SampleDataPtr, loopSlotCount>& samples,
                           const LoopState& loop, size_t planIndex, const std::array<bool, maximumSliceJobs>& inUse) noexcept
{
    // The scan checks every job for a matching key, even jobs in use, so equal slices share one
    // render.
    const auto key = makeSliceKey (inputs, loop.plans, planIndex);
    int chosen = -1;

    for (size_t j = 0; j < jobs.size(); ++j)
    {
        auto& slot = jobs[j];

        if (slot.valid && slot.key == key)
        {
            // Equal keys set up equal slices: a slice not started yet starts from this loop.
            if (! slot.started)
            {
                slot.owner = &loop;
                slot.planIndex = planIndex;
            }

            slot.lastUsed = buildCounter;
            return (int) j;
        }

        // An empty job first, else the one unused longest.
        if (inUse[j])
            continue;

        // The first invalid job wins and is never replaced. Among valid jobs the one with the
        // smallest lastUsed wins.
        if (chosen < 0 || (jobs[(size_t) chosen].valid && (! slot.valid || slot.lastUsed < jobs[(size_t) chosen].lastUsed)))
            chosen = (int) j;
    }

    const auto oldest = chosen;

    // There is always a free job: the two loops hold at most two passes of slices.
    if (oldest < 0)
        return -1;

    auto& slot = jobs[(size_t) oldest];
    const auto& plan = loop.plans[planIndex];
    slot.key = key;
    slot.valid = true;
    slot.lastUsed = buildCounter;
    // The job holds the slot's and the modulator's SampleDataPtr, which build checks against the
    // offered samples later.
    slot.source = samples[(size_t) plan.slot];

    // The modulator is found the same way start finds it, so the pointer kept matches the buffer
    // start reads.
    const auto modulatorSlot = isMerging (inputs.global) ? loop.plans[findModulator (loop.plans, planIndex)].slot : -1;
    slot.modulatorSource = juce::isPositiveAndBelow (modulatorSlot, loopSlotCount) ? samples[(size_t) modulatorSlot] : nullptr;
    slot.owner = &loop;
    slot.planIndex = planIndex;
    // Rendering waits for the first composeChunk that needs this slice.
    slot.started = false;
    return oldest;
}

SliceJob& LoopEngine::getStartedJob (int job) noexcept
{
    auto& slot = jobs[(size_t) job];

    // Starting is deferred to first use, so build itself renders nothing.
    if (! slot.started)
    {
        const auto& plan = slot.owner->plans[slot.planIndex];
        slot.job.start (slot.owner->inputs, slot.owner->plans, slot.planIndex, noiseOfSlot[(size_t) plan.slot].data());
        slot.started = true;
    }

    return slot.job;
}

//==============================================================================
void LoopEngine::prepareReads (Loop which, double position, int frames, double largestIncrement) noexcept
{
    // Composes only the chunks the next frames reads can reach, from the playhead wrapped into the
    // loop.
    auto& loop = get (which);
    const auto length = loop.length;

    if (length <= 0 || frames <= 0)
        return;

    auto x = position;

    // A negative position is shifted by one length only.
    if (x < 0.0)
        x += length;
    else if (x >= length)
        x = std::fmod (x, (double) length);

    // Each frame reads two neighbours; the margin covers rounding of the position.
    const auto first = juce::jlimit (0, length - 1, (int) x);
    // Frames times the largest step, rounded up, plus 4. For example, 512 frames at increment 1
    // reach 516 frames.
    const auto count = (int) std::ceil (frames * largestIncrement) + 4;

    // A reach that covers the whole loop composes every chunk.
    if (count >= length)
    {
        composeEverything (loop);
        return;
    }

    auto composeFrames = [this, &loop] (int from, int to) {
        // Covers chunks from / chunkLength through (to - 1) / chunkLength inclusive, and skips
        // chunks already composed.
        for (int chunk = from / chunkLength; chunk <= (to - 1) / chunkLength; ++chunk)
            if (loop.composed[(size_t) chunk] == 0)
                composeChunk (loop, chunk);
    };

    // Past the end of the loop the reads wrap to its start.
    composeFrames (first, std::min (length, first + count));

    // The part of the reach past the end wraps to the loop's start.
    if (first + count > length)
        composeFrames (0, first + count - length);
}

void LoopEngine::composeEverything (LoopState& loop) noexcept
{
    // Rounds up so a partial last chunk is included.
    const auto chunks = (loop.length + chunkLength - 1) / chunkLength;

    for (int chunk = 0; chunk < chunks; ++chunk)
        if (loop.composed[(size_t) chunk] == 0)
            composeChunk (loop, chunk);
}

// The loop's frames a..b are the sum, in plan order, of every slice over them;
// a slice that is longer than the rest of the loop wraps to its start.
void LoopEngine::composeChunk (LoopState& loop, int chunk) noexcept
{
    const auto length = loop.length;
    const auto a = chunk * chunkLength;
    // The chunk covers frames a up to b, exclusive, and the last chunk may be shorter.
    const auto b = std::min (length, a + chunkLength);
    auto* left = loop.audio.getWritePointer (0);
    auto* right = loop.audio.getWritePointer (1);

    // Zeroed first, then every slice is added; the composed flag keeps a chunk from being summed
    // twice.
    std::fill (left + a, left + b, 0.0f);
    std::fill (right + a, right + b, 0.0f);

    for (size_t p = 0; p < loop.plans.size(); ++p)
    {
        const auto job = loop.jobs[p];

        if (job < 0)
            continue;

        // The first chunk a slice touches starts its job.
        auto& slice = getStartedJob (job);
        const auto& plan = loop.plans[p];
        // The offset is reduced modulo the loop length.
        const auto offset = plan.outputOffset % length;
        const auto span = b - a;

        // The slice's frames that land on a..b, once per time it wraps round the loop.
        auto window = a - offset;

        // When the chunk ends before the slice begins, its frames there come from the slice
        // wrapping round. For example, with length 1000, offset 900, a = 0 and span 256, window is
        // -900, so it becomes 100 and slice frames 100..356 land on loop 0..256.
        if (window + span <= 0)
            window += length;

        for (; window < plan.outputLength; window += length)
        {
            const auto from = std::max (window, 0);
            const auto to = std::min (window + span, plan.outputLength);

            if (from >= to)
                continue;

            // Renders the slice only as far as this chunk needs.
            slice.renderUpTo (to);

            const auto* sliceLeft = slice.getChannel (0);
            const auto* sliceRight = slice.getChannel (1);
            // Shifted so that slice frame i lands on loop frame a - window + i.
            auto* loopLeft = left + a - window;
            auto* loopRight = right + a - window;

            for (int i = from; i < to; ++i)
            {
                loopLeft[i] += sliceLeft[i];
                loopRight[i] += sliceRight[i];
            }
        }
    }

    loop.composed[(size_t) chunk] = 1;
}
//==============================================================================
//==============================================================================
namespace
{
// Outside the per-frame loop, so the envelope's step is inlined into a loop of its own.
void fillEnvelope (juce::ADSR& envelope, float* values, int count) noexcept
{
    // The amplitude envelope is filled one block ahead, so the inner loops only read it.
    for (int k = 0; k < count; ++k)
        values[k] = envelope.getNextSample();
}

// Steps the pitch envelope the same number of frames; on the steady path its values go unused.
void advanceEnvelope (juce::ADSR& envelope, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        envelope.getNextSample();
}

// How many reads from this playhead, stepping by one frame, land exactly on
// playhead + k: all of them from a whole number, else those that stay below
// the next power of two, where the sum's last bit would be rounded away.
double getExactSteps (double playhead) noexcept
{
    // From a whole number every step is exact, so the run is not limited here.
    if (juce::exactlyEqual (playhead, std::floor (playhead)))
        return std::numeric_limits<double>::max();

    // Below 1 the run is limited to a single read.
    if (playhead < 1.0)
        return 1.0;

    int exponent = 0;
    std::frexp (playhead, &exponent);
    // Counts the steps left before the playhead reaches the next power of two. For example, 5.5
    // has exponent 3, giving 8 - 5.5 = 2.5, so a run holds at most 2 frames.
    return std::ldexp (1.0, exponent) - playhead;
}
} // namespace

// One frame per read, no crossfade: runs of reads that step by exactly one
// frame share their interpolation fraction, so each run is one loop over
// neighbouring frames. Every frame gets the same arithmetic as one at a time.
void LoopEngine::playSteadily (const float* const* loop, float* const* out, int outputChannels, int numSamples,
                               double length, float blockGain, double& playhead, bool& wrapped, juce::ADSR& ampEnvelope,
                               juce::ADSR& pitchEnvelope) noexcept
{
    // The envelopes are stepped in blocks of 256 frames to fill amps.
    constexpr int envelopeRun = 256;
    float amps[envelopeRun];
    // last is the final frame index, which interpolates towards itself.
    const auto last = std::max (0, (int) length - 1);

    for (int done = 0; done < numSamples;)
    {
        const auto runLength = std::min (envelopeRun, numSamples - done);
        fillEnvelope (ampEnvelope, amps, runLength);
        advanceEnvelope (pitchEnvelope, runLength);

        for (int k = 0; k < runLength;)
        {
            if (playhead >= length)
            {
                playhead = std::fmod (playhead, length);
                wrapped = true;
            }

            const auto j = done + k;
            auto x = playhead;

            // A shifted playhead no longer equals x, so it goes alone below.
            if (x < 0.0)
                x += length;

            const auto i0 = (int) x;
            const auto f = (float) (x - i0);

            // A run ends before the last frame, which interpolates towards itself, and where
            // the playhead's sum would round; a negative playhead goes alone.
            auto run = 1;

            // The run is the smallest of three limits: the frames left in the envelope block, the
            // frames before the last one, and the exact steps.
            if (juce::exactlyEqual (x, playhead))
                run = (int) std::max (1.0, std::min ({ (double) (runLength - k), (double) (last - i0), getExactSteps (x) }));

            if (run == 1)
            {
                const auto i1 = std::min (i0 + 1, last);

                for (int channel = 0; channel < outputChannels; ++channel)
                    out[channel][j] += ((loop[channel][i0] + (loop[channel][i1] - loop[channel][i0]) * f) * blockGain) * amps[k];
            }
            else
            {
                for (int channel = 0; channel < outputChannels; ++channel)
                {
                    const auto* from = loop[channel] + i0;
                    auto* to = out[channel] + j;
                    const auto* gain = amps + k;

                    // Because run is at most last - i0, from[n + 1] never reads past the last
                    // frame.
                    for (int n = 0; n < run; ++n)
                        to[n] += ((from[n] + (from[n + 1] - from[n]) * f) * blockGain) * gain[n];
                }
            }

            playhead += (double) run;
            k += run;

            // Wraps after each run as well, so the next read starts inside the loop.
            if (playhead >= length)
            {
                playhead = std::fmod (playhead, length);
                wrapped = true;
            }
        }

        done += runLength;
    }
}

bool LoopEngine::play (juce::AudioBuffer<float>& buffer, LoopPlayback& playback, juce::ADSR& ampEnvelope,
                       juce::ADSR& pitchEnvelope, const PlaybackSettings& settings) noexcept
{
    // An empty current loop leaves the buffer untouched and reports no wrap.
    const auto frames = getLength (Loop::current);

    if (frames == 0)
        return false;

    const auto blockGain = settings.gain;
    const auto length = (double) frames;
    const auto last = std::max (0, frames - 1);

    // The rate follows its target over 0.85 of the loop length, held between 48 frames and 0.22 s.
    // For a long loop at 48000 Hz, that gives 1 / 10560.
    const auto glide = 1.0 / std::max (1.0, juce::jlimit (48.0, std::max (48.0, 0.22 * settings.sampleRate), 0.85 * length));
    bool wrapped = false;

    const auto numSamples = buffer.getNumSamples();
    // Only the first two output channels are written.
    const auto outputChannels = std::min (buffer.getNumChannels(), 2);
    auto previousLength = getLength (Loop::previous);

    // Only the frames this block can reach are composed, from slices rendered as far
    // as needed; without a pitch bend every read steps by exactly one frame.
    const auto unbent = juce::exactlyEqual (settings.pitchEnvelopeAmountSemitones, 0.0);
    // A bent read can step by more than one frame, so the reach uses the largest allowed
    // increment.
    const auto largestIncrement = unbent ? 1.0 : maximumReadIncrement;
    prepareReads (Loop::current, playback.manualPlayhead, numSamples, largestIncrement);

    // The previous loop is composed only while the crossfade lasts, and only for the frames it
    // still covers.
    if (playback.crossfadeRemaining > 0 && previousLength > 0 && playback.crossfadeLength > 0)
        prepareReads (Loop::previous, playback.crossfadeReadPosition, std::min (numSamples, playback.crossfadeRemaining), largestIncrement);

    const float* loop[] = { getReadPointer (Loop::current, 0), getReadPointer (Loop::current, 1) };
    const float* old[] = { getReadPointer (Loop::previous, 0), getReadPointer (Loop::previous, 1) };
    float* out[] = { outputChannels > 0 ? buffer.getWritePointer (0) : nullptr, outputChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Without a crossfade or a pitch bend every read steps by exactly one frame:
    // the same arithmetic as below, without what it does not need.
    const auto steady = ! (playback.crossfadeRemaining > 0 && previousLength > 0 && playback.crossfadeLength > 0) && unbent;

    if (steady && numSamples > 0)
    {
        // Resetting the rate lets a later bend glide from 1.
        playback.manualPlaybackRate = 1.0;
        playSteadily (loop, out, outputChannels, numSamples, length, blockGain, playback.manualPlayhead, wrapped,
                      ampEnvelope, pitchEnvelope);
    }

    for (int j = 0; j < numSamples && ! steady; ++j)
    {
        if (playback.manualPlayhead >= length)
        {
            playback.manualPlayhead = std::fmod (playback.manualPlayhead, length);
            wrapped = true;
        }

        const auto amp = ampEnvelope.getNextSample();
        const auto pitch = pitchEnvelope.getNextSample();
        // The pitch envelope's 0..1 maps to -1..1 times the bend amount, so 0.5 means no bend.
        const auto bend = juce::jlimit (-1.0, 1.0, ((double) pitch - 0.5) * 2.0) * settings.pitchEnvelopeAmountSemitones;

        // The increment is target over smoothed rate: the bend moves the pitch only while the envelope moves.
        double increment = 1.0;

        if (std::abs (bend) > 0.0001)
        {
            const auto target = std::pow (2.0, bend / 12.0);
            playback.manualPlaybackRate = juce::jlimit (0.25, 4.0, playback.manualPlaybackRate + (target - playback.manualPlaybackRate) * glide);
            // For example, a 12-semitone bend aims at 2. While the rate is still near 1, the
            // increment is clipped to 1.1; as the rate reaches 2, the increment returns to 1.
            increment = juce::jlimit (0.9, 1.1, target / std::max (0.001, playback.manualPlaybackRate));
        }
        else
        {
            playback.manualPlaybackRate = 1.0;
        }

        auto x = playback.manualPlayhead;

        if (x < 0.0)
            x += length;
        else if (x >= length)
            x = std::fmod (x, length);

        const auto i0 = (int) x;
        const auto i1 = std::min (i0 + 1, last);
        const auto f = (float) (x - i0);

        const auto crossfading = playback.crossfadeRemaining > 0 && previousLength > 0 && playback.crossfadeLength > 0;

        if (crossfading)
        {
            // The old loop's read wraps within its own length.
            if (playback.crossfadeReadPosition >= previousLength)
                playback.crossfadeReadPosition = std::fmod (playback.crossfadeReadPosition, (double) previousLength);
            else if (playback.crossfadeReadPosition < 0.0)
                playback.crossfadeReadPosition += previousLength;

            const auto j0 = (int) playback.crossfadeReadPosition;
            const auto j1 = std::min (j0 + 1, previousLength - 1);
            const auto g = (float) (playback.crossfadeReadPosition - j0);
            // The weight rises from 0 to 1 as the remaining frames count down, so the fade starts
            // on the old loop alone.
            const auto weight = juce::jlimit (0.0f, 1.0f, 1.0f - (float) playback.crossfadeRemaining / (float) playback.crossfadeLength);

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

        playback.manualPlayhead += increment;

        if (crossfading)
            playback.crossfadeReadPosition += increment;

        if (playback.manualPlayhead >= length)
        {
            playback.manualPlayhead = std::fmod (playback.manualPlayhead, length);
            wrapped = true;
        }

        // When the fade ends mid-block, the previous loop is released and the remaining frames
        // take the single-loop path.
        if (crossfading && --playback.crossfadeRemaining == 0)
        {
            releasePrevious();
            previousLength = 0;
            playback.crossfadeReadPosition = 0.0;
            playback.crossfadeLength = 0;
        }
    }

    // True when the playhead passed the loop's end anywhere in this block.
    return wrapped;
}
} // namespace nebulor::processor
