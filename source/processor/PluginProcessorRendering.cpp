#include "processor/PluginProcessor.h"

#include <cmath>

namespace nebulor::processor
{
BipolarFilterDescriptor makeBipolarFilterDescriptor (double amount)
{
    const auto c = juce::jlimit (-1.0, 1.0, amount);
    BipolarFilterDescriptor descriptor;

    if (std::abs (c) <= 0.001)
        return descriptor;

    const auto x = c < 0.0 ? juce::jlimit (0.0, 1.0, 1.0 - std::abs (c)) : juce::jlimit (0.0, 1.0, std::abs (c));
    descriptor.type = c < 0.0 ? juce::dsp::StateVariableTPTFilterType::lowpass : juce::dsp::StateVariableTPTFilterType::highpass;
    descriptor.cutoffHz = 20.0f * std::exp ((float) std::log (900.0) * (float) x);
    descriptor.active = true;
    return descriptor;
}

double getSharedPeakMix (double amount, double resonance)
{
    const auto a = std::abs (juce::jlimit (-1.0, 1.0, amount));

    if (a <= 0.03)
        return 0.0;

    const auto t = juce::jlimit (0.0, 1.0, (a - 0.03) / 0.97);
    return juce::jlimit (0.0, 0.95, juce::jlimit (0.0, 1.0, resonance) * std::pow (juce::jlimit (0.0, 1.0, 1.0 - t), 0.55));
}

double mapSharedPeakFrequency (double amount)
{
    return 80.0 * std::exp (std::log (112.5) * juce::jlimit (0.0, 1.0, (juce::jlimit (-1.0, 1.0, amount) + 1.0) * 0.5));
}

float getMonoAnalysisSample (const juce::AudioBuffer<float>& buffer, int frame)
{
    const auto channels = buffer.getNumChannels();

    if (channels == 0 || ! juce::isPositiveAndBelow (frame, buffer.getNumSamples()))
        return 0.0f;

    if (channels == 1)
        return buffer.getSample (0, frame);

    float sum = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
        sum += buffer.getSample (channel, frame);

    return sum / (float) channels;
}

float getMonoInterpolatedSample (const juce::AudioBuffer<float>& buffer, double position)
{
    const auto frames = buffer.getNumSamples();

    if (frames == 0)
        return 0.0f;

    const auto a = juce::jlimit (0.0, (double) std::max (0, frames - 1), position);
    const auto i = (int) a;
    const auto j = std::min (i + 1, frames - 1);
    const auto first = getMonoAnalysisSample (buffer, i);
    return first + (getMonoAnalysisSample (buffer, j) - first) * (float) (a - i);
}

double estimateModulatorPeak (const juce::AudioBuffer<float>& buffer, const juce::Range<double>& range)
{
    const auto frames = buffer.getNumSamples();

    if (frames == 0)
        return 1.0;

    const auto first = juce::jlimit (0, frames - 1, (int) std::floor (range.getStart()));
    const auto last = juce::jlimit (first, frames - 1, (int) std::ceil (range.getEnd() - 1.0));
    const auto stride = std::max (1, std::max (1, last - first + 1) / 192);

    double peak = 0.0;
    for (int i = first; i <= last; i += stride)
        peak = std::max (peak, (double) std::abs (getMonoAnalysisSample (buffer, i)));

    return juce::jlimit (0.08, 1.0, peak);
}

double wrapPositionIntoRange (const juce::Range<double>& range, double position)
{
    const auto start = range.getStart();
    const auto end = range.getEnd();
    const auto length = end - start;

    if (length <= 1.0)
        return juce::jlimit (start, std::max (start, end - 1.0), position);

    // Below the divisor fmod returns its argument unchanged, and most positions
    // are already inside the range: skip the call there.
    auto offset = position - start;

    if (! (std::abs (offset) < length))
        offset = std::fmod (offset, length);

    if (offset < 0.0)
        offset += length;

    return start + offset;
}

int layOutPlans (std::vector<SlotRenderPlan>& plans, double overlap)
{
    if (plans.empty())
        return 0;

    if (plans.size() == 1)
    {
        plans.front().outputOffset = 0;
        return std::max (1, plans.front().outputLength);
    }

    int position = 0;

    for (size_t i = 0; i < plans.size(); ++i)
    {
        const auto& next = plans[(i + 1) % plans.size()];
        plans[i].outputOffset = position;

        // The gap after the last plan belongs to the loop, so its wrap keeps the same spacing.
        const auto gap = roundHalfAway (overlap * std::max (1, std::min (plans[i].outputLength, next.outputLength)));
        position += plans[i].outputLength + gap;
    }

    return std::max (1, position);
}

void shufflePlans (std::vector<SlotRenderPlan>& plans, std::uint64_t passCounter)
{
    const auto seed = ((passCounter + 1) * 0x61c8864e7a143579ull) & 0x7fffffffffffffffull;
    juce::Random random ((juce::int64) seed);

    for (auto i = (int) plans.size() - 1; i >= 1; --i)
        std::swap (plans[(size_t) i], plans[(size_t) random.nextInt (i + 1)]);

    for (auto& plan : plans)
        plan.reverse = plan.reverse != random.nextBool();
}

int getCrossfadeLength (double sampleRate)
{
    return juce::jlimit (64, 1024, roundHalfAway (0.018 * sampleRate));
}
} // namespace nebulor::processor

