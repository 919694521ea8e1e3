// What a careless host sends, straight to the real bundle through the format's
// own interfaces: saved states whose framework trailer is damaged, parameter
// values that are not numbers, texts to read as values, values to write as
// texts, MIDI controllers beyond the format's table and blocks longer than
// announced.

#include "TestSounds.h"
#include "host/BundleHost.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

using namespace tavrolith::bundlehost;
using tavrolith::test::TestSoundFolder;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// The trailer's closing magic. Its 15 characters are counted in magicSize, without the terminating
// zero.
constexpr const char* trailerMagic = "JUCEPrivateData";
constexpr size_t magicSize = 15;

// A function-local static, so the bundle is loaded once, on first use, and every test in the
// process shares it.
BundleModule& getBundle()
{
    static BundleModule module (TAVROLITH_VST3_BUNDLE);
    return module;
}

// The four demo sounds in a project with short slices: a saved state as a host
// keeps it, trailer and all.
class KnownProject
{
public:
    // Writes the demo sounds, loads them into a processor built directly, and sets three
    // parameters. The processor's own state is then passed through a bundle instance to obtain the
    // bytes as a host would store them.
    KnownProject()
    {
        juce::ChildProcess writer;
        writer.start (juce::StringArray { TAVROLITH_DEMO_SOUNDS_EXE, folder.getFolder().getFullPathName() });
        // Reading all of the child's output waits until the writer has finished, so the wav files
        // exist before they are loaded.
        writer.readAllProcessOutput();

        NebulorAudioProcessor source;
        const char* names[] = { "bell", "buzz", "noise", "pluck" };

        for (int slot = 0; slot < 4; ++slot)
            source.loadSampleForSlot (slot, folder.getFolder().getChildFile (names[slot] + juce::String (".wav")));

        // The values are in each parameter's own units and are converted to normalized form. An id
        // the processor does not have is skipped.
        for (const auto& [id, value] : { std::pair { "slot1Length", 0.02f }, { "slot3Pitch", 7.0f }, { "filterCutoff", -0.3f } })
            if (auto* parameter = source.getValueTreeState().getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        juce::MemoryBlock own;
        source.getStateInformation (own);

        // Taken without a trailer, as from an older build, and saved with one.
        BundleInstance instance (getBundle(), sampleRate, blockSize);
        // The trailer-less block goes in through the bundle and comes back out with the
        // framework's trailer appended.
        instance.setState (Bytes (own.begin(), own.end()));
        state = instance.getState();
    }

    Bytes state;

private:
    // Keeps the sound files on disk for as long as the project exists.
    TestSoundFolder folder;
};

const KnownProject& getKnownProject()
{
    // Built once, on first use; every test compares against the same bytes.
    static KnownProject project;
    return project;
}

//==============================================================================
// The framework's trailer: [own block][8 zero bytes][private tree][tree length, 8 bytes LE]["JUCEPrivateData"]
uint64_t readTrailerLength (const Bytes& state)
{
    // The length sits in the 8 bytes just before the 15-byte magic. The state must therefore be at
    // least 23 bytes long.
    uint64_t length = 0;
    std::memcpy (&length, state.data() + state.size() - magicSize - 8, 8);
    return length;
}

// Takes the state by value and overwrites only those 8 length bytes, so a test can plant any
// length while every other byte stays as saved.
Bytes withTrailerLength (Bytes state, uint64_t length)
{
    std::memcpy (state.data() + state.size() - magicSize - 8, &length, 8);
    return state;
}

Bytes ownBlockOf (const Bytes& state)
{
    // Cuts off the tree plus 31 bytes: the magic, the 8-byte length and the 8 zero bytes. For a
    // 40-byte tree, 71 bytes go.
    return Bytes (state.begin(), state.end() - (std::ptrdiff_t) (readTrailerLength (state) + magicSize + 16));
}

// Builds the trailer layout described above around any tree. The length written is always the
// tree's true size, so the damage under test comes from the tree's content.
Bytes withPrivateTree (Bytes own, const Bytes& tree)
{
    own.insert (own.end(), 8, 0);
    own.insert (own.end(), tree.begin(), tree.end());
    const uint64_t length = tree.size();
    own.insert (own.end(), reinterpret_cast<const uint8_t*> (&length), reinterpret_cast<const uint8_t*> (&length) + 8);
    own.insert (own.end(), trailerMagic, trailerMagic + magicSize);
    return own;
}

// The framework's stream encodings of a count and a name.
void appendCount (Bytes& bytes, uint32_t count)
{
    // Zero is a single 0 byte with no value bytes after it.
    if (count == 0)
    {
        bytes.push_back (0);
        return;
    }

    // The first byte gives how many value bytes follow, and the value follows least significant
    // byte first. For example, 300 (0x12C) becomes 02 2C 01, and 0x7fffffff takes 4 value bytes, 5
    // bytes in all.
    const auto numBytes = count > 0xffffff ? 4 : count > 0xffff ? 3
                                             : count > 0xff     ? 2
                                                                : 1;
    bytes.push_back ((uint8_t) numBytes);

    for (int i = 0; i < numBytes; ++i)
        bytes.push_back ((uint8_t) (count >> (8 * i)));
}

void appendName (Bytes& bytes, const char* name)
{
    // The name is written with its terminating zero.
    bytes.insert (bytes.end(), name, name + std::strlen (name) + 1);
}

Bytes treeHeader (uint32_t numProperties)
{
    Bytes tree;
    appendName (tree, trailerMagic);
    appendCount (tree, numProperties);
    return tree;
}

// Each level is a node named T with no properties and one child: 2 + 1 + 2 = 5 bytes. The
// innermost node has no child and takes 4 bytes. A depth of 300000 therefore gives 1,500,004
// bytes.
Bytes deepTree (int depth)
{
    Bytes tree;

    for (int level = 0; level < depth; ++level)
    {
        appendName (tree, "T");
        appendCount (tree, 0);
        appendCount (tree, 1);
    }

    appendName (tree, "T");
    appendCount (tree, 0);
    appendCount (tree, 0);
    return tree;
}

// A Bypass property whose value claims far more than is there (marker 7 is an
// array, 8 a blob).
Bytes treeWithBypassClaim (uint8_t marker, uint32_t claim)
{
    // One property named Bypass, followed by its value's byte length, the type marker and, for an
    // array, the claimed element count. No element or blob data follows, and the tree closes with
    // a child count of 0.
    auto tree = treeHeader (1);
    appendName (tree, "Bypass");

    if (marker == 7)
    {
        // The value's 6 bytes are the marker byte plus the 5-byte encoding of a 2^31-1 count.
        appendCount (tree, 6);
        tree.push_back (marker);
        appendCount (tree, claim);
    }
    else
    {
        appendCount (tree, claim);
        tree.push_back (marker);
    }

    appendCount (tree, 0);
    return tree;
}

// Under the sanitizers the process reserves terabytes up front; elsewhere a
// limit on the address space turns any large allocation into a crash.
class ScopedAllocationLimit
{
public:
    // Statm's first field is the process's total size in pages. Above 1 TiB the process is taken
    // to be running under the sanitizers' reservation and no limit is set. Otherwise the soft
    // limit becomes the current size plus the headroom, capped at the hard limit. The previous
    // limit is restored on destruction only if setting the new one succeeded.
    explicit ScopedAllocationLimit (size_t headroomBytes)
    {
        std::ifstream statm ("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const auto current = pages * (size_t)::sysconf (_SC_PAGESIZE);

        if (current > (size_t (1) << 40) || ::getrlimit (RLIMIT_AS, &previous) != 0)
            return;

        rlimit limited = previous;
        limited.rlim_cur = std::min<rlim_t> (previous.rlim_max, current + headroomBytes);
        active = ::setrlimit (RLIMIT_AS, &limited) == 0;
    }

    ~ScopedAllocationLimit()
    {
        if (active)
            ::setrlimit (RLIMIT_AS, &previous);
    }

private:
    rlimit previous {};
    bool active = false;
};

// Notes are sent only with the first block. The blocks' output is appended in order.
std::vector<float> render (BundleInstance& instance, int blocks, std::vector<NoteEvent> notes = {})
{
    std::vector<float> output;

    for (int block = 0; block < blocks; ++block)
    {
        const auto samples = instance.process (blockSize, {}, block == 0 ? notes : std::vector<NoteEvent> {});
        output.insert (output.end(), samples.begin(), samples.end());
    }

    return output;
}

// What a fresh instance given the known project plays for a note at middle C.
std::vector<float> renderKnownProjectAfresh (int blocks)
{
    BundleInstance fresh (getBundle(), sampleRate, blockSize);
    fresh.setState (getKnownProject().state);
    return render (fresh, blocks, { { 0, 60, true } });
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float sample) { return std::isfinite (sample); });
}

