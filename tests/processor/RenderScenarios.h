/*
 * Builds whole-engine renders for the identity tests. Each RenderCase gives an output rate, a
 * cycle of block sizes, a sample count, a setUp that uses a Rig to write test sounds into the
 * processor's slots and set parameters, an optional per-block hook that adds MIDI or moves
 * parameters, and the expected checksum. render() makes a fresh processor and sound folder,
 * prepares at the largest block, runs setUp, resets structural smoothing, then calls processBlock
 * block by block. It folds every block's channels into an FNV-1a Checksum and tracks the peak.
 * Parameters set in setUp come before the smoothing reset; those set in beforeBlock reach the
 * block that follows.
 */
#pragma once

// Whole renders of the engine through the processor: the scenarios, the rig that
// sets them up, and the render that checksums (and, when asked, keeps) the output.

#include "TestHelpers.h"
#include "TestSounds.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace tavrolith::test::renders
{
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

// A few partials, different per slot and per channel, so that pans, widths,
// filters and the merge all have something to change.
inline float tone (int slot, int frame, int channel, double rate)
{
    // The base is 110 Hz times (1 + 0.37 × slot), so slot 3 plays 110 × 2.11 = 232.1 Hz. The
    // second channel is 0.6% higher, so left and right differ.
    const auto base = 110.0 * (1.0 + 0.37 * slot) * (channel == 0 ? 1.0 : 1.006);
    // Time comes from the frame index at the file's own rate, so a slot written at 44.1 kHz or at
    // 96 kHz holds the same waveform.
    const auto t = frame / rate;
    const auto twoPi = juce::MathConstants<double>::twoPi;
    // Three partials at 1, 2.97 and 7.1 times the base, with amplitudes 0.45, 0.2 and 0.1. The
    // peak is at most 0.75, so even the 1.3 gain used below stays under 1. The middle partial's
    // phase is shifted by the channel index in radians.
    return (float) (0.45 * std::sin (twoPi * base * t) + 0.2 * std::sin (twoPi * 2.97 * base * t + channel) + 0.1 * std::sin (twoPi * 7.1 * base * t));
}

// Holds references to the processor and sound folder that render() owns, so a Rig must not outlive
// that call.
struct Rig
{
    NebulorAudioProcessor& processor;
    const TestSoundFolder& sounds;

    // The frame count is rounded from seconds × rate, and the file name carries slot and rate. A
    // failing ASSERT_TRUE returns only from this helper; the test still records the failure.
    void load (int slot, double rate, double seconds, int channels = 2, float gain = 1.0f)
    {
        const auto frames = (int) std::lround (seconds * rate);
        const auto file = sounds.write ("slot" + juce::String (slot) + "-" + juce::String (rate) + ".wav", rate,
                                        channels, frames, [slot, rate, gain] (int frame, int channel) {
                                            return gain * tone (slot, frame, channel, rate);
                                        });
        ASSERT_TRUE (processor.loadSampleForSlot (slot, file).wasOk());
    }

    // Fills all four slots at one rate and length, in stereo at unit gain.
    void loadAll (double rate, double seconds)
    {
        for (int slot = 0; slot < 4; ++slot)
            load (slot, rate, seconds);
    }

    void set (const juce::String& id, float value) { setPlainValue (processor, id, value); }

    // Slots are zero-based here but parameter IDs are one-based, so setSlot (0, "Pan", x) sets
    // "slot1Pan".
    void setSlot (int slot, const char* suffix, float value) { set ("slot" + juce::String (slot + 1) + suffix, value); }

    // Sets the length to the number of values first, then writes playMatrixStep1 onward. The 0
    // entries in moderate's list are the rests its comment names.
    void steps (std::initializer_list<int> values)
    {
        set ("playMatrixLength", (float) values.size());
        int step = 0;

        for (auto value : values)
            set ("playMatrixStep" + juce::String (++step), (float) value);
    }

    // Every slot effect on, with different amounts per slot.
    void everyEffect()
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            // k spreads the amounts across slots: slot 0 gets k = 0 and slot 3 gets k = 0.3. So
            // Bitcrusher runs from 0.3 to 0.6 and Ring from 0.5 down to 0.2.
            const auto k = 0.1f * (float) slot;
            setSlot (slot, "Bitcrusher", 0.3f + k);
            setSlot (slot, "Ring", 0.5f - k);
            setSlot (slot, "Noise", 0.2f + k);
            setSlot (slot, "SlotFlanger", 0.6f - k);
            // Even slots get a negative amount and odd slots a positive one: -0.4, 0.4, -0.6, 0.6
            // for slots 0 to 3.
            setSlot (slot, "Filter", slot % 2 == 0 ? -0.4f - k : 0.3f + k);
            setSlot (slot, "FilterResonance", 0.7f);
            // Pan steps by 0.4, from -0.6 for slot 0 to 0.6 for slot 3.
            setSlot (slot, "Pan", -0.6f + 0.4f * (float) slot);
            setSlot (slot, "Width", 1.5f - k);
            setSlot (slot, "Phase", 0.3f);
            setSlot (slot, "FadeIn", 0.2f);
            setSlot (slot, "FadeOut", 0.15f + k);
            setSlot (slot, "Level", 0.8f);
        }

        set ("fmMergeAmount", 1.0f);
        set ("shimmerEnabled", 1.0f);
        set ("filterCutoff", -0.3f);
        set ("filterResonance", 0.6f);
    }

    // Sixteen 70 ms slices from 96 kHz sources with every effect, merge and shimmer.
    void worstCase()
    {
        // The sources are 96 kHz while the worst-case render runs at 48 kHz, so source rate and
        // output rate differ.
        loadAll (96000.0, 1.0);
        everyEffect();
        steps ({ 1, 4, 5, 8, 2, 3, 6, 7, 7, 2, 8, 5, 3, 6, 4, 1 });

        for (int slot = 0; slot < 4; ++slot)
            setSlot (slot, "Length", 0.07f);
    }

    // A plainer loop: eight 30 ms steps with rests, a few effects.
    void moderate (double sourceRate = 48000.0)
    {
        // Defaults to 48 kHz sources; the rate cases pass 44.1 or 96 kHz instead.
        loadAll (sourceRate, 0.5);
        steps ({ 1, 3, 0, 6, 5, 0, 8, 2 });

        for (int slot = 0; slot < 4; ++slot)
        {
            setSlot (slot, "Length", 0.03f);
            // Starts run from 0.1 to 0.4 of each source, one slot apart.
            setSlot (slot, "Start", 0.1f * (float) (slot + 1));
        }

        setSlot (0, "Filter", -0.5f);
        setSlot (1, "Bitcrusher", 0.6f);
        setSlot (2, "Noise", 0.3f);
        setSlot (3, "SlotFlanger", 0.4f);
        set ("fmMergeAmount", 0.5f);
    }

    // Corner snapshots for the structural values, so the morph position moves them.
    void morphCorners()
    {
        using nebulor::morph::Target;
        // Five raw target indices plus the named overlap and global-pitch targets.
        const int targets[] = { 0, 1, 2, 11, 22, (int) Target::overlap, (int) Target::globalPitch };

        // Assigning targets captures the values as they stand. So this first set goes into corner
        // 0, with globalPitch at whatever it holds now.
        set ("slot1Start", 0.05f);
        set ("slot1Length", 0.02f);
        set ("slot1Pitch", -5.0f);
        set ("globalOverlap", -0.3f);

        for (auto target : targets)
            processor.setMorphTargetAssigned (0, target, true);

        // The second set is captured into corner 3 and also stays as the live values after this
        // function returns.
        set ("slot1Start", 0.5f);
        set ("slot1Length", 0.06f);
        set ("slot1Pitch", 7.0f);
        set ("globalOverlap", 0.4f);
        set ("globalPitch", 3.0f);

        for (auto target : targets)
            processor.setMorphTargetAssigned (3, target, true);
    }
};

