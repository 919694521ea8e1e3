/*
 * Draws the editor's rotary knobs as a thin track arc with a value arc and a dot, and its text
 * buttons as outlined pills that fill with the accent colour when toggled on. drawRotarySlider
 * gets every position from getKnobGeometry, reads the slider's bipolarKnobProperty to decide
 * whether the value arc grows from the start or from the centre, and asks isKnobAwayFromRest
 * whether to light the dot. The geometry and rest test are free functions, so they can be checked
 * without a Graphics context.
 */
#include "editor/SlimKnobLookAndFeel.h"
#include "editor/EditorPalette.h"

#include <algorithm>
#include <cmath>

namespace nebulor::ui
{
namespace
{
using namespace editorPalette;

constexpr float knobInset = 4.0f;
constexpr float arcInset = 4.0f;
constexpr float arcThickness = 2.0f;
constexpr float centreMarkThickness = 2.4f;
constexpr float centreMarkHalfAngle = 0.04f;
constexpr float dotDiameter = 6.0f;
// A position within this distance of the rest point counts as resting, so float noise near the
// start or centre does not light the dot.
constexpr float restTolerance = 0.0001f;

// Angles are in radians, counted from twelve o'clock clockwise as in the knob angles; the arc
// starts a new sub-path and has round caps, so short arcs such as the centre mark show as small
// rounded strokes.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

KnobGeometry getKnobGeometry (juce::Rectangle<float> bounds, float position, float startAngle, float endAngle)
{
    const auto area = bounds.reduced (knobInset);
    // The shorter side sets the radius, so the knob stays circular in non-square bounds: 60 by 40
    // becomes 52 by 32 after the inset, giving radius 16 and an arc radius of 12.
    const auto radius = std::min (area.getWidth(), area.getHeight()) * 0.5f;

    KnobGeometry geometry;
    geometry.centre = area.getCentre();
    geometry.arcRadius = radius - arcInset;
    // Linear in position between the two angles: with -2.4 and 2.4 radians, position 0.5 gives 0,
    // the twelve o'clock point.
    geometry.valueAngle = startAngle + position * (endAngle - startAngle);
    geometry.centreAngle = startAngle + 0.5f * (endAngle - startAngle);

    // cos and sin count from three o'clock, while the knob angles count from twelve, so a quarter
    // turn is taken off; at valueAngle 0 the dot sits straight above the centre, at centre.y minus
    // arcRadius.
    const auto dotAngle = geometry.valueAngle - juce::MathConstants<float>::halfPi;
    geometry.dotCentre = { geometry.centre.x + geometry.arcRadius * std::cos (dotAngle),
                           geometry.centre.y + geometry.arcRadius * std::sin (dotAngle) };
    return geometry;
}

bool isKnobAwayFromRest (float position, bool bipolar)
{
    // A bipolar knob rests at the middle of its range, any other at its start.
    return bipolar ? std::abs (position - 0.5f) > restTolerance : position > restTolerance;
}

SlimKnobLookAndFeel::~SlimKnobLookAndFeel() = default;

void SlimKnobLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                                juce::Button& button,
                                                const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted,
                                                bool shouldDrawButtonAsDown)
{
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    const auto cornerRadius = area.getHeight() * 0.5f;
    const auto on = button.getToggleState();

    auto fill = on ? colourAccent.withAlpha (0.92f) : juce::Colours::transparentBlack;
    const auto outline = on ? colourAccent.withAlpha (0.75f)
                            : colourDivider.withAlpha (shouldDrawButtonAsHighlighted ? 0.85f : 0.6f);

    // Pressing darkens whatever fill applies; hovering over an unlit button replaces its
    // transparent fill with a faint accent tint.
    if (shouldDrawButtonAsDown)
        fill = fill.darker (0.12f);
    else if (shouldDrawButtonAsHighlighted && on)
        fill = fill.brighter (0.05f);
    else if (shouldDrawButtonAsHighlighted)
        fill = colourAccent.withAlpha (0.06f);

    g.setColour (fill);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);
}

void SlimKnobLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Lit buttons sit on an accent fill, so their text takes the background colour to stay
    // readable.
    g.setColour (button.getToggleState() ? colourBackground : colourTextMain);
    g.setFont (juce::Font (juce::FontOptions (11.0f, juce::Font::bold)));
    g.drawText (button.getButtonText().toUpperCase(), button.getLocalBounds(), juce::Justification::centred, false);
}

void SlimKnobLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                            int x,
                                            int y,
                                            int width,
                                            int height,
                                            float sliderPosProportional,
                                            float rotaryStartAngle,
                                            float rotaryEndAngle,
                                            juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    const auto knob = getKnobGeometry (bounds, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    // A knob without the property is drawn unipolar.
    const auto bipolar = static_cast<bool> (slider.getProperties().getWithDefault (bipolarKnobProperty, false));

    // The full track goes down first, so the centre mark and value arc are drawn on top of it.
    g.setColour (colourDivider);
    strokeArc (g, knob.centre, knob.arcRadius, rotaryStartAngle, rotaryEndAngle, arcThickness);

    if (bipolar)
    {
        g.setColour (colourTextSoft.withAlpha (0.55f));
        strokeArc (g,
                   knob.centre,
                   knob.arcRadius,
                   knob.centreAngle - centreMarkHalfAngle,
                   knob.centreAngle + centreMarkHalfAngle,
                   centreMarkThickness);

        // Exactly at the centre no value arc is drawn, only the mark; min and max let the arc run
        // from the centre towards either side.
        if (isKnobAwayFromRest (sliderPosProportional, true))
        {
            g.setColour (colourAccent);
            strokeArc (g,
                       knob.centre,
                       knob.arcRadius,
                       std::min (knob.valueAngle, knob.centreAngle),
                       std::max (knob.valueAngle, knob.centreAngle),
                       arcThickness);
        }
    }
    else
    {
        g.setColour (colourAccent);
        strokeArc (g, knob.centre, knob.arcRadius, rotaryStartAngle, knob.valueAngle, arcThickness);
    }

    // Grey at rest, accent once moved, by the same test as the value arc.
    g.setColour (isKnobAwayFromRest (sliderPosProportional, bipolar) ? colourAccent : colourTextSoft);
    g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (knob.dotCentre));
}

SlimKnobLookAndFeel& getSlimKnobLookAndFeel()
{
    static SlimKnobLookAndFeel lookAndFeel;
    return lookAndFeel;
}
} // namespace nebulor::ui
