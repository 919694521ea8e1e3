// Host-style stress through the real bundle: every parameter moved before every
// block, notes and controllers at random, the state saved and restored while a
// note plays, at the sample rates and block patterns hosts use.

#include "TestSounds.h"
#include "host/RenderTool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <map>
#include <ostream>
#include <tuple>

using namespace tavrolith::test;

namespace
{
// Four sounds that each push the sample reader somewhere else: a long stereo
// sine, a full-scale mono ramp at another rate, a click shorter than the
// shortest slice, and three frames holding full-scale and denormal values.
class StressSounds
{
public:
    StressSounds()
    {
        const juce::File files[] = {
            folder.write ("sine.wav", 44100.0, 2, 22050),
            folder.write ("ramp.flac", 48000.0, 1, 9600, [] (int frame, int) { return (float) (frame % 100) / 50.0f - 1.0f; }),
            folder.write ("click.aiff", 96000.0, 2, 64, [] (int frame, int channel) { return frame < 4 ? (channel == 0 ? 1.0f : -1.0f) : 0.0f; }),
            folder.write ("tiny.wav", 8000.0, 1, 3, [] (int frame, int) { return frame == 0 ? 1.0f : (frame == 1 ? -1.0f : 1.0e-40f); }),
        };

        for (int slot = 0; slot < 4; ++slot)
            arguments.addArray ({ "--sample", juce::String (slot + 1) + "=" + files[slot].getFullPathName() });
    }

    const juce::StringArray& getArguments() const noexcept { return arguments; }

private:
    TestSoundFolder folder;
    juce::StringArray arguments;
};

juce::StringArray getSummaryLines (const ToolRun& run)
{
    juce::StringArray summaries;

    for (const auto& line : run.getLines())
        if (line.startsWith ("frames="))
            summaries.add (line);

    return summaries;
}

// Exit 0 covers crashes, NaN, infinite and denormal output and every state
// check; a framework assertion in the Debug bundle is a fault too.
void expectCleanRun (const ToolRun& run)
{
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("JUCE Assertion failure")) << run.output;
}

std::map<juce::String, double> readParameterValues (const juce::File& stateFile)
{
    std::map<juce::String, double> values;
    juce::MemoryBlock bytes;

    if (! stateFile.loadFileAsData (bytes))
        return values;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize()))
        for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
            values[parameter->getStringAttribute ("id")] = parameter->getDoubleAttribute ("value");

    return values;
}

//==============================================================================
struct BlockPattern
{
    const char* name;
    int blockSize;
    bool varying;
};

const BlockPattern blockPatterns[] = {
    { "Block1", 1, false },
    { "Block16", 16, false },
    { "Block64", 64, false },
    { "Block512", 512, false },
    { "Block4096", 4096, false },
    { "Varying", 1024, true },
};

// Names the pattern in the test list instead of its bytes.
void PrintTo (const BlockPattern& pattern, std::ostream* stream)
{
    *stream << pattern.name;
}

const int sampleRates[] = { 22050, 44100, 48000, 96000, 192000 };

class StressMatrix : public ::testing::TestWithParam<std::tuple<int, BlockPattern>>
{
};

TEST_P (StressMatrix, AutomatedPlaybackWithStateRestoresStaysClean)
{
    const auto [rate, pattern] = GetParam();

    // One sample a block costs a full host round trip in a Debug build; a
    // twentieth of a second is still thousands of blocks.
    const auto seconds = pattern.blockSize == 1 ? 0.05 : 0.5;
    // A random normalised value on a skewed envelope-time range can come back one
    // or two float steps off after its first save and load (the framework stores
    // plain values); if a new seed trips the round-trip check, look there first.
    const auto seed = juce::String (rate + pattern.blockSize);

    StressSounds sounds;
    auto arguments = sounds.getArguments();
    arguments.addArray ({ "--rate", juce::String (rate), "--block", juce::String (pattern.blockSize),
                          "--seconds", juce::String (seconds), "--automate", seed,
                          "--cycle-state", juce::String (seconds / 5.0), "--check-state-roundtrip" });

    if (pattern.varying)
        arguments.addArray ({ "--varying-blocks", seed });

    const auto run = runRenderTool (arguments, Capture::both);
    expectCleanRun (run);

    // A silent render would have stressed nothing.
    const auto summaries = getSummaryLines (run);
    ASSERT_EQ (summaries.size(), 1) << run.output;
    EXPECT_FALSE (summaries[0].endsWith (" silent")) << summaries[0];
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          StressMatrix,
                          ::testing::Combine (::testing::ValuesIn (sampleRates), ::testing::ValuesIn (blockPatterns)),
                          [] (const auto& caseInfo) {
                              return "Rate" + std::to_string (std::get<0> (caseInfo.param)) + "_" + std::get<1> (caseInfo.param).name;
                          });