bool isSounding (float sample)
{
    // Any sample that is not exactly zero counts, including denormals, infinities and NaN.
    return std::fpclassify (sample) != FP_ZERO;
}

std::string describe (const Steinberg::Vst::ParameterInfo& info)
{
    std::string title;

    // Narrows each UTF-16 unit of the title to a char and stops at the terminating zero.
    for (auto character : info.title)
    {
        if (character == 0)
            break;

        title += (char) character;
    }

    // The title followed by the id in parentheses. findParameter relies on this shape when it
    // matches "title (" as a prefix.
    return title + " (" + std::to_string (info.id) + ")";
}
} // namespace

//==============================================================================
TEST (SavedStateTrailer, DamagedTrailersAreRefusedWholeQuicklyAndWithoutLargeAllocations)
{
    const auto& known = getKnownProject().state;
    ASSERT_GT (known.size(), 100u);
    // The known state must end in the magic, or the cases below would not damage a real trailer.
    ASSERT_EQ (std::memcmp (known.data() + known.size() - magicSize, trailerMagic, magicSize), 0);

    const auto own = ownBlockOf (known);
    const auto length = readTrailerLength (known);
    // 2^31-1, the largest count the 4-byte encoding is asked to carry here.
    const auto nearlyAll = (uint32_t) 0x7fffffff;

    struct Case
    {
        std::string name;
        Bytes state;
        bool taken;
    };

    // Only the three taken cases must restore the known project exactly. Every other case must
    // leave the instance as it was.
    std::vector<Case> cases {
        { "the state as saved", known, true },
        { "the instrument's block alone, as older builds wrote it", own, true },
        { "length 0", withTrailerLength (known, 0), true },
        { "length 1", withTrailerLength (known, 1), false },
        { "length of the whole state", withTrailerLength (known, known.size()), false },
        { "length of the whole state + 1", withTrailerLength (known, known.size() + 1), false },
        { "length 2^63", withTrailerLength (known, uint64_t (1) << 63), false },
        { "length 2^32 + 29", withTrailerLength (known, (uint64_t (1) << 32) + 29), false },
        { "the trailer alone", withPrivateTree ({}, Bytes (known.end() - (std::ptrdiff_t) (length + magicSize + 8), known.end() - (std::ptrdiff_t) (magicSize + 8))), false },
        { "the length and its magic alone", Bytes (known.end() - (std::ptrdiff_t) (magicSize + 8), known.end()), false },
        { "a private tree 300,000 deep", withPrivateTree (own, deepTree (300000)), false },
        { "a claim of 2^31-1 properties", withPrivateTree (own, treeHeader (nearlyAll)), false },
        { "a claim of 2^31-1 children", withPrivateTree (own, [&] { auto tree = treeHeader (0); appendCount (tree, nearlyAll); return tree; }()), false },
        { "a Bypass array claiming 2^31-1 elements", withPrivateTree (own, treeWithBypassClaim (7, nearlyAll)), false },
        { "a Bypass blob claiming 2 GiB", withPrivateTree (own, treeWithBypassClaim (8, nearlyAll)), false },
        { "a tree that ends before its length", withPrivateTree (own, [&] { auto tree = treeHeader (0); tree.insert (tree.end(), { 0, 0, 0 }); return tree; }()), false },
    };

    // Flips bit 7 of each length byte in turn, which moves the length by 2^(8b+7). For byte 0 that
    // is ±128.
    for (int byte = 0; byte < 8; ++byte)
        cases.push_back ({ "high bit of length byte " + std::to_string (byte), withTrailerLength (known, length ^ (uint64_t (0x80) << (8 * byte))), false });

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);

        // Each case gets a fresh instance. Its default state differs from the known project, which
        // makes an accepted state visible.
        BundleInstance instance (getBundle(), sampleRate, blockSize);
        const auto before = instance.getState();
        ASSERT_NE (before, known);

        {
            // Within this block, allocating more than 1 GiB beyond the current size fails.
            const ScopedAllocationLimit limit (size_t (1) << 30);
            const auto start = std::chrono::steady_clock::now();
            instance.setState (testCase.state);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

            // The one-second bound applies only to refused cases.
            if (! testCase.taken)
            {
                EXPECT_LT (elapsed.count(), 1.0);
            }
        }

        // A refused state leaves the instance's earlier state byte for byte. In no case does the
        // bypass turn on.
        EXPECT_EQ (instance.getState(), testCase.taken ? known : before);
        EXPECT_EQ (instance.getParamNormalized (instance.getBypassId()), 0.0);
    }
}

