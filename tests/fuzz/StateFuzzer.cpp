// Random bytes as a saved state. Nothing may crash; bytes that are not one of
// our states, whole and undamaged, must leave the processor exactly as it was
// and say nothing; a state the processor takes must come back whole from its
// own save in a fresh instance.

#include "fuzz/FuzzSupport.h"
#include "processor/Utf8Text.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace tavrolith::fuzz;

namespace
{
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// A number the C library reads whole and finite (an integer for a morph mask).
// Looser than the processor's own check, never stricter: whatever fails here
// must leave the processor untouched.
bool isWholeNumber (const juce::String& text, bool integer)
{
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    errno = 0;

    if (integer)
    {
        (void) std::strtoll (utf8.c_str(), &end, 10);
        return ! utf8.empty() && end == utf8.c_str() + utf8.size() && errno != ERANGE;
    }

    const auto value = std::strtod (utf8.c_str(), &end);
    return ! utf8.empty() && end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

bool hasOnlyWholeNumbers (const juce::XmlElement& xml, const std::function<int (const juce::String&)>& kindOf)
{
    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto kind = kindOf (xml.getAttributeName (i));

        if (kind != 0 && ! isWholeNumber (xml.getAttributeValue (i), kind == 2))
            return false;
    }

    return true;
}

// Ours: the whole text the block says it holds, as UTF-8 (the processor refuses
// any other), holding XML of our root type, which becomes the value tree's type;
// every parameter entry with an id and a whole finite value, and the morph data's
// numbers whole.
bool isOwnState (const void* data, int size)
{
    if (size > 8)
    {
        const auto statedBytes = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (statedBytes > (juce::int64) size - 8)
            return false;

        const auto textBytes = (int) statedBytes;

        if (textBytes > 0 && ! nebulor::text::isWellFormedUtf8 (static_cast<const juce::uint8*> (data) + 8, textBytes))
            return false;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);

    if (xml == nullptr || ! xml->hasTagName ("PARAMETERS"))
        return false;

    juce::StringArray morphMasks, morphValues;
    for (int corner = 0; corner < NebulorAudioProcessor::morphCornerCount; ++corner)
    {
        morphMasks.add (NebulorAudioProcessor::getMorphMaskPropertyId (corner).toString());
        for (int target = 0; target < NebulorAudioProcessor::morphTargetCount; ++target)
            morphValues.add (NebulorAudioProcessor::getMorphValuePropertyId (corner, target).toString());
    }

    for (const auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("PARAM"))
        {
            if (! child->hasAttribute ("id") || ! child->hasAttribute ("value")
                || ! hasOnlyWholeNumbers (*child, [] (const juce::String& name) { return name == "value" ? 1 : 0; }))
                return false;
        }
        else if (child->hasTagName ("MORPH"))
        {
            const auto kindOf = [&] (const juce::String& name) {
                return morphMasks.contains (name) ? 2 : morphValues.contains (name) ? 1 : 0;
            };

            if (! hasOnlyWholeNumbers (*child, kindOf))
                return false;
        }
    }

    return true;
}

