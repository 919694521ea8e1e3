/*
 * Tests the slim knob look-and-feel, first through its pure geometry and rest-point helpers, then
 * by drawing real sliders and text buttons into images and sampling pixels. Knob sets up a slider
 * with the shared look-and-feel and a bipolar flag, and detaches it again on destruction. Knob
 * cases give proportions of the sweep, which angleAt turns into angles and pointOnCircle turns
 * into points at radius 16, where the value arc or only the track is expected. Button cases draw
 * the pill at double scale and check its fill, its outline and a corner outside it.
 */
#include "editor/EditorPalette.h"
#include "editor/SlimKnobLookAndFeel.h"
#include "ui/RenderSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace nebulor::ui;
using namespace nebulor::ui::editorPalette;
using tavrolith::test::nearestMatch;
using tavrolith::test::pointOnCircle;

// The sweep runs from 1.2π to 2.8π, so its middle is 2π, where the geometry test expects the dot
// straight above the centre.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;
constexpr int knobSize = 48;
// Largest colour distance accepted from an expected colour when sampling rendered pixels.
constexpr int tolerance = 8;

// The colour the centre mark leaves over the track: soft text at 0.55.
const juce::Colour centreMarkColour = colourDivider.interpolatedWith (colourTextSoft, 0.55f);

float angleAt (float proportion)
{
    // Linear map from a proportion of the sweep to an angle, e.g. 0.25 gives 1.2π + 0.25 · 1.6π =
    // 1.6π.
    return startAngle + proportion * (endAngle - startAngle);
}

struct Knob
{
    explicit Knob (bool bipolar, double value)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The look-and-feel is one shared object, so the destructor detaches it before the slider
        // member is destroyed.
        slider.setLookAndFeel (&getSlimKnobLookAndFeel());
        slider.getProperties().set (bipolarKnobProperty, bipolar);
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        // The bounds match knobSize, so the arc radius of 16 checked in the geometry test also
        // holds for the rendered knob.
        slider.setBounds (0, 0, knobSize, knobSize);
    }

    ~Knob() { slider.setLookAndFeel (nullptr); }

    juce::Image render() { return tavrolith::test::renderOver (slider, colourBackground); }

    juce::Slider slider;
};

TEST (SlimKnobLookAndFeel, GeometryFollowsTheInsetsAndAngles)
{
    // A value of 0.5 sits at the middle of the sweep, so the value and centre angles are both 2π.
    const auto knob = getKnobGeometry ({ 0.0f, 0.0f, 48.0f, 48.0f }, 0.5f, startAngle, endAngle);

    EXPECT_FLOAT_EQ (knob.centre.x, 24.0f);
    EXPECT_FLOAT_EQ (knob.centre.y, 24.0f);
    EXPECT_FLOAT_EQ (knob.arcRadius, 16.0f); // 48 - 2 * 4 inset, halved, minus 4
    EXPECT_FLOAT_EQ (knob.valueAngle, juce::MathConstants<float>::twoPi);
    EXPECT_FLOAT_EQ (knob.centreAngle, juce::MathConstants<float>::twoPi);
    EXPECT_NEAR (knob.dotCentre.x, 24.0f, 1.0e-4f); // straight up at the centre of the range
    EXPECT_NEAR (knob.dotCentre.y, 8.0f, 1.0e-4f);

    // A wide cell keeps the knob round: the radius follows the smaller side.
    EXPECT_FLOAT_EQ (getKnobGeometry ({ 10.0f, 0.0f, 100.0f, 48.0f }, 0.0f, startAngle, endAngle).arcRadius, 16.0f);
}

TEST (SlimKnobLookAndFeel, DotLightsOnlyAwayFromTheRestPoint)
{
    EXPECT_FALSE (isKnobAwayFromRest (0.0f, false));
    EXPECT_TRUE (isKnobAwayFromRest (0.0002f, false));
    EXPECT_FALSE (isKnobAwayFromRest (0.5f, true));
    EXPECT_TRUE (isKnobAwayFromRest (0.5002f, true));
    EXPECT_TRUE (isKnobAwayFromRest (0.0f, true));
}

struct KnobCase
{
    const char* name;
    bool bipolar;
    double value;
    std::vector<float> accentAt; // proportions of the sweep covered by the value arc
    std::vector<float> trackAt;  // proportions showing only the track
    juce::Colour dot;
};