using namespace nebulor::processor;

namespace
{
double getSampleRateRatio (const NebulorAudioProcessor::SampleData* data, double hostRate)
{
    const auto fileRate = data != nullptr ? data->sampleRate : 44100.0;
    return fileRate / std::max (1.0, hostRate);
}

// The slice chain works these constants out once per slice; the static
// functions below go through the same code, so both give the same bits.
struct SampleCrusher
{
    bool active = false;
    float scale = 1.0f;

    float operator() (float sample) const { return active ? std::round (sample * scale) / scale : sample; }
};

SampleCrusher makeSampleCrusher (double amount)
{
    const auto a = juce::jlimit (0.0, 1.0, amount);

    if (a <= 0.0001)
        return {};

    const auto bits = std::max (3, 16 - roundHalfAway (12.0 * a));
    return { true, (float) std::pow (2.0, bits) };
}

double getCrushStep (double amount)
{
    return 1.0 + (double) roundHalfAway (31.0 * juce::jlimit (0.0, 1.0, amount));
}

double crushPosition (double position, double start, double step)
{
    return std::floor ((position - start) / step) * step + start;
}

// Width times the phase's sign flip: all the stereo stage needs besides the samples.
float getSideGain (double width, double phase)
{
    const auto w = (float) juce::jlimit (0.0, 2.0, width);
    const auto k = 1.0f - 2.0f * (float) juce::jlimit (0.0, 1.0, phase);
    return w * k;
}

std::pair<float, float> applySideGain (float left, float right, float sideGain)
{
    const auto mid = (left + right) * 0.5f;
    const auto side = (left - right) * 0.5f * sideGain;
    return { mid + side, mid - side };
}

// The flanger sweeps its delay over two cycles per slice.
double getFlangerDelay (int index, double amount, int length)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;
    return 1.0 + (std::sin (2.0 * index * twoPi / std::max (1, length)) * 0.5 + 0.5) * (amount * 28.0 + 21.0);
}
} // namespace

//==============================================================================
std::pair<float, float> NebulorAudioProcessor::getPanGains (double pan)
{
    const auto theta = (float) ((juce::jlimit (-1.0, 1.0, pan) + 1.0) * juce::MathConstants<double>::pi * 0.25);
    return { std::cos (theta), std::sin (theta) };
}

double NebulorAudioProcessor::getBitcrushedPosition (double position, double start, double amount)
{
    return crushPosition (position, start, getCrushStep (amount));
}

float NebulorAudioProcessor::computeEdgeFadeGain (double position, double start, double end, double fadeInLength, double fadeOutLength)
{
    if (fadeInLength <= 0.0 && fadeOutLength <= 0.0)
        return 1.0f;

    const auto in = fadeInLength > 0.0 ? juce::jlimit (0.0, 1.0, (position - start) / fadeInLength) : 1.0;
    const auto out = fadeOutLength > 0.0 ? juce::jlimit (0.0, 1.0, (end - position) / fadeOutLength) : 1.0;
    return (float) std::min (in, out);
}

float NebulorAudioProcessor::applyBitcrusher (float sample, double amount)
{
    return makeSampleCrusher (amount) (sample);
}

