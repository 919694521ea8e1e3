#include "TestHelpers.h"
#include "TestSounds.h"

#include <ogg/ogg.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

using tavrolith::test::countChangeMessages;
using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{

class SampleSlots : public PreparedProcessor
{
protected:
    TestSoundFolder sounds;
};

// Writes bits most significant first, as an MP3 frame holds them.
class BitWriter
{
public:
    void put (juce::uint32 value, int bits)
    {
        for (int i = bits; --i >= 0;)
        {
            if (used % 8 == 0)
                bytes.push_back (0);

            bytes.back() |= (juce::uint8) (((value >> i) & 1u) << (7 - used % 8));
            ++used;
        }
    }

    std::vector<juce::uint8> bytes;
    int used = 0;
};

// MPEG-1 layer III frames, 44.1 kHz joint stereo with intensity stereo, whose
// right channel holds one value in the last long scale-factor band: the
// intensity pass then starts at the end of the 576-value granule.
juce::MemoryBlock makeIntensityStereoMp3 (int frames)
{
    constexpr int frameBytes = 417; // 128 kbit/s, no padding
    constexpr int regionBits = 81;  // 78 zero pairs of one bit, one pair (1, 0) of two, its sign

    juce::MemoryBlock file;

    for (int frame = 0; frame < frames; ++frame)
    {
        BitWriter w;
        w.put (0xfffb, 16); // sync, MPEG-1, layer III, no CRC
        w.put (9, 4);       // 128 kbit/s
        w.put (0, 2);       // 44.1 kHz
        w.put (0, 2);       // no padding, private bit
        w.put (1, 2);       // joint stereo
        w.put (1, 2);       // intensity stereo on, mid-side off
        w.put (0, 4);

        w.put (0, 9); // main data starts in this frame
        w.put (0, 3);
        w.put (0, 8); // scale-factor reuse, both channels

        for (int granule = 0; granule < 2; ++granule)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto right = channel == 1;
                w.put (right ? regionBits : 0, 12); // part 2 and 3 length
                w.put (right ? 288 : 0, 9);         // big values: the whole granule
                w.put (210, 8);                     // global gain
                w.put (0, 4);                       // no scale-factor bits
                w.put (0, 1);                       // long blocks
                w.put (0, 5);                       // tables 0, 0, 1
                w.put (0, 5);
                w.put (right ? 1 : 0, 5);
                w.put (15, 4); // region 0 ends at value 162
                w.put (4, 3);  // region 1 at 418, where the last band begins
                w.put (0, 3);
            }
        }

        for (int granule = 0; granule < 2; ++granule)
        {
            w.put (0b010, 3); // (1, 0), positive
            for (int pair = 0; pair < 78; ++pair)
                w.put (1, 1); // (0, 0)
        }

        w.bytes.resize ((size_t) frameBytes, 0);
        file.append (w.bytes.data(), w.bytes.size());
    }

    return file;
}

// The largest resident size of this process since the last resetResidentPeak(), in bytes.
juce::int64 peakResidentBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;

    while (status >> key)
    {
        if (key == "VmHWM:")
        {
            juce::int64 kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }

    return 0;
}

void resetResidentPeak() { std::ofstream ("/proc/self/clear_refs") << "5"; }

// The file's bytes, changed in place by edit.
void editBytes (const juce::File& file, const std::function<void (juce::uint8*, size_t)>& edit)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    edit (static_cast<juce::uint8*> (bytes.getData()), bytes.getSize());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void putBigEndian (juce::uint8* at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (juce::uint8) (value >> (24 - 8 * i));
}

// The file's first part, as a download or a copy cut short leaves it.
juce::File truncated (const juce::File& file, double keep)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto cut = file.getSiblingFile ("cut-" + file.getFileName());
    cut.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * keep));
    return cut;
}

// STREAMINFO, the first block, ends its fixed fields with the total frame count
// in 36 bits from the low half of byte 21.
juce::File claimingFlacFrames (const juce::File& file, juce::uint64 frames)
{
    editBytes (file, [&] (juce::uint8* b, size_t size) {
        ASSERT_GT (size, 26u);
        ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);
        ASSERT_EQ (b[4] & 0x7f, 0); // STREAMINFO
        b[21] = (juce::uint8) ((b[21] & 0xf0) | ((frames >> 32) & 0x0f));
        putBigEndian (b + 22, (juce::uint32) frames);
    });
    return file;
}

