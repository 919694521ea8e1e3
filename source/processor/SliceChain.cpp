/*
 * Maps bipolar control amounts to filter settings, reads mono analysis samples from a buffer, and
 * arranges a pass's slot plans. The mappings clamp their inputs and treat a small band around zero
 * as off. The analysis reads average every channel at a frame. layOutPlans places plans end to end
 * with overlap-scaled gaps, and shufflePlans reorders them from the pass counter.
 */
#include "processor/SliceChain.h"

namespace nebulor::processor
{
BipolarFilterDescriptor makeBipolarFilterDescriptor (double amount)
{
    const auto c = juce::jlimit (-1.0, 1.0, amount);
    BipolarFilterDescriptor descriptor;

    // Near zero, the default-constructed descriptor is returned unchanged.
    if (std::abs (c) <= 0.001)
        return descriptor;

    const auto x = c < 0.0 ? juce::jlimit (0.0, 1.0, 1.0 - std::abs (c)) : juce::jlimit (0.0, 1.0, std::abs (c));
    descriptor.type = c < 0.0 ? juce::dsp::StateVariableTPTFilterType::lowpass : juce::dsp::StateVariableTPTFilterType::highpass;
    // The cutoff runs exponentially from 20 Hz to 18 kHz: an amount of -0.5 gives x = 0.5 and a
    // 600 Hz lowpass.
    descriptor.cutoffHz = 20.0f * std::exp ((float) std::log (900.0) * (float) x);
    descriptor.active = true;
    return descriptor;
}

double getSharedPeakMix (double amount, double resonance)
{
    const auto a = std::abs (juce::jlimit (-1.0, 1.0, amount));

    if (a <= 0.03)
        return 0.0;

    // The mix falls from the resonance at the dead zone's edge to zero at full amount. An amount
    // of 0.515 gives t = 0.5 and about 0.68 times the resonance, capped at 0.95.
    const auto t = juce::jlimit (0.0, 1.0, (a - 0.03) / 0.97);
    return juce::jlimit (0.0, 0.95, juce::jlimit (0.0, 1.0, resonance) * std::pow (juce::jlimit (0.0, 1.0, 1.0 - t), 0.55));
}

double mapSharedPeakFrequency (double amount)
{
    // Amounts of -1, 0 and 1 give 80 Hz, about 848 Hz and 9000 Hz.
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
    // At the last frame j equals i, so the fraction multiplies zero.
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
    // Spreads about 192 reads over the range: 19200 frames gives a stride of 100.
    const auto stride = std::max (1, std::max (1, last - first + 1) / 192);

    double peak = 0.0;
    for (int i = first; i <= last; i += stride)
        peak = std::max (peak, (double) std::abs (getMonoAnalysisSample (buffer, i)));

    // An empty buffer yields 1.0; otherwise the peak is held to 0.08..1.
    return juce::jlimit (0.08, 1.0, peak);
}

double wrapPositionIntoRange (const juce::Range<double>& range, double position)
{
    const auto start = range.getStart();
    const auto end = range.getEnd();
    const auto length = end - start;

    // A range one frame long or shorter is clamped rather than wrapped.
    if (length <= 1.0)
        return juce::jlimit (start, std::max (start, end - 1.0), position);

    // Below the divisor fmod returns its argument unchanged, and most positions
    // are already inside the range: skip the call there.
    auto offset = position - start;

    if (! (std::abs (offset) < length))
        offset = std::fmod (offset, length);

    // For range 100..150, position 160 wraps to 110 and position 95 wraps to 145.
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
        // A lone plan has no neighbour, so it gets no gap.
        return std::max (1, plans.front().outputLength);
    }

    int position = 0;

    for (size_t i = 0; i < plans.size(); ++i)
    {
        const auto& next = plans[(i + 1) % plans.size()];
        plans[i].outputOffset = position;

        // The gap after the last plan belongs to the loop, so its wrap keeps the same spacing.
        const auto gap = roundHalfAway (overlap * std::max (1, std::min (plans[i].outputLength, next.outputLength)));
        // With lengths 100 and 60 and overlap -0.25, each gap is -15, so the offsets are 0 and 85
        // and the loop is 130.
        position += plans[i].outputLength + gap;
    }

    return std::max (1, position);
}

void shufflePlans (std::vector<SlotRenderPlan>& plans, std::uint64_t passCounter)
{
    // Masked to 63 bits so the seed stays non-negative as int64; the same counter always gives the
    // same order.
    const auto seed = ((passCounter + 1) * 0x61c8864e7a143579ull) & 0x7fffffffffffffffull;
    juce::Random random ((juce::int64) seed);

    // Fisher–Yates: each position swaps with one at or before it.
    for (auto i = (int) plans.size() - 1; i >= 1; --i)
        std::swap (plans[(size_t) i], plans[(size_t) random.nextInt (i + 1)]);

    for (auto& plan : plans)
        plan.reverse = plan.reverse != random.nextBool();
}

int getCrossfadeLength (double sampleRate)
{
    // 18 ms gives 794 frames at 44.1 kHz; 96 kHz would give 1728, which is held to 1024.
    return juce::jlimit (64, 1024, roundHalfAway (0.018 * sampleRate));
}
} // namespace nebulor::processor
