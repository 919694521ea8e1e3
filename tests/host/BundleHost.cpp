/*
 * Loads a VST 3 bundle's library with dlopen and drives one plug-in instance through the format's
 * raw interfaces. BundleModule finds the .so inside the bundle folder, calls ModuleEntry and keeps
 * the factory. BundleInstance uses that factory to create the first audio-effect component and its
 * controller. It connects the two, copies the component's state to the controller, activates the
 * audio buses and event input buses, and starts processing. Small host-side objects in the
 * anonymous namespace are what the plug-in calls back into: the host application, component
 * handler, byte stream, parameter queues and event lists.
 */
#include "host/BundleHost.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>

using namespace Steinberg;

// The format's interfaces end their objects through release(), never delete,
// so they have no virtual destructors by design.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace tavrolith::bundlehost
{
namespace
{
// The objects below belong to the host and outlive every use the plug-in makes
// of them, so their reference counts are not kept.
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    virtual ~HostObject() = default;

    // The fold expression stops at the first listed interface whose iid matches. FUnknown is
    // handed out through the first interface, because a direct cast from this would be ambiguous
    // when several bases each derive from FUnknown.
    tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
    {
        *object = nullptr;
        const bool found = (matches<Interfaces> (requested, object) || ...);

        if (! found && FUnknownPrivate::iidEqual (requested, FUnknown::iid))
            *object = static_cast<FUnknown*> (static_cast<FirstInterface*> (this));

        return *object != nullptr ? kResultOk : kNoInterface;
    }

    // Both return a constant 1 and count nothing, so the plug-in's addRef and release calls on
    // these objects change nothing.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    // Points object at this object's Interface base only on an exact iid match, leaving it
    // untouched otherwise, so the fold in queryInterface can try each interface in turn.
    template <typename Interface>
    bool matches (const TUID requested, void** object)
    {
        if (! FUnknownPrivate::iidEqual (requested, Interface::iid))
            return false;

        *object = static_cast<Interface*> (this);
        return true;
    }
};

class HostApplication final : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The 21 characters plus the terminator make 22 char16_t, or 44 bytes, which fits well
        // inside String128's 128 characters.
        const char16_t text[] = u"tavrolith bundle host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    // Always refuses, and nulls object first so the plug-in never reads a stale pointer.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
};

class ComponentHandler final : public HostObject<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

// Backs a growable stream with the public bytes vector. The position may sit past the end: reads
// there return nothing, and writes there grow the vector first.
class MemoryStream final : public HostObject<IBStream, ISizeableStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (Bytes initial) : bytes (std::move (initial)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // This is negative once position is past the end. The clamp turns that, or a negative
        // numBytes, into a zero count. For example, with 10 bytes, position 8 and numBytes 5, two
        // bytes are copied and position becomes 10.
        const auto available = (int64) bytes.size() - position;
        const auto count = (int32) std::clamp<int64> (available, 0, std::max<int32> (numBytes, 0));

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        // Writing 3 bytes at position 12 of a 10-byte stream resizes it to 15. Bytes 10 and 11 are
        // zero-filled by resize.
        if ((size_t) (position + numBytes) > bytes.size())
            bytes.resize ((size_t) (position + numBytes));

        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        // Any mode other than set or current, kIBSeekEnd included, measures from the end. Seeking
        // beyond the end is accepted; only a negative target is refused.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                      : (int64) bytes.size();
        const auto target = base + offset;

        if (target < 0)
            return kInvalidArgument;

        position = target;

        if (result != nullptr)
            *result = position;

        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* result) override
    {
        if (result != nullptr)
            *result = position;

        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        // A negative size empties the stream. The position is left as it was, even if it now lies
        // past the end.
        bytes.resize ((size_t) std::max<int64> (size, 0));
        return kResultOk;
    }

    Bytes bytes;

private:
    int64 position = 0;
};

class ParamValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Vst::ParamID idToUse) : id (idToUse) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;

        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    // Appends in call order without sorting by offset or merging equal offsets, so the plug-in
    // sees exactly the points given.
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (sampleOffset, value);
        return kResultTrue;
    }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    // Changes for an id already present reuse its queue. Two changes for id 5 give one queue
    // holding two points rather than two queues.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
        {
            if (queues[i].getParameterId() == id)
            {
                index = (int32) i;
                return &queues[i];
            }
        }

        index = (int32) queues.size();
        return &queues.emplace_back (id);
    }

private:
    std::deque<ParamValueQueue> queues; // the plug-in may hold a queue while more are added
};

class EventList final : public HostObject<Vst::IEventList>
{
public:
    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& event) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kResultFalse;

        event = events[(size_t) index];
        return kResultOk;
    }

    // Stores a copy; getEvent likewise copies out, so callers never hold a reference into the
    // vector.
    tresult PLUGIN_API addEvent (Vst::Event& event) override
    {
        events.push_back (event);
        return kResultOk;
    }

    std::vector<Vst::Event> events;
};

// A successful queryInterface follows the format's rule of adding a reference, so each non-null
// result is released by the caller, as the destructor and getMidiControllerAssignment do.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* found = nullptr;

    if (object == nullptr || object->queryInterface (Interface::iid, &found) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (found);
}

void releaseIfSet (FUnknown* object)
{
    if (object != nullptr)
        object->release();
}

// The bundle's library inside its folder.
std::string findBundleLibrary (const std::string& bundlePath)
{
    namespace fs = std::filesystem;
    // Only the x86_64-linux folder of the bundle's Contents is searched.
    const auto folder = fs::path (bundlePath) / "Contents" / "x86_64-linux";
    std::error_code error;

    // The error_code form makes a missing folder an empty loop, so it reaches the throw below
    // instead of a filesystem exception. The first non-symlink .so the iteration yields is taken.
    for (const auto& entry : fs::directory_iterator (folder, error))
        if (entry.path().extension() == ".so" && ! entry.is_symlink())
            return entry.path().string();

    throw std::runtime_error ("no library in " + folder.string());
}
} // namespace

//==============================================================================
BundleModule::BundleModule (const std::string& bundlePath)
{
    const auto path = findBundleLibrary (bundlePath);
    // RTLD_NOW resolves every symbol here, so an unresolved one fails this call instead of a later
    // plug-in call.
    library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        throw std::runtime_error ("cannot load " + path + ": " + dlerror());

    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*) ();
    const auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));

    // ModuleEntry receives the library handle, and its false answer fails loading just as a
    // missing symbol does.
    if (entry == nullptr || getFactory == nullptr || ! entry (library))
        throw std::runtime_error ("the bundle's entry points failed in " + path);

    factory = getFactory();

    if (factory == nullptr)
        throw std::runtime_error ("the bundle gave no factory");
}

BundleModule::~BundleModule()
{
    // The factory is released before ModuleExit, so the module is not asked to exit while the host
    // still holds its factory.
    releaseIfSet (factory);

    // The library stays loaded: the framework inside keeps threads and statics
    // that do not all end with ModuleExit.
    using Exit = bool (*)();

    if (const auto exit = reinterpret_cast<Exit> (dlsym (library, "ModuleExit")))
        exit();
}

//==============================================================================
struct BundleInstance::Objects
{
    // Host and handler live inside Objects, so their addresses, passed to initialize and
    // setComponentHandler, stay fixed for the instance's whole life.
    HostApplication host;
    ComponentHandler handler;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    // These are set only when both sides offer IConnectionPoint, and each holds its own reference
    // from queryFrom.
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    // Set only once setActive(true) has succeeded, so the destructor stops processing only on an
    // instance that started.
    bool active = false;
    // Channel counts per audio bus in bus order. process lays its buffers out from these, so their
    // order fixes the output layout.
    std::vector<int> outputBusChannels;
    std::vector<int> inputBusChannels;
};