using Action = std::function<void (Rig&)>;
using BlockAction = std::function<void (Rig&, int block, juce::MidiBuffer&)>;

// blockSizes is cycled until samples frames have been rendered. beforeBlock may be empty, as in
// the preview case. channels defaults to stereo; the mono case passes 1.
struct RenderCase
{
    const char* name;
    double rate;
    std::vector<int> blockSizes; // used in turn
    int samples;
    Action setUp;
    BlockAction beforeBlock;
    std::uint64_t expected;
    int channels = 2;
};

// Note 60 at velocity 100 on the first sample of block 0. No note-off follows, so it is held for
// the whole render.
inline void noteAtFirstBlock (Rig&, int block, juce::MidiBuffer& midi)
{
    if (block == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
}

// Like noteAtFirstBlock, but with a chosen note at velocity 90.
inline BlockAction noteAt (int note)
{
    return [note] (Rig&, int block, juce::MidiBuffer& midi) {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);
    };
}

// FNV-1a over the bits of every output sample, channel by channel.
struct Checksum
{
    // This is the 64-bit FNV-1a starting value. Each byte is XORed in, then multiplied by the FNV
    // prime.
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            // memcpy reads the float's bit pattern without breaking aliasing rules. Because of
            // this, -0.0 and 0.0, or two NaNs with different payloads, hash differently.
            std::memcpy (&bits, samples + i, sizeof bits);

