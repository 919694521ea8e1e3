// The path every host takes, on the real bundle: random bytes as the component
// state it hands back (the framework's trailer included), then a held note under
// random parameter changes, NaN and infinities among them, sent to the controller
// or inside a process call, and the texts of such values asked for and read back.
// A crash, a call that takes seconds, a non-finite output sample, a parameter that
// reads back non-finite, a text written past the host's buffer or a text that
// reads as a value outside 0..1 is a finding.
//
// The input is [state][change records][record count]: the last byte counts up
// to eight 12-byte records before it, so a seed is a saved state as it is.

#include "host/BundleHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

using namespace tavrolith::bundlehost;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int blocksPlayed = 6;
constexpr std::size_t recordSize = 12;
constexpr std::size_t maximumRecords = 8;
constexpr double slowCallSeconds = 5.0;

std::unique_ptr<BundleModule> bundle;

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

template <typename Call>
auto timed (const char* name, Call&& call)
{
    const auto start = std::chrono::steady_clock::now();
    const auto finish = [&] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        if (elapsed.count() > slowCallSeconds)
            fail (std::string (name) + " took " + std::to_string (elapsed.count()) + " s");
    };

    if constexpr (std::is_void_v<decltype (call())>)
    {
        call();
        finish();
    }
    else
    {
        auto result = call();
        finish();
        return result;
    }
}

struct Record
{
    std::uint32_t parameter = 0; // an index into the instance's parameters, modulo their count
    std::uint16_t offset = 0;    // the sample offset within the block, modulo its size
    std::uint8_t flags = 0;      // bit 0: to the controller; bits 1-2: raw, NaN, infinity, scaled; bit 3: its text too
    std::uint8_t block = 0;      // the block it is sent in, modulo the blocks played
    float value = 0.0f;

    double getValue() const
    {
        switch ((flags >> 1) & 3)
        {
            case 1:
                return std::numeric_limits<double>::quiet_NaN();
            case 2:
                return std::copysign (std::numeric_limits<double>::infinity(), (double) value);
            case 3:
                return (double) value * 1.0e6;
            default:
                return (double) value;
        }
    }
};

Bytes encode (const Record& record)
{
    Bytes bytes (recordSize);
    std::memcpy (bytes.data(), &record.parameter, 4);
    std::memcpy (bytes.data() + 4, &record.offset, 2);
    bytes[6] = record.flags;
    bytes[7] = record.block;
    std::memcpy (bytes.data() + 8, &record.value, 4);
    return bytes;
}

Record decode (const std::uint8_t* bytes)
{
    Record record;
    std::memcpy (&record.parameter, bytes, 4);
    std::memcpy (&record.offset, bytes + 4, 2);
    record.flags = bytes[6];
    record.block = bytes[7];
    std::memcpy (&record.value, bytes + 8, 4);
    return record;
}

std::string shortText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

// The value's text, then read back: a text must stay within the host's buffer,
// and read as a value in range or as none.
void checkText (BundleInstance& instance, Steinberg::Vst::ParamID id, double value)
{
    const auto asked = timed ("getParamStringByValue", [&] { return instance.getParamStringByValue (id, value); });

    if (! asked.keptToBuffer)
        fail ("the text of " + shortText (value) + " for parameter " + std::to_string (id) + " runs past the host's buffer");

    auto readBack = 0.5;
    const auto result = timed ("getParamValueByString", [&] { return instance.getParamValueByString (id, asked.text, readBack); });

    if (result == Steinberg::kResultTrue && ! (readBack >= 0.0 && readBack <= 1.0))
        fail ("a text of parameter " + std::to_string (id) + " reads as " + shortText (readBack));
}

bool allFinite (const std::vector<float>& samples)
{
    for (auto sample : samples)
        if (! std::isfinite (sample))
            return false;

    return true;
}