TEST (SavedStateTrailer, TheBypassFlagComesBackAsSavedAndADamagedTrailerLeavesItAlone)
{
    const auto& known = getKnownProject().state;

    BundleInstance saving (getBundle(), sampleRate, blockSize);
    saving.setState (known);
    // Turns bypass on through a parameter change at the start of a processed block, so the saved
    // state holds it.
    saving.process (blockSize, { { saving.getBypassId(), 0, 1.0 } });
    const auto bypassedState = saving.getState();
    ASSERT_NE (bypassedState, known);

    BundleInstance instance (getBundle(), sampleRate, blockSize);
    instance.setState (bypassedState);
    EXPECT_EQ (instance.getParamNormalized (instance.getBypassId()), 1.0);
    EXPECT_EQ (instance.getState(), bypassedState);

    instance.setState (known);
    EXPECT_EQ (instance.getParamNormalized (instance.getBypassId()), 0.0);

    const auto length = readTrailerLength (bypassedState);
    // Flips the high bit of length byte 2, adding 2^23 to the length. The instance had been given
    // the known project just before, so it must stay with that project, bypass off.
    instance.setState (withTrailerLength (bypassedState, length ^ (uint64_t (0x80) << 16)));
    EXPECT_EQ (instance.getParamNormalized (instance.getBypassId()), 0.0);
    EXPECT_EQ (instance.getState(), known);
}

