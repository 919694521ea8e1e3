/*
 * Command-line entry for the render tool. It either prints help, lists the plug-in's parameters,
 * or renders once per requested instance, each time with a fresh HostedPlugin. Each render
 * resolves the --param settings, applies the state options, then sets the parameters. It renders
 * with optional random automation and state cycling before each block, then optionally saves the
 * state, checks a fresh-instance round trip and renders again after loading another state. Output
 * hashes must agree across instances, and every ToolFailure ends in one stderr line and its exit
 * code.
 */
#include "Automation.h"
#include "HostedPlugin.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

namespace tavrolith::render
{
namespace
{
// Tabs and line breaks become spaces, so the tab-separated listing keeps one row per parameter.
juce::String oneLine (juce::String text)
{
    return text.replaceCharacters ("\t\r\n", "   ").trim();
}

// Prints index, ID, name, the text at normalised 0 and 1, and the default's text, one
// tab-separated row per own parameter.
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

// All IDs and values are resolved before any state is applied, so a bad --param fails before the
// plug-in is touched. Values are clamped to 0..1.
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

        // Rejects NaN or infinity, whether from the plug-in's text parsing or from a norm: value.
        if (! std::isfinite (value))
            throw badArgument (setting.argument + ": the plug-in cannot read " + setting.valueText.quoted() + " as a value (try norm:0..1)");

        resolved.push_back ({ parameter, juce::jlimit (0.0f, 1.0f, value) });
    }

    return resolved;
}

// Names the first state option set, in this order, only for the error message below.
juce::String describeStateOption (const RenderOptions& options)
{
    if (options.stateIn.has_value())
        return "--state-in";

    if (! options.samples.empty())
        return "--sample";

    if (options.cycleStateSeconds.has_value())
        return "--cycle-state";

    if (options.checkStateRoundTrip)
        return "--check-state-roundtrip";

    return "--state-out";
}

