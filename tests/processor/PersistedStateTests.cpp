/*
 * Exercises how the processor saves its state into a block and takes it back. Parameters, morph
 * assignments and the four sample slots' paths must round-trip. Noise, foreign XML, cut or damaged
 * text, bad numbers, repeated names and over-deep nesting must be refused whole, leaving values,
 * samples, morph and the next save untouched and sending no change message. The small helpers turn
 * a processor into a block and back, and edit a block's XML or raw text to mimic states written
 * elsewhere. The DamagedStates fixture pairs a set-up processor with a saved state that differs
 * from it in values, samples and morph, so any partial restore shows.
 */
#include "TestHelpers.h"
#include "TestSounds.h"
#include "processor/StateReader.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

using tavrolith::test::countChangeMessages;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{
// Returns the processor's state as a host would store it; tests compare these blocks byte for
// byte.
juce::MemoryBlock save (NebulorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Hands the block over as a host would, with its size narrowed to int.
void restore (NebulorAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Edits a saved state the way an older version or another tool may have written it.
juce::MemoryBlock edit (const juce::MemoryBlock& block, const std::function<void (juce::XmlElement&)>& change)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // The change is applied to the parsed tree, which is then wrapped again in the same binary
    // form.
    change (*xml);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return edited;
}

// Plain values, as the engine reads them.
std::vector<float> parameterValues (NebulorAudioProcessor& processor)
{
    std::vector<float> values;
    // Reads the value tree state's raw atomics rather than the parameters' normalised values, so
    // the vector holds plain units in the order getParameters lists them; parameters that are not
    // ranged are skipped.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (processor.getValueTreeState().getRawParameterValue (withId->getParameterID())->load());
    return values;
}

void setStep (juce::XmlElement& xml, int step, int value)
{
    // Step indices are zero-based here while ids are one-based, so step 15 edits
    // "playMatrixStep16"; every PARAM with that id is changed.
    for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "playMatrixStep" + juce::String (step + 1))
            param->setAttribute ("value", value);
}
} // namespace

TEST (PersistedState, SavedTreeCarriesParametersMorphAndPaths)
{
    TestSoundFolder sounds;
    NebulorAudioProcessor processor;
    // 441 frames at 44100 Hz is a tenth of a second of audio.
    const auto file = sounds.write ("kick.wav", 44100.0, 1, 441);
    // Slot index 2 is saved under "slot3Path", because keys count slots from one.
    ASSERT_TRUE (processor.loadSampleForSlot (2, file).wasOk());
    processor.setMorphTargetAssigned (0, 5, true);

    const auto tree = processor.createPersistenceState();
    EXPECT_EQ (tree.getType(), juce::Identifier ("PARAMETERS"));
    EXPECT_EQ (tree.getProperty ("slot3Path").toString(), file.getFullPathName());
    // An empty slot still gets its key, holding an empty string.
    EXPECT_EQ (tree.getProperty ("slot1Path").toString(), "");

    // The SAMPLES child is expected last, after the PARAM entries and MORPH, and repeats each
    // slot's path; slot4Path is present even though that slot is empty.
    const auto samples = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_EQ (samples.getType(), juce::Identifier ("SAMPLES"));
    EXPECT_EQ (samples.getProperty ("slot3Path").toString(), file.getFullPathName());
    EXPECT_TRUE (samples.hasProperty ("slot4Path"));
    EXPECT_TRUE (tree.getChildWithName ("MORPH").isValid());
    // Each parameter is a PARAM child found by its id attribute.
    EXPECT_EQ (tree.getChildWithProperty ("id", "masterGain").getType(), juce::Identifier ("PARAM"));
}

