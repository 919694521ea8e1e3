// The sound engine heard through the real VST3 bundle.

#include "TestSounds.h"
#include "host/RenderTool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>

using namespace tavrolith::test;

namespace
{
// Near-instant envelope at unity gain, so the rendered file is the loop itself.
const juce::StringArray flatEnvelope { "--param", "ampAttack=0.001", "--param", "ampDecay=0.001", "--param", "ampSustain=1",
                                       "--param", "masterGain=1" };

// Appends a 48 kHz rate and a temporary output path to the caller's arguments, runs the render
// tool and reads the file back while the temporary file still exists. A failed run or an
// unreadable file is reported as a test failure, and an empty RenderedWav is returned so that the
// caller's own size assertions stop the test.
RenderedWav render (juce::StringArray arguments)
{
    juce::TemporaryFile output (".wav");
    arguments.addArray ({ "--rate", "48000", "--out", output.getFile().getFullPathName() });

    const auto run = runRenderTool (arguments);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    auto wav = readRenderedWav (output.getFile());
    EXPECT_TRUE (wav.has_value());
    return wav.has_value() ? std::move (*wav) : RenderedWav {};
}
} // namespace

TEST (EngineRender, TheLoopPeriodIsTheSumOfItsOutputLengths)
{
    TestSoundFolder sounds;
    const auto sine = sounds.write ("sine.wav", 48000.0, 1, 48000);

    // Default matrix with only slot 1 loaded: two 10 ms slices and six 10 ms rests.
    auto arguments = flatEnvelope;
    arguments.addArray ({ "--sample", "1=" + sine.getFullPathName(), "--note", "60", "--seconds", "0.5" });
    const auto wav = render (arguments);

    // At 48 kHz a 10 ms step is 480 samples, so two slices and six rests make one period of 8 ×
    // 480 = 3840 samples.
    const int period = 8 * 480;
    const auto* left = wav.samples.getReadPointer (0);
    ASSERT_GE (wav.samples.getNumSamples(), 3 * period);

    // Starts at sample 200 so that the onset of the note is left out, then requires every sample
    // of the next two periods to repeat exactly 3840 samples later.
    for (int j = 200; j < 2 * period; ++j)
        ASSERT_FLOAT_EQ (left[j], left[j + period]) << j;

    EXPECT_GT (wav.samples.getMagnitude (0, period, 480), 0.2f);
    // The 1440 samples from 3840 + 480 = 4320 on must be exact zeros, not merely quiet.
    EXPECT_EQ (wav.samples.getMagnitude (0, period + 480, 3 * 480), 0.0f);
}

TEST (EngineRender, RandomOrderChangesThePassOrder)
{
    TestSoundFolder sounds;
    const auto quiet = sounds.write ("quiet.wav", 48000.0, 1, 48000, [] (int, int) { return 0.2f; });
    const auto loud = sounds.write ("loud.wav", 48000.0, 1, 48000, [] (int, int) { return 0.8f; });

    auto arguments = flatEnvelope;
    arguments.addArray ({ "--sample", "1=" + quiet.getFullPathName(), "--sample", "2=" + loud.getFullPathName(),
                          "--param", "randomOrderEnabled=1", "--param", "slot1Length=0.07", "--param", "slot2Length=0.07",
                          "--note", "60", "--seconds", "2" });
    const auto wav = render (arguments);

    // Two 70 ms slices a pass; look at the middle of each pass's second slice.
    const int slice = 3360;
    std::set<float> seen;
    for (int pass = 1; pass < 14; ++pass)
        seen.insert (std::round (wav.samples.getSample (0, pass * 2 * slice + slice + slice / 2) * 1000.0f));

    // Rounded to thousandths, the constant sounds give 200 and 800. Seeing both values means the
    // second slice of a pass was sometimes each sound.
    EXPECT_EQ (seen.size(), 2u);
}

TEST (EngineRender, ANoteOffEndsInSilence)
{
    TestSoundFolder sounds;
    const auto sine = sounds.write ("sine.wav", 48000.0, 2, 48000);

    auto arguments = flatEnvelope;
    arguments.addArray ({ "--sample", "1=" + sine.getFullPathName(), "--param", "ampRelease=0.05", "--note", "60",
                          "--release-at", "0.5", "--seconds", "1" });
    const auto wav = render (arguments);

    // Between 0.25 s and 0.5 s the held note must still sound.
    EXPECT_GT (wav.samples.getMagnitude (0, 12000, 12000), 0.1f);
    // The release comes at 0.5 s (sample 24000) and lasts 0.05 s (2400 samples). Starting at 28000
    // leaves 1600 samples of margin, and from there to the end of the second both channels must be
    // exact zeros.
    EXPECT_EQ (wav.samples.getMagnitude (0, 24000 + 4000, 48000 - 28000), 0.0f);
    EXPECT_EQ (wav.samples.getMagnitude (1, 24000 + 4000, 48000 - 28000), 0.0f);
}

TEST (EngineRender, ControllersReachTheSlotParameters)
{
    juce::TemporaryFile state (".state");
    // Three controllers: two at the first sample and one halfway through the 0.1 s render. The
    // state written after the render must show the parameter values they set.
    const auto run = runRenderTool ({ "--cc", "20=127@0", "--cc", "51=0@0", "--cc", "29=0@0.05", "--seconds", "0.1",
                                      "--state-out", state.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (state.getFile().loadFileAsData (bytes));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);

    // A missing id returns -100, which matches none of the expected values, so an absent parameter
    // fails the test instead of passing silently.
    auto value = [&] (const juce::String& id) {
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value");
        return -100.0;
    };

    EXPECT_NEAR (value ("slot1Start"), 0.98, 1.0e-5);
    EXPECT_NEAR (value ("slot4Pan"), -1.0, 1.0e-5);
    EXPECT_NEAR (value ("slot2Length"), 0.002, 1.0e-5);
}
