/*
 * Loads a VST3 bundle through JUCE's hosting and addresses its parameters and state as a host sees
 * them. Parameters are matched by numeric VST3 ID. Their string IDs are recovered by hashing every
 * PARAM id found in the plug-in's own XML state, and IDs the wrapper reserves are dropped from the
 * listing. State comes in layers: the host state is XML whose IComponent child holds the component
 * state in base64. The component state is the plug-in's own state followed by a trailer from the
 * wrapper. getOwnState strips that trailer, setOwnState puts the current one back, and
 * setComponentState rewrites only the IComponent child.
 */
#include "HostedPlugin.h"

#include "RenderOptions.h"

#include <array>
#include <cstring>

namespace tavrolith::render
{
namespace
{
// IDs the JUCE VST3 wrapper reserves for the parameters it adds itself.
constexpr juce::uint32 wrapperPresetId = 0x70727374;
constexpr juce::uint32 wrapperBypassId = 0x62797073;
constexpr juce::uint32 wrapperMidiControllerFirstId = 0x6d636d00;
// A contiguous block of 16 × 130 = 2080 IDs starting at wrapperMidiControllerFirstId.
constexpr juce::uint32 wrapperMidiControllerCount = 16 * 130;

bool isWrapperParameterId (juce::uint32 id)
{
    // The range test subtracts only after checking id >= first, so the unsigned difference cannot
    // wrap.
    return id == wrapperPresetId || id == wrapperBypassId || (id >= wrapperMidiControllerFirstId && id - wrapperMidiControllerFirstId < wrapperMidiControllerCount);
}

// The wrapper hashes string IDs either masked to 31 bits or not, depending on
// how the plug-in was built; accept both so a lookup never depends on that flag.
std::array<juce::uint32, 2> hashedIds (const juce::String& stringId)
{
    return { juce::VST3ClientExtensions::convertJuceParameterId (stringId, false),
             juce::VST3ClientExtensions::convertJuceParameterId (stringId, true) };
}

constexpr const char* componentStateTag = "IComponent";
constexpr const char* wrapperTrailerMagic = "JUCEPrivateData";

// The wrapper appends [int64 0][private data][int64 size]["JUCEPrivateData"].
size_t getWrapperTrailerSize (const juce::MemoryBlock& componentState)
{
    // Returns 0 whenever no well-formed trailer is found, so callers treat the whole block as the
    // plug-in's own state. The magic is 15 bytes, so a trailer needs at least 15 + 16 = 31 bytes.
    const auto magicSize = std::strlen (wrapperTrailerMagic);
    const auto size = componentState.getSize();

    if (size < magicSize + 2 * sizeof (juce::uint64))
        return 0;

    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (std::memcmp (bytes + size - magicSize, wrapperTrailerMagic, magicSize) != 0)
        return 0;

    juce::uint64 privateSize = 0;
    // The size field sits just before the magic. It is stored little-endian, and swapIfBigEndian
    // brings it to host order.
    std::memcpy (&privateSize, bytes + size - magicSize - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    const auto fixedSize = magicSize + 2 * sizeof (juce::uint64);

    // Rejects a size field that would reach past the start of the block. For example, 10 private
    // bytes make a 41-byte trailer, which cannot fit in a 40-byte block.
    if (privateSize > size - fixedSize)
        return 0;

    return fixedSize + (size_t) privateSize;
}

void collectParamIds (const juce::XmlElement& element, juce::StringArray& ids)
{
    // Walks the XML depth first, so IDs come in document order and each appears once.
    if (element.hasTagName ("PARAM") && element.hasAttribute ("id"))
        ids.addIfNotAlreadyThere (element.getStringAttribute ("id"));

    for (auto* child : element.getChildIterator())
        collectParamIds (*child, ids);
}
} // namespace

HostedPlugin::HostedPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto fail = [&bundle] (const juce::String& why) {
        return ToolFailure (exitRunFailed, "cannot load plug-in " + bundle.getFullPathName().quoted() + ": " + why);
    };

    if (! bundle.exists())
        throw fail ("no such file or folder");

    // The manager takes ownership of the format object, so it is not deleted here.
    auto* format = new juce::VST3PluginFormat();
    formatManager.addFormat (format);

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        throw fail ("no VST3 plug-in found in it");

