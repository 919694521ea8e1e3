// End-to-end tests of tavrolith-render: each case runs the tool as a child
// process against the built VST3 bundle, so they exercise the real binary.

#include "TestSounds.h"
#include "host/RenderTool.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace tavrolith::test;

namespace
{
// With every slot empty a note plays a loop of rests: silence.
void expectRenderedNoteOutput (const RenderedWav& wav)
{
    // The comparison is exact, so a single non-zero sample anywhere in either channel fails the
    // case.
    EXPECT_EQ (getPeak (wav.samples), 0.0f) << "a loop of rests must be silent";
}

std::unique_ptr<juce::XmlElement> getStateXml (const juce::MemoryBlock& state)
{
    // JUCE returns null when the bytes are not a binary XML block, and every caller asserts
    // against that before reading attributes.
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

// Reads "key=value" out of the summary line, or returns an empty string.
juce::String getSummaryField (const juce::String& summary, const juce::String& key)
{
    // Tokens are split on single spaces with no quote characters. The first token whose text is
    // the key followed directly by "=" wins, so "peak" never matches a longer key such as
    // "peakdb=". Everything after the first "=" is returned, so "a=b=c" gives "b=c".
    for (const auto& token : juce::StringArray::fromTokens (summary, " ", ""))
        if (token.startsWith (key + "="))
            return token.fromFirstOccurrenceOf ("=", false, false);

    return {};
}

//==============================================================================
TEST (RenderHostParameters, ListMatchesTheProcessorLineByLine)
{
    // Only standard output is captured here, so each non-empty line is one parameter's row.
    const auto run = runRenderTool ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0);

    const auto lines = run.getLines();
    NebulorAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    // The count is pinned to 105 as well as to the processor's own list, so adding or removing a
    // parameter must update this number and the state test's 105 + 1 children.
    ASSERT_EQ (lines.size(), 105);
    ASSERT_EQ (lines.size(), parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (lines[i]);

        // Each parameter must carry a string ID; a plain juce::AudioProcessorParameter fails here.
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        const auto columns = juce::StringArray::fromTokens (lines[i], "\t", "");
        // Each row has five tab-separated columns: index, ID, name, range and default text.
        ASSERT_EQ (columns.size(), 5);

        // The string ID shows once the plug-in's state names it; until then the
        // numeric VST3 ID, hashed with or without the 31-bit mask.
        const juce::StringArray acceptedIds {
            parameter->paramID,
            juce::String (juce::VST3ClientExtensions::convertJuceParameterId (parameter->paramID, false)),
            juce::String (juce::VST3ClientExtensions::convertJuceParameterId (parameter->paramID, true))
        };

        EXPECT_EQ (columns[0], juce::String (i));
        EXPECT_TRUE (acceptedIds.contains (columns[1])) << "expected one of " << acceptedIds.joinIntoString (", ");
        EXPECT_EQ (columns[2], parameter->getName (128));
        // The range column is the text at normalised 0 and at normalised 1, joined by "..".
        EXPECT_EQ (columns[3], parameter->getText (0.0f, 64) + ".." + parameter->getText (1.0f, 64));
        EXPECT_EQ (columns[4], parameter->getText (parameter->getDefaultValue(), 64));
    }
}

TEST (RenderHostParameters, EveryStringIdCanBeSet)
{
    NebulorAudioProcessor processor;
    // A 0.01 second render keeps the run short, since the check is only that every ID is accepted.
    juce::StringArray arguments { "--seconds", "0.01" };

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            arguments.addArray ({ "--param", withId->paramID + "=norm:" + juce::String (parameter->getDefaultValue()) });

    // With 105 parameters this is 2 + 210 = 212 arguments, which holds only if every parameter
    // passed the cast.
    ASSERT_EQ (arguments.size(), 2 + 2 * processor.getParameters().size());

    // Standard error is captured, so a rejected argument's message appears in the failure report.
    const auto run = runRenderTool (arguments, Capture::standardError);
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

//==============================================================================
TEST (RenderHostRender, WritesAStereoFloatWavOfTheRequestedLength)
{
    // The fields stay as the strings passed on the command line; expectedFrames is the rate times
    // the seconds.
    struct Case
    {
        const char* rate;
        const char* block;
        const char* seconds;
        int expectedFrames;
    };

    // For 48000 at block 512, one second is 93 full blocks plus one of 384 frames. For 22050 at
    // 0.1 seconds it is 2205 frames in blocks of a single frame, the smallest block allowed.
    const Case cases[] = {
        { "48000", "512", "1", 48000 },
        { "44100", "1000", "1", 44100 }, // the last block is short
        { "96000", "64", "1", 96000 },
        { "22050", "1", "0.1", 2205 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("rate ") + c.rate + ", block " + c.block + ", seconds " + c.seconds);

        juce::TemporaryFile output (".wav");
        // The note is released at 0.05 seconds, inside even the shortest 0.1 second render.
        const auto run = runRenderTool ({ "--rate", c.rate, "--block", c.block, "--seconds", c.seconds,
                                          "--note", "60:100", "--release-at", "0.05",
                                          "--out", output.getFile().getFullPathName() });
        ASSERT_EQ (run.exitCode, 0);

        const auto wav = readRenderedWav (output.getFile());
        ASSERT_TRUE (wav.has_value()) << "not a readable WAV";

        EXPECT_EQ (wav->numChannels, 2);
        EXPECT_TRUE (wav->isFloatingPoint);
        EXPECT_EQ (wav->bitsPerSample, 32);
        // The rate string is parsed to a double so it compares directly with the reader's rate.
        EXPECT_EQ (wav->sampleRate, juce::String (c.rate).getDoubleValue());
        EXPECT_EQ (wav->samples.getNumSamples(), c.expectedFrames);
        expectRenderedNoteOutput (*wav);

        // The summary line describes the same audio as the file.
        const auto lines = run.getLines();
        // Standard output must hold exactly one non-empty line, the summary, besides the file.
        ASSERT_EQ (lines.size(), 1) << run.output;
        EXPECT_EQ (getSummaryField (lines[0], "frames"), juce::String (c.expectedFrames));
        EXPECT_NEAR (getSummaryField (lines[0], "peak").getDoubleValue(), getPeak (wav->samples), 1.0e-6);
        // The " silent" suffix must appear exactly when the peak is zero; getPeak starts at 0 and
        // takes magnitudes, so it is never negative.
        EXPECT_EQ (lines[0].endsWith (" silent"), getPeak (wav->samples) <= 0.0f);
    }
}

//==============================================================================
TEST (RenderHostState, ParametersAndSamplesSurviveTheToolAndTheProcessor)
{
    tavrolith::test::TestSoundFolder sounds;
    const auto sample = sounds.write ("sine.wav", 44100.0, 2, 4410);
    juce::TemporaryFile saved (".state");
    juce::TemporaryFile resaved (".state");

    // Plain values go through the plug-in's own text parsing inside the bundle.
    const auto first = runRenderTool ({ "--seconds", "0.05", "--param", "masterGain=1.1", "--param", "globalRootNote=72",
                                        "--sample", "2=" + sample.getFullPathName(),
                                        "--state-out", saved.getFile().getFullPathName() },
                                      Capture::standardError);
    ASSERT_EQ (first.exitCode, 0) << first.output;

    juce::MemoryBlock savedState;
    ASSERT_TRUE (saved.getFile().loadFileAsData (savedState));

    // The file holds what a host stores, so the processor itself restores it.
    {
        NebulorAudioProcessor processor;
        processor.setStateInformation (savedState.getData(), (int) savedState.getSize());

        auto& parameters = processor.getValueTreeState();
        // The tolerance is needed because 1.1 has no exact float representation.
        EXPECT_NEAR (parameters.getRawParameterValue ("masterGain")->load(), 1.1f, 1.0e-6f);
        EXPECT_EQ (parameters.getRawParameterValue ("globalRootNote")->load(), 72.0f);

        // The sample path comes back with the state.
        juce::MemoryBlock restoredState;
        // Saving again from the restored processor shows that the sample path was kept, not only
        // the parameter values.
        processor.getStateInformation (restoredState);
        const auto xml = getStateXml (restoredState);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("slot2Path"), sample.getFullPathName());
    }

    const auto second = runRenderTool ({ "--seconds", "0.05", "--state-in", saved.getFile().getFullPathName(),
                                         "--state-out", resaved.getFile().getFullPathName() },
                                       Capture::standardError);
    ASSERT_EQ (second.exitCode, 0) << second.output;

    juce::MemoryBlock resavedState;
    ASSERT_TRUE (resaved.getFile().loadFileAsData (resavedState));
    // A byte-for-byte match shows that restoring and then saving is a fixed point.
    EXPECT_TRUE (resavedState == savedState) << "restoring and saving again changed the state";
}

// A state file as a host may hand one over, holding hostile text in the
// framework's block: the bundle neither crashes nor lets it reach the output,
// and what it takes it saves so that a fresh instance takes it back.
TEST (RenderHostState, HostileStateFilesNeitherCrashNorReachTheOutput)
{
    juce::TemporaryFile plainFile (".state");
    // The plain state is the tool's default save with no parameters or samples set. Each hostile
    // case is built from it and compared back against it.
    ASSERT_EQ (runRenderTool ({ "--seconds", "0.01", "--state-out", plainFile.getFile().getFullPathName() }).exitCode, 0);

    juce::MemoryBlock plainState;
    ASSERT_TRUE (plainFile.getFile().loadFileAsData (plainState));
    const auto plainXml = getStateXml (plainState);
    ASSERT_NE (plainXml, nullptr);
    // Single-line text lets the cases below find and edit elements with plain string searches.
    const auto text = plainXml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    // The lambda edits a copy, so every case starts from the same plain text. The insertion goes
    // just before the last closing PARAMETERS tag, making the addition the last child of that
    // element.
    const auto inserted = [&text] (const std::string& beforeEnd) {
        auto edited = text;
        return edited.insert (edited.rfind ("</PARAMETERS>"), beforeEnd);
    };

    // The nesting is 100,000 levels deep and 700,000 characters long: 3 characters for each
    // opening tag and 4 for each closing one.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<N>";
    for (int i = 0; i < 100000; ++i)
        deep += "</N>";

    // Three PARAM elements are cut out. Each erase runs from "<PARAM id=" through the "/>" that
    // closes that element, hence the + 2. The assert makes sure each one was present to remove.
    std::string older = text;
    for (const auto* id : { "slot1Enabled", "slot2Pitch", "masterGain" })
    {
        const auto at = older.find ("<PARAM id=\"" + std::string (id) + "\"");
        ASSERT_NE (at, std::string::npos) << id;
        older.erase (at, older.find ("/>", at) + 2 - at);
    }

    struct Case
    {
        const char* what;
        std::string text;
        bool savesAsThePlainState;
    };

    // Only the first three cases must save byte-identical to the plain state. The older state is
    // checked only for the structure below.
    const Case cases[] = {
        { "another element naming the gain with NaN", inserted ("<X id=\"masterGain\" value=\"nan\"/>"), true },
        { "a damaged morph quote", inserted ("<MORPH tlMask=M5\" tlVal3=\"0.9\"/>"), true },
        { "100,000 nested elements", inserted (deep), true },
        { "an older state without three parameters", older, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        juce::MemoryBlock block;
        {
            juce::MemoryOutputStream out (block, false);
            // The block is laid out as a header int, the text's length, the text itself and a
            // terminating zero byte.
            out.writeInt (0x21324356);
            out.writeInt ((int) c.text.size());
            out.write (c.text.data(), c.text.size());
            out.writeByte (0);
        }

        juce::TemporaryFile stateIn (".state"), stateOut (".state");
        ASSERT_TRUE (stateIn.getFile().replaceWithData (block.getData(), block.getSize()));

        // Exit 0 also means the held note's output stayed finite.
        const auto run = runRenderTool ({ "--state-in", stateIn.getFile().getFullPathName(), "--note", "60", "--seconds", "0.1",
                                          "--check-state-roundtrip", "--state-out", stateOut.getFile().getFullPathName() },
                                        Capture::both);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock saved;
        ASSERT_TRUE (stateOut.getFile().loadFileAsData (saved));

        // Here the hostile parts must leave no trace in the bytes saved back.
        if (c.savesAsThePlainState)
        {
            EXPECT_TRUE (saved == plainState) << "the state saved back differs from the instrument's own";
        }

        const auto xml = getStateXml (saved);
        ASSERT_NE (xml, nullptr);
        // Every case, including the one missing three parameters, must save all 105 PARAM children
        // plus SAMPLES.
        EXPECT_EQ (xml->getNumChildElements(), 105 + 1); // every parameter and SAMPLES

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            EXPECT_TRUE (param->hasAttribute ("value")) << param->getStringAttribute ("id");
    }
}

//==============================================================================
TEST (RenderHostErrors, BadArgumentsExitWithTwoAndNameTheArgument)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* named;
    };