TEST (PersistedState, RoundTripIntoAFreshInstance)
{
    TestSoundFolder sounds;
    NebulorAudioProcessor original;

    // Names with two-, three- and four-byte characters.
    const auto first = sounds.write (juce::CharPointer_UTF8 ("first-\xc3\xa9.wav"), 48000.0, 2, 4800);
    const auto fourth = sounds.write (juce::CharPointer_UTF8 ("fourth-\xe9\x9f\xb3\xf0\x9f\x8e\xb5.flac"), 22050.0, 1, 2205);
    // Different rates and channel counts per file, so the restored buffers can be told apart.
    ASSERT_TRUE (original.loadSampleForSlot (0, first).wasOk());
    ASSERT_TRUE (original.loadSampleForSlot (3, fourth).wasOk());

    // Random values over each parameter's whole normalised range; any draw must round-trip.
    auto& random = juce::Random::getSystemRandom();
    for (auto* parameter : original.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    // Assignments on corners 1 and 3 and a stored value on corner 2 with no assignment, so
    // snapshot values and assignments are checked separately.
    original.setMorphTargetAssigned (1, 41, true);
    original.setStoredMorphCornerValue (1, 41, 0.125f);
    original.setMorphTargetAssigned (3, 12, true);
    original.setStoredMorphCornerValue (2, 52, 0.75f);

    const auto block = save (original);

    NebulorAudioProcessor restored;
    // Restoring sends exactly one change message and leaves the sequence marked dirty.
    EXPECT_EQ (countChangeMessages (restored, [&] { restore (restored, block); }), 1);
    EXPECT_TRUE (restored.isSequenceDirty());

    const auto want = parameterValues (original);
    const auto got = parameterValues (restored);
    // Compared within 1e-5 because values pass through text.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR (got[i], want[i], 1.0e-5f) << "parameter " << i;

    // All 4 corners by 53 targets, so unassigned targets must also stay unassigned.
    for (int corner = 0; corner < 4; ++corner)
        for (int target = 0; target < 53; ++target)
            EXPECT_EQ (restored.isMorphTargetAssigned (corner, target), original.isMorphTargetAssigned (corner, target));

    // Corner 1's stored value is saved as trVal41 and corner 2's as blVal52, keyed by a corner
    // prefix and the target index.
    EXPECT_NEAR ((double) restored.getMorphState().getProperty ("trVal41"), 0.125, 1.0e-6);
    EXPECT_NEAR ((double) restored.getMorphState().getProperty ("blVal52"), 0.75, 1.0e-6);

    // Names with multibyte characters must lead back to the same files.
    EXPECT_EQ (restored.getSlotState (0).file, first);
    EXPECT_EQ (restored.getSlotState (3).file, fourth);
    EXPECT_FALSE (restored.getSlotState (1).hasAudio);
    ASSERT_NE (restored.getSampleDataForSlot (0), nullptr);
    // Slot 0 reloads with its two channels and slot 3 keeps its 22050 Hz rate, so the files were
    // actually read again.
    EXPECT_EQ (restored.getSampleDataForSlot (0)->buffer.getNumChannels(), 2);
    EXPECT_DOUBLE_EQ (restored.getSampleDataForSlot (3)->sampleRate, 22050.0);

    // Saving the restored instance gives the same state back.
    EXPECT_EQ (save (restored), block);
}

TEST (PersistedState, AMissingSampleKeepsItsPath)
{
    TestSoundFolder sounds;
    NebulorAudioProcessor original;
    const auto file = sounds.write ("gone.wav", 44100.0, 1, 441);
    ASSERT_TRUE (original.loadSampleForSlot (1, file).wasOk());
    const auto block = save (original);
    // Removed after saving, so the restore finds only the path.
    file.deleteFile();

    NebulorAudioProcessor restored;
    restore (restored, block);

    const auto state = restored.getSlotState (1);
    // The slot holds no audio but remembers the path it could not load.
    EXPECT_FALSE (state.hasAudio);
    EXPECT_TRUE (state.hasMissingPath);
    EXPECT_EQ (state.missingPath, file.getFullPathName());
    // That path is written back on the next save unchanged.
    EXPECT_EQ (restored.createPersistenceState().getProperty ("slot2Path").toString(), file.getFullPathName());

    // Loading a new file clears the missing path.
    ASSERT_TRUE (restored.loadSampleForSlot (1, sounds.write ("new.wav", 44100.0, 1, 441)).wasOk());
    EXPECT_FALSE (restored.getSlotState (1).hasMissingPath);
}

TEST (PersistedState, HostileSamplePathsBecomeMissingWithoutBlocking)
{
    TestSoundFolder sounds;
    const auto fifo = sounds.getFolder().getChildFile ("pipe.wav");
    // A FIFO with no writer: opening it for reading would block, so a restore that tried to read
    // it would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    NebulorAudioProcessor processor;
    // Slots get a FIFO, an endless device, a folder and a text file named as audio; none is a
    // readable sound.
    const auto block = edit (save (processor), [&] (juce::XmlElement& xml) {
        xml.setAttribute ("slot1Path", fifo.getFullPathName());
        xml.setAttribute ("slot2Path", "/dev/zero");
        xml.setAttribute ("slot3Path", sounds.getFolder().getFullPathName());
        xml.setAttribute ("slot4Path", sounds.writeText ("text.wav", "not audio").getFullPathName());
    });

    NebulorAudioProcessor restored;
    restore (restored, block);

    // Each slot ends up empty with its path kept as missing.
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_FALSE (restored.getSlotState (slot).hasAudio) << slot;
        EXPECT_TRUE (restored.getSlotState (slot).hasMissingPath) << slot;
    }

    // The missing path is kept as written.
    EXPECT_EQ (restored.getSlotState (1).missingPath, "/dev/zero");
}

TEST (PersistedState, PathsAreFoundOnTheRootOrInSamples)
{
    TestSoundFolder sounds;
    const auto file = sounds.write ("only-in-samples.wav", 44100.0, 1, 441);

    NebulorAudioProcessor source;
    const auto block = edit (save (source), [&] (juce::XmlElement& xml) {
        // Root-level slot keys are removed so only the SAMPLES child can supply paths.
        for (int slot = 1; slot <= 4; ++slot)
            xml.removeAttribute ("slot" + juce::String (slot) + "Path");

        // Only slot index 1 gets a path; the others stay as the fresh save wrote them, empty.
        xml.getChildByName ("SAMPLES")->setAttribute ("slot2Path", file.getFullPathName());
    });

    NebulorAudioProcessor restored;
    // Slot 0 is loaded beforehand, so the test shows a restore replacing slot contents rather than
    // merging them.
    ASSERT_TRUE (restored.loadSampleForSlot (0, file).wasOk());
    restore (restored, block);

    EXPECT_TRUE (restored.getSlotState (1).hasAudio);
    EXPECT_EQ (restored.getSlotState (1).file, file);

    // An empty stored path empties a loaded slot.
    EXPECT_FALSE (restored.getSlotState (0).hasAudio);
    EXPECT_FALSE (restored.getSlotState (0).hasMissingPath);
    EXPECT_EQ (restored.getSlotState (0).file, juce::File());
}

TEST (PersistedState, LegacyStepPatternIsUpgradedAndNearMissesAreKept)
{
    NebulorAudioProcessor source;

    // Steps 5 to 16 are set to zero and the first four keep the fresh instance's values, which the
    // second loop below shows are 1, 3, 5, 7.
    const auto legacy = edit (save (source), [] (juce::XmlElement& xml) {
        for (int step = 4; step < 16; ++step)
            setStep (xml, step, 0);
    });

    // The same pattern with the last step non-zero, so it no longer matches the legacy form.
    const auto nearMiss = edit (legacy, [] (juce::XmlElement& xml) { setStep (xml, 15, 1); });

    NebulorAudioProcessor upgraded;
    restore (upgraded, legacy);
    // The first four steps are repeated over all sixteen: step 9 gives (9 % 4) * 2 + 1 = 3.
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (upgraded.getPlayMatrixStepState (step), (step % 4) * 2 + 1) << step;

    NebulorAudioProcessor kept;
    restore (kept, nearMiss);
    // Nothing is upgraded: steps 0 to 3 keep 1, 3, 5, 7, steps 4 to 14 stay 0 and step 15 keeps
    // the 1 written into it.
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (kept.getPlayMatrixStepState (step), step < 4 ? step * 2 + 1 : (step == 15 ? 1 : 0)) << step;
}