float NebulorAudioProcessor::readInterpolatedSample (const juce::AudioBuffer<float>& buffer, int channel, double position)
{
    const auto frames = buffer.getNumSamples();

    if (frames == 0)
        return 0.0f;

    const auto i = juce::jlimit (0, frames - 1, (int) position);
    const auto j = std::min (i + 1, frames - 1);
    const auto* data = buffer.getReadPointer (channel);
    return data[i] + (data[j] - data[i]) * (float) (position - i);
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
        inputs.slots[i] = getResolvedSlotPlaybackParameters (slot, data);
    }
}

void NebulorAudioProcessor::updateSequenceBufferDirtyState()
{
    resolveLoopInputs();

    if (builtSnapshot.update (blockInputs))
        sequenceDirty = true;
}

//==============================================================================
int NebulorAudioProcessor::getMaximumLoopLength() const
{
    // Sixteen of the longest slices, each followed by the widest gap the overlap allows.
    const auto longestSlice = roundHalfAway (getMaximumSliceLengthSeconds() * std::max (1.0, currentSampleRate));
    return playMatrixStepCount * (longestSlice + roundHalfAway (0.8 * longestSlice)) + playMatrixStepCount;
}

void NebulorAudioProcessor::rebuildSequenceBufferIfNeeded()
{
    if (! sequenceDirty.load())
        return;

    // Only after two thirds of a running crossfade may the next one start.
    if (crossfadeRemaining > 0 && crossfadeLength > 0 && previousSequenceBuffer.getNumSamples() >= 1 && crossfadeRemaining > crossfadeLength / 3)
        return;

    const auto oldLength = sequenceBuffer.getNumSamples();
    double phase = 0.0;

    if (oldLength >= 1 && sequenceBuffer.getNumChannels() >= 1)
    {
        phase = std::fmod (manualPlayhead, (double) oldLength);

        if (phase < 0.0)
            phase += oldLength;

        phase /= oldLength;
        previousSequenceBuffer.makeCopyOf (sequenceBuffer, true);
        crossfadeReadPosition = phase * std::max (1, previousSequenceBuffer.getNumSamples());
        crossfadeLength = crossfadeRemaining = getCrossfadeLength (currentSampleRate);
    }
    else
    {
        previousSequenceBuffer.setSize (0, 0, false, false, true);
        crossfadeReadPosition = 0.0;
        crossfadeRemaining = crossfadeLength = 0;
    }

    sequenceDirty = false;

    const auto& inputs = blockInputs;

    renderPlans.clear();

    if (! inputs.global.randomOrderEnabled)
    {
        for (int step = 0; step < inputs.playMatrixLength; ++step)
        {
            const auto value = inputs.steps[(size_t) step];

            if (value <= 0)
            {
                // A rest lasts as long as an average enabled slot, or any slot when none is on.
                double sum = 0.0;
                int count = 0;

                for (int slot = 0; slot < slotCount; ++slot)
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

                    count = slotCount;
                }

                addRestPlan (sum / count);
                continue;
            }

            const auto slot = (value - 1) / 2;
            const auto reverse = ((value - 1) % 2) != 0;

            if (inputs.enabled[(size_t) slot] && hasUsableSampleData (inputs.samples[(size_t) slot]))
                addSlicePlan (inputs, slot, reverse, reverse);
            else
                addRestPlan (inputs.slots[(size_t) slot].lengthSeconds);
        }
    }
    else
    {
        for (int slot = 0; slot < slotCount; ++slot)
            addSlicePlan (inputs, slot, inputs.reverse[(size_t) slot], false);

        if (renderPlans.size() > 1)
            shufflePlans (renderPlans, shuffleCounter.load (std::memory_order_relaxed));
    }

    const auto loopLength = layOutPlans (renderPlans, inputs.global.globalOverlap);

    sequenceBuffer.setSize (2, loopLength, false, false, true);
    sequenceBuffer.clear();

    for (auto& sines : sliceSines)
        sines.ringLength = sines.flangerLength = 0;

    for (auto& curve : mergeCurves)
        curve.length = 0;

    for (size_t i = 0; i < renderPlans.size(); ++i)
    {
        const auto& plan = renderPlans[i];

        if (! plan.isRest && juce::isPositiveAndBelow (plan.slot, slotCount) && hasUsableSampleData (inputs.samples[(size_t) plan.slot]))
            renderSlice (inputs, i, loopLength);
    }

    manualPlayhead = phase * std::max (1, loopLength);

    if (manualPlayhead >= std::max (1, loopLength))
        manualPlayhead = 0.0;
}

