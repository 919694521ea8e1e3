// The slot reads for AVX2, compiled with its flags and with no product fused
// into a sum: every lane must round exactly where the plain reads round. Only
// the intrinsics are included, so nothing here is shared with other files.
#include "processor/SourceReads.h"

#include <immintrin.h>

namespace nebulor::processor
{
namespace
{
constexpr int width = 8;

// Where eight reads fall, as readInterpolatedSample finds them: the truncated
// position held to the sample, its neighbour, and the fraction between them,
// taken in double precision and then rounded to float.
struct Places
{
    __m256i index, next;
    __m256 fraction;
};

inline Places locate (const double* at, __m256i last) noexcept
{
    const auto low = _mm256_loadu_pd (at);
    const auto high = _mm256_loadu_pd (at + 4);

    const auto truncated = _mm256_set_m128i (_mm256_cvttpd_epi32 (high), _mm256_cvttpd_epi32 (low));
    const auto index = _mm256_max_epi32 (_mm256_setzero_si256(), _mm256_min_epi32 (truncated, last));
    const auto next = _mm256_min_epi32 (_mm256_add_epi32 (index, _mm256_set1_epi32 (1)), last);

    const auto lowIndex = _mm256_cvtepi32_pd (_mm256_castsi256_si128 (index));
    const auto highIndex = _mm256_cvtepi32_pd (_mm256_extracti128_si256 (index, 1));
    const auto lowFraction = _mm256_cvtpd_ps (_mm256_sub_pd (low, lowIndex));
    const auto highFraction = _mm256_cvtpd_ps (_mm256_sub_pd (high, highIndex));

    return { index, next, _mm256_set_m128 (highFraction, lowFraction) };
}

inline __m256 interpolate (const float* channel, const Places& places) noexcept
{
    const auto here = _mm256_i32gather_ps (channel, places.index, 4);
    const auto there = _mm256_i32gather_ps (channel, places.next, 4);
    return _mm256_add_ps (here, _mm256_mul_ps (_mm256_sub_ps (there, here), places.fraction));
}

// roundHalfAwayFromZero lane by lane: from 2^23 up (and NaN) the value itself,
// below it the truncation, one further out where the remainder reaches a half,
// with the sign of the value.
inline __m256 roundHalfAway (__m256 x) noexcept
{
    const auto signBit = _mm256_set1_ps (-0.0f);
    const auto sign = _mm256_and_ps (x, signBit);
    const auto small = _mm256_cmp_ps (_mm256_andnot_ps (signBit, x), _mm256_set1_ps (8388608.0f), _CMP_LT_OQ);

    const auto whole = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (x));
    const auto remainder = _mm256_andnot_ps (signBit, _mm256_sub_ps (x, whole));
    const auto outwards = _mm256_cmp_ps (remainder, _mm256_set1_ps (0.5f), _CMP_GE_OQ);
    const auto away = _mm256_add_ps (whole, _mm256_or_ps (_mm256_set1_ps (1.0f), sign));
    const auto rounded = _mm256_blendv_ps (whole, away, outwards);
    const auto signed_ = _mm256_or_ps (_mm256_andnot_ps (signBit, rounded), sign);

    return _mm256_blendv_ps (x, signed_, small);
}

struct Crush
{
    bool active;
    __m256 scale, inverseScale;

    __m256 operator() (__m256 x) const noexcept
    {
        return active ? _mm256_mul_ps (roundHalfAway (_mm256_mul_ps (x, scale)), inverseScale) : x;
    }
};

inline void readEight (const SourceRead& source, const Crush& crush, __m256i last, const double* at, float* toLeft,
                       float* toRight) noexcept
{
    const auto places = locate (at, last);
    const auto left = crush (interpolate (source.left, places));
    _mm256_storeu_ps (toLeft, left);
    _mm256_storeu_ps (toRight, source.right == nullptr ? left : crush (interpolate (source.right, places)));
}
} // namespace

void readSourceRunAvx2 (const SourceRead& source, const double* at, float* toLeft, float* toRight, int count) noexcept
{
    if (source.frames <= 0)
    {
        for (int k = 0; k < count; ++k)
            toLeft[k] = toRight[k] = 0.0f;

        return;
    }

    const Crush crush { source.crush, _mm256_set1_ps (source.scale), _mm256_set1_ps (source.inverseScale) };
    const auto last = _mm256_set1_epi32 (source.frames - 1);
    int k = 0;

    for (; k + width <= count; k += width)
        readEight (source, crush, last, at + k, toLeft + k, toRight + k);

    // The rest through one more group, padded with reads of the first frame.
    if (k < count)
    {
        alignas (32) double padded[width] = {};
        alignas (32) float paddedLeft[width], paddedRight[width];

        for (int i = 0; i < count - k; ++i)
            padded[i] = at[k + i];

        readEight (source, crush, last, padded, paddedLeft, paddedRight);

        for (int i = 0; i < count - k; ++i)
        {
            toLeft[k + i] = paddedLeft[i];
            toRight[k + i] = paddedRight[i];
        }
    }
}
} // namespace nebulor::processor