// The length is the last page's granule position; the page's checksum is made again.
juce::File claimingOggFrames (const juce::File& file, juce::int64 frames)
{
    editBytes (file, [&] (juce::uint8* b, size_t size) {
        size_t last = 0;
        for (size_t i = 0; i + 27 < size; ++i)
            if (std::memcmp (b + i, "OggS", 4) == 0)
                last = i;

        ASSERT_GT (last, 0u);
        for (int i = 0; i < 8; ++i)
            b[last + 6 + (size_t) i] = (juce::uint8) (frames >> (8 * i));

        ogg_page page {};
        page.header = b + last;
        page.header_len = 27 + b[last + 26];
        page.body = page.header + page.header_len;
        for (int segment = 0; segment < b[last + 26]; ++segment)
            page.body_len += b[last + 27 + (size_t) segment];

        ASSERT_EQ (last + (size_t) (page.header_len + page.body_len), size);
        ogg_page_checksum_set (&page);
    });
    return file;
}

// Lame's Info (or Xing) header in the first frame: flags, then the frame count.
juce::File claimingMp3Frames (const juce::File& file, juce::uint32 frames)
{
    editBytes (file, [&] (juce::uint8* b, size_t size) {
        for (size_t i = 0; i + 12 < std::min (size, (size_t) 200); ++i)
        {
            if (std::memcmp (b + i, "Info", 4) == 0 || std::memcmp (b + i, "Xing", 4) == 0)
            {
                ASSERT_TRUE (b[i + 7] & 1); // the frame count is there
                putBigEndian (b + i + 8, frames);
                return;
            }
        }

        FAIL() << "no Info header";
    });
    return file;
}
} // namespace

TEST_F (SampleSlots, FailedLoadsSayWhyAndLeaveTheSlotAsItWas)
{
    const auto good = sounds.write ("good.wav", 44100.0, 1, 4410);
    ASSERT_TRUE (processor.loadSampleForSlot (0, good).wasOk());
    const auto before = processor.getSampleDataForSlot (0);

    const auto fifo = sounds.getFolder().getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        int slot;
        juce::File file;
        const char* message;
    };

    const Case cases[] = {
        { 4, good, "Invalid sample slot." },
        { -1, good, "Invalid sample slot." },
        { 0, sounds.getFolder().getChildFile ("deleted.wav"), "That sample file could not be found." },
        { 0, sounds.getFolder(), "That sample file could not be found." },
        { 0, sounds.writeText ("notes.wav", "this is not audio"), "Unsupported or unreadable audio file." },
        { 0, sounds.writeText ("empty.flac", ""), "Unsupported or unreadable audio file." },
        { 0, fifo, "Unsupported or unreadable audio file." },
        { 0, juce::File ("/dev/zero"), "Unsupported or unreadable audio file." },
        // The framework's decoder reads MPEG-1 only: these open, but their frames do not decode.
        { 0, sounds.writeMp3 ("mpeg2.mp3", 22050.0, 1, 22050), "Unsupported or unreadable audio file." },
        { 0, sounds.writeMp3 ("mpeg2.5.mp3", 11025.0, 1, 11025, { "-b", "32" }), "Unsupported or unreadable audio file." },
    };

    for (const auto& c : cases)
    {
        juce::Result result = juce::Result::ok();
        const auto changes = countChangeMessages (processor, [&] { result = processor.loadSampleForSlot (c.slot, c.file); });

        EXPECT_TRUE (result.failed()) << c.file.getFullPathName();
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.file.getFullPathName();
        EXPECT_EQ (processor.getSampleDataForSlot (0), before);
        EXPECT_EQ (processor.getSlotState (0).file, good);
        EXPECT_EQ (changes, 0) << c.file.getFullPathName();
    }
}

