// Paints the instrument's window into a PNG, with the demo sounds in the four
// slots, a play-matrix pattern and a morph corner in use. The processor and
// its editor are built here from the shared code: an editor opened through the
// bundle lives in a native child window that cannot be painted into an image.

#include "processor/MorphTargets.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <iostream>
#include <iterator>

namespace
{
constexpr const char* toolName = "tavrolith-window-shot";
constexpr const char* demoSoundNames[] = { "pluck.wav", "bell.wav", "noise.wav", "buzz.wav" };

// The waveforms are drawn by the thumbnail cache's background thread and
// arrive through messages: the picture is taken once two snapshots in a row
// agree, or when waiting any longer is pointless.
constexpr int settleIntervalMilliseconds = 250;
constexpr int settleLimitMilliseconds = 5000;

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || b.isNull() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pixelsA.getLinePointer (y), pixelsB.getLinePointer (y), (size_t) (a.getWidth() * pixelsA.pixelStride)) != 0)
            return false;

    return true;
}

void setParameter (NebulorAudioProcessor& processor, const juce::String& id, float value)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::Result loadDemo (NebulorAudioProcessor& processor, const juce::File& sounds)
{
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto file = sounds.getChildFile (demoSoundNames[slot]);
        const auto result = processor.loadSampleForSlot (slot, file);

        if (result.failed())
            return juce::Result::fail (file.getFullPathName() + ": " + result.getErrorMessage());
    }

    // The demo's pattern: twelve steps with reversed steps and rests.
    const int pattern[] = { 1, 3, 6, 7, 0, 2, 5, 8, 4, 0, 3, 7 };
    setParameter (processor, NebulorAudioProcessor::getPlayMatrixLengthParameterId(), (float) std::size (pattern));

    for (int step = 0; step < (int) std::size (pattern); ++step)
        processor.setPlayMatrixStepState (step, pattern[step]);

    setParameter (processor, NebulorAudioProcessor::getLengthParameterId (0), 0.045f);
    setParameter (processor, NebulorAudioProcessor::getLengthParameterId (1), 0.03f);
    setParameter (processor, NebulorAudioProcessor::getLengthParameterId (2), 0.012f);
    setParameter (processor, NebulorAudioProcessor::getPanParameterId (1), -0.6f);
    setParameter (processor, NebulorAudioProcessor::getPanParameterId (3), 0.5f);
    setParameter (processor, NebulorAudioProcessor::getFilterCutoffParameterId(), -0.25f);

    // The top-right corner takes slot 1's pitch up an octave and slot 2's pan across.
    using namespace nebulor::morph;
    const auto corner = (int) Corner::topRight;
    processor.setMorphTargetAssigned (corner, s1Pitch, true);
    processor.setStoredMorphCornerValue (corner, s1Pitch, 0.75f);
    processor.setMorphTargetAssigned (corner, s2Pan, true);
    processor.setStoredMorphCornerValue (corner, s2Pan, 0.9f);
    processor.setMorphPosition ({ 0.7f, 0.3f });

    return juce::Result::ok();
}

// Runs on the message loop: the editor refreshes and its waveforms arrive
// through messages, so the picture is taken from a timer.
class WindowShot final : private juce::Timer
{
public:
    WindowShot (juce::File soundsFolder, juce::File pictureFile)
        : sounds (std::move (soundsFolder)), picture (std::move (pictureFile))
    {
        startTimer (1);
    }

    ~WindowShot() override
    {
        // What a host's wrapper does before it deletes the window.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        editor.reset();
    }

    int getExitCode() const noexcept { return exitCode; }

private:
    void timerCallback() override
    {
        if (editor == nullptr)
            return open();

        waitedMilliseconds += settleIntervalMilliseconds;
        auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto settled = samePixels (snapshot, lastSnapshot);
        lastSnapshot = std::move (snapshot);

        if (settled || waitedMilliseconds >= settleLimitMilliseconds)
            finish (writePicture (lastSnapshot));
    }

    void open()
    {
        processor.prepareToPlay (48000.0, 512);

        if (const auto result = loadDemo (processor, sounds); result.failed())
            return finish (result);

        editor.reset (processor.createEditorIfNeeded());

        if (editor == nullptr)
            return finish (juce::Result::fail ("the processor made no editor"));

        startTimer (settleIntervalMilliseconds);
    }

    juce::Result writePicture (const juce::Image& image)
    {
        picture.deleteFile();

        if (! picture.getParentDirectory().createDirectory())
            return juce::Result::fail ("cannot create " + picture.getParentDirectory().getFullPathName());

        juce::FileOutputStream stream (picture);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return juce::Result::fail ("cannot write " + picture.getFullPathName());

        std::cout << toolName << ": " << image.getWidth() << " x " << image.getHeight() << " written to "
                  << picture.getFullPathName() << std::endl;
        return juce::Result::ok();
    }

    void finish (const juce::Result& result)
    {
        stopTimer();

        if (result.failed())
        {
            std::cerr << toolName << ": " << result.getErrorMessage() << std::endl;
            exitCode = 1;
        }

        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    juce::File sounds, picture;
    NebulorAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image lastSnapshot;
    int waitedMilliseconds = 0;
    int exitCode = 0;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << toolName << " DEMO_SOUNDS_FOLDER OUT.png" << std::endl;
        return 2;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto sounds = here.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    const auto picture = here.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[2])));

    juce::ScopedJuceInitialiser_GUI juce;
    int exitCode = 0;
    {
        WindowShot shot (sounds, picture);
        juce::MessageManager::getInstance()->runDispatchLoop();
        exitCode = shot.getExitCode();
    }
    return exitCode;
}