void NebulorAudioProcessor::addRestPlan (double lengthSeconds)
{
    SlotRenderPlan rest;
    rest.outputLength = std::max (1, roundHalfAway (lengthSeconds * std::max (1.0, currentSampleRate)));
    renderPlans.push_back (rest);
}

void NebulorAudioProcessor::addSlicePlan (const RebuildInputs& inputs, int slot, bool reverse, bool swapFades)
{
    const auto i = (size_t) slot;
    const auto& data = inputs.samples[i];

    if (! inputs.enabled[i] || ! hasUsableSampleData (data))
        return;

    const auto& resolved = inputs.slots[i];
    const auto frames = (double) data->buffer.getNumSamples();
    const auto start = resolved.startNormalised * frames;
    const auto wanted = std::max (1.0, resolved.sourceSpanSeconds * getPitchRatioForSemitones (inputs.global.globalPitchSemitones) * data->sampleRate);
    const auto range = juce::Range<double> (start, std::max (start, std::min (frames, start + wanted)));

    if (range.getLength() < 1.0)
        return;

    SlotRenderPlan plan;
    plan.slot = slot;
    plan.sourceRange = range;
    plan.outputLength = std::max (1, roundHalfAway (resolved.lengthSeconds * std::max (1.0, currentSampleRate)));
    plan.wrapsSource = start + wanted > frames + 0.5;
    plan.readIncrement = (plan.wrapsSource ? wanted : range.getLength()) / plan.outputLength;
    plan.reverse = reverse;
    plan.swapFades = swapFades;
    plan.isRest = false;
    renderPlans.push_back (plan);
}

//==============================================================================
// A slot's carrier and flanger sweep depend on the slot alone, so its first slice
// in a rebuild fills them and the others read them; nullptr when there is no room.
const float* NebulorAudioProcessor::getRingCarrier (int slot, double frequency, double rate, int length)
{
    auto& sines = sliceSines[(size_t) slot];

    if (length > (int) sines.ringCarrier.size())
        return nullptr;

    if (sines.ringLength < length || ! juce::exactlyEqual (sines.ringFrequency, frequency) || ! juce::exactlyEqual (sines.ringRate, rate))
    {
        const auto twoPi = juce::MathConstants<double>::twoPi;

        for (int i = 0; i < length; ++i)
            sines.ringCarrier[(size_t) i] = (float) std::sin (i * twoPi * frequency / rate);

        sines.ringLength = length;
        sines.ringFrequency = frequency;
        sines.ringRate = rate;
    }

    return sines.ringCarrier.data();
}

const double* NebulorAudioProcessor::getFlangerDelays (int slot, double amount, int length)
{
    auto& sines = sliceSines[(size_t) slot];

    if (length > (int) sines.flangerDelays.size())
        return nullptr;

    if (sines.flangerLength != length || ! juce::exactlyEqual (sines.flangerAmount, amount))
    {
        for (int i = 0; i < length; ++i)
            sines.flangerDelays[(size_t) i] = getFlangerDelay (i, amount, length);

        sines.flangerLength = length;
        sines.flangerAmount = amount;
    }

    return sines.flangerDelays.data();
}