BundleInstance::BundleInstance (BundleModule& module, double sampleRate, int maximumBlockSize)
    : objects (std::make_unique<Objects>())
{
    auto& factory = module.getFactory();
    auto& o = *objects;

    // Stops at the first class whose category is the audio-effect class and whose instance
    // creation succeeds; failing classes are skipped.
    for (int32 i = 0; i < factory.countClasses() && o.component == nullptr; ++i)
    {
        PClassInfo info {};

        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* created = nullptr;

            if (factory.createInstance (info.cid, Vst::IComponent::iid, &created) == kResultOk)
                o.component = static_cast<Vst::IComponent*> (created);
        }
    }

    if (o.component == nullptr || o.component->initialize (&o.host) != kResultOk)
        throw std::runtime_error ("the bundle's component did not start");

    o.processor = queryFrom<Vst::IAudioProcessor> (o.component);

    TUID controllerId {};
    void* created = nullptr;

    // The checks short-circuit: without an IAudioProcessor, the controller class id is never asked
    // for.
    if (o.processor == nullptr || o.component->getControllerClassId (controllerId) != kResultOk || factory.createInstance (controllerId, Vst::IEditController::iid, &created) != kResultOk)
        throw std::runtime_error ("the bundle's controller did not start");

    o.controller = static_cast<Vst::IEditController*> (created);

    if (o.controller->initialize (&o.host) != kResultOk)
        throw std::runtime_error ("the bundle's controller did not initialise");

    o.componentConnection = queryFrom<Vst::IConnectionPoint> (o.component);
    o.controllerConnection = queryFrom<Vst::IConnectionPoint> (o.controller);

    // Each side is connected to the other only when both offer a connection point; otherwise they
    // run unconnected.
    if (o.componentConnection != nullptr && o.controllerConnection != nullptr)
    {
        o.componentConnection->connect (o.controllerConnection);
        o.controllerConnection->connect (o.componentConnection);
    }

    o.controller->setComponentHandler (&o.handler);

    // The component's initial state is read into memory and rewound so the controller reads it
    // from the start. This makes the controller's parameters match the component before any value
    // is asked for.
    MemoryStream state;
    o.component->getState (&state);
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    o.controller->setComponentState (&state);

    for (int32 i = 0; i < o.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (o.controller->getParameterInfo (i, info) == kResultOk)
        {
            parameters.push_back (info);

            // When several parameters carry the bypass flag, the last one listed wins. Without
            // any, bypassId stays 0.
            if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
                bypassId = info.id;
        }
    }

    const auto collectBuses = [&o] (Vst::BusDirection direction, std::vector<int>& channels) {
        for (int32 bus = 0; bus < o.component->getBusCount (Vst::kAudio, direction); ++bus)
        {
            Vst::BusInfo info {};
            o.component->getBusInfo (Vst::kAudio, direction, bus, info);
            // Each audio bus is activated whatever its default, so every bus the plug-in reports
            // takes part in process.
            o.component->activateBus (Vst::kAudio, direction, bus, true);
            channels.push_back (info.channelCount);
        }
    };

    collectBuses (Vst::kOutput, o.outputBusChannels);
    collectBuses (Vst::kInput, o.inputBusChannels);

    for (int32 bus = 0; bus < o.component->getBusCount (Vst::kEvent, Vst::kInput); ++bus)
        o.component->activateBus (Vst::kEvent, Vst::kInput, bus, true);

    for (auto channels : o.outputBusChannels)
        numOutputChannels += channels;

    // The format wants setupProcessing while the component is inactive, so it comes before
    // setActive(true). setProcessing(true) follows only after activation.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

    if (o.processor->setupProcessing (setup) != kResultOk || o.component->setActive (true) != kResultOk)
        throw std::runtime_error ("the bundle refused to start processing");

    o.active = true;
    o.processor->setProcessing (true);
}