//==============================================================================
enum class Route
{
    // Through the controller's setParamNormalized, outside any processed block.
    controller,
    // As a parameter change at sample offset 0 of a processed block.
    processAtBlockStart,
    // As a parameter change at offset 128, half of a 256-sample block.
    processInsideBlock
};

class HostParameterValues : public ::testing::TestWithParam<Route>
{
protected:
    // Sends the value by this test's route and plays two blocks.
    std::vector<float> send (BundleInstance& instance, Steinberg::Vst::ParamID id, double value)
    {
        // For the process routes the change goes into the first of the two blocks. For the
        // controller route both blocks carry no changes.
        std::vector<ParameterChange> changes;

        if (GetParam() == Route::controller)
            instance.setParamNormalized (id, value);
        else
            changes.push_back ({ id, GetParam() == Route::processAtBlockStart ? 0 : blockSize / 2, value });

        auto output = instance.process (blockSize, changes);
        const auto next = instance.process (blockSize);
        output.insert (output.end(), next.begin(), next.end());
        return output;
    }
};

TEST_P (HostParameterValues, ANaNFromTheHostNeverReachesTheSoundOrTheReadBackAndARestoredProjectPlaysAsNew)
{
    const auto& known = getKnownProject().state;
    const std::vector<NoteEvent> note { { 0, 60, true } };
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    BundleInstance instance (getBundle(), sampleRate, blockSize);
    instance.setState (known);
    ASSERT_TRUE (allFinite (render (instance, 8, note)));

    int faults = 0;
    std::vector<float> output;

    for (const auto& info : instance.getParameters())
    {
        const auto before = instance.getParamNormalized (info.id);
        output = send (instance, info.id, nan);
        const auto after = instance.getParamNormalized (info.id);

        // Compares bit patterns, because a NaN read back would never compare equal with ==. At
        // most ten faults are reported.
        if (faults < 10 && (! allFinite (output) || std::memcmp (&after, &before, sizeof (double)) != 0))
        {
            ++faults;
            ADD_FAILURE() << describe (info) << ": output finite " << allFinite (output) << ", read back " << after << " after " << before;
        }
    }

    // Ignored, every one of them: the note still sounds.
    EXPECT_TRUE (std::any_of (output.begin(), output.end(), isSounding));

    // The project reopened, every note released and silence reached: a new note
    // plays exactly what it plays in a fresh instance.
    instance.setState (known);
    // Restoring the project does not end the held note, so a note-off is sent explicitly.
    instance.process (blockSize, {}, { { 0, 60, false } });

    bool silent = false;

    // Allows up to 20 s of tail: 960000 / 256 = 3750 blocks.
    for (int block = 0; block < (int) (20 * sampleRate) / blockSize && ! silent; ++block)
    {
        const auto tail = instance.process (blockSize);
        silent = std::none_of (tail.begin(), tail.end(), isSounding);
    }

    ASSERT_TRUE (silent);

    const auto expected = renderKnownProjectAfresh (64);
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), isSounding));
    // Sample for sample identical to a fresh instance over 64 blocks (16384 samples per channel).
    EXPECT_EQ (render (instance, 64, note), expected);
}