TEST (PersistedState, TextInsideTheTreeIsIgnored)
{
    NebulorAudioProcessor source;
    // A non-default value, so a restore that fell back to defaults would not match the source's
    // save.
    setPlainValue (source, "masterGain", 0.3f);

    const auto annotated = edit (save (source), [] (juce::XmlElement& xml) {
        xml.addTextElement ("notes");
        xml.getChildByName ("SAMPLES")->addTextElement ("more notes");
    });

    NebulorAudioProcessor restored;
    restore (restored, annotated);
    // After restoring, the save drops the added text and otherwise matches the source exactly.
    EXPECT_EQ (save (restored), save (source));
}

TEST (PersistedState, AStateWithoutMorphClearsTheAssignments)
{
    NebulorAudioProcessor source;
    // A fresh instance's state, which carries no morph assignments.
    const auto block = save (source);

    NebulorAudioProcessor processor;
    processor.setMorphTargetAssigned (2, 7, true);
    restore (processor, block);

    // The restore replaces the assignments rather than adding to them.
    EXPECT_FALSE (processor.isMorphTargetAssigned (2, 7));
}

TEST (PersistedState, ForeignDataChangesNothing)
{
    TestSoundFolder sounds;
    NebulorAudioProcessor processor;
    ASSERT_TRUE (processor.loadSampleForSlot (0, sounds.write ("keep.wav", 44100.0, 1, 441)).wasOk());
    setPlainValue (processor, "masterGain", 0.3f);
    processor.setMorphTargetAssigned (1, 1, true);

    const auto before = save (processor);
    const auto values = parameterValues (processor);

    // Seeded, so the noise is the same on every run.
    juce::MemoryBlock noise (4096);
    juce::Random random (1234);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    juce::MemoryBlock foreignXml;
    // Well-formed XML wrapped the framework's way, but with a different root tag.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMETHING_ELSE"), foreignXml);

    // The first half of a valid block.
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);

    // Our own state with bytes damaged, so that its text is no longer UTF-8.
    const std::string_view text (static_cast<const char*> (before.getData()), before.getSize());
    const auto path = text.find ("keep.wav");
    const auto lastTextByte = text.rfind ('>'); // just before the terminator
    ASSERT_NE (path, std::string_view::npos);

    // Copies the saved block and overwrites bytes at the given position, keeping its length;
    // damagedAt (path, "\xff") replaces the first byte of "keep.wav".
    const auto damagedAt = [&before] (size_t at, std::string_view bytes) {
        juce::MemoryBlock damaged (before);
        damaged.copyFrom (bytes.data(), (int) at, bytes.size());
        return damaged;
    };

    const juce::MemoryBlock blocks[] = {
        noise,
        foreignXml,
        truncated,
        damagedAt (path, "\xff"),
        damagedAt (path, "\xe9\xe9\xe9"), // lead bytes where continuations belong
        damagedAt (path, "\xc0\xaf"), // overlong '/'
        damagedAt (path, "\xed\xa0\x80"), // a UTF-16 surrogate
        damagedAt (path, "\xf4\x90\x80\x80"), // above U+10FFFF
        damagedAt (lastTextByte, "\xe9"), // a sequence cut by the end of the text
    };

    // Every block is tried in turn on the same processor, so one that got in would also fail the
    // checks for those after it.
    for (const auto& block : blocks)
    {
        EXPECT_EQ (countChangeMessages (processor, [&] { restore (processor, block); }), 0);
        EXPECT_EQ (parameterValues (processor), values);
        // Even the saved bytes must match, so no part of the state changed unseen.
        EXPECT_EQ (save (processor), before);
        EXPECT_TRUE (processor.getSlotState (0).hasAudio);
    }

    // No expectations follow; an empty pointer and the first three bytes of a block must simply
    // return.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (before.getData(), 3);
}

namespace
{
// Builds a fresh instance's state with each slot's path set on both the root and the SAMPLES
// child, so either place a reader looks yields the same text.
juce::MemoryBlock stateWithSlotPaths (const std::array<juce::String, 4>& paths)
{
    NebulorAudioProcessor source;
    return edit (save (source), [&] (juce::XmlElement& xml) {
        for (int slot = 0; slot < 4; ++slot)
        {
            const auto key = "slot" + juce::String (slot + 1) + "Path";
            xml.setAttribute (key, paths[(size_t) slot]);
            xml.getChildByName ("SAMPLES")->setAttribute (key, paths[(size_t) slot]);
        }
    });
}

std::string utf8 (const juce::String& text)
{
    // Comparisons run on the UTF-8 bytes, so any difference in the stored bytes fails.
    return text.toStdString();
}
} // namespace

TEST (PersistedState, MissingSamplePathsAreSavedBackByteForByte)
{
    // Each slot of a project holds a path that does not load here; a relative one,
    // one from another system and unnormalised ones must all survive as written.
    const std::array<std::array<juce::String, 4>, 3> projects { {
        { "sounds/kick.wav", "C:\\Samples\\kick.wav", "~/tavrolith-nowhere/kick.wav", "/tmp/a/../tavrolith-nowhere-x" },
        { "/tavrolith-nowhere-dir/", "/nowhere//double/slash.wav", "/nowhere/trailing space.wav ", "./here.wav" },
        { juce::CharPointer_UTF8 ("/nowhere/caf\xc3\xa9 \xe9\x9f\xb3.wav"), "/nowhere/a&b \"<q>\".wav", "..", "" },
    } };

    // Each project starts from a fresh state; the last has an empty fourth path, which must also
    // stay empty.
    for (const auto& paths : projects)
    {
        // Reassigned at the end of each round, so round 1 restores what round 0 saved.
        auto block = stateWithSlotPaths (paths);

        // Restore, save, restore, save: the paths never drift.
        for (int round = 0; round < 2; ++round)
        {
            NebulorAudioProcessor processor;
            restore (processor, block);

            for (int slot = 0; slot < 4; ++slot)
            {
                const auto& path = paths[(size_t) slot];
                // missingPath holds the text exactly as stored, the empty path included.
                EXPECT_EQ (utf8 (processor.getSlotState (slot).missingPath), utf8 (path)) << round << " " << path;
            }

            block = save (processor);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            ASSERT_NE (xml, nullptr);

            for (int slot = 0; slot < 4; ++slot)
            {
                const auto key = "slot" + juce::String (slot + 1) + "Path";
                const auto& path = paths[(size_t) slot];
                EXPECT_EQ (utf8 (xml->getStringAttribute (key)), utf8 (path)) << round << " " << path;
                // The same text appears on both the root and SAMPLES in the new save.
                EXPECT_EQ (utf8 (xml->getChildByName ("SAMPLES")->getStringAttribute (key)), utf8 (path)) << round << " " << path;
            }
        }
    }
}