TEST (SlimKnobLookAndFeel, DrawsTrackValueArcAndDotAtThreeValues)
{
    // At 0.0002 the value arc is too short to reach proportion 0.1, so no accent points are
    // listed, yet the dot already takes the accent colour.
    const KnobCase cases[] = {
        { "plain at 0", false, 0.0, {}, { 0.1f, 0.5f, 0.9f }, colourTextSoft },
        { "plain at 0.0002", false, 0.0002, {}, { 0.5f, 0.9f }, colourAccent },
        { "plain at 0.5", false, 0.5, { 0.1f, 0.25f, 0.4f }, { 0.6f, 0.75f, 0.9f }, colourAccent },
        { "plain at 1", false, 1.0, { 0.1f, 0.5f, 0.9f }, {}, colourAccent },
        { "bipolar at 0.5", true, 0.5, {}, { 0.1f, 0.3f, 0.7f, 0.9f }, colourTextSoft },
        { "bipolar at 0.25", true, 0.25, { 0.3f, 0.4f, 0.45f }, { 0.1f, 0.6f, 0.9f }, colourAccent },
        { "bipolar at 0.75", true, 0.75, { 0.55f, 0.6f, 0.7f }, { 0.1f, 0.4f, 0.9f }, colourAccent },
    };

    for (const auto& c : cases)
    {
        Knob knob (c.bipolar, c.value);
        const auto image = knob.render();
        tavrolith::test::keepRender (image, juce::String ("knob ") + c.name);

        // Geometry is computed from the same bounds and value as the render, so dotCentre points
        // at the drawn dot.
        const auto geometry = getKnobGeometry (knob.slider.getLocalBounds().toFloat(),
                                               static_cast<float> (c.value),
                                               startAngle,
                                               endAngle);

        for (auto proportion : c.accentAt)
            EXPECT_LE (nearestMatch (image, pointOnCircle (geometry.centre, 16.0f, angleAt (proportion)), colourAccent),
                       tolerance)
                << c.name << ": value arc at " << proportion;

        for (auto proportion : c.trackAt)
        {
            const auto point = pointOnCircle (geometry.centre, 16.0f, angleAt (proportion));
            EXPECT_LE (nearestMatch (image, point, colourDivider), tolerance) << c.name << ": track at " << proportion;
            // A distance above 60 from the accent colour means no value arc reaches this point.
            EXPECT_GT (nearestMatch (image, point, colourAccent), 60) << c.name << ": no value arc at " << proportion;
        }

        EXPECT_LE (tavrolith::test::colourDistance (tavrolith::test::pixelAt (image, geometry.dotCentre), c.dot),
                   tolerance)
            << c.name << ": dot";

        // The middle of the knob and its corners stay untouched.
        EXPECT_EQ (image.getPixelAt (24, 24), colourBackground) << c.name;
        // The corner lies outside the 4-pixel inset, so nothing is drawn there.
        EXPECT_EQ (image.getPixelAt (1, 1), colourBackground) << c.name;
    }
}

TEST (SlimKnobLookAndFeel, BipolarKnobMarksItsCentre)
{
    // The mark spans 0.04 rad either side of twelve o'clock; on a small knob the
    // value arc's round cap hides it, so look at a large one, where its far end shows.
    Knob knob (true, 0.0);
    // Resizing after construction; the geometry below is computed separately for the same 200 by
    // 200 box.
    knob.slider.setBounds (0, 0, 200, 200);
    const auto image = knob.render();
    const auto geometry = getKnobGeometry ({ 0.0f, 0.0f, 200.0f, 200.0f }, 0.0f, startAngle, endAngle);
    // At value 0 the bipolar arc runs from 2π back towards the start, so 0.032 rad past 2π lies
    // outside the arc but inside the mark's 0.04 rad half-width.
    const auto beyondTheArc = juce::MathConstants<float>::twoPi + 0.032f;

    EXPECT_LE (nearestMatch (image, pointOnCircle (geometry.centre, geometry.arcRadius, beyondTheArc), centreMarkColour),
               tolerance);
    // With the value at 0, the bipolar arc covers proportions 0 to 0.5, so 0.25 should show accent
    // and 0.75 only the track.
    EXPECT_LE (nearestMatch (image, pointOnCircle (geometry.centre, geometry.arcRadius, angleAt (0.25f)), colourAccent),
               tolerance);
    EXPECT_LE (nearestMatch (image, pointOnCircle (geometry.centre, geometry.arcRadius, angleAt (0.75f)), colourDivider),
               tolerance);
}

struct PillCase
{
    const char* name;
    bool on;
    bool highlighted;
    bool down;
    juce::Colour fill;
};

TEST (SlimKnobLookAndFeel, TextButtonsArePillsFilledByState)
{
    const auto accentFill = colourAccent.withAlpha (0.92f);
    // Each expected fill is composited over the background, as the pill is drawn over the filled
    // image.
    const PillCase cases[] = {
        { "off", false, false, false, colourBackground },
        { "off hovered", false, true, false, colourBackground.overlaidWith (colourAccent.withAlpha (0.06f)) },
        { "on", true, false, false, colourBackground.overlaidWith (accentFill) },
        { "on hovered", true, true, false, colourBackground.overlaidWith (accentFill.brighter (0.05f)) },
        { "on pressed", true, true, true, colourBackground.overlaidWith (accentFill.darker (0.12f)) },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel (&getSlimKnobLookAndFeel());
        button.setBounds (0, 0, 60, 24);
        button.setToggleState (c.on, juce::dontSendNotification);

        // 120 by 48 pixels is the 60 by 24 button at the scale of 2 applied below.
        juce::Image image (juce::Image::RGB, 120, 48, true);
        {
            juce::Graphics g (image);
            g.fillAll (colourBackground);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            // The red colour argument does not appear in any expected fill.
            getSlimKnobLookAndFeel().drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        }
        tavrolith::test::keepRender (image, juce::String ("pill ") + c.name);
        button.setLookAndFeel (nullptr);

        // Inside the pill (no text is drawn here), its outline, and a corner outside it.
        EXPECT_LE (tavrolith::test::colourDistance (image.getPixelAt (20, 24), c.fill), 2) << c.name;
        EXPECT_LE (tavrolith::test::colourDistance (image.getPixelAt (100, 24), c.fill), 2) << c.name;
        EXPECT_EQ (image.getPixelAt (1, 1), colourBackground) << c.name;

        // The outline depends only on the toggle and hover states; pressing changes the fill but
        // not the outline alpha.
        const auto outline = c.on ? colourAccent.withAlpha (0.75f)
                                  : colourDivider.withAlpha (c.highlighted ? 0.85f : 0.6f);
        // The 1-px outline at the top edge covers rows 0..2 at double scale.
        EXPECT_LE (nearestMatch (image, { 60.0f, 1.0f }, c.fill.overlaidWith (outline)), 6) << c.name;
    }
}
} // namespace