    // Each case is rejected for its own reason. Out-of-range note 128, velocities 0 and 128, and
    // sample slots 0 and 5 are refused. A repeated --rate or --automate is refused. So is
    // --release-at without a note, and --cc without an "@" time.
    const std::vector<Case> cases {
        { { "--bogus" }, "--bogus" },
        { { "stray" }, "stray" },
        { { "--rate" }, "--rate" },
        { { "--rate", "0" }, "--rate" },
        { { "--rate", "-44100" }, "--rate" },
        { { "--rate", "44.1k" }, "--rate" },
        { { "--rate", "48000", "--rate", "44100" }, "--rate" },
        { { "--block", "0" }, "--block" },
        { { "--block", "2.5" }, "--block" },
        { { "--seconds", "0" }, "--seconds" },
        { { "--seconds", "nan" }, "--seconds" },
        { { "--preroll", "-0.1" }, "--preroll" },
        { { "--note", "128" }, "--note" },
        { { "--note", "60:0" }, "--note" },
        { { "--note", "60:128" }, "--note" },
        { { "--note", "C4" }, "--note" },
        { { "--release-at", "0.5" }, "--release-at" },
        { { "--note", "60", "--release-at", "-1" }, "--release-at" },
        { { "--cc", "1=64" }, "--cc" },
        { { "--cc", "128=0@0" }, "--cc" },
        { { "--cc", "1=128@0" }, "--cc" },
        { { "--cc", "1=64@-0.5" }, "--cc" },
        { { "--sample", "0=kick.wav" }, "--sample" },
        { { "--sample", "5=kick.wav" }, "--sample" },
        { { "--sample", "1" }, "--sample" },
        { { "--param", "masterGain" }, "--param" },
        { { "--param", "masterGain=norm:1.5" }, "--param" },
        { { "--param", "noSuchParameter=1" }, "noSuchParameter" },
        { { "--state-in", "/nonexistent-folder/state.bin" }, "--state-in" },
        { { "--out", "/nonexistent-folder/out.wav" }, "--out" },
        { { "--varying-blocks", "-1" }, "--varying-blocks" },
        { { "--varying-blocks", "random" }, "--varying-blocks" },
        { { "--automate", "2.5" }, "--automate" },
        { { "--automate", "1", "--automate", "2" }, "--automate" },
        { { "--cycle-state", "0" }, "--cycle-state" },
        { { "--cycle-state", "-0.1" }, "--cycle-state" },
        { { "--instances", "0" }, "--instances" },
        { { "--instances", "10001" }, "--instances" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));