//==============================================================================
// A short stereo sound, written without the framework: 16-bit PCM.
void writeSound (const std::filesystem::path& file, int frames)
{
    std::vector<std::int16_t> samples;

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto value = (std::int16_t) std::lround (12000.0 * std::sin (frame * 0.07) * (1.0 - frame / (double) frames));
        samples.push_back (value);
        samples.push_back ((std::int16_t) -value);
    }

    const auto put32 = [] (std::ofstream& out, std::uint32_t value) { out.write (reinterpret_cast<const char*> (&value), 4); };
    const auto put16 = [] (std::ofstream& out, std::uint16_t value) { out.write (reinterpret_cast<const char*> (&value), 2); };
    const auto dataBytes = (std::uint32_t) (samples.size() * 2);

    std::ofstream out (file, std::ios::binary);
    out.write ("RIFF", 4);
    put32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 1);
    put16 (out, 2);
    put32 (out, 44100);
    put32 (out, 44100 * 4);
    put16 (out, 4);
    put16 (out, 16);
    out.write ("data", 4);
    put32 (out, dataBytes);
    out.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) dataBytes);
}

// The instrument's block as the framework frames it: magic, the text's length, the text, NUL.
Bytes ownBlock (const std::string& text)
{
    Bytes block { 'V', 'C', '2', '!' };
    const auto length = (std::uint32_t) text.size();
    block.insert (block.end(), reinterpret_cast<const std::uint8_t*> (&length), reinterpret_cast<const std::uint8_t*> (&length) + 4);
    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}

std::string textOf (const Bytes& state)
{
    std::uint32_t length = 0;
    std::memcpy (&length, state.data() + 4, 4);
    return std::string (reinterpret_cast<const char*> (state.data()) + 8, length);
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);

    return text;
}

std::string withParameter (std::string text, const std::string& id, const std::string& value)
{
    const auto prefix = "<PARAM id=\"" + id + "\" value=\"";
    const auto start = text.find (prefix);

    if (start != std::string::npos)
    {
        const auto valueStart = start + prefix.size();
        text.replace (valueStart, text.find ('"', valueStart) - valueStart, value);
    }

    return text;
}

// The state with its text edited; whatever follows the instrument's block (the trailer) stays as it is.
Bytes withText (const Bytes& state, const std::string& text)
{
    auto edited = ownBlock (text);
    edited.insert (edited.end(), state.begin() + (std::ptrdiff_t) (8 + textOf (state).size() + 1), state.end());
    return edited;
}

// The fuzzer runs in the folder that holds the sounds' folder, and the seeds
// name the sounds relative to it, so the seeds are the same bytes in any checkout.
void writeSeed (const std::filesystem::path& corpus, const std::string& name, Bytes state, const std::vector<Record>& records = {})
{
    const auto runFolder = std::filesystem::absolute (corpus).parent_path();
    state = withText (state, replaced (textOf (state), runFolder.string() + "/", ""));

    for (const auto& record : records)
    {
        const auto bytes = encode (record);
        state.insert (state.end(), bytes.begin(), bytes.end());
    }

    state.push_back ((std::uint8_t) records.size());
    std::ofstream (corpus / name, std::ios::binary).write (reinterpret_cast<const char*> (state.data()), (std::streamsize) state.size());
}

std::uint32_t indexOf (BundleInstance& instance, Steinberg::Vst::ParamID id)
{
    const auto& parameters = instance.getParameters();

    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return (std::uint32_t) i;

    return 0;
}

