#include "processor/StateReader.h"
#include "processor/PluginProcessor.h"
#include "processor/Utf8Text.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace nebulor::processor
{
namespace
{
// The framework's block: its magic number, the length of the text, the text.
constexpr juce::uint32 xmlBlockMagic = 0x21324356;
constexpr int blockHeaderBytes = 8;

constexpr const char* parameterType = "PARAM";
constexpr const char* morphType = "MORPH";
constexpr const char* samplesType = "SAMPLES";
constexpr const char* idProperty = "id";
constexpr const char* valueProperty = "value";

// The text a block holds, up to the first zero byte, where the framework's
// reader stops too; none when the block is not one or says it holds more text
// than it does (a cut text can still give a tree that would reset what it no
// longer names).
std::optional<std::pair<const char*, size_t>> textOfBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= blockHeaderBytes || juce::ByteOrder::littleEndianInt (data) != xmlBlockMagic)
        return std::nullopt;

    const auto statedBytes = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (statedBytes <= 0 || statedBytes > (juce::int64) sizeInBytes - blockHeaderBytes)
        return std::nullopt;

    const auto* text = static_cast<const char*> (data) + blockHeaderBytes;
    return std::make_pair (text, ::strnlen (text, (size_t) statedBytes));
}

// A whole number, as the framework writes one: no spaces, units or other text,
// which the framework would otherwise read as its numeric prefix or as 0. The
// parse is the C++ library's, which no locale of the host can change.
bool isWholeNumber (const juce::String& value, bool integer)
{
    const auto text = value.toStdString();
    const auto* first = text.data();
    const auto* last = first + text.size();

    if (integer)
    {
        juce::int64 parsed = 0;
        const auto [end, error] = std::from_chars (first, last, parsed);
        return error == std::errc() && end == last;
    }

    double parsed = 0.0;
    const auto [end, error] = std::from_chars (first, last, parsed);
    return error == std::errc() && end == last && std::isfinite (parsed);
}

bool isSlotPathName (const juce::String& name)
{
    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
        if (name == getSlotLabel (slot) + "Path")
            return true;

    return false;
}

enum class MorphNumber
{
    none,
    mask,
    snapshot
};

MorphNumber getMorphNumberKind (const juce::String& name)
{
    static const auto kinds = [] {
        std::map<juce::String, MorphNumber> table;

        for (int corner = 0; corner < NebulorAudioProcessor::morphCornerCount; ++corner)
        {
            table[NebulorAudioProcessor::getMorphMaskPropertyId (corner).toString()] = MorphNumber::mask;

            for (int target = 0; target < NebulorAudioProcessor::morphTargetCount; ++target)
                table[NebulorAudioProcessor::getMorphValuePropertyId (corner, target).toString()] = MorphNumber::snapshot;
        }

        return table;
    }();

    const auto found = kinds.find (name);
    return found != kinds.end() ? found->second : MorphNumber::none;
}

// A copy of the element with only the attributes that are kept, in their order.
juce::ValueTree copyOf (const juce::XmlElement& xml, const std::function<bool (const juce::String&)>& keeps)
{
    juce::ValueTree tree (xml.getTagName());

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        if (keeps (xml.getAttributeName (i)))
            tree.setProperty (xml.getAttributeName (i), xml.getAttributeValue (i), nullptr);

    return tree;
}

// Every entry names a parameter and holds a number: nothing when it does not.
// An entry for a parameter this instrument does not have comes back as an
// invalid tree and is dropped, as it would otherwise be saved with every project.
std::optional<juce::ValueTree> readParameterEntry (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
{
    if (! xml.hasAttribute (idProperty) || ! xml.hasAttribute (valueProperty) || ! isWholeNumber (xml.getStringAttribute (valueProperty), false))
        return std::nullopt;

    if (parameters.getParameter (xml.getStringAttribute (idProperty)) == nullptr)
        return juce::ValueTree();

    return copyOf (xml, [] (const juce::String& name) { return name == idProperty || name == valueProperty; });
}

std::optional<juce::ValueTree> readMorph (const juce::XmlElement& xml)
{
    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto kind = getMorphNumberKind (xml.getAttributeName (i));

        if (kind != MorphNumber::none && ! isWholeNumber (xml.getAttributeValue (i), kind == MorphNumber::mask))
            return std::nullopt;
    }

    return copyOf (xml, [] (const juce::String& name) { return getMorphNumberKind (name) != MorphNumber::none; });
}