            // Bytes are taken by shifting, lowest first, so the hash does not depend on the host's
            // byte order.
            for (int byte = 0; byte < 4; ++byte)
            {
                value ^= (bits >> (8 * byte)) & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }
};

inline const std::vector<RenderCase>& getRenderCases()
{
    // Built once on first use and shared by both identity tests.
    static const std::vector<RenderCase> cases {
        { "worst case loop", 48000.0, { 512 }, 110000, [] (Rig& r) { r.worstCase(); }, noteAtFirstBlock, 0x1e53abce9321fcadull },
        { "most negative overlap", 48000.0, { 512 }, 60000, [] (Rig& r) {
             r.worstCase();
             // -1.4 lies past the ±0.8 limit that the resolved overlap keeps, so the render plays
             // at the clamped value.
             r.set ("globalOverlap", -1.4f);
         },
          noteAtFirstBlock,
          0xb90367fd128c0cc2ull },
        { "first note not the root", 48000.0, { 256 }, 24000, [] (Rig& r) { r.moderate(); }, noteAt (67), 0x41425f5e400c865dull },
        { "new note every eight blocks", 48000.0, { 128 }, 48000, [] (Rig& r) { r.moderate(); }, [] (Rig&, int block, juce::MidiBuffer& midi) {
              // Precedence makes this 55 + ((block / 8) × 5 % 17): blocks 0, 8, 16, 24, 32 play
              // notes 55, 60, 65, 70, 58. Velocity is 60 + block % 60, so block 64 plays at 64.
              if (block % 8 == 0)
                  midi.addEvent (juce::MidiMessage::noteOn (1, 55 + (block / 8) * 5 % 17, (juce::uint8) (60 + block % 60)), 0); }, 0x46cec87d049c0c23ull },
        { "structure moved every block", 48000.0, { 256 }, 48000, [] (Rig& r) {
              r.moderate();
              r.morphCorners(); }, [] (Rig& r, int block, juce::MidiBuffer& midi) {
              noteAtFirstBlock (r, block, midi);
              // t is the block index, so each parameter follows its own sine and changes before
              // every one of the 188 blocks.
              const auto t = (float) block;
              r.set ("slot2Start", 0.3f + 0.25f * std::sin (0.3f * t));
              r.set ("slot3Length", 0.03f + 0.02f * std::sin (0.2f * t));
              r.set ("slot4Pitch", 6.0f * std::sin (0.25f * t));
              r.set ("globalOverlap", 0.7f * std::sin (0.15f * t));
              // Both morph coordinates stay within 0 to 1.
              r.processor.setMorphPosition ({ 0.5f + 0.5f * std::sin (0.1f * t), 0.5f + 0.5f * std::cos (0.13f * t) }); }, 0x92bc59a34b4c64beull },
        { "random order", 48000.0, { 512 }, 72000, [] (Rig& r) {
             r.moderate();
             r.set ("randomOrderEnabled", 1.0f);
             r.setSlot (1, "Reverse", 1.0f);
             r.setSlot (2, "Reverse", 1.0f);
         },
          noteAtFirstBlock,
          0x288b11f399b0ee51ull },
        { "reversed steps with fades", 44100.0, { 512 }, 24000, [] (Rig& r) {
             r.moderate();
             // Replaces moderate's eight steps with a six-step pattern.
             r.steps ({ 2, 4, 6, 8, 0, 2 });

             for (int slot = 0; slot < 4; ++slot)
             {
                 r.setSlot (slot, "FadeIn", 0.5f);
                 r.setSlot (slot, "FadeOut", 0.1f);
             }
         },
          noteAtFirstBlock,
          0x95665423a08330d5ull },
        { "wrapping sources", 48000.0, { 512 }, 24000, [] (Rig& r) {
             for (int slot = 0; slot < 4; ++slot)
             {
                 // Sources are 20 to 50 ms at 44.1 kHz, mono in even slots and stereo in odd ones.
                 // A 60 ms slice pitched up 12 semitones or more needs over 120 ms of source.
                 r.load (slot, 44100.0, 0.02 + 0.01 * slot, slot % 2 + 1);
                 r.setSlot (slot, "Length", 0.06f);
                 r.setSlot (slot, "Pitch", 12.0f + 3.0f * (float) slot);
             }

             r.steps ({ 1, 3, 5, 7, 2, 4, 6, 8 });
             r.setSlot (0, "SlotFlanger", 0.7f);
             r.set ("shimmerEnabled", 1.0f);
         },
          noteAt (72),
          0x5cda58438890afcfull },
        { "pitch envelope", 48000.0, { 512 }, 48000, [] (Rig& r) {
              r.moderate();
              r.set ("pitchEnvAmount", 12.0f);
              r.set ("pitchAttack", 0.05f);
              r.set ("pitchDecay", 0.2f);
              r.set ("pitchSustain", 0.8f); }, [] (Rig& r, int block, juce::MidiBuffer& midi) {
              noteAtFirstBlock (r, block, midi);

              // Block 60 starts 30720 samples into the 48000-sample render, so the release stage
              // is rendered too.
              if (block == 60)
                  midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0); }, 0x513c748ea33a340dull },
        { "22.05 kHz", 22050.0, { 512 }, 22050, [] (Rig& r) { r.moderate (44100.0); r.everyEffect(); }, noteAt (64), 0xa409d179a30af63cull },
        { "44.1 kHz", 44100.0, { 512 }, 22050, [] (Rig& r) { r.moderate (44100.0); r.everyEffect(); }, noteAt (64), 0xdd9e96b1cd1bca72ull },
        { "96 kHz", 96000.0, { 512 }, 48000, [] (Rig& r) { r.moderate (96000.0); r.everyEffect(); }, noteAt (64), 0x183f8beb76cb487dull },
        { "192 kHz", 192000.0, { 1024 }, 96000, [] (Rig& r) { r.moderate (96000.0); r.everyEffect(); }, noteAt (64), 0x25df3c5409462ca5ull },
        { "blocks of 1", 48000.0, { 1 }, 6000, [] (Rig& r) {
              // 6000 one-sample blocks. The level change lands at block 2500, which is sample
              // 2500.
              r.moderate();
              r.everyEffect(); }, [] (Rig& r, int block, juce::MidiBuffer& midi) {
              noteAtFirstBlock (r, block, midi);

              if (block == 2500)
                  r.setSlot (0, "Level", 0.4f); }, 0x8800fae39f9f6c49ull },
        { "blocks of 4096", 48000.0, { 4096 }, 40960, [] (Rig& r) {
              // Ten blocks of 4096. Block 4 starts at sample 16384.
              r.moderate();
              r.everyEffect(); }, [] (Rig& r, int block, juce::MidiBuffer& midi) {
              noteAtFirstBlock (r, block, midi);

              if (block == 4)
                  r.setSlot (0, "Level", 0.4f); }, 0x8c645a8b0280e09bull },
        { "varying blocks", 48000.0, { 1, 3, 64, 100, 511, 4096, 17, 2048, 128 }, 36000, [] (Rig& r) {
              // The nine sizes sum to 6968 per cycle. 36000 samples is five cycles (34840) plus
              // 1160: 1, 3, 64, 100 and 511 use 679, and the 4096 entry is cut to 481.
              r.moderate();
              r.everyEffect(); }, [] (Rig& r, int block, juce::MidiBuffer& midi) {
              noteAtFirstBlock (r, block, midi);
              // Each block moves the start of slot block % 4, to one of seven values from 0.2 to
              // 0.5.
              r.setSlot (block % 4, "Start", 0.2f + 0.05f * (float) (block % 7)); }, 0x6b40e01954780f47ull },
        // The shimmer's tangent driven hard, its last bits raised by strongly resonant
        // low-passes behind it: in the slot (its peak at full resonance) and the master.
        { "shimmer into resonant low-passes", 48000.0, { 512 }, 48000, [] (Rig& r) {
             for (int slot = 0; slot < 4; ++slot)
             {
                 // Gain 1.3 lifts the tone's peak to at most 0.975.
                 r.load (slot, 48000.0, 0.5, 2, 1.3f);
                 r.setSlot (slot, "Length", 0.05f);
                 r.setSlot (slot, "Start", 0.15f * (float) slot);
                 r.setSlot (slot, "Filter", -0.3f - 0.1f * (float) slot);
                 r.setSlot (slot, "FilterResonance", 1.0f);
             }

             r.steps ({ 1, 3, 5, 7, 2, 4, 6, 8 });
             r.set ("shimmerEnabled", 1.0f);
             r.set ("filterCutoff", -0.4f);
             r.set ("filterResonance", 1.0f);
         },
          noteAtFirstBlock,
          0xa3a47626a9920e25ull },
        { "mono output", 48000.0, { 512 }, 12000, [] (Rig& r) { r.moderate(); }, noteAtFirstBlock, 0x181e6daf1f5c23eeull, 1 },
        { "preview", 48000.0, { 256 }, 12000, [] (Rig& r) {
             r.moderate();
             r.setSlot (2, "Length", 0.07f);
             r.setSlot (2, "Reverse", 1.0f);
             // The preview starts during setUp. With no beforeBlock, no MIDI ever arrives, so all
             // output comes from the preview.
             r.processor.startSlotPreview (2);
         },
          {},
          0xb2fe6d08ae124472ull },
    };

    return cases;
}

