#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

namespace tavrolith::render
{

/** The plug-in bundle loaded through JUCE's VST3 hosting, with the helpers the
    tool needs to address its parameters and state the way a host sees them.
*/
class HostedPlugin
{
public:
    /** Throws ToolFailure (exitRunFailed) when the bundle does not load. */
    HostedPlugin (const juce::File& bundle, double sampleRate, int blockSize);
    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    struct ListedParameter
    {
        int index = 0;
        juce::uint32 vstId = 0;
        juce::String stringId; // empty while the plug-in's state does not name it
        juce::AudioProcessorParameter* parameter = nullptr;

        juce::String getDisplayId() const { return stringId.isNotEmpty() ? stringId : juce::String (vstId); }
    };

    /** The plug-in's own parameters, in order, without the ones the VST3 wrapper adds. */
    std::vector<ListedParameter> getOwnParameters();

    /** Finds a parameter by string ID or numeric VST3 ID, or returns nullptr. */
    juce::AudioProcessorParameter* findParameter (const juce::String& id);

    /** The VST3 component state, byte for byte as the plug-in writes it for a host. */
    juce::MemoryBlock getComponentState();
    void setComponentState (const juce::MemoryBlock& componentState);

    /** The plug-in's own state inside the component state, without the trailer the
        JUCE wrapper appends for its bypass flag.
    */
    juce::MemoryBlock getOwnState();
    void setOwnState (const juce::MemoryBlock& ownState);

    static juce::uint32 getVstId (const juce::AudioProcessorParameter&);

private:
    std::map<juce::uint32, juce::String> findStringIdsInState();

    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

} // namespace tavrolith::render