std::vector<float> parameterValues (NebulorAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

std::vector<bool> morphAssignments (const NebulorAudioProcessor& processor)
{
    std::vector<bool> assigned;
    for (int corner = 0; corner < NebulorAudioProcessor::morphCornerCount; ++corner)
        for (int target = 0; target < NebulorAudioProcessor::morphTargetCount; ++target)
            assigned.push_back (processor.isMorphTargetAssigned (corner, target));
    return assigned;
}

juce::StringArray slotStates (const NebulorAudioProcessor& processor)
{
    juce::StringArray states;
    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
    {
        const auto state = processor.getSlotState (slot);
        states.add (juce::String ((int) state.hasAudio) + state.file.getFullPathName() + "|" + state.missingPath);
    }
    return states;
}

// Any state the processor takes is saved so that a fresh instance takes it
// again, with the same parameters, morph data and samples, and saves it alike.
void expectSameAfterItsOwnSave (NebulorAudioProcessor& processor)
{
    const auto saved = save (processor);

    NebulorAudioProcessor reopened;
    ChangeCounter counter;
    reopened.addChangeListener (&counter);
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    reopened.dispatchPendingMessages();
    reopened.removeChangeListener (&counter);

    if (counter.count == 0)
        fail ("a state the processor took was refused once it had saved it");

    if (parameterValues (reopened) != parameterValues (processor))
        fail ("a saved state reopened with other parameter values");

    if (morphAssignments (reopened) != morphAssignments (processor) || reopened.getMorphState().isValid() != processor.getMorphState().isValid())
        fail ("a saved state reopened with other morph assignments");

    if (slotStates (reopened) != slotStates (processor))
        fail ("a saved state reopened with other samples");

    if (save (reopened) != saved)
        fail ("a saved state reopened and saved again differently");
}

void replaceInAttributes (juce::XmlElement& xml, const juce::String& from, const juce::String& to)
{
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        xml.setAttribute (xml.getAttributeName (i), xml.getAttributeValue (i).replace (from, to));

    for (auto* child : xml.getChildIterator())
        replaceInAttributes (*child, from, to);
}

// The fuzzer runs in the folder that holds the sounds' folder, and the seeds
// name the sounds relative to it, so the seeds are the same bytes in any checkout.
void writeSeed (const juce::File& corpus, const juce::String& name, const juce::MemoryBlock& block, const juce::File& sounds)
{
    const auto from = sounds.getFullPathName();
    const auto to = sounds.getFileName();
    const auto file = corpus.getChildFile (name);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        replaceInAttributes (*xml, from, to);
        juce::MemoryBlock relative;
        juce::AudioProcessor::copyXmlToBinary (*xml, relative);
        file.replaceWithData (relative.getData(), relative.getSize());
    }
    else
    {
        file.replaceWithText (block.toString().replace (from, to), false, false, nullptr);
    }
}

juce::MemoryBlock edited (const juce::MemoryBlock& block, const std::function<void (juce::XmlElement&)>& change)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    change (*xml);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