TEST_P (HostParameterValues, InfiniteAndOutOfRangeValuesAreStillHeldToTheRange)
{
    const auto inf = std::numeric_limits<double>::infinity();

    // Every parameter, the framework's MIDI controllers among them, where a value
    // far outside the range once had no integer to become.
    {
        BundleInstance instance (getBundle(), sampleRate, blockSize);
        instance.setState (getKnownProject().state);
        ASSERT_TRUE (allFinite (render (instance, 4, { { 0, 60, true } })));

        for (const auto& info : instance.getParameters())
            for (const auto value : { inf, -inf, 1.0e300 })
                if (! allFinite (send (instance, info.id, value)) || ! std::isfinite (instance.getParamNormalized (info.id)))
                    FAIL() << describe (info) << " after " << value;
    }

    BundleInstance instance (getBundle(), sampleRate, blockSize);
    const auto& parameters = instance.getParameters();
    // rfind with position 0 tests whether the described title begins with "Master Gain".
    const auto gain = std::find_if (parameters.begin(), parameters.end(), [] (const auto& info) { return describe (info).rfind ("Master Gain", 0) == 0; });
    ASSERT_NE (gain, parameters.end());

    // Pairs of sent value and value expected back: infinities and values outside 0 to 1 are
    // clamped to the nearer end, and 0.25 stays 0.25.
    const std::pair<double, double> cases[] = { { inf, 1.0 }, { -inf, 0.0 }, { 2.0, 1.0 }, { -1.0, 0.0 }, { 0.25, 0.25 } };

    for (const auto& [sent, held] : cases)
    {
        SCOPED_TRACE (sent);
        EXPECT_TRUE (allFinite (send (instance, gain->id, sent)));

        // The processor's value comes back through a save.
        BundleInstance reopened (getBundle(), sampleRate, blockSize);
        // A second instance reads the saved state, so the value checked is the one the processor
        // kept, not the controller's copy.
        reopened.setState (instance.getState());
        EXPECT_NEAR (reopened.getParamNormalized (gain->id), held, 1.0e-6);
    }
}

namespace
{
std::string nameOfRoute (const ::testing::TestParamInfo<Route>& route)
{
    // Indexed by the enum's value, so the order here must follow the order of Route's enumerators.
    const char* names[] = { "Controller", "ProcessAtBlockStart", "ProcessInsideBlock" };
    return names[(int) route.param];
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Routes, HostParameterValues,
                          ::testing::Values (Route::controller, Route::processAtBlockStart, Route::processInsideBlock),
                          nameOfRoute);

//==============================================================================
namespace
{
const Steinberg::Vst::ParameterInfo& findParameter (const BundleInstance& instance, const std::string& title)
{
    const auto& parameters = instance.getParameters();
    // Matches "title (" as a prefix, so that "Master Gain" cannot match a longer title that merely
    // starts the same. An absent title throws, which fails the calling test.
    const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (const auto& info) { return describe (info).rfind (title + " (", 0) == 0; });

