/*
 * Drives a loaded plug-in instance offline: it sets a stereo layout, prepares the plug-in,
 * processes discarded preroll, then processes the output length in blocks while checking every
 * sample. render builds its MIDI schedule once. For each block it draws a size from BlockSizes and
 * adds the scheduled messages due since the previous block start. It then lets an optional
 * callback add to the MIDI, processes the block, checks it, and folds it into peak, RMS and a
 * hash, writing it to a WAV through a temporary file when one is requested. prepareForRendering
 * must run first, because render and waitForSilence size their buffers from the prepared block
 * size. waitForSilence sends all notes off and processes until the output has stayed at zero long
 * enough.
 */
#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace tavrolith::render
{
namespace
{
// Every scheduled message and the all-notes-off go out on this channel.
constexpr int midiChannel = 1;

// Times are converted to frames in double; the tolerance keeps a time that is
// exactly on a block boundary (like 0.5 s at 48 kHz) from slipping to the next block.
constexpr double frameTolerance = 1.0e-6;

// 0.5 s at 48000 Hz should give frame 24000. If the product comes out as 24000.0000001, the
// tolerance keeps ceil at 24000 instead of 24001. Negative results are clamped to frame 0.
juce::int64 getFirstFrameAtOrAfter (double seconds, double sampleRate)
{
    return juce::jmax ((juce::int64) 0, (juce::int64) std::ceil (seconds * sampleRate - frameTolerance));
}

// Fixed blocks of --block, or with --varying-blocks sizes drawn from 1 to it.
class BlockSizes
{
public:
    // Without a seed, the generator is seeded with 0 but never used.
    explicit BlockSizes (const RenderOptions& options)
        : maximum (options.blockSize),
          varying (options.varyingBlocksSeed.has_value()),
          random (options.varyingBlocksSeed.value_or (0))
    {
    }

    // nextInt (maximum) yields 0..maximum-1, so sizes run from 1 to the prepared block size. A
    // given seed gives the same sequence in every render.
    int next() { return varying ? 1 + random.nextInt (maximum) : maximum; }

private:
    int maximum;
    bool varying;
    juce::Random random;
};

struct ScheduledMessage
{
    // Counted in output frames, where 0 is the first sample after the preroll.
    juce::int64 frame = 0;
    juce::MidiMessage message;
};

// In the order they go out within a block: controllers first, so a pedal sent
// with a note already applies to it, then notes, then their releases.
std::vector<ScheduledMessage> scheduleMidi (const RenderOptions& options)
{
    // Messages are pushed in the order the comment above gives, and fillMidiForBlock adds them to
    // a block in this vector order, all at sample 0.
    std::vector<ScheduledMessage> scheduled;
    const auto frameFor = [&options] (double seconds) { return getFirstFrameAtOrAfter (seconds, options.sampleRate); };

    for (const auto& change : options.controllers)
        scheduled.push_back ({ frameFor (change.atSeconds), juce::MidiMessage::controllerEvent (midiChannel, change.controller, change.value) });

    for (const auto& note : options.notes)
        scheduled.push_back ({ 0, juce::MidiMessage::noteOn (midiChannel, note.noteNumber, (juce::uint8) note.velocity) });

    // Each note gets its own note-off at the same frame. --note 60 --note 64 --release-at 1 at
    // 48000 Hz gives two note-offs at frame 48000.
    if (options.releaseAtSeconds.has_value())
        for (const auto& note : options.notes)
            scheduled.push_back ({ frameFor (*options.releaseAtSeconds), juce::MidiMessage::noteOff (midiChannel, note.noteNumber) });

    return scheduled;
}

// A message goes out at the first sample of the first block starting at or
// after its frame, whatever the block sizes.
void fillMidiForBlock (juce::MidiBuffer& midi, const std::vector<ScheduledMessage>& scheduled,
                       juce::int64 previousBlockStart, juce::int64 blockStart)
{
    // The window (previousBlockStart, blockStart] covers the frames since the last block start.
    // The first call uses -1, so frame 0 goes out in the first block. With blocks starting at 0,
    // 512 and 1024, frame 600 goes out at sample 0 of the block starting at 1024. A frame past the
    // last block start is never sent.
    for (const auto& item : scheduled)
        if (item.frame > previousBlockStart && item.frame <= blockStart)
            midi.addEvent (item.message, 0);
}

// Asks for a stereo first output bus with every other output disabled, optionally with all inputs
// disabled. It returns whether the plug-in accepted the layout, and false when it has no output
// bus at all.
bool trySetLayout (juce::AudioPluginInstance& plugin, bool disableInputs)
{
    auto layout = plugin.getBusesLayout();

    if (layout.outputBuses.isEmpty())
        return false;

    if (disableInputs)
        for (auto& input : layout.inputBuses)
            input = juce::AudioChannelSet::disabled();

    for (int i = 0; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = i == 0 ? juce::AudioChannelSet::stereo()
                                                     : juce::AudioChannelSet::disabled();

    return plugin.setBusesLayout (layout);
}

// Denormals count too: under the flush-to-zero mode the plug-in processes in,
// none can come out of its arithmetic, so one in the output is a fault.
void checkSamples (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                   juce::int64 firstFrame, const char* where)
{
    // Throws at the first sample that is neither normal nor zero, which means NaN, infinite or
    // subnormal. The message gives the absolute frame (firstFrame + i) and a 1-based channel.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto kind = std::fpclassify (samples[i]);

            if (kind == FP_NORMAL || kind == FP_ZERO)
                continue;

            const auto description = kind == FP_NAN        ? juce::String ("NaN")
                                     : kind == FP_INFINITE ? juce::String ("infinite")
                                                           : "denormal (" + juce::String (samples[i], 9) + ")";

            throw ToolFailure (exitNonFiniteOutput,
                               juce::String (where) + " sample " + juce::String (firstFrame + i) + " on channel " + juce::String (channel + 1) + " is " + description);
        }
    }
}

// FNV-1a over the sample bits: equal hashes mean equal renders, bit for bit.
void addToHash (juce::uint64& hash, const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Only the two stereo channels are hashed, block by block, left channel then right. The hash
    // therefore also depends on how the audio was split into blocks. Two renders with the same
    // options and seed get the same block sizes, so their hashes can be compared.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (buffer.getReadPointer (channel));

        for (size_t i = 0; i < (size_t) numSamples * sizeof (float); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
}

class WavOutput
{
public:
    // Writes two channels of 32-bit samples to a temporary file, which only replaces the target in
    // finish.
    WavOutput (const juce::File& target, double sampleRate)
        : temporary (target)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! stream->openedOk())
            throw ToolFailure (exitRunFailed, "cannot write " + target.getFullPathName().quoted());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
            throw ToolFailure (exitRunFailed, "cannot create a WAV writer for " + target.getFullPathName().quoted());

        // Ownership passes to the writer only after it exists. If creation fails, the unique_ptr
        // still owns the stream and closes it.
        stream.release(); // now owned by the writer
    }

    void write (const juce::AudioBuffer<float>& stereo, int numSamples)
    {
        if (! writer->writeFromAudioSampleBuffer (stereo, 0, numSamples))
            throw ToolFailure (exitRunFailed, "writing " + temporary.getTargetFile().getFullPathName().quoted() + " failed");
    }

    void finish()
    {
        // Destroying the writer completes and closes the WAV before the temporary is moved over
        // the target.
        writer.reset();

        if (! temporary.overwriteTargetFileWithTemporary())
            throw ToolFailure (exitRunFailed, "cannot replace " + temporary.getTargetFile().getFullPathName().quoted());
    }

private:
    // Rendering into a temporary keeps a failed run from leaving a partial WAV behind.
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
} // namespace

