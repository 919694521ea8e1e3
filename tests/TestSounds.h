#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tavrolith::test
{
// Test sounds are made here, by the framework's writers, never checked in.
class TestSoundFolder
{
public:
    // Unique per instance: test processes run in parallel and must not share a folder.
    TestSoundFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tavrolith-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TestSoundFolder() { folder.deleteRecursively(); }

    const juce::File& getFolder() const noexcept { return folder; }

    // Every frame of every channel holds value (frame, channel).
    juce::File write (const juce::String& name, double sampleRate, int channels, int frames,
                      const std::function<float (int, int)>& value = {}) const
    {
        auto file = folder.getChildFile (name);
        file.deleteFile();

        juce::AudioBuffer<float> buffer (channels, frames);
        for (int channel = 0; channel < channels; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                buffer.setSample (channel, frame, value ? value (frame, channel) : sine (frame, sampleRate));

        std::unique_ptr<juce::AudioFormat> format;
        int bits = 24;

        if (file.hasFileExtension ("flac"))
        {
            format = std::make_unique<juce::FlacAudioFormat>();
        }
        else if (file.hasFileExtension ("aif;aiff"))
        {
            format = std::make_unique<juce::AiffAudioFormat>();
        }
        else if (file.hasFileExtension ("ogg"))
        {
            format = std::make_unique<juce::OggVorbisAudioFormat>();
            bits = 16;
        }
        else
        {
            format = std::make_unique<juce::WavAudioFormat>();
            bits = 32;
        }

        if (auto stream = file.createOutputStream())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));

            if (writer != nullptr)
            {
                stream.release();
                writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            }
        }

        return file;
    }

    // MP3 goes through Debian's lame encoder, which the framework's own MP3 writer also drives.
    // Lame keeps the source's rate; extra options go before the file names.
    juce::File writeMp3 (const juce::String& name, double sampleRate, int channels, int frames,
                         const juce::StringArray& options = { "-b", "128" }) const
    {
        const auto wav = write (name + ".source.wav", sampleRate, channels, frames);
        auto mp3 = folder.getChildFile (name);

        juce::ChildProcess lame;
        juce::StringArray command { "lame", "--quiet" };
        command.addArray (options);
        command.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });

        if (! lame.start (command) || ! lame.waitForProcessToFinish (30000) || lame.getExitCode() != 0)
            return {};

        return mp3;
    }

    juce::File writeText (const juce::String& name, const juce::String& text) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    static float sine (int frame, double sampleRate)
    {
        return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * frame / sampleRate);
    }

private:
    juce::File folder;
};

// A WAV header claiming dataBytes of audio, followed by only a few real bytes:
// what a truncated or forged file looks like.
inline juce::MemoryBlock makeWavHeader (int formatTag, int channels, int bitsPerSample, juce::uint32 dataBytes)
{
    // Unsigned, so that forged channel counts wrap as they would in a file.
    const auto bytesPerFrame = (juce::uint32) channels * (juce::uint32) bitsPerSample / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (dataBytes <= 0xffffffffu - 36 ? dataBytes + 36 : 0xffffffffu));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt ((int) (44100u * bytesPerFrame));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.writeRepeatedByte (0x11, 4096);
    return out.getMemoryBlock();
}
} // namespace tavrolith::test