// Saved states as the bundle writes them: defaults, two samples with edited
// parameters, the same bypassed, the instrument's block alone as older builds
// wrote it, and the samples state with NaN and infinities sent both ways. The
// sounds are named relative to the folder the fuzzer runs in.
void writeSeeds (const std::filesystem::path& corpus, const std::filesystem::path& sounds)
{
    std::filesystem::create_directories (corpus);
    std::filesystem::create_directories (sounds);
    writeSound (sounds / "host-seed.wav", 3000);
    writeSound (sounds / "host-short.wav", 200);

    BundleInstance instance (*bundle, sampleRate, blockSize);
    const auto defaults = instance.getState();
    writeSeed (corpus, "defaults", defaults);

    const auto soundPath = [&sounds] (const char* name) { return std::filesystem::absolute (sounds / name).string(); };
    auto text = textOf (defaults);
    text = replaced (text, "slot1Path=\"\"", "slot1Path=\"" + soundPath ("host-seed.wav") + "\"");
    text = replaced (text, "slot3Path=\"\"", "slot3Path=\"" + soundPath ("host-short.wav") + "\"");
    text = withParameter (text, "slot1Length", "0.01");
    text = withParameter (text, "filterCutoff", "-0.5");

    instance.setState (ownBlock (text));
    const auto samples = instance.getState();
    writeSeed (corpus, "samples", samples);
    writeSeed (corpus, "own-block-only", ownBlock (text));

    instance.process (blockSize, { { instance.getBypassId(), 0, 1.0 } });
    writeSeed (corpus, "bypassed", instance.getState());

    const auto& parameters = instance.getParameters();
    std::vector<Record> records;

    for (const std::uint8_t flags : { std::uint8_t (2), std::uint8_t (3), std::uint8_t (4), std::uint8_t (5), std::uint8_t (6) })
    {
        Record record;
        record.parameter = (std::uint32_t) (records.size() * 7 % parameters.size());
        record.offset = (std::uint16_t) (records.size() * 50);
        record.flags = flags;
        record.block = (std::uint8_t) records.size();
        record.value = flags >= 4 ? -1.0f : 0.5f;
        records.push_back (record);
    }

    Record bypass;
    bypass.parameter = indexOf (instance, instance.getBypassId());
    bypass.flags = 2;
    records.push_back (bypass);

    // Texts of one of the instrument's parameters and of one the framework adds
    // for a MIDI controller (the last), which the format's own code writes.
    for (const auto parameter : { std::uint32_t (0), (std::uint32_t) parameters.size() - 1 })
    {
        Record asked;
        asked.parameter = parameter;
        asked.flags = 8;
        asked.value = -1.0f;
        records.push_back (asked);
    }
    writeSeed (corpus, "samples-with-nan", samples, records);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    bundle = std::make_unique<BundleModule> (TAVROLITH_VST3_BUNDLE);

    if (*argc == 4 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        writeSeeds ((*argv)[2], (*argv)[3]);
        std::exit (0);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1 << 20))
        return -1;

    auto numRecords = std::min<std::size_t> (data[size - 1], maximumRecords);
    numRecords = std::min (numRecords, (size - 1) / recordSize);
    const auto stateSize = size - 1 - numRecords * recordSize;

    BundleInstance instance (*bundle, sampleRate, blockSize);
    const auto& parameters = instance.getParameters();

    timed ("setState", [&] { instance.setState (Bytes (data, data + stateSize)); });

    std::vector<std::vector<ParameterChange>> changes (blocksPlayed);
    std::vector<Steinberg::Vst::ParamID> touched;

    for (std::size_t i = 0; i < numRecords; ++i)
    {
        const auto record = decode (data + stateSize + i * recordSize);
        const auto id = parameters[record.parameter % parameters.size()].id;
        touched.push_back (id);

        if ((record.flags & 8) != 0)
            for (const auto value : { record.getValue(), record.getValue() * 1.0e300 })
                checkText (instance, id, value);

        if ((record.flags & 1) != 0)
            timed ("setParamNormalized", [&] { instance.setParamNormalized (id, record.getValue()); });
        else
            changes[record.block % blocksPlayed].push_back ({ id, record.offset % blockSize, record.getValue() });
    }

    for (int block = 0; block < blocksPlayed; ++block)
    {
        const auto notes = block == 0 ? std::vector<NoteEvent> { { 0, 60, true } } : std::vector<NoteEvent> {};
        const auto output = timed ("process", [&] { return instance.process (blockSize, changes[(std::size_t) block], notes); });

        if (! allFinite (output))
            fail ("a non-finite output sample in block " + std::to_string (block));
    }

    for (const auto id : touched)
        if (! std::isfinite (instance.getParamNormalized (id)))
            fail ("parameter " + std::to_string (id) + " reads back non-finite");

    timed ("getState", [&] { return instance.getState(); });
    return 0;
}