juce::String RenderSummary::toString() const
{
    char numbers[96];
    // %.9g prints nine significant digits.
    std::snprintf (numbers, sizeof (numbers), " peak=%.9g rms=%.9g", peak, rms);

    auto line = "frames=" + juce::String (frames) + juce::String (numbers);

    // "silent" is appended only when no output sample was nonzero.
    if (peak <= 0.0)
        line << " silent";

    return line;
}

void prepareForRendering (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    // Tries stereo output with inputs disabled, then with inputs left as they are. If the plug-in
    // refuses both, it enables every bus and relies on the channel check below.
    if (! trySetLayout (plugin, true) && ! trySetLayout (plugin, false))
        plugin.enableAllBuses();

    if (plugin.getMainBusNumOutputChannels() != 2)
        throw ToolFailure (exitRunFailed, "the plug-in offers no stereo output (main output has " + juce::String (plugin.getMainBusNumOutputChannels()) + " channels)");

    // The rate and block size are set before prepareToPlay, which receives the same values.
    plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);
}

RenderSummary render (juce::AudioPluginInstance& plugin, const RenderOptions& options, const BeforeOutputBlock& beforeOutputBlock)
{
    const auto totalFrames = options.getTotalFrames();
    // Preroll is rounded up to whole frames, and its last block may run past this count.
    const auto prerollFrames = getFirstFrameAtOrAfter (options.prerollSeconds, options.sampleRate);
    const auto scheduled = scheduleMidi (options);
    BlockSizes blockSizes (options);

    std::unique_ptr<WavOutput> wav;

    if (options.outputWav.has_value())
        wav = std::make_unique<WavOutput> (*options.outputWav, options.sampleRate);

    // A single buffer serves as both input and output for processBlock, so it needs as many
    // channels as the larger side, and at least two. It is allocated once at the prepared size,
    // and each block is a view over its first samples.
    const auto numChannels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 processed = 0; processed < prerollFrames;)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, blockSizes.next());
        // Clearing before each process call gives the plug-in silent input and removes the
        // previous block's output.
        block.clear();
        midi.clear();
        plugin.processBlock (block, midi);
        // Preroll blocks get no MIDI and are checked but not measured, hashed or written. Their
        // frame numbers count from the start of the preroll.
        checkSamples (block, 2, block.getNumSamples(), processed, "preroll");
        processed += block.getNumSamples();
    }

    double sumOfSquares = 0.0;
    float peak = 0.0f;
    juce::uint64 hash = 0xcbf29ce484222325ull;
    // Starting at -1 lets fillMidiForBlock include frame 0 in the first output block.
    juce::int64 previousBlockStart = -1;

    for (juce::int64 blockStart = 0; blockStart < totalFrames;)
    {
        // The last block may be short: process exactly what is left, as a host would at the end.
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSizes.next(), totalFrames - blockStart);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        block.clear();
        midi.clear();
        fillMidiForBlock (midi, scheduled, previousBlockStart, blockStart);

        // The callback runs after the scheduled messages are added, so anything it adds follows
        // them in the buffer.
        if (beforeOutputBlock)
            beforeOutputBlock (blockStart, numSamples, midi);

        plugin.processBlock (block, midi);
        checkSamples (block, 2, numSamples, blockStart, "output");
        addToHash (hash, block, numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                peak = juce::jmax (peak, std::abs (samples[i]));
                sumOfSquares += (double) samples[i] * (double) samples[i];
            }
        }

        if (wav != nullptr)
        {
            // Only the first two channels go to the WAV, even when the buffer has more.
            juce::AudioBuffer<float> stereo (block.getArrayOfWritePointers(), 2, numSamples);
            wav->write (stereo, numSamples);
        }

        previousBlockStart = blockStart;
        blockStart += numSamples;
    }

    if (wav != nullptr)
        wav->finish();

    RenderSummary summary;
    summary.frames = totalFrames;
    summary.peak = peak;
    // The RMS covers both channels. A constant 0.5 on both gives sqrt (0.25 * 2N / 2N) = 0.5.
    // parseCommandLine guarantees totalFrames is at least 1, so the divisor is nonzero.
    summary.rms = std::sqrt (sumOfSquares / (double) (2 * totalFrames));
    summary.outputHash = hash;
    return summary;
}