void applyStateOptions (HostedPlugin& plugin, const RenderOptions& options)
{
    if (! options.needsPluginState())
        return;

    // An empty own state is taken to mean the plug-in does not support state, so every state
    // option fails early.
    if (plugin.getOwnState().isEmpty())
        throw ToolFailure (exitRunFailed, "this plug-in build does not save or restore its state yet (needed by " + describeStateOption (options) + ")");

    if (options.stateIn.has_value())
    {
        juce::MemoryBlock state;

        if (! options.stateIn->loadFileAsData (state) || state.isEmpty())
            throw badArgument ("--state-in " + options.stateIn->getFullPathName() + ": cannot read it or it is empty");

        // --state-in replaces the whole component state, trailer included, while --sample edits
        // only the own state.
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
            // For example, slot 3 gives the attribute "slot3Path".
            const auto key = "slot" + juce::String (sample.slot) + "Path";
            xml->setAttribute (key, sample.file.getFullPathName());

            // SAMPLES is only updated when it already exists, never created.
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

// Names where two states part, with a little of each, so a mismatch can be read.
juce::String describeDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    // first ends as the length of the shared prefix. If one block is a prefix of the other, it
    // equals the shorter size.
    const auto common = juce::jmin (expected.getSize(), actual.getSize());
    size_t first = 0;

    while (first < common && expected[first] == actual[first])
        ++first;

    const auto excerpt = [first] (const juce::MemoryBlock& state) {
        // Shows from 24 bytes before the difference to 40 after, so first = 100 shows bytes 76 to
        // 139. Printable ASCII is shown as is and other bytes as dots.
        const auto from = first >= 24 ? first - 24 : 0;
        const auto to = juce::jmin (state.getSize(), first + 40);
        juce::String text;

        for (auto i = from; i < to; ++i)
        {
            const auto c = (unsigned char) state[i];
            text += c >= 32 && c < 127 ? juce::String::charToString ((juce::juce_wchar) c) : juce::String (".");
        }

        return text.quoted();
    };

    return juce::String (expected.getSize()) + " against " + juce::String (actual.getSize()) + " bytes, first difference at byte " + juce::String (first) + ": " + excerpt (expected) + " against " + excerpt (actual);
}

// Saving and restoring between blocks while a note plays, as a host does when it
// saves the project during playback or an undo puts the settings back.
class StateCycler
{
public:
    // At least one frame between cycles. 0.5 s at 48000 Hz gives 24000. nextFrame starts one
    // interval in, so no cycle happens at frame 0.
    StateCycler (HostedPlugin& pluginToCycle, const RenderOptions& options)
        : plugin (pluginToCycle),
          intervalFrames (juce::jmax ((juce::int64) 1, (juce::int64) std::llround (*options.cycleStateSeconds * options.sampleRate))),
          nextFrame (intervalFrames)
    {
    }

    void beforeBlock (juce::int64 blockStart)
    {
        if (blockStart < nextFrame)
            return;

        // Steps past blockStart, so a block spanning several intervals still cycles only once.
        while (nextFrame <= blockStart)
            nextFrame += intervalFrames;

        // Save, restore, save again: the second save must match the first byte for byte.
        const auto saved = plugin.getComponentState();
        plugin.setComponentState (saved);
        const auto readBack = plugin.getComponentState();

        if (readBack != saved)
            throw ToolFailure (exitRunFailed, "--cycle-state: the state restored before output frame " + juce::String (blockStart) + " reads back differently: " + describeDifference (saved, readBack));
    }

private:
    HostedPlugin& plugin;
    juce::int64 intervalFrames;
    juce::int64 nextFrame;
};

void checkStateRoundTrip (HostedPlugin& plugin, const RenderOptions& options)
{
    const auto saved = plugin.getComponentState();

    // A second instance of the same bundle, destroyed when this function returns, so the restore
    // meets no leftovers from the render.
    HostedPlugin fresh (options.plugin, options.sampleRate, options.blockSize);
    fresh.setComponentState (saved);
    const auto resaved = fresh.getComponentState();

    if (resaved != saved)
        throw ToolFailure (exitRunFailed, "--check-state-roundtrip: a fresh instance saves the restored state differently: " + describeDifference (saved, resaved));
}

// What the same instance plays after another project opens: the notes of the
// options again, as from a fresh instance, with nothing of the stress left.
RenderSummary renderAfterRestoring (HostedPlugin& plugin, const RenderOptions& options)
{
    juce::MemoryBlock state;

    if (! options.thenState->loadFileAsData (state) || state.isEmpty())
        throw badArgument ("--then-state " + options.thenState->getFullPathName() + ": cannot read it or it is empty");

    plugin.setComponentState (state);

    auto& instance = plugin.getInstance();
    waitForSilence (instance, options, 0.1, 60.0);

    // A copy without automation, varying blocks, state cycling, controllers or output WAV, so only
    // the options' notes are rendered.
    auto plain = options;
    plain.automateSeed.reset();
    plain.varyingBlocksSeed.reset();
    plain.cycleStateSeconds.reset();
    plain.controllers.clear();
    plain.outputWav.reset();
    return render (instance, plain);
}

// Order matters: resolve settings, apply state, set parameters, prepare, then render. One
// HostedPlugin serves the whole run, and its summaries come back in render order.
std::vector<RenderSummary> renderOnce (const RenderOptions& options)
{
    HostedPlugin plugin (options.plugin, options.sampleRate, options.blockSize);

    const auto settings = resolveParameterSettings (plugin, options);
    applyStateOptions (plugin, options);

    // After the state, so --param wins over what --state-in restored.
    for (const auto& setting : settings)
        setting.parameter->setValue (setting.normalisedValue);

    auto& instance = plugin.getInstance();
    prepareForRendering (instance, options);

    std::optional<RandomAutomation> automation;
    std::optional<StateCycler> cycler;

    if (options.automateSeed.has_value())
    {
        std::vector<juce::AudioProcessorParameter*> parameters;

        // Automation moves only the own parameters, never the wrapper's.
        for (const auto& entry : plugin.getOwnParameters())
            parameters.push_back (entry.parameter);

        automation.emplace (*options.automateSeed, std::move (parameters), options.sampleRate);
    }

    if (options.cycleStateSeconds.has_value())
        cycler.emplace (plugin, options);

    // The parameters move first, so a restore meets changes still queued for the plug-in.
    const auto summary = render (instance, options, [&] (juce::int64 blockStart, int numSamples, juce::MidiBuffer& midi) {
        if (automation.has_value())
            automation->applyToBlock (blockStart, numSamples, midi);

        if (cycler.has_value())
            cycler->beforeBlock (blockStart);
    });

    if (options.stateOut.has_value())
        saveState (plugin, *options.stateOut);

    if (options.checkStateRoundTrip)
        checkStateRoundTrip (plugin, options);

    std::vector<RenderSummary> summaries { summary };

    if (options.thenState.has_value())
        summaries.push_back (renderAfterRestoring (plugin, options));

    // Released after the optional second render, which reuses the same prepared instance.
    instance.releaseResources();
    return summaries;
}

int run (const juce::StringArray& arguments)
{
    // TAVROLITH_DEFAULT_PLUGIN is the plug-in path the parser falls back on.
    const auto options = parseCommandLine (arguments, juce::File (TAVROLITH_DEFAULT_PLUGIN));

    if (options.showHelp)
    {
        std::cout << getHelpText();
        return exitOk;
    }

    if (options.listParameters)
    {
        HostedPlugin plugin (options.plugin, options.sampleRate, options.blockSize);
        listParameters (plugin);
        return exitOk;
    }

    // Holds the first instance's output hash. Only the first summary of each run is compared.
    std::optional<juce::uint64> firstHash;

    for (int instance = 1; instance <= options.instances; ++instance)
    {
        const auto summaries = renderOnce (options);
        const auto& summary = summaries.front();

        for (const auto& each : summaries)
            std::cout << each.toString() << std::endl;

        // Same options, same audio: anything else is state leaking between
        // instances or a render that depends on more than its input.
        if (! firstHash.has_value())
            firstHash = summary.outputHash;
        else if (*firstHash != summary.outputHash)
            throw ToolFailure (exitRunFailed, "--instances: instance " + juce::String (instance) + " rendered different audio from instance 1");
    }

    return exitOk;
}
} // namespace
} // namespace tavrolith::render

// Only ToolFailure is caught; any other exception leaves main uncaught.
int main (int argc, char* argv[])
{
    using namespace tavrolith::render;

    // The VST3 host needs a message thread; this one is it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;

    // argv[0] is skipped. Arguments are taken as UTF-8.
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
