#pragma once

#include <juce_core/juce_core.h>

// The short value texts of the interface and the readers of typed values.
// All functions are pure and may be called from any thread; the interface calls
// them on the message thread.
namespace nebulor::ui
{
// Shared by the editor and the slot panels.
juce::String formatPercent (double value);    // 1.0 reads "100%"
juce::String formatPitchValue (double value); // semitones, one decimal: "-3.5 st", "0 st"

// Slot value texts.
juce::String formatMilliseconds (double seconds); // "13 ms"
juce::String formatCrushValue (double value);     // "Off" at or below 0.001
juce::String formatPanValue (double value);       // "C", "L 25%", "R 1%"
juce::String formatWidthValue (double value);     // "200%"
juce::String formatPhaseValue (double value);     // "0%" at or below 0.001
juce::String formatFilterValue (double value);    // "Off", "LP 50%", "HP 30%"
juce::String formatAmountValue (double value);    // ring, noise, flanger: "Off" at or below 0.0001

// Readers of typed text. They never fail: text without a number reads as 0.
double parseLengthText (const juce::String& text);      // "12.5 ms" -> 0.0125 s, not clamped
double parsePitchText (const juce::String& text);       // "-3 st" -> -3, not clamped
double parseFilterText (const juce::String& text);      // "LP 20%" -> -0.2, "Off" -> 0
double parseUnitPercentText (const juce::String& text); // resonance, phase: 0..1
double parseAmountText (const juce::String& text);      // crush, ring, noise, flanger: "Off" -> 0, else 0..1
double parsePanText (const juce::String& text);         // "C" -> 0, "L 150" -> -1.5, "150" -> 1
double parseWidthText (const juce::String& text);       // 0..2

// The slot panel's value boxes, one text rule per control.
enum class SlotValueKind
{
    length,
    pitch,
    filter,
    resonance,
    crush,
    ring,
    noise,
    flanger,
    pan,
    width,
    phase
};

juce::String getSlotValueText (SlotValueKind kind, double value);
double getSlotValueFromText (SlotValueKind kind, const juce::String& text);
} // namespace nebulor::ui
