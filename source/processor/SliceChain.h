#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "fx/FilterMapping.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace nebulor::processor
{
// One slice or rest of a loop pass, in play order.
struct SlotRenderPlan
{
    int slot = -1;
    int outputLength = 1;
    juce::Range<double> sourceRange;
    int outputOffset = 0;
    double readIncrement = 0.0;
    bool reverse = false;
    bool swapFades = false;
    bool wrapsSource = false;
    bool isRest = true;
};

using BipolarFilterDescriptor = fx::BipolarFilterDescriptor;

// The slot filter's bipolar mapping, in double precision (the master filter has a float twin).
BipolarFilterDescriptor makeBipolarFilterDescriptor (double amount);
double getSharedPeakMix (double amount, double resonance);
double mapSharedPeakFrequency (double amount);

float getMonoAnalysisSample (const juce::AudioBuffer<float>& buffer, int frame);
float getMonoInterpolatedSample (const juce::AudioBuffer<float>& buffer, double position);
double estimateModulatorPeak (const juce::AudioBuffer<float>& buffer, const juce::Range<double>& range);
double wrapPositionIntoRange (const juce::Range<double>& range, double position);

// Sets every plan's offset for the overlap factor and returns the loop length.
int layOutPlans (std::vector<SlotRenderPlan>& plans, double overlap);

// Shuffles order and directions, the same way for the same pass counter.
void shufflePlans (std::vector<SlotRenderPlan>& plans, std::uint64_t passCounter);

int getCrossfadeLength (double sampleRate);

// Halves away from zero.
inline int roundHalfAway (double value) { return (int) std::lround (value); }

// Cutoffs stay below half the sample rate, where the state-variable filter is defined.
inline float limitCutoffForSampleRate (float cutoffHz, double sampleRate)
{
    return std::min (cutoffHz, (float) (0.49 * sampleRate));
}

//==============================================================================
// The per-sample stages of the slice chain. A slice works their constants out
// once; the processor's static functions go through the same code.
// std::round for floats, halves away from zero, without the library call: the
// truncation and the remainder are exact, and the sign of zero is kept.
inline float roundHalfAwayFromZero (float x)
{
    // From 2^23 up every float is whole already (and the cast would overflow); NaN passes too.
    if (! (std::abs (x) < 8388608.0f))
        return x;

    const auto whole = (float) (std::int32_t) x;
    const auto rounded = std::abs (x - whole) >= 0.5f ? whole + std::copysign (1.0f, x) : whole;
    return std::copysign (rounded, x);
}

struct SampleCrusher
{
    bool active = false;
    float scale = 1.0f;
    float inverseScale = 1.0f; // exact, as the scale is a power of two: dividing and multiplying agree to the bit

    float operator() (float sample) const { return active ? quantise (sample) : sample; }

    // Crushes a run of samples in place.
    void process (float* samples, int count) const noexcept
    {
        if (active)
            for (int k = 0; k < count; ++k)
                samples[k] = quantise (samples[k]);
    }

private:
    float quantise (float sample) const noexcept { return roundHalfAwayFromZero (sample * scale) * inverseScale; }
};

inline SampleCrusher makeSampleCrusher (double amount)
{
    const auto a = juce::jlimit (0.0, 1.0, amount);

    if (a <= 0.0001)
        return {};

    const auto bits = std::max (3, 16 - roundHalfAway (12.0 * a));
    SampleCrusher crusher;
    crusher.active = true;
    crusher.scale = (float) std::pow (2.0, bits);
    crusher.inverseScale = 1.0f / crusher.scale;
    return crusher;
}

inline double getCrushStep (double amount)
{
    return 1.0 + (double) roundHalfAway (31.0 * juce::jlimit (0.0, 1.0, amount));
}

inline double crushPosition (double position, double start, double step)
{
    return std::floor ((position - start) / step) * step + start;
}

// Width times the phase's sign flip: all the stereo stage needs besides the samples.
inline float getSideGain (double width, double phase)
{
    const auto w = (float) juce::jlimit (0.0, 2.0, width);
    const auto k = 1.0f - 2.0f * (float) juce::jlimit (0.0, 1.0, phase);
    return w * k;
}

inline std::pair<float, float> applySideGain (float left, float right, float sideGain)
{
    const auto mid = (left + right) * 0.5f;
    const auto side = (left - right) * 0.5f * sideGain;
    return { mid + side, mid - side };
}

// The flanger sweeps its delay over two cycles per slice: the sweep's phase at
// a frame, and the delay at the sine of that phase.
inline double getFlangerPhase (int index, int length)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;
    return 2.0 * index * twoPi / std::max (1, length);
}