    juce::String error;
    // Only the first plug-in type found in the bundle is loaded.
    instance = formatManager.createPluginInstance (*types.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw fail (error.isNotEmpty() ? error : juce::String ("the plug-in refused to start"));
}

HostedPlugin::~HostedPlugin() = default;

juce::uint32 HostedPlugin::getVstId (const juce::AudioProcessorParameter& parameter)
{
    // Hosted parameters carry their VST3 ID as a decimal string. Any other parameter falls back to
    // its index.
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return (juce::uint32) hosted->getParameterID().getLargeIntValue();

    return (juce::uint32) parameter.getParameterIndex();
}

std::map<juce::uint32, juce::String> HostedPlugin::findStringIdsInState()
{
    std::map<juce::uint32, juce::String> idsByHash;
    const auto ownState = getOwnState();

    if (ownState.isEmpty())
        return idsByHash;

    // Both hash forms of each ID map back to it. On a hash collision, emplace keeps the ID met
    // first.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (ownState.getData(), (int) ownState.getSize()))
    {
        juce::StringArray ids;
        collectParamIds (*xml, ids);

        for (const auto& id : ids)
            for (auto hash : hashedIds (id))
                idsByHash.emplace (hash, id);
    }

    return idsByHash;
}

std::vector<HostedPlugin::ListedParameter> HostedPlugin::getOwnParameters()
{
    const auto stringIds = findStringIdsInState();
    std::vector<ListedParameter> listed;

    for (auto* parameter : instance->getParameters())
    {
        ListedParameter entry;
        entry.index = parameter->getParameterIndex();
        entry.vstId = getVstId (*parameter);
        entry.parameter = parameter;

        // A wrapper-range ID is skipped only when the plug-in's state does not name it, so a
        // parameter of the plug-in's own that happens to hash into that range stays listed.
        if (auto found = stringIds.find (entry.vstId); found != stringIds.end())
            entry.stringId = found->second;
        else if (isWrapperParameterId (entry.vstId))
            continue;

        listed.push_back (entry);
    }

    return listed;
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& id)
{
    const auto& parameters = instance->getParameters();

    const auto findByVstId = [&parameters] (juce::uint32 vstId) -> juce::AudioProcessorParameter* {
        for (auto* parameter : parameters)
            if (getVstId (*parameter) == vstId)
                return parameter;

        return nullptr;
    };

    // Treated as a numeric ID only if it is all digits, at most 10 of them, and fits in 32 bits,
    // so the cast cannot truncate. "4294967296" fails that test and is tried as a string ID
    // instead. A numeric ID that matches nothing also falls through to hashing.
    if (id.containsOnly ("0123456789") && id.length() <= 10 && id.getLargeIntValue() <= 0xffffffffLL)
        if (auto* parameter = findByVstId ((juce::uint32) id.getLargeIntValue()))
            return parameter;

    for (auto hash : hashedIds (id))
        if (auto* parameter = findByVstId (hash))
            return parameter;

    return nullptr;
}

juce::MemoryBlock HostedPlugin::getComponentState()
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    juce::MemoryBlock componentState;

    // Gives an empty block when the host state is not XML or has no component child.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName (componentStateTag))
            componentState.fromBase64Encoding (component->getAllSubText());

    return componentState;
}

void HostedPlugin::setComponentState (const juce::MemoryBlock& componentState)
{
    // JUCE's host keeps the component and controller states side by side; only
    // the component part is replaced, so the controller keeps what it had.
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    // With no readable host state, a new root is built so the component state can still be set.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("VST3PluginState");

    auto* component = xml->getChildByName (componentStateTag);

    if (component == nullptr)
        component = xml->createNewChildElement (componentStateTag);

    // Old text is removed first so the element holds exactly one base64 payload.
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*xml, newHostState);
    instance->setStateInformation (newHostState.getData(), (int) newHostState.getSize());
}

juce::MemoryBlock HostedPlugin::getOwnState()
{
    auto componentState = getComponentState();
    const auto trailerSize = getWrapperTrailerSize (componentState);
    // With no trailer, trailerSize is 0 and the whole component state is returned.
    componentState.setSize (componentState.getSize() - trailerSize);
    return componentState;
}

void HostedPlugin::setOwnState (const juce::MemoryBlock& ownState)
{
    const auto componentState = getComponentState();
    const auto trailerSize = getWrapperTrailerSize (componentState);

    // The trailer is taken from this instance's current state, not from ownState. Own state taken
    // from elsewhere therefore gets this instance's trailer, and with none, nothing is appended.
    auto newComponentState = ownState;
    newComponentState.append (static_cast<const char*> (componentState.getData()) + componentState.getSize() - trailerSize,
                              trailerSize);
    setComponentState (newComponentState);
}

} // namespace tavrolith::render
