#pragma once

#include "MessageQueueStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavrolith::test
{
// Delivers the pending messages, and keeps doing so for a while when asked
// (timers and asynchronous windows need a little time).
inline void pumpMessages (int milliseconds = 0)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    do
    {
        for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }

        if (milliseconds > 0)
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// Largest difference of the three colour channels.
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

inline juce::Colour pixelAt (const juce::Image& image, juce::Point<float> point)
{
    return image.getPixelAt (static_cast<int> (std::floor (point.x)), static_cast<int> (std::floor (point.y)));
}

// The distance to `colour` of the best-matching pixel within one pixel of a point:
// strokes are antialiased, so the nearest pixel centre may lie half off a thin line.
inline int nearestMatch (const juce::Image& image, juce::Point<float> point, juce::Colour colour)
{
    auto best = 255;
    const auto cx = static_cast<int> (std::floor (point.x));
    const auto cy = static_cast<int> (std::floor (point.y));

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getBounds().contains (cx + dx, cy + dy))
                best = std::min (best, colourDistance (image.getPixelAt (cx + dx, cy + dy), colour));

    return best;
}

// A point on a circle at an angle measured clockwise from twelve o'clock.
inline juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// Paints a component over an opaque backdrop, so translucent fills can be compared.
inline juce::Image renderOver (juce::Component& component, juce::Colour backdrop, float scale = 1.0f)
{
    const auto width = juce::roundToInt (static_cast<float> (component.getWidth()) * scale);
    const auto height = juce::roundToInt (static_cast<float> (component.getHeight()) * scale);
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

// A line of text as laid out for drawing: the characters its glyphs start at (blanks left out;
// a ligature counts once), how wide it runs and how much room it had.
struct ShownText
{
    juce::String characters;
    float width = 0.0f, room = 0.0f;
};

inline ShownText shownTextOf (juce::GlyphArrangement& glyphs, float room)
{
    ShownText shown;
    shown.room = room;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            shown.characters << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    shown.width = glyphs.getBoundingBox (0, -1, true).getWidth();
    return shown;
}

// Whether a line shows the whole of a text, as the font lays it out with room to spare, within
// its room: no character cut off and none replaced by an ellipsis.
inline ::testing::AssertionResult showsAllOf (const ShownText& shown, const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement whole;
    whole.addLineOfText (font, text.trim(), 0.0f, 0.0f);
    const auto expected = shownTextOf (whole, 0.0f).characters;

    if (shown.characters == expected && shown.width <= shown.room + 0.01f)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "\"" << text << "\" shows as \"" << shown.characters << "\", "
                                         << shown.width << " px wide in " << shown.room << " px";
}

// What Graphics::drawText without ellipsis shows of a text in a box this wide: the same layout.
inline ShownText shownByDrawText (const juce::Font& font, const juce::String& text, int width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, (float) width, false);
    return shownTextOf (glyphs, (float) width);
}

// What a label shows of its text: the layout of the framework's label drawing, with the font,
// margins and squeeze that the label's look and feel gives it.
inline ShownText shownByLabel (juce::Label& label)
{
    auto& lookAndFeel = label.getLookAndFeel();
    const auto font = lookAndFeel.getLabelFont (label);
    const auto area = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(), std::max (1, (int) (area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    return shownTextOf (glyphs, area.getWidth());
}

// Writes a rendered image for a person to look at when TAVROLITH_RENDER_DIR names a folder.
inline void keepRender (const juce::Image& image, const juce::String& name)
{
    const auto* dir = std::getenv ("TAVROLITH_RENDER_DIR");
    if (dir == nullptr)
        return;

    const auto file = juce::File (juce::String (dir)).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace tavrolith::test