TEST (PersistedState, ALoadedSampleSavesItsFullPath)
{
    TestSoundFolder sounds;
    const auto file = sounds.write ("kick.wav", 44100.0, 1, 441);

    // Stored unnormalised; once it loads, the file's own full path is saved.
    const auto stored = file.getParentDirectory().getFullPathName() + "/./kick.wav";
    NebulorAudioProcessor processor;
    restore (processor, stateWithSlotPaths ({ stored, "", "", "" }));

    ASSERT_TRUE (processor.getSlotState (0).hasAudio);
    // The saved path is the loaded file's full path, not the stored spelling.
    EXPECT_EQ (processor.createPersistenceState().getProperty ("slot1Path").toString(), file.getFullPathName());
}

namespace
{
// A processor with a sample, edited values and a morph assignment, and a state
// saved elsewhere that differs from it in all three, to be damaged.
class DamagedStates : public ::testing::Test
{
protected:
    // If this load fails, the ASSERT ends SetUp and the test body does not run.
    void SetUp() override
    {
        ASSERT_TRUE (processor.loadSampleForSlot (0, sounds.write ("keep.wav", 44100.0, 1, 441)).wasOk());
        setPlainValue (processor, "masterGain", 0.3f);
        // Values, slot and morph all differ from the other instance below: 0.3 vs 0.9, 5 vs -7,
        // slot 0 vs slot 2, and (1,1) vs (3,12).
        setPlainValue (processor, "slot2Pitch", 5.0f);
        processor.setMorphTargetAssigned (1, 1, true);

        NebulorAudioProcessor other;
        ASSERT_TRUE (other.loadSampleForSlot (2, sounds.write ("other.wav", 44100.0, 1, 441)).wasOk());
        setPlainValue (other, "masterGain", 0.9f);
        setPlainValue (other, "slot2Pitch", -7.0f);
        other.setMorphTargetAssigned (3, 12, true);
        // The other instance is destroyed when SetUp returns; its saved block and its sample file
        // in the sounds folder remain.
        otherState = save (other);

        // Taken after every change, so expectRefused compares against the complete set-up state.
        before = save (processor);
        valuesBefore = parameterValues (processor);
    }

    void expectRefused (const juce::MemoryBlock& block, const std::string& what)
    {
        // Each check looks for a different sign of otherState leaking in: its values, its
        // assignment at (3,12), its sample in slot 2, or the loss of this processor's own.
        EXPECT_EQ (countChangeMessages (processor, [&] { restore (processor, block); }), 0) << what;
        EXPECT_EQ (parameterValues (processor), valuesBefore) << what;
        EXPECT_TRUE (processor.isMorphTargetAssigned (1, 1)) << what;
        EXPECT_FALSE (processor.isMorphTargetAssigned (3, 12)) << what;
        EXPECT_TRUE (processor.getSlotState (0).hasAudio) << what;
        EXPECT_FALSE (processor.getSlotState (2).hasAudio) << what;
        EXPECT_EQ (save (processor), before) << what;
    }

    static void setParamAttribute (juce::XmlElement& xml, const juce::String& id, const juce::String& name, const juce::String& value)
    {
        // Changes every PARAM with that id, not only the first.
        for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                param->setAttribute (name, value);
    }

    static void removeParamAttribute (juce::XmlElement& xml, const juce::String& id, const juce::String& name)
    {
        for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                param->removeAttribute (name);
    }

    // Declared before processor, so members are destroyed in reverse order and the sound files
    // outlive the processor.
    TestSoundFolder sounds;
    NebulorAudioProcessor processor;
    juce::MemoryBlock otherState, before;
    std::vector<float> valuesBefore;
};
} // namespace

TEST_F (DamagedStates, EveryCutOfASavedStateIsRefused)
{
    // Every length short of the whole text; the last byte is the terminator.
    for (size_t length = 0; length + 1 < otherState.getSize(); ++length)
    {
        // A prefix of length bytes; with length 0 it is an empty block.
        const juce::MemoryBlock cut (otherState.getData(), length);
        // No cut, however close to whole, may send a change message.
        EXPECT_EQ (countChangeMessages (processor, [&] { restore (processor, cut); }), 0) << length;

        // Stops at the first cut that got in, so one fault does not produce a failure for every
        // length after it.
        if (parameterValues (processor) != valuesBefore || ! processor.getSlotState (0).hasAudio)
        {
            ADD_FAILURE() << "a state cut to " << length << " of " << otherState.getSize() << " bytes got in";
            break;
        }
    }

    // An empty block is refused like the cuts.
    expectRefused ({}, "nothing");

    // The text whole, only the terminator gone: nothing is missing.
    restore (processor, juce::MemoryBlock (otherState.getData(), otherState.getSize() - 1));
    // otherState's masterGain of 0.9 arrives, so the reader does not need the trailing zero byte.
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("masterGain")->load(), 0.9f, 1.0e-6f);
}