void NebulorAudioProcessor::renderSlice (const RebuildInputs& inputs, size_t planIndex, int loopLength)
{
    const auto& plan = renderPlans[planIndex];
    const auto& resolved = inputs.slots[(size_t) plan.slot];
    const auto& source = inputs.samples[(size_t) plan.slot]->buffer;
    const auto& global = inputs.global;
    const auto rate = std::max (1.0, currentSampleRate);

    const auto range = plan.sourceRange;
    const auto start = range.getStart();
    const auto end = range.getEnd();
    const auto stereo = source.getNumChannels() > 1;
    const auto direction = plan.reverse ? -1.0 : 1.0;
    auto position = plan.reverse ? std::max (start, end - 1.0) : start;

    auto clampToRange = [start, end] (double x) { return juce::jlimit (start, end - 1.0, x); };
    auto placeInRange = [&] (double x) { return plan.wrapsSource ? wrapPositionIntoRange (range, x) : clampToRange (x); };

    const auto level = (float) resolved.level;
    const auto panGains = getPanGains (resolved.pan);
    juce::Random noise ((juce::int64) (plan.slot + 1) * 49734321);
    const auto ringFrequency = 880.0 * std::pow (2.0, (inputs.note - 69 + global.globalPitchSemitones + resolved.pitchSemitones) / 12.0);

    const auto rangeLength = std::max (0.0, range.getLength());
    auto fadeIn = std::min (0.5 * rangeLength, std::max (0.0, resolved.fadeInAmount * rangeLength));
    auto fadeOut = std::min (0.5 * rangeLength, std::max (0.0, resolved.fadeOutAmount * rangeLength));

    if (plan.swapFades)
        std::swap (fadeIn, fadeOut);

    // Filters start from silence for every slice.
    const auto filter = makeBipolarFilterDescriptor (resolved.filterAmount);

    if (filter.active)
    {
        for (auto* f : { &sliceFilterLeft, &sliceFilterRight })
        {
            f->reset();
            f->setType (filter.type);
            f->setResonance (0.75f);
            f->setCutoffFrequency (limitCutoffForSampleRate (filter.cutoffHz, rate));
        }
    }

    const auto peakMix = (float) getSharedPeakMix (resolved.filterAmount, resolved.filterResonance);
    const auto peakActive = peakMix > 0.0001f;

    if (peakActive)
    {
        const auto centre = (float) mapSharedPeakFrequency (resolved.filterAmount);
        const auto resonance = (float) juce::jlimit (0.0, 1.0, resolved.filterResonance) * 12.0f + 0.85f;

        for (auto* f : { &slicePeakLeft, &slicePeakRight })
        {
            f->reset();
            f->setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            f->setResonance (resonance);
            f->setCutoffFrequency (limitCutoffForSampleRate (centre, rate));
        }
    }

    // FM-style merge: the next sounding slice in loop order bends this one's read position.
    const auto merging = global.fmMergeActive && global.fmMergeAmount > 0.0001;
    const SlotRenderPlan* modulator = &plan;
    const juce::AudioBuffer<float>* modulatorBuffer = nullptr;
    double modulatorPeak = 1.0, depth = 0.0, smoothing = 0.0, smoothed = 0.0;

    if (merging)
    {
        for (size_t step = 1; step < renderPlans.size(); ++step)
        {
            const auto& candidate = renderPlans[(planIndex + step) % renderPlans.size()];

            if (! candidate.isRest)
            {
                modulator = &candidate;
                break;
            }
        }

        if (juce::isPositiveAndBelow (modulator->slot, slotCount) && hasUsableSampleData (inputs.samples[(size_t) modulator->slot]))
        {
            modulatorBuffer = &inputs.samples[(size_t) modulator->slot]->buffer;
            modulatorPeak = estimateModulatorPeak (*modulatorBuffer, modulator->sourceRange);
        }

        depth = global.fmMergeAmount * juce::jlimit (4.0, 104.0, std::max (4.0, 0.44 * rangeLength)) * 1.18;
        smoothing = juce::jlimit (0.035, 0.2, global.fmMergeAmount * 0.14 + 0.06);
    }

    const auto selfModulated = modulator == &plan;
    const auto lookAhead = selfModulated ? 0.173 * std::max (1, plan.outputLength) : 0.091 * std::max (1, modulator->outputLength);
    const auto mergeGain = selfModulated ? 1.16 : 1.0;

    // What stays the same through the slice, worked out once; each is the very
    // expression the loop used to evaluate per sample, so the output keeps its bits.
    const auto& m = *modulator;
    const auto modulatorStart = m.reverse ? std::max (m.sourceRange.getStart(), m.sourceRange.getEnd() - 1.0) : m.sourceRange.getStart();
    const auto modulatorLead = lookAhead * m.readIncrement;
    const auto modulatorScale = std::max (0.28, modulatorPeak);
    const auto mergeDrive = global.fmMergeAmount * 2.7 + 1.25;

    // The smoothed bend of sample i; call in order from i = 0.
    auto advanceMerge = [&] (int i) {
        auto modulatorPosition = m.reverse ? modulatorStart - i * m.readIncrement
                                           : modulatorStart + i * m.readIncrement;
        modulatorPosition += modulatorLead;
        modulatorPosition = m.wrapsSource ? wrapPositionIntoRange (m.sourceRange, modulatorPosition)
                                          : juce::jlimit (m.sourceRange.getStart(), m.sourceRange.getEnd() - 1.0, modulatorPosition);

        const auto sample = (double) getMonoInterpolatedSample (*modulatorBuffer, modulatorPosition);
        const auto u = std::tanh (juce::jlimit (-1.85, 1.85, sample / modulatorScale) * mergeDrive);
        smoothed += (u - smoothed) * smoothing;
        return smoothed;
    };

    // The bend depends on the modulating slice alone, so slices with the same
    // modulator in one rebuild share it (the default matrix plays each slice twice).
    const double* mergeCurve = nullptr;

    if (merging && modulatorBuffer != nullptr)
    {
        auto& curve = mergeCurves[(size_t) (m.slot * 2 + (m.reverse ? 1 : 0))];
        const MergeCurveKey key { modulatorBuffer, m.sourceRange.getStart(), m.sourceRange.getEnd(), m.readIncrement, lookAhead, smoothing, mergeDrive, m.wrapsSource };

        if (plan.outputLength <= (int) curve.values.size())
        {
            if (curve.length < plan.outputLength || ! curve.key.matches (key))
            {
                for (int i = 0; i < plan.outputLength; ++i)
                    curve.values[(size_t) i] = advanceMerge (i);

                curve.length = plan.outputLength;
                curve.key = key;
            }

            mergeCurve = curve.values.data();
        }
    }

    const auto crush = makeSampleCrusher (resolved.bitcrusherAmount);
    const auto crushStep = getCrushStep (resolved.bitcrusherAmount);

    const auto ringActive = resolved.ringModAmount > 0.0001;
    const auto ringAmount = (float) resolved.ringModAmount;
    const auto* ringCarrier = ringActive ? getRingCarrier (plan.slot, ringFrequency, rate, plan.outputLength) : nullptr;

    const auto noiseActive = resolved.noiseAmount > 0.0001;
    const auto noiseKeep = (float) (1.0 - 0.28 * resolved.noiseAmount);
    const auto noiseAmount = (float) (0.32 * resolved.noiseAmount);

    const auto flangerActive = resolved.flangerAmount > 0.0001;
    const auto flangerMix = (float) (0.78 * resolved.flangerAmount);
    const auto* flangerDelays = flangerActive ? getFlangerDelays (plan.slot, resolved.flangerAmount, plan.outputLength) : nullptr;

    const auto shimmerOffset = plan.outputOffset * 0.0023;
    const auto shimmerPeriod = (double) std::max (24, plan.outputLength);
    const auto shimmerSlotPhase = plan.slot * 0.91;
    const auto shimmerDepth = juce::jlimit (2.0, std::max (2.0, 0.05 * rangeLength), std::abs (plan.readIncrement) * 13.0 + 7.5);
    const float shimmerWeights[] = { 0.32f, 0.28f, 0.16f, 0.24f };

    const auto sideGain = getSideGain (resolved.width, resolved.phaseAmount);

    auto* outLeft = sequenceBuffer.getWritePointer (0);
    auto* outRight = sequenceBuffer.getWritePointer (1);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    auto loopIndex = plan.outputOffset % loopLength;

    for (int i = 0; i < plan.outputLength; ++i)
    {
        auto x = position;

        if (merging && modulatorBuffer != nullptr)
        {
            const auto bend = mergeCurve != nullptr ? mergeCurve[i] : advanceMerge (i);
            x = wrapPositionIntoRange (range, x + bend * depth * mergeGain);
        }

        const auto q = (merging || plan.wrapsSource) ? wrapPositionIntoRange (range, x) : clampToRange (x);
        const auto c = crushPosition (q, start, crushStep);
        const auto gain = level * computeEdgeFadeGain (q, start, end, fadeIn, fadeOut);

        auto left = crush (readInterpolatedSample (source, 0, c));
        auto right = stereo ? crush (readInterpolatedSample (source, 1, c)) : left;

        if (ringActive)
        {
            const auto s = ringCarrier != nullptr ? ringCarrier[i] : (float) std::sin (i * twoPi * ringFrequency / rate);
            left = left + ringAmount * (left * s - left);
            right = right + ringAmount * (right * s - right);
        }

        if (noiseActive)
        {
            left = left * noiseKeep + noiseAmount * noise.nextFloat() * 2.0f - noiseAmount;
            right = right * noiseKeep + noiseAmount * noise.nextFloat() * 2.0f - noiseAmount;
        }

        if (flangerActive)
        {
            const auto delay = flangerDelays != nullptr ? flangerDelays[i] : getFlangerDelay (i, resolved.flangerAmount, plan.outputLength);
            const auto delayed = placeInRange (c - delay * direction);
            const auto dl = crush (readInterpolatedSample (source, 0, delayed));
            const auto dr = stereo ? crush (readInterpolatedSample (source, 1, delayed)) : dl;
            left = left + flangerMix * (0.7f * dl);
            right = right + flangerMix * (0.7f * dr);
        }

        if (global.shimmerEnabled)
        {
            const auto t = shimmerOffset + ((double) i / shimmerPeriod * twoPi + shimmerSlotPhase);
            const auto h = shimmerDepth;
            const double taps[] = { c + std::sin (0.9 * t) * h * 0.85,
                                    c - std::sin (1.37 * t + 1.2) * h * 1.08,
                                    c + std::cos (0.61 * t + 2.1) * h * 0.58,
                                    c - std::cos (1.93 * t + 0.4) * h * 0.94 };

            float blendLeft = 0.0f, blendRight = 0.0f;

            for (int tap = 0; tap < 4; ++tap)
            {
                const auto at = placeInRange (taps[tap]);
                const auto tapLeft = crush (readInterpolatedSample (source, 0, at));
                const auto tapRight = stereo ? crush (readInterpolatedSample (source, 1, at)) : tapLeft;
                blendLeft += shimmerWeights[tap] * tapLeft;
                blendRight += shimmerWeights[tap] * tapRight;
            }

            const auto mix = (float) juce::jlimit (0.16, 0.62, 0.56 - 0.1 * std::max (std::abs (blendLeft - left), std::abs (blendRight - right)));
            left = std::tanh (0.96f * (left * (1.0f - mix) + blendLeft * mix + (blendLeft - left) * mix * 0.22f));
            right = std::tanh (0.96f * (right * (1.0f - mix) + blendRight * mix + (blendRight - right) * mix * 0.22f));
        }

        if (filter.active)
        {
            left = sliceFilterLeft.processSample (0, left);
            right = sliceFilterRight.processSample (0, right);
        }

        if (peakActive)
        {
            const auto peakLeft = slicePeakLeft.processSample (0, left);
            const auto peakRight = slicePeakRight.processSample (0, right);
            left = left * (1.0f - 0.32f * peakMix) + peakLeft * peakMix;
            right = right * (1.0f - 0.32f * peakMix) + peakRight * peakMix;
        }

        const auto [outL, outR] = applySideGain (left * panGains.first, right * panGains.second, sideGain);
        outLeft[loopIndex] += outL * gain;
        outRight[loopIndex] += outR * gain;

        if (++loopIndex == loopLength)
            loopIndex = 0;

        position += direction * plan.readIncrement;

        if (plan.wrapsSource)
            position = wrapPositionIntoRange (range, position);
    }
}

