/*
 * Turns slot and editor values into short display texts, and reads typed texts back into values.
 * Each value kind has a formatter and a parser, and the two switches at the bottom pick the pair
 * for a SlotValueKind. Percent texts all go through roundedPercent, and most percent readers go
 * through clampedPercent. The parsers never fail: text without a number reads as 0.
 */
#include "ui/ValueFormatters.h"

#include <cmath>

namespace nebulor::ui
{
namespace
{
// A whole number printed the framework's way ("10", not "10.0"), never "-0".
juce::String wholeNumber (double roundedValue)
{
    // Adding +0 turns a negative zero into a positive one and leaves the rest alone.
    return juce::String (roundedValue + 0.0);
}

juce::String roundedPercent (double value)
{
    // Rounds to a whole percent, half away from zero: 0.254 gives 25.4, which rounds to 25 and
    // reads "25%".
    return wholeNumber (std::round (value * 100.0)) + "%";
}

// Every character but "0123456789.-" dropped, then the leading number.
double digitsOf (const juce::String& text)
{
    return text.retainCharacters ("0123456789.-").getDoubleValue();
}

juce::String upperOf (const juce::String& text)
{
    // Trimmed and upper-cased so that "off", " Off " and "lp 20" match the keyword tests.
    return text.trim().toUpperCase();
}

double clampedPercent (const juce::String& text, double hi)
{
    // The value is clamped before any sign is applied. A typed "-20" keeps its minus and reads
    // -0.2, which clamps to 0.
    return juce::jlimit (0.0, hi, digitsOf (text) / 100.0);
}
} // namespace

juce::String formatPercent (double value)
{
    return roundedPercent (value);
}

juce::String formatPitchValue (double value)
{
    // Rounds to a tenth first. The zero test then catches small negatives such as -0.04, which
    // round to -0.0 and would otherwise print a minus.
    const auto r = std::round (value * 10.0) / 10.0;

    if (std::abs (r) < 0.05)
        return "0 st";

    return juce::String (r, 1) + " st";
}

juce::String formatMilliseconds (double seconds)
{
    // 0.0125 s gives 12.5 ms, which rounds to "13 ms".
    return wholeNumber (std::round (seconds * 1000.0)) + " ms";
}

juce::String formatCrushValue (double value)
{
    return value <= 0.001 ? juce::String ("Off") : roundedPercent (value);
}

juce::String formatPanValue (double value)
{
    // Anything within 0.01 of centre reads "C". From 0.01 on, the side letter shows: 0.012 reads
    // "R 1%".
    if (std::abs (value) < 0.01)
        return "C";

    return juce::String (value < 0.0 ? "L " : "R ") + roundedPercent (std::abs (value));
}

juce::String formatWidthValue (double value)
{
    return roundedPercent (value);
}

juce::String formatPhaseValue (double value)
{
    return value <= 0.001 ? juce::String ("0%") : roundedPercent (value);
}

juce::String formatFilterValue (double value)
{
    // The sign picks the side: negative is "LP" and positive is "HP". -0.5 reads "LP 50%".
    if (std::abs (value) <= 0.01)
        return "Off";

    return juce::String (value < 0.0 ? "LP " : "HP ") + roundedPercent (std::abs (value));
}

juce::String formatAmountValue (double value)
{
    return value <= 0.0001 ? juce::String ("Off") : formatPercent (value);
}

double parseLengthText (const juce::String& text)
{
    // The "ms" match is case-sensitive. Text without "ms" is read whole, so a bare "12.5" also
    // gives 0.0125 s.
    return text.upToFirstOccurrenceOf ("ms", false, false).trim().getDoubleValue() / 1000.0;
}

double parsePitchText (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("st", false, false).trim().getDoubleValue();
}

double parseFilterText (const juce::String& text)
{
    const auto upper = upperOf (text);

    if (upper == "OFF")
        return 0.0;

    // The digits come from the original text, so the letters never reach the number. "LP 20%"
    // reads 0.2 and is negated to -0.2.
    const auto amount = clampedPercent (text, 1.0);
    return upper.startsWith ("LP") ? -amount : amount;
}

double parseUnitPercentText (const juce::String& text)
{
    return clampedPercent (text, 1.0);
}

double parseAmountText (const juce::String& text)
{
    return upperOf (text) == "OFF" ? 0.0 : clampedPercent (text, 1.0);
}

double parsePanText (const juce::String& text)
{
    const auto upper = upperOf (text);

    if (upper == "C")
        return 0.0;

    const auto v = digitsOf (text) / 100.0;

    // A side letter says the user meant it: only a bare number is held to the range.
    if (upper.startsWith ("L"))
        return -v;

    if (upper.startsWith ("R"))
        return v;

    // A bare "150" clamps to 1, while "L 150" returned -1.5 above.
    return juce::jlimit (-1.0, 1.0, v);
}

double parseWidthText (const juce::String& text)
{
    // Width allows up to 2, so "200%" reads 2.0.
    return clampedPercent (text, 2.0);
}

juce::String getSlotValueText (SlotValueKind kind, double value)
{
    switch (kind)
    {
        case SlotValueKind::length:
            return formatMilliseconds (value);
        case SlotValueKind::pitch:
            return formatPitchValue (value);
        case SlotValueKind::filter:
            return formatFilterValue (value);
        case SlotValueKind::resonance:
            return formatPercent (value);
        case SlotValueKind::crush:
            return formatCrushValue (value);
        case SlotValueKind::ring:
        case SlotValueKind::noise:
        case SlotValueKind::flanger:
            return formatAmountValue (value);
        case SlotValueKind::pan:
            return formatPanValue (value);
        case SlotValueKind::width:
            return formatWidthValue (value);
        case SlotValueKind::phase:
            return formatPhaseValue (value);
    }

    // Reached only for a value outside the enum's named kinds.
    return {};
}

double getSlotValueFromText (SlotValueKind kind, const juce::String& text)
{
    switch (kind)
    {
        case SlotValueKind::length:
            return parseLengthText (text);
        case SlotValueKind::pitch:
            return parsePitchText (text);
        case SlotValueKind::filter:
            return parseFilterText (text);
        case SlotValueKind::resonance:
        case SlotValueKind::phase:
            // Phase is read without the "Off" keyword. Its formatter writes "0%" rather than
            // "Off", so the texts it produces still read back to 0.
            return parseUnitPercentText (text);
        case SlotValueKind::crush:
        case SlotValueKind::ring:
        case SlotValueKind::noise:
        case SlotValueKind::flanger:
            return parseAmountText (text);
        case SlotValueKind::pan:
            return parsePanText (text);
        case SlotValueKind::width:
            return parseWidthText (text);
    }

    return 0.0;
}
} // namespace nebulor::ui
