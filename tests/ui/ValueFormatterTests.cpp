/*
 * Table-driven tests for the display text of slot values. The first test formats numbers with each
 * formatter function. The second parses typed text for each SlotValueKind. The third checks that
 * getSlotValueText and getSlotValueFromText read each other back.
 */
#include "ui/ValueFormatters.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace nebulor::ui;

// One formatting row. The name only labels failure messages. The formatter is held as a
// std::function so that different free functions can share one table.
struct FormatCase
{
    const char* name;
    std::function<juce::String (double)> format;
    double value;
    const char* expected;
};

TEST (ValueFormatters, TurnNumbersIntoTheTextsTheBoxesShow)
{
    // The rows pin down the rounding edges. Percent rounds half up to a whole percent (0.805 gives
    // 81%). Pitch shows "0 st" without a decimal below 0.05 in size, and one decimal from 0.05 up.
    // Crush treats 0.001 as "Off" but 0.0011 as "0%". Filter is "Off" at 0.01 and "HP 1%" at
    // 0.012. Amount is "Off" at 0.0001 and "0%" at 0.0002.
    const FormatCase cases[] = {
        { "percent", formatPercent, 0.8, "80%" },
        { "percent", formatPercent, 0.805, "81%" },
        { "percent", formatPercent, 0.0, "0%" },
        { "percent", formatPercent, 1.0, "100%" },
        { "percent", formatPercent, -0.004, "0%" }, // rounds to zero from below: no "-0%"
        { "pitch", formatPitchValue, 0.04, "0 st" },
        { "pitch", formatPitchValue, -0.04, "0 st" },
        { "pitch", formatPitchValue, 0.05, "0.1 st" },
        { "pitch", formatPitchValue, 12.0, "12.0 st" },
        { "pitch", formatPitchValue, -3.25, "-3.3 st" },
        { "pitch", formatPitchValue, 7.96, "8.0 st" },
        { "pitch", formatPitchValue, -24.0, "-24.0 st" },
        { "ms", formatMilliseconds, 0.01, "10 ms" },
        { "ms", formatMilliseconds, 0.0125, "13 ms" },
        { "ms", formatMilliseconds, 0.0025, "3 ms" },
        { "ms", formatMilliseconds, 0.07, "70 ms" },
        { "crush", formatCrushValue, 0.5, "50%" },
        { "crush", formatCrushValue, 0.001, "Off" },
        { "crush", formatCrushValue, 0.0011, "0%" },
        { "crush", formatCrushValue, 0.004, "0%" },
        { "pan", formatPanValue, -0.25, "L 25%" },
        { "pan", formatPanValue, 0.01, "R 1%" },
        { "pan", formatPanValue, -0.005, "C" },
        { "pan", formatPanValue, -1.0, "L 100%" },
        { "pan", formatPanValue, 1.0, "R 100%" },
        { "width", formatWidthValue, 1.0, "100%" },
        { "width", formatWidthValue, 2.0, "200%" },
        { "width", formatWidthValue, 0.0, "0%" },
        { "phase", formatPhaseValue, 0.25, "25%" },
        { "phase", formatPhaseValue, 0.001, "0%" },
        { "phase", formatPhaseValue, 0.002, "0%" },
        { "filter", formatFilterValue, -0.5, "LP 50%" },
        { "filter", formatFilterValue, 0.3, "HP 30%" },
        { "filter", formatFilterValue, 0.01, "Off" },
        { "filter", formatFilterValue, -0.011, "LP 1%" },
        { "filter", formatFilterValue, 0.012, "HP 1%" },
        { "amount", formatAmountValue, 0.0001, "Off" },
        { "amount", formatAmountValue, 0.0002, "0%" },
        { "amount", formatAmountValue, 0.37, "37%" },
    };

    // EXPECT_EQ keeps going after a mismatch, so every failing row is reported, each labelled with
    // its name and input.
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value), juce::String (c.expected)) << c.name << " of " << c.value;
}

// One parsing row: the control kind, the typed text, and the value the parser must return.
struct ParseCase
{
    SlotValueKind kind;
    const char* text;
    double expected;
};