//==============================================================================
void NebulorAudioProcessor::renderSequence (juce::AudioBuffer<float>& buffer)
{
    if (getPlaybackMode() == 0)
        return;

    rebuildSequenceBufferIfNeeded();

    if (sequenceBuffer.getNumSamples() == 0 || sequenceBuffer.getNumChannels() == 0)
    {
        stopManualSequence();
        return;
    }

    const auto blockGain = manualVelocity * getMasterGain();
    const auto& global = blockInputs.global;
    const auto length = (double) sequenceBuffer.getNumSamples();
    const auto last = std::max (0, sequenceBuffer.getNumSamples() - 1);

    syncEnvelopeParameters();

    const auto glide = 1.0 / std::max (1.0, juce::jlimit (48.0, std::max (48.0, 0.22 * currentSampleRate), 0.85 * length));
    bool wrapped = false;

    const auto outputChannels = buffer.getNumChannels();
    const auto loopChannels = sequenceBuffer.getNumChannels();

    for (int j = 0; j < buffer.getNumSamples(); ++j)
    {
        if (manualPlayhead >= length)
        {
            manualPlayhead = std::fmod (manualPlayhead, length);
            wrapped = true;
        }

        const auto amp = manualAmpEnvelope.getNextSample();
        const auto pitch = manualPitchEnvelope.getNextSample();
        const auto bend = juce::jlimit (-1.0, 1.0, ((double) pitch - 0.5) * 2.0) * global.pitchEnvelopeAmountSemitones;

        // The increment is target over smoothed rate: the bend moves the pitch only while the envelope moves.
        double increment = 1.0;

        if (std::abs (bend) > 0.0001)
        {
            const auto target = std::pow (2.0, bend / 12.0);
            manualPlaybackRate = juce::jlimit (0.25, 4.0, manualPlaybackRate + (target - manualPlaybackRate) * glide);
            increment = juce::jlimit (0.9, 1.1, target / std::max (0.001, manualPlaybackRate));
        }
        else
        {
            manualPlaybackRate = 1.0;
        }

        auto x = manualPlayhead;

        if (x < 0.0)
            x += length;
        else if (x >= length)
            x = std::fmod (x, length);

        const auto i0 = (int) x;
        const auto i1 = std::min (i0 + 1, last);
        const auto f = (float) (x - i0);

        const auto crossfading = crossfadeRemaining > 0 && previousSequenceBuffer.getNumSamples() > 0 && previousSequenceBuffer.getNumChannels() > 0 && crossfadeLength > 0;
        int j0 = 0, j1 = 0;
        float g = 0.0f, weight = 1.0f;

        if (crossfading)
        {
            const auto previousLength = previousSequenceBuffer.getNumSamples();

            if (crossfadeReadPosition >= previousLength)
                crossfadeReadPosition = std::fmod (crossfadeReadPosition, (double) previousLength);
            else if (crossfadeReadPosition < 0.0)
                crossfadeReadPosition += previousLength;

            j0 = (int) crossfadeReadPosition;
            j1 = std::min (j0 + 1, previousLength - 1);
            g = (float) (crossfadeReadPosition - j0);
            weight = juce::jlimit (0.0f, 1.0f, 1.0f - (float) crossfadeRemaining / (float) crossfadeLength);
        }

        for (int channel = 0; channel < outputChannels; ++channel)
        {
            const auto* loop = sequenceBuffer.getReadPointer (std::min (channel, loopChannels - 1));
            auto v = loop[i0] + (loop[i1] - loop[i0]) * f;

            if (crossfading)
            {
                const auto* old = previousSequenceBuffer.getReadPointer (std::min (channel, previousSequenceBuffer.getNumChannels() - 1));
                const auto o = old[j0] + (old[j1] - old[j0]) * g;
                v = o + (v - o) * weight;
            }

            buffer.addSample (channel, j, (v * blockGain) * amp);
        }

        manualPlayhead += increment;

        if (crossfading)
            crossfadeReadPosition += increment;

        if (manualPlayhead >= length)
        {
            manualPlayhead = std::fmod (manualPlayhead, length);
            wrapped = true;
        }

        if (crossfading && --crossfadeRemaining == 0)
        {
            previousSequenceBuffer.setSize (0, 0, false, false, true);
            crossfadeReadPosition = 0.0;
            crossfadeLength = 0;
        }
    }

    if (global.randomOrderEnabled && wrapped)
    {
        shuffleCounter.fetch_add (1, std::memory_order_relaxed);
        sequenceDirty = true;
    }

    if (! manualAmpEnvelope.isActive())
    {
        manualSequenceRunning = false;
        manualMidiNote = -1;
        manualVelocity = 0.0f;
        manualPlayhead = 0.0;
    }
}