struct Render
{
    std::uint64_t checksum = 0;
    float peak = 0.0f;
    std::vector<std::vector<float>> channels; // every output sample, when asked for
};

// keepSamples fills Render::channels with every output sample. The checksum and peak are produced
// either way.
inline Render render (const RenderCase& c, bool keepSamples = false)
{
    TestSoundFolder sounds;
    NebulorAudioProcessor processor;
    Rig rig { processor, sounds };

    // prepareToPlay and the working buffer both get the largest block. Smaller blocks reuse that
    // memory through a view.
    const auto largestBlock = *std::max_element (c.blockSizes.begin(), c.blockSizes.end());
    processor.prepareToPlay (c.rate, largestBlock);
    c.setUp (rig);
    // Runs after setUp, so only parameters changed later, in beforeBlock, are still being
    // smoothed.
    processor.resetStructuralParameterSmoothing();

    juce::AudioBuffer<float> buffer (c.channels, largestBlock);
    Checksum checksum;
    Render result;

    if (keepSamples)
        result.channels.resize ((size_t) c.channels);

    // block counts every call, so beforeBlock hooks and the block-size cycle both index by it. The
    // loop ends once done reaches samples.
    for (int done = 0, block = 0; done < c.samples; ++block)
    {
        // The last block is cut to what remains, as in the 481-frame example above.
        const auto size = std::min (c.samples - done, c.blockSizes[(size_t) block % c.blockSizes.size()]);
        // The view refers to the buffer's channel pointers with this block's length; no audio is
        // copied.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), c.channels, size);
        juce::MidiBuffer midi;

        if (c.beforeBlock)
            c.beforeBlock (rig, block, midi);

        processor.processBlock (view, midi);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            // Samples are hashed block by block and channel by channel within each block. The same
            // audio under other block sizes gives another checksum: at 512, the order is L0–L511,
            // R0–R511, then the next block.
            checksum.add (view.getReadPointer (channel), size);

            if (keepSamples)
                result.channels[(size_t) channel].insert (result.channels[(size_t) channel].end(),
                                                          view.getReadPointer (channel), view.getReadPointer (channel) + size);
            // getMagnitude returns the largest absolute sample, so peak covers every channel of
            // every block.
            result.peak = std::max (result.peak, view.getMagnitude (channel, 0, size));
        }

        done += size;
    }

    result.checksum = checksum.value;
    return result;
}
} // namespace tavrolith::test::renders