inline double getFlangerDelayAtSine (double sine, double amount)
{
    return 1.0 + (sine * 0.5 + 0.5) * (amount * 28.0 + 21.0);
}

inline std::pair<float, float> getPanGains (double pan)
{
    const auto theta = (float) ((juce::jlimit (-1.0, 1.0, pan) + 1.0) * juce::MathConstants<double>::pi * 0.25);
    return { std::cos (theta), std::sin (theta) };
}

inline float computeEdgeFadeGain (double position, double start, double end, double fadeInLength, double fadeOutLength)
{
    if (fadeInLength <= 0.0 && fadeOutLength <= 0.0)
        return 1.0f;

    const auto in = fadeInLength > 0.0 ? juce::jlimit (0.0, 1.0, (position - start) / fadeInLength) : 1.0;
    const auto out = fadeOutLength > 0.0 ? juce::jlimit (0.0, 1.0, (end - position) / fadeOutLength) : 1.0;
    return (float) std::min (in, out);
}

// The framework's topology-preserving state-variable filter for one channel,
// with the same arithmetic in the same order, so its output is the same to the
// bit; the state sits beside the coefficients instead of behind a channel lookup.
struct SliceFilter
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    Type type = Type::lowpass;
    float g = 0.0f, h = 1.0f, R2 = 0.0f, s1 = 0.0f, s2 = 0.0f;

    // Starts from silence.
    void setUp (Type newType, float cutoffHz, float resonance, double sampleRate) noexcept
    {
        type = newType;
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
        s1 = s2 = 0.0f;
    }

    // Filters a run of samples; output may be input. The state carries over to the next run.
    void process (const float* input, float* output, int count) noexcept
    {
        switch (type)
        {
            case Type::bandpass:
                run<1> (input, output, count);
                break;
            case Type::highpass:
                run<2> (input, output, count);
                break;
            case Type::lowpass:
            default:
                run<0> (input, output, count);
                break;
        }
    }

    // Steps two filters of one type (a left and right pair) together, each in a
    // lane of one register: a lane meets process()'s arithmetic in its order, so
    // each output is the same to the bit, and the pair waits on one chain of sums
    // instead of two. Each output may be its own input.
    static void processPair (SliceFilter& first, SliceFilter& second, const float* inFirst, const float* inSecond,
                             float* outFirst, float* outSecond, int count) noexcept
    {
#if defined(__SSE2__)
        if (first.type == second.type)
        {
            switch (first.type)
            {
                case Type::bandpass:
                    runPair<1> (first, second, inFirst, inSecond, outFirst, outSecond, count);
                    return;
                case Type::highpass:
                    runPair<2> (first, second, inFirst, inSecond, outFirst, outSecond, count);
                    return;
                case Type::lowpass:
                default:
                    runPair<0> (first, second, inFirst, inSecond, outFirst, outSecond, count);
                    return;
            }
        }
#endif

        first.process (inFirst, outFirst, count);
        second.process (inSecond, outSecond, count);
    }

    // A left and right pair filtering in place, then a bandpass pair on what they
    // put out, into the peak outputs: all four in the lanes of one register, the
    // peaks a frame behind, so the four wait on about one chain of sums. The bits
    // are those of the two pairs one after the other.
    static void processPairThenPeaks (SliceFilter& left, SliceFilter& right, SliceFilter& peakLeft,
                                      SliceFilter& peakRight, float* samplesLeft, float* samplesRight,
                                      float* peakOutLeft, float* peakOutRight, int count) noexcept
    {
#if defined(__SSE2__)
        if (left.type == right.type && peakLeft.type == Type::bandpass && peakRight.type == Type::bandpass)
        {
            switch (left.type)
            {
                case Type::bandpass:
                    runPairThenPeaks<1> (left, right, peakLeft, peakRight, samplesLeft, samplesRight, peakOutLeft, peakOutRight, count);
                    return;
                case Type::highpass:
                    runPairThenPeaks<2> (left, right, peakLeft, peakRight, samplesLeft, samplesRight, peakOutLeft, peakOutRight, count);
                    return;
                case Type::lowpass:
                default:
                    runPairThenPeaks<0> (left, right, peakLeft, peakRight, samplesLeft, samplesRight, peakOutLeft, peakOutRight, count);
                    return;
            }
        }
#endif

        processPair (left, right, samplesLeft, samplesRight, samplesLeft, samplesRight, count);
        processPair (peakLeft, peakRight, samplesLeft, samplesRight, peakOutLeft, peakOutRight, count);
    }

