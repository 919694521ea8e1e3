#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nebulor::ui
{
// A button drawn as a glowing round pad. A momentary button always looks lit;
// one that toggles on click lights only while on. Message thread only.
class RoundActionButton final : public juce::Button
{
public:
    // The name is also the text drawn in the middle (empty for none).
    explicit RoundActionButton (const juce::String& buttonName);
    ~RoundActionButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
} // namespace nebulor::ui