    if (found == parameters.end())
        throw std::runtime_error ("no parameter " + title);

    return *found;
}
} // namespace

TEST (ParameterTexts, EveryValueIsWrittenWithinTheHostsBufferAndEveryTextReadsAsAValueInRangeOrNone)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const double values[] = { nan, inf, -inf, 1.0e300, -1.0e300, 1.0e130, -1.0, 2.0, 0.0, 0.5, 1.0 };
    const std::u16string texts[] = { u"nan", u"NaN", u"-nan", u"inf", u"-inf", u"infinity", u"1e400", u"-1e400", u"1e38",
                                     u"999999999999", u"-999999999999", u"0x7fffffff", u"", u" ", u"abc", u"50 %", u"LP 150%",
                                     u"R 300%", u"-100 dB", u"+inf dB", u"9999 ms", u"-48 st", u"C-1", u"G9", u"A#-5", u"\u00e9\u4e2d" };

    BundleInstance instance (getBundle(), sampleRate, blockSize);
    int textFaults = 0, valueFaults = 0;

    for (const auto& info : instance.getParameters())
    {
        for (const auto value : values)
        {
            // Only the first five overruns in the whole run are reported.
            if (textFaults < 5 && ! instance.getParamStringByValue (info.id, value).keptToBuffer)
            {
                ++textFaults;
                ADD_FAILURE() << describe (info) << ": the text of " << value << " runs past the host's buffer";
            }
        }

        for (const auto& text : texts)
        {
            // A sentinel. A refused text must leave the value bit for bit at 0.25, and an accepted
            // one must give a value from 0 to 1. An accepted NaN fails the range check, because
            // every comparison with NaN is false.
            const auto untouched = 0.25;
            auto value = untouched;
            const auto result = instance.getParamValueByString (info.id, text, value);
            const auto inRange = result == Steinberg::kResultTrue ? value >= 0.0 && value <= 1.0
                                                                  : std::memcmp (&value, &untouched, sizeof (double)) == 0;

            if (valueFaults < 5 && ! inRange)
            {
                ++valueFaults;
                ADD_FAILURE() << describe (info) << ": \"" << std::string (text.begin(), text.end()) << "\" reads as " << value << ", answer " << result;
            }
        }
    }

    // Texts still read as they always did.
    const auto& gain = findParameter (instance, "Master Gain");
    // Writing 0.25 as text and reading that text back must land within 0.01 of 0.25.
    const auto quarter = instance.getParamStringByValue (gain.id, 0.25);
    ASSERT_EQ (quarter.result, Steinberg::kResultTrue);

    auto value = 0.0;
    ASSERT_EQ (instance.getParamValueByString (gain.id, quarter.text, value), Steinberg::kResultTrue);
    EXPECT_NEAR (value, 0.25, 0.01) << std::string (quarter.text.begin(), quarter.text.end());

    const auto& controller = findParameter (instance, "MIDI CC 0|1");
    // Controller texts are clamped into range: 2 reads as 1 and -3 reads as 0.
    const std::pair<std::u16string, double> controllerTexts[] = { { u"0.5", 0.5 }, { u"2", 1.0 }, { u"-3", 0.0 } };

    for (const auto& [text, expected] : controllerTexts)
    {
        ASSERT_EQ (instance.getParamValueByString (controller.id, text, value), Steinberg::kResultTrue);
        EXPECT_EQ (value, expected);
    }
}

