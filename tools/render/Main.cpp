#include "HostedPlugin.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <cmath>
#include <iostream>

namespace tavrolith::render
{
namespace
{
juce::String oneLine (juce::String text)
{
    return text.replaceCharacters ("\t\r\n", "   ").trim();
}

void listParameters (HostedPlugin& plugin)
{
    for (const auto& entry : plugin.getOwnParameters())
    {
        const auto& parameter = *entry.parameter;

        std::cout << entry.index << '\t'
                  << oneLine (entry.getDisplayId()) << '\t'
                  << oneLine (parameter.getName (128)) << '\t'
                  << oneLine (parameter.getText (0.0f, 64)) << ".." << oneLine (parameter.getText (1.0f, 64)) << '\t'
                  << oneLine (parameter.getText (parameter.getDefaultValue(), 64)) << '\n';
    }
}

struct ResolvedSetting
{
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
};

std::vector<ResolvedSetting> resolveParameterSettings (HostedPlugin& plugin, const RenderOptions& options)
{
    std::vector<ResolvedSetting> resolved;

    for (const auto& setting : options.parameters)
    {
        auto* parameter = plugin.findParameter (setting.id);

        if (parameter == nullptr)
            throw badArgument (setting.argument + ": the plug-in has no parameter " + setting.id.quoted() + " (see --list-params)");

        // Plain values go through the plug-in's own text parsing, so units,
        // choice names and on/off work as the plug-in shows them.
        const auto value = setting.normalisedValue.has_value() ? *setting.normalisedValue
                                                               : parameter->getValueForText (setting.valueText);

        if (! std::isfinite (value))
            throw badArgument (setting.argument + ": the plug-in cannot read " + setting.valueText.quoted() + " as a value (try norm:0..1)");

        resolved.push_back ({ parameter, juce::jlimit (0.0f, 1.0f, value) });
    }

    return resolved;
}

juce::String describeStateOption (const RenderOptions& options)
{
    if (options.stateIn.has_value())
        return "--state-in";

    if (! options.samples.empty())
        return "--sample";

    return "--state-out";
}

void applyStateOptions (HostedPlugin& plugin, const RenderOptions& options)
{
    if (! options.needsPluginState())
        return;

    if (plugin.getOwnState().isEmpty())
        throw ToolFailure (exitRunFailed, "this plug-in build does not save or restore its state yet (needed by " + describeStateOption (options) + ")");

    if (options.stateIn.has_value())
    {
        juce::MemoryBlock state;

        if (! options.stateIn->loadFileAsData (state) || state.isEmpty())
            throw badArgument ("--state-in " + options.stateIn->getFullPathName() + ": cannot read it or it is empty");

        plugin.setComponentState (state);
    }

    if (! options.samples.empty())
    {
        const auto ownState = plugin.getOwnState();
        auto xml = juce::AudioProcessor::getXmlFromBinary (ownState.getData(), (int) ownState.getSize());

        if (xml == nullptr)
            throw ToolFailure (exitRunFailed, "the plug-in state is not XML, so --sample cannot set a slot's file");

        // The plug-in reads the path from the root and keeps a copy under SAMPLES;
        // set both so the state stays self-consistent.
        auto* samplesElement = xml->getChildByName ("SAMPLES");

        for (const auto& sample : options.samples)
        {
            const auto key = "slot" + juce::String (sample.slot) + "Path";
            xml->setAttribute (key, sample.file.getFullPathName());

            if (samplesElement != nullptr)
                samplesElement->setAttribute (key, sample.file.getFullPathName());
        }

        juce::MemoryBlock newState;
        juce::AudioProcessor::copyXmlToBinary (*xml, newState);
        plugin.setOwnState (newState);
    }
}

void saveState (HostedPlugin& plugin, const juce::File& file)
{
    const auto state = plugin.getComponentState();

    if (! file.replaceWithData (state.getData(), state.getSize()))
        throw ToolFailure (exitRunFailed, "cannot write the state to " + file.getFullPathName().quoted());
}

int run (const juce::StringArray& arguments)
{
    const auto options = parseCommandLine (arguments, juce::File (TAVROLITH_DEFAULT_PLUGIN));

    if (options.showHelp)
    {
        std::cout << getHelpText();
        return exitOk;
    }

    HostedPlugin plugin (options.plugin, options.sampleRate, options.blockSize);

    if (options.listParameters)
    {
        listParameters (plugin);
        return exitOk;
    }

    const auto settings = resolveParameterSettings (plugin, options);
    applyStateOptions (plugin, options);

    // After the state, so --param wins over what --state-in restored.
    for (const auto& setting : settings)
        setting.parameter->setValue (setting.normalisedValue);

    auto& instance = plugin.getInstance();
    prepareForRendering (instance, options);
    const auto summary = render (instance, options);

    if (options.stateOut.has_value())
        saveState (plugin, *options.stateOut);

    instance.releaseResources();

    std::cout << summary.toString() << std::endl;
    return exitOk;
}
} // namespace
} // namespace tavrolith::render

int main (int argc, char* argv[])
{
    using namespace tavrolith::render;

    // The VST3 host needs a message thread; this one is it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (arguments);
    }
    catch (const ToolFailure& failure)
    {
        std::cerr << "tavrolith-render: " << oneLine (juce::String::fromUTF8 (failure.what())) << std::endl;
        return failure.exitCode;
    }
}