TEST (ValueFormatters, ReadTypedTextWithTheRulesOfEachControl)
{
    // Length and pitch keep what was typed (" 500 " gives 0.5 s, "48" gives 48 st). Filter,
    // resonance and the like are held to their range ("LP 250" gives -1, "150" gives 1). Pan
    // clamps only a bare number. Junk text gives 0, and "1.2.3" reads as 1.2% of crush, so 0.012.
    const ParseCase cases[] = {
        { SlotValueKind::length, "12.5 ms", 0.0125 },
        { SlotValueKind::length, "12.5 MS", 0.0125 }, // the number ends at the letters
        { SlotValueKind::length, " 500 ", 0.5 },      // not clamped
        { SlotValueKind::length, "abc", 0.0 },
        { SlotValueKind::pitch, "-3.5 st", -3.5 },
        { SlotValueKind::pitch, "48", 48.0 }, // not clamped
        { SlotValueKind::filter, "lp 20%", -0.2 },
        { SlotValueKind::filter, "HP 30", 0.3 },
        { SlotValueKind::filter, " off ", 0.0 },
        { SlotValueKind::filter, "-30", 0.0 }, // the minus passes the digit filter, then clamps
        { SlotValueKind::filter, "LP 250", -1.0 },
        { SlotValueKind::resonance, "45%", 0.45 },
        { SlotValueKind::resonance, "Off", 0.0 },
        { SlotValueKind::resonance, "150", 1.0 },
        { SlotValueKind::crush, "OFF", 0.0 },
        { SlotValueKind::crush, "1.2.3", 0.012 }, // a second point ends the number
        { SlotValueKind::ring, "off", 0.0 },
        { SlotValueKind::noise, "75%", 0.75 },
        { SlotValueKind::flanger, "-5", 0.0 },
        { SlotValueKind::pan, "L 150", -1.5 }, // a side letter is taken as meant
        { SlotValueKind::pan, "R 150", 1.5 },
        { SlotValueKind::pan, "150", 1.0 }, // a bare number is held to the range
        { SlotValueKind::pan, "-30", -0.3 },
        { SlotValueKind::pan, "c", 0.0 },
        { SlotValueKind::width, "250%", 2.0 },
        { SlotValueKind::width, "Off", 0.0 },
        { SlotValueKind::phase, "25%", 0.25 },
        { SlotValueKind::phase, "word", 0.0 },
    };

    // A tolerance rather than exact equality, because parsed values such as 0.0125 come out of
    // decimal arithmetic that need not land on the exact double.
    for (const auto& c : cases)
        EXPECT_NEAR (getSlotValueFromText (c.kind, c.text), c.expected, 1.0e-12)
            << "kind " << static_cast<int> (c.kind) << " text '" << c.text << "'";
}

// For one value per kind, the shown text must match exactly and must also parse back to the
// starting value. For example, pan -0.4 shows "L 40%" and reads back as -0.4.
TEST (ValueFormatters, EachSlotControlReadsBackTheTextItShows)
{
    struct RoundTrip
    {
        SlotValueKind kind;
        double value;
        const char* text;
    };

    const RoundTrip cases[] = {
        { SlotValueKind::length, 0.012, "12 ms" },
        { SlotValueKind::pitch, -7.5, "-7.5 st" },
        { SlotValueKind::filter, -0.4, "LP 40%" },
        { SlotValueKind::filter, 0.0, "Off" },
        { SlotValueKind::resonance, 0.3, "30%" },
        { SlotValueKind::crush, 0.0, "Off" },
        { SlotValueKind::ring, 0.25, "25%" },
        { SlotValueKind::noise, 0.0, "Off" },
        { SlotValueKind::flanger, 0.6, "60%" },
        { SlotValueKind::pan, -0.4, "L 40%" },
        { SlotValueKind::pan, 0.0, "C" },
        { SlotValueKind::width, 1.5, "150%" },
        { SlotValueKind::phase, 0.75, "75%" },
    };

    for (const auto& c : cases)
    {
        // The text tested is the one getSlotValueText actually produced, not the expected literal,
        // so the read-back check still runs on what the control would show.
        const auto text = getSlotValueText (c.kind, c.value);
        EXPECT_EQ (text, juce::String (c.text)) << "kind " << static_cast<int> (c.kind);
        EXPECT_NEAR (getSlotValueFromText (c.kind, text), c.value, 1.0e-12) << text;
    }
}
} // namespace