        const auto run = runRenderTool (c.arguments, Capture::standardError);
        // Exit code 2 marks a bad argument, apart from the 1 that the plug-in load test expects.
        EXPECT_EQ (run.exitCode, 2);

        const auto messages = run.getToolMessages();
        // Exactly one "tavrolith-render: " line is allowed, whatever other lines a Debug framework
        // prints. For an unknown parameter, that line must name the parameter rather than
        // "--param".
        ASSERT_EQ (messages.size(), 1) << run.output;
        EXPECT_TRUE (messages[0].contains (c.named)) << messages[0];
    }
}

TEST (RenderHostErrors, ArgumentRejectedAfterLoadingLeavesNoWav)
{
    // getNonexistentChildFile picks an unused name, so the file does not exist before the run.
    const auto output = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("render-rejected", ".wav");

    // The unknown parameter comes after --out on the command line, and the run must still leave no
    // WAV behind.
    const auto run = runRenderTool ({ "--note", "60", "--out", output.getFullPathName(),
                                      "--param", "noSuchParameter=1" },
                                    Capture::standardError);

    EXPECT_EQ (run.exitCode, 2);
    EXPECT_FALSE (output.exists());
    // Deleting removes the file if an earlier expectation failed and a WAV was written.
    output.deleteFile();
}