void setParameter (NebulorAudioProcessor& processor, const juce::String& id, float plainValue)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Saved states as a host keeps them: defaults, edited parameters with samples
// in three formats, morph data, a missing sample, and two foreign blobs.
void writeSeeds (const juce::File& corpus, const juce::File& sounds)
{
    corpus.createDirectory();
    sounds.createDirectory();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto wavFile = writeSound (sounds, "seed.wav", wav, 44100.0, 2, 2000, 24);
    const auto aiffFile = writeSound (sounds, "seed.aiff", aiff, 22050.0, 1, 1500, 16);
    const auto flacFile = writeSound (sounds, "seed.flac", flac, 48000.0, 2, 2500, 16);
    const auto goneFile = writeSound (sounds, "gone.wav", wav, 44100.0, 1, 500, 16);

    NebulorAudioProcessor processor;
    writeSeed (corpus, "defaults", save (processor), sounds);

    processor.loadSampleForSlot (0, wavFile);
    processor.loadSampleForSlot (1, aiffFile);
    processor.loadSampleForSlot (3, flacFile);
    setParameter (processor, "slot1Length", 0.03f);
    setParameter (processor, "slot2Pitch", -5.0f);
    setParameter (processor, "playMatrixLength", 11.0f);
    setParameter (processor, "filterCutoff", -0.4f);
    setParameter (processor, "fmMergeAmount", 0.6f);
    const auto withSamples = save (processor);
    writeSeed (corpus, "samples", withSamples, sounds);

    processor.setMorphTargetAssigned (0, 3, true);
    processor.setStoredMorphCornerValue (0, 3, 0.9f);
    processor.setMorphTargetAssigned (2, 40, true);
    processor.setMorphPosition ({ 0.2f, 0.7f });
    writeSeed (corpus, "morph", save (processor), sounds);

    processor.loadSampleForSlot (2, goneFile);
    const auto withGone = save (processor);
    goneFile.deleteFile();
    writeSeed (corpus, "missing", withGone, sounds);

    writeSeed (corpus, "paths-on-root-only", edited (withSamples, [] (juce::XmlElement& xml) {
                   xml.removeChildElement (xml.getChildByName ("SAMPLES"), true);
               }),
               sounds);

    // Damaged copies of our own, which must change nothing: cut short, and with
    // a value that is only partly a number.
    juce::MemoryBlock relativeSamples;
    corpus.getChildFile ("samples").loadFileAsData (relativeSamples);
    corpus.getChildFile ("cut").replaceWithData (relativeSamples.getData(), relativeSamples.getSize() / 2);
    writeSeed (corpus, "damaged-value", edited (withSamples, [] (juce::XmlElement& xml) {
                   xml.getChildByName ("PARAM")->setAttribute ("value", "0.17w3");
               }),
               sounds);

    juce::XmlElement foreign ("OTHER");
    foreign.setAttribute ("slot1Path", wavFile.getFullPathName());
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlock);
    writeSeed (corpus, "foreign", foreignBlock, sounds);

    // An older project without some parameters; elements that name parameters
    // without being entries; elements nested below ours.
    writeSeed (corpus, "older", edited (withSamples, [] (juce::XmlElement& xml) {
                   juce::Array<juce::XmlElement*> newer;
                   for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
                       if (param->getStringAttribute ("id").startsWith ("slot2") || param->getStringAttribute ("id") == "slot1Enabled")
                           newer.add (param);

                   for (auto* param : newer)
                       xml.removeChildElement (param, true);
               }),
               sounds);
    writeSeed (corpus, "foreign-elements", edited (withSamples, [] (juce::XmlElement& xml) {
                   auto* nan = xml.createNewChildElement ("X");
                   nan->setAttribute ("id", "masterGain");
                   nan->setAttribute ("value", "nan");
                   xml.createNewChildElement ("PARAMS")->setAttribute ("id", "slot1Start");
               }),
               sounds);
    writeSeed (corpus, "nested", edited (withSamples, [] (juce::XmlElement& xml) {
                   auto* level = xml.createNewChildElement ("N");
                   for (int depth = 0; depth < 6; ++depth)
                       level = level->createNewChildElement ("N");
                   level->setAttribute ("id", "masterGain");
               }),
               sounds);

    const auto text = juce::AudioProcessor::getXmlFromBinary (withSamples.getData(), (int) withSamples.getSize())->toString();
    writeSeed (corpus, "bare-xml", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), sounds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    initialise();

    if (isSeedRequest (*argc, *argv, 2))
    {
        writeSeeds (folderArgument ((*argv)[2]), folderArgument ((*argv)[3]));
        std::exit (0);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Runs last, once the processor of this input has gone.
    const juce::ScopeGuard afterInput { [] { deliverPendingMessages(); } };

    if (size > 1 << 20)
        return -1;

    const auto length = (int) size;
    NebulorAudioProcessor processor;
    const auto before = save (processor);

    ChangeCounter counter;
    processor.dispatchPendingMessages();
    processor.addChangeListener (&counter);
    processor.setStateInformation (data, length);
    processor.dispatchPendingMessages();
    processor.removeChangeListener (&counter);

    if (! isOwnState (data, length))
    {
        if (save (processor) != before)
            fail ("bytes that are not our state changed the processor");

        if (counter.count != 0)
            fail ("bytes that are not our state sent a change message");

        return 0;
    }

    // Whatever a state restores must come back whole from its own save, and play.
    if (counter.count != 0)
        expectSameAfterItsOwnSave (processor);

    if (! playsFinitely (processor))
        fail ("a restored state played a non-finite sample");

    return 0;
}