// Only what the instrument writes reaches the framework, which binds any
// element whose id names a parameter, whatever its type. Names are compared
// exactly: the framework's own tag test ignores case.
std::optional<juce::ValueTree> readTree (const juce::XmlElement& root, const juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = copyOf (root, isSlotPathName);
    bool hasMorph = false, hasSamples = false;

    for (const auto* child : root.getChildIterator())
    {
        if (child->getTagName() == parameterType)
        {
            const auto entry = readParameterEntry (*child, parameters);

            if (! entry.has_value())
                return std::nullopt;

            if (! entry->isValid())
                continue;

            // The framework takes the last of two; the first is not carried on.
            tree.removeChild (tree.getChildWithProperty (idProperty, entry->getProperty (idProperty)), nullptr);
            tree.appendChild (*entry, nullptr);
        }
        else if (child->getTagName() == morphType)
        {
            const auto morph = readMorph (*child);

            // Which of two would be meant cannot be known; either way assignments would be lost.
            if (hasMorph || ! morph.has_value())
                return std::nullopt;

            hasMorph = true;
            tree.appendChild (*morph, nullptr);
        }
        else if (child->getTagName() == samplesType)
        {
            if (hasSamples)
                return std::nullopt;

            hasSamples = true;
            tree.appendChild (copyOf (*child, isSlotPathName), nullptr);
        }
    }

    return tree;
}

struct ExpatParserDeleter
{
    void operator() (XML_ParserStruct* parser) const { XML_ParserFree (parser); }
};

struct DepthScan
{
    XML_Parser parser = nullptr;
    int depth = 0;
    int maximumDepth = 0;
};

void XMLCALL enterElement (void* userData, const XML_Char*, const XML_Char**)
{
    auto& scan = *static_cast<DepthScan*> (userData);

    if (++scan.depth > scan.maximumDepth)
        XML_StopParser (scan.parser, XML_FALSE);
}

void XMLCALL leaveElement (void* userData, const XML_Char*)
{
    --static_cast<DepthScan*> (userData)->depth;
}

// A document type may declare entities, which our states never use and which
// the framework's reader would expand in its own way.
void XMLCALL refuseDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    XML_StopParser (static_cast<DepthScan*> (userData)->parser, XML_FALSE);
}
} // namespace

bool isShallowWellFormedXml (const char* text, size_t size, int maximumDepth)
{
    // Namespace-aware, so a name with a stray colon (a damaged tag) is refused;
    // UTF-8 whatever encoding the text declares, as the framework reads it.
    const std::unique_ptr<XML_ParserStruct, ExpatParserDeleter> parser (XML_ParserCreateNS ("UTF-8", '|'));

    if (parser == nullptr || size > (size_t) std::numeric_limits<int>::max())
        return false;

    DepthScan scan { parser.get(), 0, maximumDepth };
    XML_SetUserData (parser.get(), &scan);
    XML_SetElementHandler (parser.get(), enterElement, leaveElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), refuseDocumentType);

    return XML_Parse (parser.get(), text, (int) size, XML_TRUE) == XML_STATUS_OK;
}

std::optional<juce::ValueTree> readSavedState (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters)
{
    const auto text = textOfBlock (data, sizeInBytes);

    // Strict UTF-8 first: the framework's own check accepts lead bytes where
    // continuation bytes belong, and its parser then reads past the text.
    if (! text.has_value() || ! nebulor::text::isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text->first), (int) text->second) || ! isShallowWellFormedXml (text->first, text->second, maximumStateDepth))
        return std::nullopt;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text->first, (int) text->second));

    // Another plug-in's or program's XML would otherwise wipe the samples and
    // morph data; every state this instrument writes has this root type.
    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return std::nullopt;

    return readTree (*xml, parameters);
}
} // namespace nebulor::processor