TEST_F (DamagedStates, DamagedValuesAndEntriesAreRefusedWhole)
{
    using Change = std::function<void (juce::XmlElement&)>;

    // Each builder returns a change for edit, capturing its arguments by value so the lambdas
    // outlive this call.
    const auto setValue = [] (const juce::String& id, const juce::String& value) -> Change {
        return [=] (juce::XmlElement& xml) { setParamAttribute (xml, id, "value", value); };
    };

    const auto setMorph = [] (const juce::String& property, const juce::String& value) -> Change {
        return [=] (juce::XmlElement& xml) { xml.getChildByName ("MORPH")->setAttribute (property, value); };
    };

    const std::pair<const char*, Change> cases[] = {
        { "digits with a letter inside", setValue ("masterGain", "0.1795844w33715057") },
        { "a number with a unit", setValue ("slot1Pitch", "3st") },
        { "an empty value", setValue ("masterGain", "") },
        { "a value of spaces", setValue ("masterGain", "  ") },
        { "a leading space", setValue ("masterGain", " 0.5") },
        { "a trailing space", setValue ("masterGain", "0.5 ") },
        { "not a number", setValue ("masterGain", "nan") },
        { "infinity", setValue ("filterCutoff", "inf") },
        { "a number too large for a double", setValue ("filterCutoff", "1e999") },
        { "an exponent without digits", setValue ("masterGain", "1e") },
        { "a lone sign", setValue ("masterGain", "-") },
        { "a lone point", setValue ("masterGain", ".") },
        { "hexadecimal", setValue ("masterGain", "0x1") },
        { "a comma for a point", setValue ("masterGain", "0,5") },
        { "an entry without its id", [] (juce::XmlElement& xml) { removeParamAttribute (xml, "slot2Pitch", "id"); } },
        { "an entry without its value", [] (juce::XmlElement& xml) { removeParamAttribute (xml, "slot2Pitch", "value"); } },
        { "an entry with neither",
          [] (juce::XmlElement& xml) { xml.insertChildElement (new juce::XmlElement ("PARAM"), 0); } },
        { "a damaged morph snapshot", setMorph ("brVal12", "0.5x") },
        { "an empty morph snapshot", setMorph ("tlVal0", "") },
        { "a fractional morph mask", setMorph ("brMask", "4096.5") },
        { "a morph mask with a letter", setMorph ("brMask", "40z96") },
        { "a damaged entry for a parameter it lacks",
          [] (juce::XmlElement& xml) {
              // An entry for a parameter the instrument lacks, valued "nan"; unlike the valid
              // retired entry in AnOlderStateRestoresWhatItNames, this damaged one refuses the
              // whole state.
              auto* gone = xml.createNewChildElement ("PARAM");
              gone->setAttribute ("id", "retiredControl");
              gone->setAttribute ("value", "nan");
          } },
        // Which copy was meant cannot be known; either way assignments or samples would be lost.
        { "a second morph element",
          [] (juce::XmlElement& xml) { xml.addChildElement (new juce::XmlElement (*xml.getChildByName ("MORPH"))); } },
        { "a second samples element",
          [] (juce::XmlElement& xml) { xml.addChildElement (new juce::XmlElement (*xml.getChildByName ("SAMPLES"))); } },
    };

    // Each case edits a fresh copy of otherState, so only one damage is present at a time.
    for (const auto& [what, change] : cases)
        expectRefused (edit (otherState, change), what);
}

TEST_F (DamagedStates, ANameGivenTwiceInOneElementIsRefused)
{
    // The text's own edits: the framework's XML classes never write a name twice.
    const auto withSecondCopy = [this] (const juce::String& element, const juce::String& name, const juce::String& value) {
        // The whole document as text, including its XML declaration, so a second attribute can be
        // written into it by hand.
        auto text = juce::AudioProcessor::getXmlFromBinary (otherState.getData(), (int) otherState.getSize())->toString();
        // Searches for the attribute only from the element's first tag onwards, so the first such
        // element is the one edited.
        const auto start = text.indexOf (text.indexOf ("<" + element), " " + name + "=\"");
        // Skips the space, the name, '=' and the opening quote; for " value=\"" that is start + 5
        // + 3, the next quote closes the value, and +1 steps past it.
        const auto end = text.indexOfChar (start + name.length() + 3, '"') + 1;
        // The copy goes right after the first, inside the same tag.
        text = text.substring (0, end) + " " + name + "=\"" + value + "\"" + text.substring (end);

        juce::MemoryBlock block;
        // Parsed and wrapped again in the framework's binary form.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        return block;
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "a damaged second morph number", withSecondCopy ("MORPH", "trVal10", "0.\x15") },
        { "a second morph mask", withSecondCopy ("MORPH", "blMask", "4") },
        { "a second parameter value", withSecondCopy ("PARAM", "value", "0.25") },
        { "a second sample path", withSecondCopy ("SAMPLES", "slot1Path", "/elsewhere/kick.wav") },
    };

    // Each block with a repeated name must leave the processor untouched.
    for (const auto& [what, block] : cases)
        expectRefused (block, what);
}

TEST_F (DamagedStates, AnOlderStateRestoresWhatItNames)
{
    // Written before most parameters existed, and naming one that is gone since.
    const auto older = edit (otherState, [] (juce::XmlElement& xml) {
        // Collected first and removed afterwards, since removing children while iterating over
        // them would disturb the iteration.
        juce::Array<juce::XmlElement*> unnamed;
        for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") != "masterGain")
                unnamed.add (param);

        for (auto* param : unnamed)
            xml.removeChildElement (param, true);

        // An entry for a parameter the instrument no longer has, with a valid number.
        auto* gone = xml.createNewChildElement ("PARAM");
        gone->setAttribute ("id", "retiredControl");
        gone->setAttribute ("value", 0.25);
    });

    // Accepted, with one change message.
    EXPECT_EQ (countChangeMessages (processor, [&] { restore (processor, older); }), 1);
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("masterGain")->load(), 0.9f, 1.0e-6f);
    // What it does not name keeps its present value.
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("slot2Pitch")->load(), 5.0f, 1.0e-6f);
    // Samples and morph come from the older state: slot 2 loaded and (3,12) assigned.
    EXPECT_TRUE (processor.getSlotState (2).hasAudio);
    EXPECT_TRUE (processor.isMorphTargetAssigned (3, 12));

    // The entry for a parameter this instrument lacks is not carried on.
    const auto saved = processor.createPersistenceState();
    EXPECT_FALSE (saved.getChildWithProperty ("id", "retiredControl").isValid());
    // One PARAM per parameter plus the two fixed children, so nothing else was carried on.
    EXPECT_EQ (saved.getNumChildren(), (int) processor.getParameters().size() + 2); // + MORPH, SAMPLES
}

