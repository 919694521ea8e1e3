/*
 * Paints a round button as a soft glow, a filled circle and an outline, with the button text
 * centred on top. Whether it looks lit comes from the toggle settings, and the framework's hover
 * and pressed flags tint the same base colour.
 */
#include "ui/RoundActionButton.h"

namespace nebulor::ui
{
namespace
{
// The editor's accent, background, divider and main text, written out.
const juce::Colour padColour { 110, 231, 255 };
const juce::Colour litTextColour { 10, 13, 18 };
const juce::Colour idleOutlineColour { 42, 52, 66 };
const juce::Colour idleTextColour { 216, 226, 240 };
} // namespace

RoundActionButton::RoundActionButton (const juce::String& buttonName) : juce::Button (buttonName) {}

RoundActionButton::~RoundActionButton() = default;

void RoundActionButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    // A button that doesn't toggle on click counts as always active. A toggling one is active only
    // while its toggle state is on.
    const auto active = getClickingTogglesState() ? getToggleState() : true;

    auto base = padColour;
    // Pressed darkens by 0.18 and hover then brightens by 0.08. Both apply while a hovered button
    // is held down.
    if (shouldDrawButtonAsDown)
        base = base.darker (0.18f);
    if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.08f);

    // An inactive button that isn't hovered gets glow and body alpha 0, so only the idle outline
    // and text show.
    const auto glowAlpha = active ? 0.06f : (shouldDrawButtonAsHighlighted ? 0.03f : 0.0f);
    const auto bodyAlpha = active ? 0.95f : (shouldDrawButtonAsHighlighted ? 0.07f : 0.0f);

    g.setColour (base.withAlpha (glowAlpha));
    g.fillEllipse (area.expanded (active ? 2.0f : 1.0f));
    g.setColour (base.withAlpha (bodyAlpha));
    g.fillEllipse (area);

    // An active button's outline uses the tinted base colour. An inactive one falls back to the
    // divider colour.
    g.setColour (active ? base.withAlpha (0.8f) : idleOutlineColour);
    g.drawEllipse (area, 1.0f);

    g.setColour (active ? litTextColour : idleTextColour);
    g.setFont (juce::Font (juce::FontOptions (11.0f)));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}
} // namespace nebulor::ui