//==============================================================================
TEST (MidiControllerAssignments, EveryChannelAndControllerOfTheFormatHasItsParameterAndNothingBeyondHasOne)
{
    BundleInstance instance (getBundle(), sampleRate, blockSize);
    std::set<Steinberg::Vst::ParamID> ids;

    for (const auto& info : instance.getParameters())
        ids.insert (info.id);

    std::set<Steinberg::Vst::ParamID> assigned;

    // Every controller number of the format on each of 16 channels must map to an existing
    // parameter. Counting the assigned set shows that no two pairs share an id.
    for (Steinberg::int16 channel = 0; channel < 16; ++channel)
    {
        for (Steinberg::int16 controller = 0; controller < Steinberg::Vst::kCountCtrlNumber; ++controller)
        {
            Steinberg::Vst::ParamID id = Steinberg::Vst::kNoParamId;
            ASSERT_EQ (instance.getMidiControllerAssignment (channel, controller, id), Steinberg::kResultTrue);
            EXPECT_EQ (ids.count (id), 1u) << channel << "|" << controller;
            assigned.insert (id);
        }
    }

    EXPECT_EQ (assigned.size(), size_t (16 * Steinberg::Vst::kCountCtrlNumber));

    // The format's own numbers past the table (program change, poly pressure,
    // quarter frame) and channels no bus has.
    const std::pair<Steinberg::int16, Steinberg::int16> beyond[] = {
        { 0, Steinberg::Vst::kCtrlProgramChange }, { 0, Steinberg::Vst::kCtrlPolyPressure }, { 15, Steinberg::Vst::kCtrlQuarterFrame },
        { 0, -1 }, { 0, 32767 }, { 16, 1 }, { -1, 1 }, { 1000, 1 }, { -32768, -32768 }
    };

    for (const auto& [channel, controller] : beyond)
    {
        // Preset to 0 so that finding kNoParamId afterwards proves the call wrote the id itself.
        Steinberg::Vst::ParamID id = 0;
        EXPECT_EQ (instance.getMidiControllerAssignment (channel, controller, id), Steinberg::kResultFalse) << channel << "|" << controller;
        EXPECT_EQ (id, Steinberg::Vst::kNoParamId);
    }
}

//==============================================================================
TEST (BlockSizes, ABlockLongerThanAnnouncedIsRefusedSilentAndChangesNothing)
{
    const auto& known = getKnownProject().state;
    const std::vector<NoteEvent> note { { 0, 60, true } };
    const auto expected = renderKnownProjectAfresh (16);
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), isSounding));

    BundleInstance instance (getBundle(), sampleRate, blockSize);
    instance.setState (known);
    auto output = instance.process (blockSize, {}, note);

    // Each refused call also carries a gain change to zero and a second note. If either took
    // effect, the later output would differ from the fresh render.
    for (const auto oversized : { blockSize + 1, 4096, 1 << 20, -1 })
    {
        SCOPED_TRACE (oversized);
        Steinberg::tresult result = Steinberg::kResultOk;
        const auto refused = instance.process (oversized, { { findParameter (instance, "Master Gain").id, 0, 0.0 } }, { { 0, 72, true } }, &result);

        EXPECT_EQ (result, Steinberg::kResultFalse);
        EXPECT_FALSE (std::any_of (refused.begin(), refused.end(), isSounding));
    }

    // Blocks 1 to 15 here, with block 0 above, make the 16 blocks rendered fresh.
    for (int block = 1; block < 16; ++block)
    {
        const auto samples = instance.process (blockSize);
        output.insert (output.end(), samples.begin(), samples.end());
    }

    EXPECT_EQ (output, expected);
}

TEST (BlockSizes, AnAnnouncedBlockSizeOfNothingIsRefusedAndTheOldOneStays)
{
    const auto& known = getKnownProject().state;
    const std::vector<NoteEvent> note { { 0, 60, true } };
    const auto expected = renderKnownProjectAfresh (16);

    // Zero and negative sizes, including minus the announced 256. Each must be refused while the
    // instance keeps playing exactly as a fresh one does at 256.
    for (const auto announced : { 0, -1, -blockSize })
    {
        SCOPED_TRACE (announced);
        BundleInstance instance (getBundle(), sampleRate, blockSize);
        instance.setState (known);

        EXPECT_NE (instance.setupProcessing (sampleRate, announced), Steinberg::kResultTrue);
        EXPECT_EQ (render (instance, 16, note), expected);
    }
}