BundleInstance::~BundleInstance()
{
    auto& o = *objects;

    if (o.active)
    {
        // Shutdown runs the start-up order in reverse: stop processing, then deactivate, then
        // disconnect, then terminate.
        o.processor->setProcessing (false);
        o.component->setActive (false);
    }

    if (o.componentConnection != nullptr && o.controllerConnection != nullptr)
    {
        o.componentConnection->disconnect (o.controllerConnection);
        o.controllerConnection->disconnect (o.componentConnection);
    }

    releaseIfSet (o.componentConnection);
    releaseIfSet (o.controllerConnection);
    releaseIfSet (o.processor);

    if (o.controller != nullptr)
    {
        // The handler is cleared before terminate, so the controller no longer holds a pointer
        // into Objects while shutting down.
        o.controller->setComponentHandler (nullptr);
        o.controller->terminate();
        o.controller->release();
    }

    if (o.component != nullptr)
    {
        o.component->terminate();
        o.component->release();
    }
}

Bytes BundleInstance::getState()
{
    MemoryStream stream;
    // The stream starts empty at position 0, so the returned bytes are exactly what the component
    // wrote.
    objects->component->getState (&stream);
    return stream.bytes;
}

tresult BundleInstance::setState (const Bytes& state)
{
    MemoryStream stream (state);
    // The component reads from the caller's bytes, starting at position 0.
    const auto result = objects->component->setState (&stream);

    // The controller is given the state the component reports after setState, not the raw input,
    // so it follows what the component actually kept, even if setState refused or changed the
    // bytes.
    MemoryStream saved;
    objects->component->getState (&saved);
    saved.seek (0, IBStream::kIBSeekSet, nullptr);
    objects->controller->setComponentState (&saved);
    return result;
}

tresult BundleInstance::setParamNormalized (Vst::ParamID id, double value)
{
    return objects->controller->setParamNormalized (id, value);
}

double BundleInstance::getParamNormalized (Vst::ParamID id)
{
    return objects->controller->getParamNormalized (id);
}

BundleInstance::ParameterText BundleInstance::getParamStringByValue (Vst::ParamID id, double value)
{
    // The marker fills both arrays so that any character the controller writes, in range or past
    // it, differs from the fill.
    constexpr char16_t unwritten = u'#';

    struct
    {
        Vst::String128 text;
        // Follows text directly in the struct, since both are char16_t arrays, so a write past the
        // 128 characters lands here.
        char16_t behind[256];
    } buffer;

    std::fill (std::begin (buffer.text), std::end (buffer.text), unwritten);
    std::fill (std::begin (buffer.behind), std::end (buffer.behind), unwritten);

    ParameterText answer;
    answer.result = objects->controller->getParamStringByValue (id, value, buffer.text);

    // Without a terminator within the 128 characters, text takes all of them and keptToBuffer is
    // false.
    const auto end = std::find (std::begin (buffer.text), std::end (buffer.text), 0);
    answer.text.assign (std::begin (buffer.text), end);
    answer.keptToBuffer = end != std::end (buffer.text)
                       && std::all_of (std::begin (buffer.behind), std::end (buffer.behind), [] (char16_t c) { return c == unwritten; });
    return answer;
}

tresult BundleInstance::getParamValueByString (Vst::ParamID id, const std::u16string& text, double& value)
{
    // The copy gives a writable, null-terminated buffer, since data() on a std::u16string ends
    // with a terminator.
    std::u16string terminated = text;
    return objects->controller->getParamValueByString (id, reinterpret_cast<Vst::TChar*> (terminated.data()), value);
}

tresult BundleInstance::getMidiControllerAssignment (int16 channel, int16 controller, Vst::ParamID& id)
{
    auto* mapping = queryFrom<Vst::IMidiMapping> (objects->controller);

    if (mapping == nullptr)
        return kNoInterface;

    // Asks about event bus 0 only.
    const auto result = mapping->getMidiControllerAssignment (0, channel, controller, id);
    mapping->release();
    return result;
}

