#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nebulor::ui
{
// Set to true on a knob to draw its value from the centre of its range.
inline constexpr const char* bipolarKnobProperty = "bipolarKnob";

// Where a knob's parts lie for a given bounds, position and pair of angles
// (radians, 0 at twelve o'clock, clockwise).
struct KnobGeometry
{
    juce::Point<float> centre;
    float arcRadius = 0.0f;
    float valueAngle = 0.0f;
    float centreAngle = 0.0f;
    juce::Point<float> dotCentre;
};

KnobGeometry getKnobGeometry (juce::Rectangle<float> bounds, float position, float startAngle, float endAngle);

// Whether the knob's dot is lit: away from the rest point (the centre for a
// bipolar knob, the start otherwise).
bool isKnobAwayFromRest (float position, bool bipolar);

// The editor's knobs as thin arcs with a dot, its text buttons as outlined pills.
// Message thread only.
class SlimKnobLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ~SlimKnobLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics& g,
                         juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;
};

// The one instance every knob and text button of the editor shares; it lives
// until the library unloads, so it outlives every editor.
SlimKnobLookAndFeel& getSlimKnobLookAndFeel();
} // namespace nebulor::ui