//==============================================================================
double NebulorAudioProcessor::getSampleRateRatioForSlot (const SampleSlot& slot) const
{
    return getSampleRateRatio (std::atomic_load (&slot.data).get(), currentSampleRate);
}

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

    const auto start = juce::jlimit (0.0, std::max (0.0, frames - 1.0), s * frames);
    const auto effectiveLength = std::min (length, std::max (getMinimumSliceLengthSeconds(), duration * (1.0 - s)));
    const auto width = std::max (1.0, effectiveLength * data->sampleRate);
    const auto end = std::min (frames, start + width);
    const auto reverse = isReverseEnabled (slot);

    if (end - start < 2.0)
        return false;

    if (position < start || position >= end)
        position = reverse ? std::max (start, end - 1.0) : start;

    const auto left = readInterpolatedSample (data->buffer, 0, position);
    const auto right = data->buffer.getNumChannels() == 1 ? left : readInterpolatedSample (data->buffer, 1, position);

    if (buffer.getNumChannels() > 0)
        buffer.addSample (0, sampleIndex, left * gain);

    if (buffer.getNumChannels() > 1)
        buffer.addSample (1, sampleIndex, right * gain);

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
        previewPosition = position;
    }
}

//==============================================================================
void NebulorAudioProcessor::processEffects (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumSamples() == 0)
        return;

    const auto& global = blockInputs.global;

    nebulor::fx::Settings settings;
    settings.filterAmount = (float) global.filterAmount;
    settings.filterResonance = (float) global.filterResonance;
    effectRack.process (buffer, settings);
}