private:
#if defined(__SSE2__)
    struct LaneResponses
    {
        __m128 highpass, bandpass, lowpass;

        template <int response>
        __m128 select() const noexcept
        {
            return response == 1 ? bandpass : (response == 2 ? highpass : lowpass);
        }
    };

    // One frame through four filters side by side, with the scalar filter's arithmetic.
    static LaneResponses stepLanes (__m128 x, __m128 g, __m128 h, __m128 gR2, __m128& a, __m128& b) noexcept
    {
        const auto yHP = _mm_mul_ps (h, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (a, gR2)), b));

        const auto yBP = _mm_add_ps (_mm_mul_ps (yHP, g), a);
        a = _mm_add_ps (_mm_mul_ps (yHP, g), yBP);

        const auto yLP = _mm_add_ps (_mm_mul_ps (yBP, g), b);
        b = _mm_add_ps (_mm_mul_ps (yBP, g), yLP);

        return { yHP, yBP, yLP };
    }

    template <int response>
    static void runPairThenPeaks (SliceFilter& left, SliceFilter& right, SliceFilter& peakLeft, SliceFilter& peakRight,
                                  float* samplesLeft, float* samplesRight, float* peakOutLeft, float* peakOutRight,
                                  int count) noexcept
    {
        if (count <= 0)
            return;

        const auto g = _mm_setr_ps (left.g, right.g, peakLeft.g, peakRight.g);
        const auto h = _mm_setr_ps (left.h, right.h, peakLeft.h, peakRight.h);
        const auto gR2 = _mm_setr_ps (left.g + left.R2, right.g + right.R2, peakLeft.g + peakLeft.R2,
                                      peakRight.g + peakRight.R2);
        auto a = _mm_setr_ps (left.s1, right.s1, peakLeft.s1, peakRight.s1);
        auto b = _mm_setr_ps (left.s2, right.s2, peakLeft.s2, peakRight.s2);

        // The pair's response in the low lanes, the peaks' bandpass in the high ones.
        auto step = [&] (__m128 x) {
            const auto y = stepLanes (x, g, h, gR2, a, b);
            return _mm_shuffle_ps (y.select<response>(), y.bandpass, _MM_SHUFFLE (3, 2, 1, 0));
        };

        // The first frame has nothing for the peaks yet, the last step nothing for the pair:
        // the idle lanes keep their state.
        const auto low = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        auto keep = [] (__m128 mask, __m128 stepped, __m128 before) {
            return _mm_or_ps (_mm_and_ps (mask, stepped), _mm_andnot_ps (mask, before));
        };

        auto a0 = a, b0 = b;
        auto y = step (_mm_setr_ps (samplesLeft[0], samplesRight[0], 0.0f, 0.0f));
        a = keep (low, a, a0);
        b = keep (low, b, b0);
        samplesLeft[0] = _mm_cvtss_f32 (y);
        samplesRight[0] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));

        // Step k filters frame k in the low lanes and peaks frame k - 1 in the high ones.
        int k = 1;

        for (; k + 4 <= count; k += 4)
        {
            const auto x01 = _mm_unpacklo_ps (_mm_loadu_ps (samplesLeft + k), _mm_loadu_ps (samplesRight + k));
            const auto x23 = _mm_unpackhi_ps (_mm_loadu_ps (samplesLeft + k), _mm_loadu_ps (samplesRight + k));

            const auto y0 = step (_mm_movelh_ps (x01, y));
            const auto y1 = step (_mm_shuffle_ps (x01, y0, _MM_SHUFFLE (1, 0, 3, 2)));
            const auto y2 = step (_mm_movelh_ps (x23, y1));
            const auto y3 = step (_mm_shuffle_ps (x23, y2, _MM_SHUFFLE (1, 0, 3, 2)));
            y = y3;

            const auto y01 = _mm_movelh_ps (y0, y1);
            const auto y23 = _mm_movelh_ps (y2, y3);
            _mm_storeu_ps (samplesLeft + k, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (samplesRight + k, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (3, 1, 3, 1)));

            const auto p01 = _mm_movehl_ps (y1, y0);
            const auto p23 = _mm_movehl_ps (y3, y2);
            _mm_storeu_ps (peakOutLeft + k - 1, _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (peakOutRight + k - 1, _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        for (; k < count; ++k)
        {
            y = step (_mm_movelh_ps (_mm_setr_ps (samplesLeft[k], samplesRight[k], 0.0f, 0.0f), y));
            samplesLeft[k] = _mm_cvtss_f32 (y);
            samplesRight[k] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
            peakOutLeft[k - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 2, 2, 2)));
            peakOutRight[k - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
        }

        a0 = a;
        b0 = b;
        y = step (_mm_movelh_ps (_mm_setzero_ps(), y));
        a = keep (low, a0, a);
        b = keep (low, b0, b);
        peakOutLeft[count - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 2, 2, 2)));
        peakOutRight[count - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));

        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, a);
        _mm_store_ps (s2, b);
        SliceFilter* filters[] = { &left, &right, &peakLeft, &peakRight };

        for (int lane = 0; lane < 4; ++lane)
        {
            filters[lane]->s1 = s1[lane];
            filters[lane]->s2 = s2[lane];
        }
    }

    // The two upper lanes have zero coefficients and carry nothing.
    template <int response>
    static void runPair (SliceFilter& first, SliceFilter& second, const float* inFirst, const float* inSecond,
                         float* outFirst, float* outSecond, int count) noexcept
    {
        const auto g = _mm_setr_ps (first.g, second.g, 0.0f, 0.0f);
        const auto h = _mm_setr_ps (first.h, second.h, 0.0f, 0.0f);
        const auto gR2 = _mm_setr_ps (first.g + first.R2, second.g + second.R2, 0.0f, 0.0f);
        auto a = _mm_setr_ps (first.s1, second.s1, 0.0f, 0.0f);
        auto b = _mm_setr_ps (first.s2, second.s2, 0.0f, 0.0f);

        auto step = [&] (__m128 x) { return stepLanes (x, g, h, gR2, a, b).select<response>(); };

        int k = 0;

        // Four frames of each at a time, interleaved into pairs and back.
        for (; k + 4 <= count; k += 4)
        {
            const auto x01 = _mm_unpacklo_ps (_mm_loadu_ps (inFirst + k), _mm_loadu_ps (inSecond + k));
            const auto x23 = _mm_unpackhi_ps (_mm_loadu_ps (inFirst + k), _mm_loadu_ps (inSecond + k));

            const auto y0 = step (x01);
            const auto y1 = step (_mm_movehl_ps (x01, x01));
            const auto y2 = step (x23);
            const auto y3 = step (_mm_movehl_ps (x23, x23));

            const auto y01 = _mm_movelh_ps (y0, y1);
            const auto y23 = _mm_movelh_ps (y2, y3);
            _mm_storeu_ps (outFirst + k, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (outSecond + k, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        for (; k < count; ++k)
        {
            const auto y = step (_mm_setr_ps (inFirst[k], inSecond[k], 0.0f, 0.0f));
            outFirst[k] = _mm_cvtss_f32 (y);
            outSecond[k] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        first.s1 = _mm_cvtss_f32 (a);
        second.s1 = _mm_cvtss_f32 (_mm_shuffle_ps (a, a, _MM_SHUFFLE (1, 1, 1, 1)));
        first.s2 = _mm_cvtss_f32 (b);
        second.s2 = _mm_cvtss_f32 (_mm_shuffle_ps (b, b, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#endif

    template <int response>
    void run (const float* input, float* output, int count) noexcept
    {
        auto a = s1, b = s2;
        const auto gR2 = g + R2;

        for (int k = 0; k < count; ++k)
        {
            const auto yHP = h * (input[k] - a * gR2 - b);

            const auto yBP = yHP * g + a;
            a = yHP * g + yBP;

            const auto yLP = yBP * g + b;
            b = yBP * g + yLP;

            output[k] = response == 1 ? yBP : (response == 2 ? yHP : yLP);
        }

        s1 = a;
        s2 = b;
    }
};

inline float readInterpolatedSample (const float* data, int frames, double position)
{
    if (frames == 0)
        return 0.0f;

    const auto i = juce::jlimit (0, frames - 1, (int) position);
    const auto j = std::min (i + 1, frames - 1);
    return data[i] + (data[j] - data[i]) * (float) (position - i);
}

inline float readInterpolatedSample (const juce::AudioBuffer<float>& buffer, int channel, double position)
{
    const auto frames = buffer.getNumSamples();
    return frames == 0 ? 0.0f : readInterpolatedSample (buffer.getReadPointer (channel), frames, position);
}
} // namespace nebulor::processor
