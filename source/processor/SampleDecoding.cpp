#include "processor/SampleDecoding.h"

#include <algorithm>

namespace nebulor::processor
{
namespace
{
constexpr int decodeChunkFrames = 65536;

// Grows geometrically so that a long file is copied only a few times, but never
// past the claimed length, which a good file fills exactly.
void makeRoomFor (juce::AudioBuffer<float>& buffer, juce::int64 frames, juce::int64 claimedFrames)
{
    const auto held = (juce::int64) buffer.getNumSamples();

    if (frames <= held)
        return;

    const auto grown = std::min (claimedFrames, std::max (frames, 2 * held));
    buffer.setSize (buffer.getNumChannels(), (int) grown, true, false, false);
}
} // namespace

EndWatchingInputStream::EndWatchingInputStream (std::unique_ptr<juce::InputStream> sourceToUse)
    : source (std::move (sourceToUse))
{
}

juce::int64 EndWatchingInputStream::getTotalLength() { return source->getTotalLength(); }

// FLAC's decoder asks this before it reads more, the MP3 reader once its buffer is drained.
bool EndWatchingInputStream::isExhausted()
{
    const auto exhausted = source->isExhausted();
    askedPastTheEnd = askedPastTheEnd || exhausted;
    return exhausted;
}

int EndWatchingInputStream::read (void* destination, int maxBytes)
{
    const auto bytesRead = source->read (destination, maxBytes);

    // juce::InputStream's own read loop asks again at once after a short read:
    // that is still the request that reached the end, not one beyond it.
    if (maxBytes > 0 && bytesRead <= 0 && ! lastReadWasShort)
        askedPastTheEnd = true;

    lastReadWasShort = bytesRead > 0 && bytesRead < maxBytes;
    return bytesRead;
}

juce::int64 EndWatchingInputStream::getPosition() { return source->getPosition(); }

bool EndWatchingInputStream::setPosition (juce::int64 position)
{
    lastReadWasShort = false;
    return source->setPosition (position);
}

OpenedSampleFile openSampleFile (const juce::AudioFormatManager& formats, const juce::File& file)
{
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();

        if (stream == nullptr)
            continue;

        auto* input = new EndWatchingInputStream (std::move (stream));

        // The format deletes the input when it does not take the file.
        if (auto* reader = format->createReaderFor (input, true))
        {
            // Opening may look at the whole file, as FLAC's reader does when its
            // header leaves the length out; only the decoding counts.
            input->forgetAskingPastTheEnd();
            return { std::unique_ptr<juce::AudioFormatReader> (reader), input };
        }
    }

    return {};
}

bool decodeWholeSample (const OpenedSampleFile& file, juce::AudioBuffer<float>& destination)
{
    auto& reader = *file.reader;
    const auto claimedFrames = reader.lengthInSamples;

    try
    {
        destination.setSize ((int) reader.numChannels, 0);

        for (juce::int64 decoded = 0; decoded < claimedFrames;)
        {
            const auto frames = (int) std::min ((juce::int64) decodeChunkFrames, claimedFrames - decoded);
            makeRoomFor (destination, decoded + frames, claimedFrames);

            if (! reader.read (&destination, (int) decoded, frames, decoded, true, true))
                return false;

            decoded += frames;

            if (file.input->wasAskedPastTheEnd() && claimedFrames - decoded > allowedShortfallFrames)
                return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    return true;
}
} // namespace nebulor::processor