TEST_F (SampleSlots, RefusesHeadersNoBufferCanHoldWithoutAllocating)
{
    struct Case
    {
        const char* name;
        int formatTag, channels, bitsPerSample;
        juce::uint32 dataBytes;
    };

    const Case cases[] = {
        { "huge.wav", 3, 2, 32, 0xffffff00u }, // 2^29 stereo float frames: 4 GiB decoded
        { "negative-channels.wav", 1, 0xffff, 16, 0 }, // the reader widens the signed field to 2^32 - 1 channels
        { "negative-channels-with-data.wav", 1, 0x8000, 16, 4096 },
    };

    for (const auto& c : cases)
    {
        const auto header = tavrolith::test::makeWavHeader (c.formatTag, c.channels, c.bitsPerSample, c.dataBytes);
        const auto file = sounds.getFolder().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));

        const auto result = processor.loadSampleForSlot (1, file);
        EXPECT_EQ (result.getErrorMessage(), "Unsupported or unreadable audio file.") << c.name;
        EXPECT_FALSE (processor.getSlotState (1).hasAudio) << c.name;
    }
}

TEST_F (SampleSlots, CompressedFilesEndingFarShortOfTheirHeaderAreRefusedAtOnce)
{
    const auto good = sounds.write ("good.wav", 44100.0, 1, 4410);

    struct Case
    {
        juce::File file;
        bool refused;
    };

    // Files of a few kilobytes whose headers claim about 2 GB of stereo, then
    // files cut to a quarter of what their headers claim.
    const Case cases[] = {
        { claimingFlacFrames (sounds.write ("claims.flac", 44100.0, 2, 4410), juce::uint64 (1) << 28), true },
        { claimingOggFrames (sounds.write ("claims.ogg", 44100.0, 2, 88200), juce::int64 (1) << 28), true },
        { claimingMp3Frames (sounds.writeMp3 ("claims.mp3", 44100.0, 2, 4410), 200000), true },
        { truncated (sounds.write ("long.flac", 44100.0, 2, 176400), 0.25), true },
        { truncated (sounds.writeMp3 ("long.mp3", 44100.0, 1, 176400), 0.25), true },
        // Ogg's length is the granule of the last whole page there is: a cut file claims only what it holds.
        { truncated (sounds.write ("long.ogg", 44100.0, 2, 352800), 0.5), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        ASSERT_TRUE (c.file.existsAsFile());
        ASSERT_TRUE (processor.loadSampleForSlot (3, good).wasOk());
        const auto before = processor.getSampleDataForSlot (3);

        resetResidentPeak();
        const auto residentBefore = peakResidentBytes();
        const auto started = std::chrono::steady_clock::now();

        juce::Result result = juce::Result::ok();
        const auto changes = countChangeMessages (processor, [&] { result = processor.loadSampleForSlot (3, c.file); });
        const auto restored = processor.restoreSlotFromFile (2, c.file, false);

        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 1.0);
        EXPECT_LT (peakResidentBytes() - residentBefore, juce::int64 (32) << 20);

        if (c.refused)
        {
            EXPECT_EQ (result.getErrorMessage(), "Unsupported or unreadable audio file.");
            EXPECT_FALSE (restored);
            EXPECT_EQ (changes, 0);
            EXPECT_EQ (processor.getSampleDataForSlot (3), before);
            EXPECT_EQ (processor.getSlotState (3).file, good);
        }
        else
        {
            ASSERT_TRUE (result.wasOk());
            EXPECT_TRUE (restored);
            const auto frames = processor.getSampleDataForSlot (3)->buffer.getNumSamples();
            EXPECT_GT (frames, 0);
            EXPECT_LT (frames, 352800 / 2);
        }
    }
}

