#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nebulor::ui
{
// The width of one line of text in this font, as the framework lays it out for drawing.
inline float getSingleLineTextWidth (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}

// The font that draws one line of text with all of it inside `width`. A text that fits keeps
// the font as it is; a longer one is squeezed horizontally just enough, and one that would need
// a squeeze below `minimumHorizontalScale` gets that squeeze and a smaller height as well, so
// that a narrow box still reads. Pure.
inline juce::Font fitFontToWidth (const juce::Font& font, const juce::String& text, float width,
                                  float minimumHorizontalScale)
{
    const auto naturalWidth = getSingleLineTextWidth (font, text);

    if (naturalWidth <= width || width <= 0.0f)
        return font;

    const auto scale = width / naturalWidth;
    auto fitted = scale >= minimumHorizontalScale
                      ? font.withHorizontalScale (font.getHorizontalScale() * scale)
                      : font.withHeight (font.getHeight() * scale / minimumHorizontalScale)
                            .withHorizontalScale (font.getHorizontalScale() * minimumHorizontalScale);

    // Shaped widths follow the scale and the height only nearly in proportion: tighten until
    // the measured line fits.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto fittedWidth = getSingleLineTextWidth (fitted, text);

        if (fittedWidth <= width)
            break;

        fitted = fitted.withHorizontalScale (fitted.getHorizontalScale() * 0.999f * width / fittedWidth);
    }

    return fitted;
}
} // namespace nebulor::ui
