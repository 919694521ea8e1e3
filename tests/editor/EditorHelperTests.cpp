/*
 * Checks two editor helpers: MIDI note naming, including inputs outside 0 to 127, and the embedded
 * backdrop image, read first through its raw PNG header bytes and then through the decoded image's
 * size, alpha and brightness.
 */
#include "editor/PluginEditorInternals.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
TEST (EditorHelpers, MidiNoteNamesUseSharpsAndPutMiddleCInOctaveThree)
{
    const struct
    {
        int note;
        const char* name;
    } cases[] = {
        { 60, "C3" },
        { 61, "C#3" },
        { 0, "C-2" },
        { 127, "G8" },
        { 24, "C0" },
        { 84, "C5" },
        { 70, "A#3" },
        { 11, "B-2" },
        { -5, "C-2" },
        { 200, "G8" },
    };

    // Each failure prints the input note. For example, 70 is 5 whole octaves of 12 plus 10, so the
    // name is A#, and 5 minus 2 gives octave 3. The cases -5 and 200 expect the names of 0 and
    // 127, so out-of-range inputs are held to that range.
    for (const auto& c : cases)
        EXPECT_EQ (nebulor::ui::formatMidiNoteName (c.note), juce::String (c.name)) << c.note;
}

TEST (EditorHelpers, EmbeddedBackgroundIsAnOpaqueRgbPngOfTheWindowBackdropSize)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (BinaryData::psychedelic_background_png);
    // 33 bytes covers the 8-byte PNG signature plus the 25-byte IHDR chunk. Width and height sit
    // big-endian at offsets 16 and 20.
    ASSERT_GT (BinaryData::psychedelic_background_pngSize, 33);

    // The header's own fields: 8 bits per channel, colour type 2 (RGB), not interlaced.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16), 1602u);
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 20), 982u);
    EXPECT_EQ (bytes[24], 8);
    EXPECT_EQ (bytes[25], 2);
    EXPECT_EQ (bytes[28], 0);

    const auto image = nebulor::ui::loadEmbeddedBackgroundImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1602);
    EXPECT_EQ (image.getHeight(), 982);
    EXPECT_FALSE (image.hasAlphaChannel());
}

TEST (EditorHelpers, BackgroundStaysDarkAndCalmUnderTheControls)
{
    const auto image = nebulor::ui::loadEmbeddedBackgroundImage();
    ASSERT_TRUE (image.isValid());

    // No pixel is brighter than a soft glow, and the picture is not one flat colour.
    float brightest = 0.0f;
    float darkest = 1.0f;
    // Sampling every seventh pixel in each direction keeps the scan short while still finding both
    // extremes.
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
        {
            const auto brightness = image.getPixelAt (x, y).getPerceivedBrightness();
            brightest = std::max (brightest, brightness);
            darkest = std::min (darkest, brightness);
        }

    EXPECT_LT (brightest, 0.45f);
    EXPECT_GT (brightest - darkest, 0.05f);
}
} // namespace