tresult BundleInstance::setupProcessing (double sampleRate, int maximumBlockSize)
{
    auto& o = *objects;
    // Stops processing and deactivates first, so setupProcessing is called while inactive. The
    // instance is then restarted whatever the answer was.
    o.processor->setProcessing (false);
    o.component->setActive (false);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };
    const auto result = o.processor->setupProcessing (setup);

    o.component->setActive (true);
    o.processor->setProcessing (true);
    return result;
}

std::vector<float> BundleInstance::process (int numSamples, const std::vector<ParameterChange>& changes, const std::vector<NoteEvent>& notes, tresult* result)
{
    auto& o = *objects;
    // A negative numSamples gives empty buffers but is still passed to process unchanged.
    const auto bufferSize = (size_t) std::max (numSamples, 0);

    // Filled with a marker, so a refused block that leaves the host's buffers alone shows.
    std::vector<float> output ((size_t) numOutputChannels * bufferSize, 1.0f);
    // Every input channel of every input bus points at this one zeroed buffer, so all inputs read
    // silence.
    std::vector<float> silence (bufferSize);
    std::vector<std::vector<float*>> outputPointers, inputPointers;
    std::vector<Vst::AudioBusBuffers> outputs (o.outputBusChannels.size()), inputs (o.inputBusChannels.size());

    size_t nextChannel = 0;

    for (size_t bus = 0; bus < outputs.size(); ++bus)
    {
        // The inner vectors' heap storage moves with them when outputPointers grows, so the
        // pointers.data() stored in earlier buses stays valid.
        auto& pointers = outputPointers.emplace_back();

        // Channels are packed bus after bus. With output buses of 2 and 2 channels and 64 samples,
        // bus 1 channel 0 starts at float 128 of 256.
        for (int channel = 0; channel < o.outputBusChannels[bus]; ++channel)
            pointers.push_back (output.data() + (nextChannel++) * bufferSize);

        outputs[bus].numChannels = o.outputBusChannels[bus];
        outputs[bus].channelBuffers32 = pointers.data();
    }

    for (size_t bus = 0; bus < inputs.size(); ++bus)
    {
        auto& pointers = inputPointers.emplace_back ((size_t) o.inputBusChannels[bus], silence.data());
        inputs[bus].numChannels = o.inputBusChannels[bus];
        inputs[bus].channelBuffers32 = pointers.data();
    }

    ParameterChanges inputChanges, outputChanges;

    for (const auto& change : changes)
    {
        int32 index = 0;
        int32 point = 0;
        // Each change becomes one point in its id's queue, with index and point discarded.
        inputChanges.addParameterData (change.id, index)->addPoint (change.sampleOffset, change.value, point);
    }

    EventList events, outputEvents;

    for (const auto& note : notes)
    {
        Vst::Event event {};
        event.sampleOffset = note.sampleOffset;
        event.type = note.on ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;

        // Note-ons go out on channel 0 with velocity 0.8, untuned and with no note id. Note-offs
        // have velocity 0, and pitch is narrowed to int16.
        if (note.on)
            event.noteOn = { 0, (int16) note.pitch, 0.0f, 0.8f, 0, -1 };
        else
            event.noteOff = { 0, (int16) note.pitch, 0.0f, -1, 0.0f };

        events.events.push_back (event);
    }

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = (int32) inputs.size();
    data.numOutputs = (int32) outputs.size();
    // With no buses of a kind, its array pointer is null rather than pointing at an empty vector.
    data.inputs = inputs.empty() ? nullptr : inputs.data();
    data.outputs = outputs.empty() ? nullptr : outputs.data();
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    data.inputEvents = &events;
    data.outputEvents = &outputEvents;

    // The output parameter changes and output events the plug-in writes are dropped after this
    // call; only the audio is returned.
    const auto answer = o.processor->process (data);

    if (result != nullptr)
        *result = answer;

    return output;
}

} // namespace tavrolith::bundlehost