// Three kinds of path fail to load: a missing path, an empty directory named like a bundle, and a
// text file with a .vst3 name.
TEST (RenderHostErrors, PluginThatDoesNotLoadExitsWithOne)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("render-fake-plugins", "");
    ASSERT_TRUE (scratch.createDirectory());

    const auto emptyBundle = scratch.getChildFile ("Empty.vst3");
    ASSERT_TRUE (emptyBundle.createDirectory());

    const auto textFile = scratch.getChildFile ("Text.vst3");
    ASSERT_TRUE (textFile.replaceWithText ("not a plug-in"));

    const juce::File paths[] = { scratch.getChildFile ("Missing.vst3"), emptyBundle, textFile };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.getFullPathName());

        const auto run = runRenderTool ({ "--plugin", path.getFullPathName(), "--note", "60" },
                                        Capture::standardError);
        // Exit code 1 sets a failed load apart from the code 2 used for argument errors.
        EXPECT_EQ (run.exitCode, 1);

        const auto messages = run.getToolMessages();
        ASSERT_EQ (messages.size(), 1) << run.output;
        // The one message must name the path that failed, so a user can tell which bundle was at
        // fault.
        EXPECT_TRUE (messages[0].contains (path.getFullPathName())) << messages[0];
    }

    scratch.deleteRecursively();
}
} // namespace
