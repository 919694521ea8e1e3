#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace nebulor::processor
{
// A sound file's bytes as its decoder reads them. It remembers whether the
// decoder ever wanted more than the file holds: every codec asks for more only
// once it has given out all the audio there is, so that is where the data ends,
// whatever length the header claims.
class EndWatchingInputStream final : public juce::InputStream
{
public:
    explicit EndWatchingInputStream (std::unique_ptr<juce::InputStream> source);

    bool wasAskedPastTheEnd() const noexcept { return askedPastTheEnd; }
    void forgetAskingPastTheEnd() noexcept { askedPastTheEnd = false; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    std::unique_ptr<juce::InputStream> source;
    bool askedPastTheEnd = false, lastReadWasShort = false;
};

// A sound file opened for decoding whole.
struct OpenedSampleFile
{
    std::unique_ptr<juce::AudioFormatReader> reader; // null when no format takes the file
    const EndWatchingInputStream* input = nullptr;   // owned by the reader
};

// Any thread but the audio thread. The reader of the first format that takes
// the file's extension and contents, picked as
// juce::AudioFormatManager::createReaderFor picks it, reading through an
// EndWatchingInputStream.
OpenedSampleFile openSampleFile (const juce::AudioFormatManager& formats, const juce::File& file);

// A few codec frames of any format: a header's length may run this far past the
// data, as an MP3's estimated length does, and the rest is read as silence.
constexpr juce::int64 allowedShortfallFrames = 16384;

// Any thread but the audio thread. Decodes every frame the reader's header
// claims into destination, resized to hold them, exactly as one whole read
// would. It goes a chunk at a time into a buffer that grows only with audio that
// came out, so a header claiming far more than the file holds costs no more
// than the file. False when a read fails, memory runs out, or the data ends
// more than allowedShortfallFrames before the claimed length.
bool decodeWholeSample (const OpenedSampleFile& file, juce::AudioBuffer<float>& destination);
} // namespace nebulor::processor