TEST_F (SampleSlots, GoodFilesDecodeExactlyAsOneWholeRead)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Lengths around the decoder's 65536-frame chunks, and headers a little
    // longer than their data: an MP3 without an Info header, whose length is
    // estimated from its size, and a FLAC claiming a thousand frames too many.
    const juce::File files[] = {
        sounds.write ("float.wav", 48000.0, 2, 150001),
        sounds.write ("mono.aiff", 44100.0, 1, 131072),
        sounds.write ("stereo.flac", 96000.0, 2, 150001),
        sounds.write ("stereo.ogg", 44100.0, 2, 65537),
        sounds.writeMp3 ("cbr.mp3", 44100.0, 2, 150001),
        sounds.writeMp3 ("vbr.mp3", 48000.0, 1, 150001, { "-V", "5" }),
        sounds.writeMp3 ("estimated.mp3", 32000.0, 1, 100000, { "-b", "128", "-t" }),
        claimingFlacFrames (sounds.write ("a-little-short.flac", 44100.0, 1, 100000), 101000),
    };

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        ASSERT_TRUE (file.existsAsFile());

        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> whole ((int) reader->numChannels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&whole, 0, whole.getNumSamples(), 0, true, true));

        ASSERT_TRUE (processor.loadSampleForSlot (1, file).wasOk());
        const auto data = processor.getSampleDataForSlot (1);
        ASSERT_NE (data, nullptr);
        EXPECT_DOUBLE_EQ (data->sampleRate, reader->sampleRate);
        ASSERT_EQ (data->buffer.getNumChannels(), whole.getNumChannels());
        ASSERT_EQ (data->buffer.getNumSamples(), whole.getNumSamples());

        for (int channel = 0; channel < whole.getNumChannels(); ++channel)
            EXPECT_EQ (std::memcmp (data->buffer.getReadPointer (channel), whole.getReadPointer (channel),
                                    sizeof (float) * (size_t) whole.getNumSamples()),
                       0)
                << "channel " << channel;
    }
}

TEST_F (SampleSlots, KeepsEveryFormatAtItsOwnRateAndChannelCount)
{
    struct Case
    {
        juce::String name;
        double rate;
        int channels;
        int frames;
        bool exactLength;
    };

    const Case cases[] = {
        { "mono48k.wav", 48000.0, 1, 4800, true },
        { "stereo.wav", 44100.0, 2, 2205, true },
        { "stereo.aiff", 22050.0, 2, 1000, true },
        { "mono.flac", 96000.0, 1, 9600, true },
        { "stereo.mp3", 44100.0, 2, 44100, false },
    };

    // The output rate differs from every file's rate but one: nothing is resampled.
    processor.prepareToPlay (44100.0, 512);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto file = c.name.endsWith (".mp3") ? sounds.writeMp3 (c.name, c.rate, c.channels, c.frames)
                                                   : sounds.write (c.name, c.rate, c.channels, c.frames);
        ASSERT_TRUE (file.existsAsFile());

        juce::Result result = juce::Result::ok();
        EXPECT_EQ (countChangeMessages (processor, [&] { result = processor.loadSampleForSlot (2, file); }), 1);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (processor.isSequenceDirty());

        const auto data = processor.getSampleDataForSlot (2);
        ASSERT_NE (data, nullptr);
        EXPECT_DOUBLE_EQ (data->sampleRate, c.rate);
        EXPECT_EQ (data->buffer.getNumChannels(), c.channels);

        if (c.exactLength)
            EXPECT_EQ (data->buffer.getNumSamples(), c.frames);
        else
            EXPECT_NEAR (data->buffer.getNumSamples(), c.frames, 2500); // encoder delay and padding

        const auto state = processor.getSlotState (2);
        EXPECT_TRUE (state.hasAudio);
        EXPECT_FALSE (state.hasMissingPath);
        EXPECT_EQ (state.file, file);
        EXPECT_DOUBLE_EQ (state.durationSeconds, data->buffer.getNumSamples() / c.rate);

        // The decoded sound is the one written (lossy formats only roughly).
        const auto middle = data->buffer.getNumSamples() / 2;
        float worst = 0.0f;
        for (int frame = middle; frame < middle + 100 && c.exactLength; ++frame)
            worst = std::max (worst, std::abs (data->buffer.getSample (c.channels - 1, frame) - TestSoundFolder::sine (frame, c.rate)));
        EXPECT_LT (worst, 1.0e-4f);
        EXPECT_GT (data->buffer.getMagnitude (0, data->buffer.getNumSamples()), 0.3f);
    }
}