TEST_F (DamagedStates, ARepeatedEntryIsTakenOnceAndNotCarriedOn)
{
    const auto repeated = edit (otherState, [] (juce::XmlElement& xml) {
        // A second masterGain entry placed after the original.
        auto* again = xml.createNewChildElement ("PARAM");
        again->setAttribute ("id", "masterGain");
        again->setAttribute ("value", 0.5);
    });

    restore (processor, repeated);
    // The later entry's 0.5 wins over otherState's 0.9.
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("masterGain")->load(), 0.5f, 1.0e-6f);

    int entries = 0;
    // Counts masterGain entries across every child of the saved tree.
    for (const auto& child : processor.createPersistenceState())
        entries += child.getProperty ("id").toString() == "masterGain" ? 1 : 0;

    EXPECT_EQ (entries, 1);
}

namespace
{
// The framework's block around a text, and the text of one: damage that the
// framework's XML classes could never write is made in the text itself.
juce::MemoryBlock blockOfText (const std::string& text)
{
    juce::MemoryBlock block;
    {
        // The inner scope ends the stream before the block is returned, so every write is in it;
        // false makes the stream write from the start rather than append.
        juce::MemoryOutputStream out (block, false);
        // A four-byte marker, then the text's length in bytes, then the text and a zero byte; the
        // text may hold bytes that XmlElement would never write.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return block;
}

std::string textOfBlock (const juce::MemoryBlock& block)
{
    // Drops the eight header bytes and the trailing zero: a 109-byte block gives 100 bytes of
    // text.
    return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
}

std::string replacedOnce (std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced.
    const auto at = text.find (from);
    // A pattern that is not found is flagged as a failure here, and the text is returned
    // unchanged.
    EXPECT_NE (at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace (at, from.size(), to);
}

// Every saved entry: its id and its value as a finite number.
std::map<juce::String, double> savedParameterValues (const juce::MemoryBlock& block)
{
    // The map stays empty if the block does not parse.
    std::map<juce::String, double> values;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    if (xml == nullptr)
        return values;

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto text = param->getStringAttribute ("value").toStdString();
        // from_chars must consume the whole value: "0.5" gives 0.5, while "0.5x" stops at x and ""
        // fails, and both are stored as NaN.
        double value = std::numeric_limits<double>::quiet_NaN();
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        // Entries with the same id share one key, the later value winning.
        values[param->getStringAttribute ("id")] = error == std::errc() && end == text.data() + text.size() ? value : std::numeric_limits<double>::quiet_NaN();
    }

    return values;
}
} // namespace

TEST_F (DamagedStates, TextThatIsNotWellFormedXmlIsRefusedWhole)
{
    const auto text = textOfBlock (otherState);

    const std::pair<const char*, std::string> cases[] = {
        { "a control character in a path", replacedOnce (text, "slot3Path=\"", "slot3Path=\"\x01") },
        { "a tag whose first letter became a colon", replacedOnce (text, "<PARAM id=\"masterGain\"", "<:ARAM id=\"masterGain\"") },
        { "a tag with an undeclared prefix", replacedOnce (text, "<PARAM id=\"masterGain\"", "<P:RAM id=\"masterGain\"") },
        { "an unquoted number", replacedOnce (text, "brMask=\"4096\"", "brMask=4096") },
        { "a morph quote damaged", replacedOnce (text, "tlMask=\"0\"", "tlMask=M0\"") },
        { "a second root after the first", replacedOnce (text, "</PARAMETERS>", "</PARAMETERS><PARAMETERS/>") },
        { "a mismatched end tag", replacedOnce (text, "</PARAMETERS>", "</PARAMETERZ>") },
        { "an undefined entity", replacedOnce (text, "slot3Path=\"", "slot3Path=\"&bogus;") },
        { "a character reference XML forbids", replacedOnce (text, "slot3Path=\"", "slot3Path=\"&#27;") },
        { "a document type with an entity",
          replacedOnce (text, "?>", "?><!DOCTYPE PARAMETERS [<!ENTITY gain \"0.5\">]>") },
    };

    // Each damaged text is wrapped the framework's way and must leave the processor untouched.
    for (const auto& [what, damaged] : cases)
        expectRefused (blockOfText (damaged), what);

    // The same text undamaged gets in.
    EXPECT_EQ (countChangeMessages (processor, [&] { restore (processor, blockOfText (text)); }), 1);
}

TEST_F (DamagedStates, OnlyTheInstrumentsOwnEntriesReachTheParameters)
{
    // What the state gives without anything added.
    NebulorAudioProcessor plain;
    // The reference: what otherState gives with nothing added.
    restore (plain, otherState);
    const auto expected = save (plain);

    // Builds a change that adds an element of the given tag with an id and, unless value is null,
    // a value.
    const auto withChild = [] (const juce::String& tag, const juce::String& id, const char* value) {
        return [=] (juce::XmlElement& xml) {
            auto* child = xml.createNewChildElement (tag);
            child->setAttribute ("id", id);
            if (value != nullptr)
                child->setAttribute ("value", value);
        };
    };

    using Change = std::function<void (juce::XmlElement&)>;
    const std::pair<const char*, Change> cases[] = {
        { "another element naming the gain with NaN", withChild ("X", "masterGain", "nan") },
        { "another element naming a slot start with NaN", withChild ("X", "slot1Start", "nan") },
        { "another element naming the gain with letters", withChild ("X", "masterGain", "abc") },
        { "another element naming the gain without a value", withChild ("X", "masterGain", nullptr) },
        { "a second entry of another type after the first", withChild ("PARAMS", "masterGain", "0.25") },
        { "an entry in lower case", withChild ("param", "masterGain", "0.25") },
        { "every parameter named with NaN by another element",
          [] (juce::XmlElement& xml) {
              // A fresh instance only supplies the list of parameter ids.
              NebulorAudioProcessor source;
              for (auto* parameter : source.getParameters())
                  if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                  {
                      auto* child = xml.createNewChildElement ("JUNK");
                      child->setAttribute ("id", withId->paramID);
                      child->setAttribute ("value", "nan");
                  }
          } },
        { "an entry inside an unknown element",
          [] (juce::XmlElement& xml) {
              // A well-formed PARAM one level down, inside an element the reader does not know.
              auto* entry = xml.createNewChildElement ("GROUP")->createNewChildElement ("PARAM");
              entry->setAttribute ("id", "masterGain");
              entry->setAttribute ("value", 0.25);
          } },
        { "unknown properties on every element",
          [] (juce::XmlElement& xml) {
              xml.setAttribute ("note", "x");
              for (auto* child : xml.getChildIterator())
                  child->setAttribute ("note", "x");
          } },
        { "a megabyte of unknown elements",
          [] (juce::XmlElement& xml) {
              // 10,000 elements each carrying 90 characters of data, about a megabyte in all.
              for (int i = 0; i < 10000; ++i)
                  xml.createNewChildElement ("FILLER")->setAttribute ("data", juce::String::repeatedString ("x", 90));
          } },
    };

    for (const auto& [what, change] : cases)
    {
        const auto edited = edit (otherState, change);
        // Each edited state is accepted, with one change message.
        EXPECT_EQ (countChangeMessages (processor, [&] { restore (processor, edited); }), 1) << what;
        EXPECT_EQ (parameterValues (processor), parameterValues (plain)) << what;
        // Its save matches plain's, so unknown elements and attributes are neither used nor
        // carried on.
        EXPECT_TRUE (save (processor) == expected) << what;
    }
}

TEST_F (DamagedStates, AStateNestedDeeperThanOursIsRefusedEvenOnASmallStack)
{
    // 100,000 nested <N> elements, inserted before the root's end tag.
    constexpr int depth = 100000;
    std::string nesting;
    for (int i = 0; i < depth; ++i)
        nesting += "<N>";
    for (int i = 0; i < depth; ++i)
        nesting += "</N>";

    const auto text = textOfBlock (otherState);
    const auto deep = blockOfText (replacedOnce (text, "</PARAMETERS>", nesting + "</PARAMETERS>"));

    // Nesting up to the limit is read (and dropped); one more level is not.
    const auto nestedTo = [&text] (int totalDepth) {
        // totalDepth counts the root and the outer <N>; for totalDepth 5, three more levels go
        // inside, giving PARAMETERS, N, N, N, N.
        const auto levels = totalDepth - 2;
        std::string inner;
        for (int i = 0; i < levels; ++i)
            inner += "<N>";
        for (int i = 0; i < levels; ++i)
            inner += "</N>";
        return blockOfText (replacedOnce (text, "</PARAMETERS>", "<N>" + inner + "</N></PARAMETERS>"));
    };
    // The limit is read from StateReader, so the test follows it if it changes.
    const auto atLimit = nestedTo (nebulor::processor::maximumStateDepth);
    const auto beyondLimit = nestedTo (nebulor::processor::maximumStateDepth + 1);

    // A host may restore on a thread whose stack is a small part of the main thread's.
    struct SmallStackReader final : juce::Thread
    {
        // The thread runs with 512 KiB of stack.
        SmallStackReader (const juce::AudioProcessorValueTreeState& parametersToUse, std::vector<juce::MemoryBlock> blocksToRead)
            : juce::Thread ("small stack", 512 * 1024), parameters (parametersToUse), blocks (std::move (blocksToRead))
        {
        }

        void run() override
        {
            // Calls the reader directly, without a processor, and records only whether it accepted
            // each block.
            for (const auto& block : blocks)
                accepted.push_back (nebulor::processor::readSavedState (block.getData(), (int) block.getSize(), parameters).has_value());
        }

        const juce::AudioProcessorValueTreeState& parameters;
        std::vector<juce::MemoryBlock> blocks;
        std::vector<bool> accepted;
    };

    // The reader checks entries against this instance's parameters; it is declared before reader,
    // so it outlives the thread.
    NebulorAudioProcessor reference;
    SmallStackReader reader (reference.getValueTreeState(), { deep, otherState, atLimit, beyondLimit });
    ASSERT_TRUE (reader.startThread());
    // Waits up to ten seconds; a reader that never finishes fails here.
    ASSERT_TRUE (reader.waitForThreadToExit (10000));
    // In the order the blocks were given: the deep nesting is refused, the plain state and the one
    // at the limit are accepted, and the one past it is refused.
    EXPECT_EQ (reader.accepted, (std::vector<bool> { false, true, true, false }));

    // Refusing 100,000 levels through a full restore must take less than a second.
    const auto started = std::chrono::steady_clock::now();
    expectRefused (deep, "100,000 nested elements");
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 1.0);
}