//==============================================================================
TEST (StressInstances, FreshInstancesOneAfterAnotherRenderTheSameAudio)
{
    // The module stays loaded between instances, so anything static in the
    // plug-in would carry over and show as a different render.
    StressSounds sounds;
    auto arguments = sounds.getArguments();
    arguments.addArray ({ "--instances", "8", "--seconds", "0.2", "--block", "256", "--varying-blocks", "3",
                          "--automate", "3", "--cycle-state", "0.05" });

    const auto run = runRenderTool (arguments, Capture::both);
    expectCleanRun (run);

    const auto summaries = getSummaryLines (run);
    ASSERT_EQ (summaries.size(), 8) << run.output;
    EXPECT_FALSE (summaries[0].endsWith (" silent"));
}

TEST (StressState, AnAutomatedStateComesBackByteForByte)
{
    StressSounds sounds;
    juce::TemporaryFile saved (".state"), resaved (".state");

    auto arguments = sounds.getArguments();
    arguments.addArray ({ "--seconds", "0.3", "--automate", "21", "--cycle-state", "0.1", "--check-state-roundtrip",
                          "--state-out", saved.getFile().getFullPathName() });
    expectCleanRun (runRenderTool (arguments, Capture::both));

    // Restored by another run, played, and saved again: nothing drifts.
    expectCleanRun (runRenderTool ({ "--state-in", saved.getFile().getFullPathName(), "--note", "60", "--seconds", "0.1",
                                     "--check-state-roundtrip", "--state-out", resaved.getFile().getFullPathName() },
                                   Capture::both));

    juce::MemoryBlock first, second;
    ASSERT_TRUE (saved.getFile().loadFileAsData (first));
    ASSERT_TRUE (resaved.getFile().loadFileAsData (second));
    EXPECT_GT (first.getSize(), 0u);
    EXPECT_TRUE (first == second) << "the state changed on its way through a second instance";
}

TEST (StressSamples, HostileValuesInAFloatFileNeverReachTheOutput)
{
    // A broken or synthetic float file can hold anything; none of it may come
    // out as NaN or infinity, nor settle in a filter's state for later notes.
    struct Case
    {
        const char* name;
        std::function<float (int, int)> value;
    };

    const auto infinity = std::numeric_limits<float>::infinity();
    const auto largest = std::numeric_limits<float>::max();

    const Case cases[] = {
        { "NaN", [] (int frame, int) { return frame % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; } },
        { "infinities", [=] (int frame, int) { return frame % 50 == 0 ? (frame % 100 == 0 ? infinity : -infinity) : 0.5f; } },
        { "largest values", [=] (int frame, int) { return frame % 2 == 0 ? largest : -largest; } },
        { "denormals", [] (int frame, int) { return frame % 2 == 0 ? 1.0e-40f : -3.0e-39f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TestSoundFolder folder;
        const auto file = folder.write ("hostile.wav", 48000.0, 2, 4800, c.value).getFullPathName();

        // A held note through the master filter, then everything automated.
        expectCleanRun (runRenderTool ({ "--sample", "1=" + file, "--note", "60", "--param", "filterCutoff=-0.5", "--seconds", "0.2" },
                                       Capture::both));
        expectCleanRun (runRenderTool ({ "--sample", "1=" + file, "--sample", "2=" + file, "--automate", "8", "--seconds", "0.3" },
                                       Capture::both));
    }
}

//==============================================================================
TEST (StressSilence, AfterLongAutomationAKnownStatePlaysAsInAFreshInstance)
{
    // The demo sounds under random automation once locked the instrument silent
    // for good within seconds; a restored project and a new note must bring back
    // exactly what a fresh instance plays.
    TestSoundFolder folder;
    const auto& sounds = folder.getFolder();
    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray { TAVROLITH_DEMO_SOUNDS_EXE, sounds.getFullPathName() }));
    writer.readAllProcessOutput();
    ASSERT_EQ (writer.getExitCode(), 0u);

    juce::StringArray samples;
    const char* names[] = { "bell", "buzz", "noise", "pluck" };

    for (int slot = 0; slot < 4; ++slot)
        samples.addArray ({ "--sample", juce::String (slot + 1) + "=" + sounds.getChildFile (names[slot] + juce::String (".wav")).getFullPathName() });

    const auto known = sounds.getChildFile ("known.state").getFullPathName();
    auto saving = samples;
    saving.addArray ({ "--seconds", "0.01", "--state-out", known });
    expectCleanRun (runRenderTool (saving, Capture::both));

    const juce::StringArray note { "--note", "60", "--seconds", "30" };
    auto freshArguments = note;
    freshArguments.addArray ({ "--state-in", known });
    const auto fresh = runRenderTool (freshArguments, Capture::both);
    expectCleanRun (fresh);
    const auto expected = getSummaryLines (fresh);
    ASSERT_EQ (expected.size(), 1) << fresh.output;
    ASSERT_FALSE (expected[0].endsWith (" silent"));

    std::vector<std::future<ToolRun>> runs;

    for (const auto seed : { "1", "2", "3", "4", "5", "7" })
    {
        auto arguments = samples;
        arguments.addArray (note);
        arguments.addArray ({ "--automate", seed, "--then-state", known });
        runs.push_back (std::async (std::launch::async, [arguments] { return runRenderTool (arguments, Capture::both); }));
    }

    for (auto& pending : runs)
    {
        const auto run = pending.get();
        expectCleanRun (run);

        const auto summaries = getSummaryLines (run);
        ASSERT_EQ (summaries.size(), 2) << run.output;
        EXPECT_FALSE (summaries[0].endsWith (" silent"));
        EXPECT_EQ (summaries[1], expected[0]);
    }
}