// silentSince is the frame just after the last block that held any nonzero sample. The loop ends
// once silentFrames have passed since then. At 48000 Hz, 0.1 s is 4800 frames, which with
// 512-sample blocks takes ten silent blocks in a row (5120 frames). Every block is the full
// prepared size.
void waitForSilence (juce::AudioPluginInstance& plugin, const RenderOptions& options, double silentSeconds, double limitSeconds)
{
    const auto silentFrames = getFirstFrameAtOrAfter (silentSeconds, options.sampleRate);
    const auto limitFrames = getFirstFrameAtOrAfter (limitSeconds, options.sampleRate);
    const auto numChannels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::allNotesOff (midiChannel), 0);

    juce::int64 silentSince = 0;

    for (juce::int64 processed = 0; processed - silentSince < silentFrames;)
    {
        // The limit is checked before each block, so at most limitFrames rounded up to a whole
        // block are processed before giving up.
        if (processed >= limitFrames)
            throw ToolFailure (exitRunFailed, "--then-state: the output did not fall silent within " + juce::String (limitSeconds) + " s of all notes off");

        buffer.clear();
        plugin.processBlock (buffer, midi);
        // Clearing after the first call means the all-notes-off goes out only once.
        midi.clear();
        checkSamples (buffer, 2, options.blockSize, processed, "silence");

        for (int channel = 0; channel < 2; ++channel)
            if (buffer.getMagnitude (channel, 0, options.blockSize) > 0.0f)
                silentSince = processed + options.blockSize;

        processed += options.blockSize;
    }
}

} // namespace tavrolith::render
