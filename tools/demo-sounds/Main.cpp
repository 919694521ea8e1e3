// Writes a few short sounds for the demo render, so the demo needs no sound
// files from anywhere else.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace
{
// Every sound is generated and written at this rate. For example, 0.5 s becomes 24000 frames per
// channel.
constexpr double sampleRate = 48000.0;

// Calls generate with the time in seconds and the channel index (0 or 1) for every frame. It then
// writes the stereo buffer as a 24-bit WAV, returning false if the stream or writer cannot be made
// or the write fails.
bool writeSound (const juce::File& file, double seconds, const std::function<float (double, int)>& generate)
{
    const auto frames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, frames);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (channel, i, generate (i / sampleRate, channel));

    // Deleted first because JUCE's file output stream writes after an existing file's contents.
    // Starting from no file keeps a rerun from growing the WAV.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    // Ownership passes to the writer only once it exists. If createWriterFor fails, the unique_ptr
    // still deletes the stream on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder. Usage errors exit with 2 and run failures with 1.
    if (argc != 2)
    {
        std::cerr << "usage: tavrolith-demo-sounds FOLDER" << std::endl;
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));

    // createDirectory also succeeds when the folder already exists, so rerunning into the same
    // folder works.
    if (! folder.createDirectory())
    {
        std::cerr << "tavrolith-demo-sounds: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    const auto twoPi = juce::MathConstants<double>::twoPi;
    // A fixed seed, so noise.wav comes out the same on every run.
    juce::Random random (20261212);

    // The && chain stops at the first failed write. The bell's carrier is 1.5 Hz higher on channel
    // 1, so the channels differ. The buzz is a 110 Hz sawtooth whose level swings between 0.2 and
    // 1.0 three times a second. The noise lambda takes random by reference because nextFloat
    // advances it.
    const bool ok =
        writeSound (folder.getChildFile ("pluck.wav"), 0.5, [=] (double t, int) { return (float) (0.6 * std::exp (-6.0 * t) * (std::sin (twoPi * 220.0 * t) + 0.3 * std::sin (twoPi * 660.0 * t))); }) && writeSound (folder.getChildFile ("bell.wav"), 0.5, [=] (double t, int channel) { return (float) (0.5 * std::exp (-3.0 * t) * std::sin (twoPi * (523.25 + channel * 1.5) * t + 2.0 * std::sin (twoPi * 1410.0 * t))); }) && writeSound (folder.getChildFile ("noise.wav"), 0.3, [&random] (double t, int) { return (float) (0.4 * std::exp (-10.0 * t) * (random.nextFloat() * 2.0 - 1.0)); }) && writeSound (folder.getChildFile ("buzz.wav"), 0.4, [=] (double t, int) { return (float) (0.3 * (2.0 * std::fmod (110.0 * t, 1.0) - 1.0) * (0.6 + 0.4 * std::sin (twoPi * 3.0 * t))); });

    if (! ok)
    {
        std::cerr << "tavrolith-demo-sounds: writing into " << folder.getFullPathName() << " failed" << std::endl;
        return 1;
    }

    std::cout << "tavrolith-demo-sounds: wrote pluck.wav, bell.wav, noise.wav and buzz.wav to " << folder.getFullPathName() << std::endl;
    return 0;
}