TEST (StressTool, BlockPatternsRenderAHeldNoteIdentically)
{
    // With nothing moving, how the host slices the output must not be heard;
    // this also catches frames dropped or doubled between blocks of odd sizes.
    StressSounds sounds;

    const auto renderWith = [&sounds] (const juce::StringArray& blockArguments) {
        juce::TemporaryFile output (".wav");
        auto arguments = sounds.getArguments();
        arguments.addArray ({ "--note", "60", "--seconds", "0.3", "--param", "slot1Pitch=5", "--param", "filterCutoff=-0.5",
                              "--out", output.getFile().getFullPathName() });
        arguments.addArray (blockArguments);

        const auto run = runRenderTool (arguments, Capture::standardError);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        auto wav = readRenderedWav (output.getFile());
        return wav.has_value() ? std::move (wav->samples) : juce::AudioBuffer<float>();
    };

    const auto reference = renderWith ({ "--block", "512" });
    ASSERT_EQ (reference.getNumSamples(), 14400);
    ASSERT_GT (getPeak (reference), 0.1f);

    const juce::StringArray patterns[] = {
        { "--block", "1" },
        { "--block", "4096" },
        { "--block", "512", "--varying-blocks", "1" },
        { "--block", "64", "--varying-blocks", "2" },
    };

    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.joinIntoString (" "));
        const auto rendered = renderWith (pattern);
        ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples());

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (rendered.getSample (channel, i), reference.getSample (channel, i)) << "channel " << channel << ", frame " << i;
    }
}

TEST (StressTool, AutomationIsReproducibleAndMovesEveryParameter)
{
    StressSounds sounds;
    juce::TemporaryFile first (".state"), again (".state"), other (".state");

    const auto automate = [&sounds] (const char* seed, const juce::File& state) {
        auto arguments = sounds.getArguments();
        arguments.addArray ({ "--seconds", "0.1", "--automate", seed, "--state-out", state.getFullPathName() });
        const auto run = runRenderTool (arguments, Capture::both);
        expectCleanRun (run);
        return getSummaryLines (run).joinIntoString ("\n");
    };

    const auto firstSummary = automate ("5", first.getFile());
    EXPECT_EQ (automate ("5", again.getFile()), firstSummary);
    automate ("6", other.getFile());

    const auto firstValues = readParameterValues (first.getFile());
    EXPECT_EQ (readParameterValues (again.getFile()), firstValues);

    // Switches and steps may land on the same value by chance; nearly every
    // parameter is continuous, so a parameter the automation skipped shows.
    const auto otherValues = readParameterValues (other.getFile());
    ASSERT_EQ (firstValues.size(), 105u);
    ASSERT_EQ (otherValues.size(), 105u);

    int differing = 0;

    for (const auto& [id, value] : firstValues)
        if (const auto found = otherValues.find (id); found == otherValues.end() || ! juce::exactlyEqual (found->second, value))
            ++differing;

    EXPECT_GE (differing, 90);
}
} // namespace