TEST_F (SampleSlots, IntensityStereoInTheLastBandDecodes)
{
    // Run under the sanitizers, this reaches the framework's decoder where it once
    // read past the granule's last value.
    const auto file = sounds.getFolder().getChildFile ("intensity.mp3");
    const auto bytes = makeIntensityStereoMp3 (40);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_TRUE (processor.loadSampleForSlot (0, file).wasOk());
    const auto data = processor.getSampleDataForSlot (0);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->buffer.getNumChannels(), 2);
    EXPECT_GT (data->buffer.getNumSamples(), 1152);
}

TEST_F (SampleSlots, NonFiniteValuesInAFloatFileBecomeSilence)
{
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity() };
    const auto expected = [] (int frame) { return frame % 10 == 3 ? 0.0f : 0.25f; };
    const auto file = sounds.write ("damaged.wav", 44100.0, 2, 3000, [&] (int frame, int channel) {
        return frame % 10 == 3 ? specials[(frame / 10 + channel) % 3] : 0.25f;
    });

    ASSERT_TRUE (processor.loadSampleForSlot (0, file).wasOk());
    const auto data = processor.getSampleDataForSlot (0);
    ASSERT_NE (data, nullptr);

    int wrong = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < data->buffer.getNumSamples(); ++frame)
            wrong += juce::exactlyEqual (data->buffer.getSample (channel, frame), expected (frame)) ? 0 : 1;

    EXPECT_EQ (wrong, 0);

    // A held note plays it without a single non-finite sample.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    int nonFinite = 0;
    float peak = 0.0f;

    for (int i = 0; i < 20; ++i)
    {
        processor.processBlock (block, midi);
        peak = std::max (peak, block.getMagnitude (0, blockSize));

        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < blockSize; ++frame)
                nonFinite += std::isfinite (block.getSample (channel, frame)) ? 0 : 1;
    }

    EXPECT_EQ (nonFinite, 0);
    EXPECT_GT (peak, 0.0f);
}

TEST (SlotStateSnapshot, UnknownAndEmptySlotsGiveTheDefaultRecord)
{
    NebulorAudioProcessor processor;

    for (const int slot : { -1, 0, 3, 4 })
    {
        const auto state = processor.getSlotState (slot);
        EXPECT_FALSE (state.hasAudio);
        EXPECT_FALSE (state.hasMissingPath);
        EXPECT_TRUE (state.enabled);
        EXPECT_EQ (state.file, juce::File());
        EXPECT_TRUE (state.missingPath.isEmpty());
        EXPECT_DOUBLE_EQ (state.durationSeconds, 0.0);
    }

    setPlainValue (processor, "slot2Enabled", 0.0f);
    EXPECT_FALSE (processor.getSlotState (1).enabled);
}

TEST_F (SampleSlots, ReadersNeverSeeATornSampleWhileAnotherThreadReplacesIt)
{
    // Sample k holds the value k in every frame and is 100 * (k + 1) frames long.
    std::vector<juce::File> files;
    for (int k = 0; k < 6; ++k)
        files.push_back (sounds.write ("constant" + juce::String (k) + ".wav", 44100.0, 2, 100 * (k + 1),
                                       [k] (int, int) { return (float) k / 8.0f; }));

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> reads { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;

        while (! stop)
        {
            processor.processBlock (block, midi);

            for (int slot = 0; slot < 2; ++slot)
            {
                const auto data = processor.getSampleDataForSlot (slot);

                if (data == nullptr)
                    continue;

                const auto k = data->buffer.getSample (0, 0) * 8.0f;
                const auto frames = data->buffer.getNumSamples();

                if (frames != 100 * ((int) k + 1) || ! juce::exactlyEqual (data->buffer.getSample (1, frames - 1), data->buffer.getSample (0, 0)))
                    ++torn;

                ++reads;
            }
        }
    });

    for (int round = 0; round < 300; ++round)
        for (int slot = 0; slot < 2; ++slot)
            ASSERT_TRUE (processor.loadSampleForSlot (slot, files[(size_t) ((round + slot) % 6)]).wasOk());

    stop = true;
    audio.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (reads.load(), 0);
}