TEST (PersistedState, AnOlderStateComesBackFromItsOwnSave)
{
    TestSoundFolder sounds;
    const auto kick = sounds.write ("kick.wav", 44100.0, 1, 441);

    // The project's instance, then the newer instrument it is opened in.
    NebulorAudioProcessor source;
    ASSERT_TRUE (source.loadSampleForSlot (2, kick).wasOk());
    setPlainValue (source, "masterGain", 0.9f);
    setPlainValue (source, "slot2Pitch", -7.0f);
    source.setMorphTargetAssigned (3, 12, true);
    // The state the newer instrument opens, with a sample, values and a morph assignment set.
    const auto project = save (source);

    struct Case
    {
        const char* what;
        // Picks the parameter ids the older state has no entry for.
        std::function<bool (const juce::String&)> lacks;
    };

    const Case cases[] = {
        { "one parameter at its default", [] (const juce::String& id) { return id == "slot1Enabled"; } },
        { "one parameter moved here", [] (const juce::String& id) { return id == "slot3Pitch"; } },
        { "a slot's parameters", [] (const juce::String& id) { return id.startsWith ("slot4"); } },
        { "every parameter", [] (const juce::String&) { return true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Removes the entries of the ids the case lacks, collecting them first and removing them
        // afterwards.
        const auto older = edit (project, [&c] (juce::XmlElement& xml) {
            juce::Array<juce::XmlElement*> lacking;
            for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
                if (c.lacks (param->getStringAttribute ("id")))
                    lacking.add (param);

            for (auto* param : lacking)
                xml.removeChildElement (param, true);
        });

        NebulorAudioProcessor opened;
        // Set away from the defaults, so keeping a value can be told apart from resetting it;
        // slot3Pitch is also one case's missing id.
        setPlainValue (opened, "slot3Pitch", 5.0f);
        setPlainValue (opened, "slot4Pan", -0.5f);
        // present holds every id with opened's value before the restore, and named holds the
        // project's values.
        const auto present = savedParameterValues (save (opened));
        const auto named = savedParameterValues (project);

        EXPECT_EQ (countChangeMessages (opened, [&] { restore (opened, older); }), 1);

        // What the project names comes back; what it does not keeps its present value.
        for (const auto& [id, value] : present)
        {
            // A lacking id keeps its present value; any other takes the project's, such as
            // masterGain at 0.9.
            const auto want = c.lacks (id) ? value : named.at (id);
            EXPECT_NEAR (opened.getValueTreeState().getRawParameterValue (id)->load(), want, 1.0e-6) << id;
        }

        // Saved with every parameter and its value, and taken whole by a fresh instance.
        const auto resaved = save (opened);
        const auto written = savedParameterValues (resaved);
        // The resave has as many distinct ids as a full save, and each value parses to a finite
        // number.
        EXPECT_EQ (written.size(), present.size());
        for (const auto& [id, value] : written)
            EXPECT_TRUE (std::isfinite (value)) << id;

        NebulorAudioProcessor reopened;
        EXPECT_EQ (countChangeMessages (reopened, [&] { restore (reopened, resaved); }), 1);
        // A fresh instance restoring it ends up identical, sample and morph included.
        EXPECT_EQ (parameterValues (reopened), parameterValues (opened));
        EXPECT_TRUE (reopened.isMorphTargetAssigned (3, 12));
        EXPECT_EQ (reopened.getSlotState (2).file, kick);
        EXPECT_TRUE (save (reopened) == resaved);
    }
}

TEST (PersistedState, EveryParameterIsSavedWithItsValue)
{
    // Entries of the live tree that lack their value, or are gone: the save still
    // writes each parameter as it is.
    NebulorAudioProcessor processor;
    setPlainValue (processor, "slot2Pitch", 4.0f);
    (void) save (processor);

    auto state = processor.getValueTreeState().state;
    // Drops the value from one entry and removes a whole entry from the live tree.
    state.getChildWithProperty ("id", "slot1Enabled").removeProperty ("value", nullptr);
    state.removeChild (state.getChildWithProperty ("id", "slot2Pitch"), nullptr);

    const auto saved = save (processor);
    const auto written = savedParameterValues (saved);
    EXPECT_EQ (written.size(), (size_t) processor.getParameters().size());
    // Both are still written, slot1Enabled as 1.0 and slot2Pitch as its set 4.0, so the save takes
    // values from the parameters, not from the edited tree.
    EXPECT_EQ (written.at ("slot1Enabled"), 1.0);
    EXPECT_EQ (written.at ("slot2Pitch"), 4.0);

    NebulorAudioProcessor reopened;
    EXPECT_EQ (countChangeMessages (reopened, [&] { restore (reopened, saved); }), 1);
    EXPECT_EQ (parameterValues (reopened), parameterValues (processor));
}

namespace
{
// What the host hears through the processor's listener interface.
struct HostListener final : juce::AudioProcessorListener
{
    // Parameter changes are ignored; only the non-parameter flag is counted.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
        {
            ++stateChanges;
            // Stays true only while every counted call arrives on the message thread.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }
    }

    int stateChanges = 0;
    bool onMessageThread = true;
};
} // namespace

TEST (PersistedState, TheHostHearsOfEveryChangeOnlyTheStateCarries)
{
    TestSoundFolder sounds;
    const auto kick = sounds.write ("kick.wav", 44100.0, 1, 441);
    const auto text = sounds.writeText ("text.wav", "not audio");

    NebulorAudioProcessor processor;
    // Put into the saved state, so restoring it later gives real content back.
    processor.setMorphTargetAssigned (0, 4, true);
    const auto saved = save (processor);

    struct Case
    {
        const char* what;
        std::function<void()> action;
        bool tellsHost;
    };

    const Case cases[] = {
        { "a sample loaded", [&] { (void) processor.loadSampleForSlot (1, kick); }, true },
        { "a sample replaced", [&] { (void) processor.loadSampleForSlot (1, kick); }, true },
        { "an unreadable file refused", [&] { (void) processor.loadSampleForSlot (2, text); }, false },
        { "a file not found", [&] { (void) processor.loadSampleForSlot (2, sounds.getFolder().getChildFile ("no.wav")); }, false },
        { "a morph target assigned", [&] { processor.setMorphTargetAssigned (2, 41, true); }, true },
        { "a morph target removed", [&] { processor.setMorphTargetAssigned (2, 41, false); }, true },
        { "the morph corners cleared", [&] { processor.clearAllMorphTargetAssignments(); }, true },
        { "a preview started", [&] { processor.startSlotPreview (1); }, false },
        // The host handed this state over itself; it is not a change to its project.
        { "the host's own state restored", [&] { restore (processor, saved); }, false },
    };

    // Cases run in order on one processor, so "a sample replaced" loads over the first case's
    // sample, and the last restores the assignment at (0,4).
    for (const auto& c : cases)
    {
        HostListener host;
        // A new listener for each case, attached only around its action, so counts do not carry
        // over.
        processor.addListener (&host);
        c.action();
        processor.removeListener (&host);

        EXPECT_EQ (host.stateChanges, c.tellsHost ? 1 : 0) << c.what;
        // Also holds when no change is reported.
        EXPECT_TRUE (host.onMessageThread) << c.what;
    }
}
