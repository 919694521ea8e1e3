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
