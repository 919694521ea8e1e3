#pragma once

// A bare VST 3 host over the format's own interfaces: it loads the built bundle
// and calls it the way any host may, with nothing in between that could tidy up
// what it sends (the framework's hosting would). The tests and the host fuzzer
// use it to send saved states and parameter values exactly as given.

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrolith::bundlehost
{
using Bytes = std::vector<std::uint8_t>;

/** The bundle's library, loaded and entered once per process. */
class BundleModule
{
public:
    /** Takes the path of the .vst3 folder; throws std::runtime_error when it does not load. */
    explicit BundleModule (const std::string& bundlePath);
    ~BundleModule();

    Steinberg::IPluginFactory& getFactory() const noexcept { return *factory; }

    BundleModule (const BundleModule&) = delete;
    BundleModule& operator= (const BundleModule&) = delete;

private:
    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

struct ParameterChange
{
    Steinberg::Vst::ParamID id = 0;
    Steinberg::int32 sampleOffset = 0;
    double value = 0.0;
};

struct NoteEvent
{
    Steinberg::int32 sampleOffset = 0;
    int pitch = 60;
    bool on = true;
};

/** One instance: component and controller, connected, set up and processing. */
class BundleInstance
{
public:
    BundleInstance (BundleModule& module, double sampleRate, int maximumBlockSize);
    ~BundleInstance();

    /** The component's state, as a host saves it. */
    Bytes getState();

    /** Hands the bytes to the component as a host restores a project, then tells the
        controller, as hosts do. Returns the component's answer.
    */
    Steinberg::tresult setState (const Bytes& state);

    const std::vector<Steinberg::Vst::ParameterInfo>& getParameters() const noexcept { return parameters; }
    Steinberg::Vst::ParamID getBypassId() const noexcept { return bypassId; }

    Steinberg::tresult setParamNormalized (Steinberg::Vst::ParamID id, double value);
    double getParamNormalized (Steinberg::Vst::ParamID id);

    struct ParameterText
    {
        Steinberg::tresult result = Steinberg::kResultFalse;
        std::u16string text;       // up to its end, or the buffer's
        bool keptToBuffer = false; // ended within the format's 128 characters, with nothing written behind them
    };

    /** The controller's text for a value, asked for with a buffer of the format's
        size that has room behind it, so a text written past its end shows instead
        of overwriting the host.
    */
    ParameterText getParamStringByValue (Steinberg::Vst::ParamID id, double value);
    Steinberg::tresult getParamValueByString (Steinberg::Vst::ParamID id, const std::u16string& text, double& value);

    /** The controller's answer to which parameter a MIDI controller on the event bus moves. */
    Steinberg::tresult getMidiControllerAssignment (Steinberg::int16 channel, Steinberg::int16 controller, Steinberg::Vst::ParamID& id);

    /** Stops processing, sets the instance up anew and starts again, as a host does
        when its settings change. Returns the answer to setupProcessing; the instance
        plays on with the old settings when it is refused.
    */
    Steinberg::tresult setupProcessing (double sampleRate, int maximumBlockSize);

    /** Runs one block of any length, even one longer than announced; returns its
        output, channel after channel, and the answer to process in result.
    */
    std::vector<float> process (int numSamples, const std::vector<ParameterChange>& changes = {}, const std::vector<NoteEvent>& notes = {}, Steinberg::tresult* result = nullptr);

    int getNumOutputChannels() const noexcept { return numOutputChannels; }

    BundleInstance (const BundleInstance&) = delete;
    BundleInstance& operator= (const BundleInstance&) = delete;

private:
    struct Objects;
    std::unique_ptr<Objects> objects;
    std::vector<Steinberg::Vst::ParameterInfo> parameters;
    Steinberg::Vst::ParamID bypassId = 0;
    int numOutputChannels = 0;
};

} // namespace tavrolith::bundlehost
