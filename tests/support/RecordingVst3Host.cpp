/*
 * Acts as a small VST3 host that talks to the plug-in's interfaces directly and logs what the
 * plug-in reports. load must succeed first: it creates component and controller, connects them,
 * copies the state across and starts processing. edit changes the controller at once and queues
 * the value for the processor; runBlocks processes on a thread of its own, then passes the
 * processor's output changes to the controller on the calling thread. Calls from the controller
 * arrive at Parts, whose mutex guards the log, the shown values and the two queues between the
 * threads.
 */
#include "RecordingVst3Host.h"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <thread>

namespace test::recording_host
{
using namespace Steinberg;

namespace
{
    bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

    /** The host's lists live as long as the host: no reference counting. */
    template <typename Interface>
    tresult answerFor (Interface* self, const TUID asked, const TUID own, void** obj)
    {
        if (sameIid (asked, own) || sameIid (asked, FUnknown_iid))
        {
            *obj = self;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // One parameter's changes within a block, as pairs of sample offset and normalised value.
    // Points stay in the order they were added: they are neither sorted by offset nor merged when
    // offsets are equal.
    class ValueQueue final : public Vst::IParamValueQueue
    {
    public:
        explicit ValueQueue (Vst::ParamID paramId) : id (paramId) {}
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= (int32) points.size())
                return kResultFalse;
            offset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
        {
            index = (int32) points.size();
            points.emplace_back (offset, value);
            return kResultTrue;
        }
        tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override { return answerFor (this, asked, Vst::IParamValueQueue_iid, obj); }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        const Vst::ParamID id;
        std::vector<std::pair<int32, Vst::ParamValue>> points;
    };

    // The changes of one block in one direction, with at most one queue per parameter. processOne
    // makes a fresh pair on its stack for each block, so a plug-in must not keep a pointer to a
    // list or queue after process returns.
    class ChangeList final : public Vst::IParameterChanges
    {
    public:
        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            for (size_t i = 0; i < queues.size(); ++i)
                if (queues[i]->id == id)
                {
                    index = (int32) i;
                    return queues[i].get();
                }
            index = (int32) queues.size();
            // Queues are held by pointer, so those handed out earlier stay valid when the vector
            // grows.
            queues.push_back (std::make_unique<ValueQueue> (id));
            return queues.back().get();
        }
        tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override { return answerFor (this, asked, Vst::IParameterChanges_iid, obj); }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        std::vector<std::unique_ptr<ValueQueue>> queues;
    };
}

// The host's state, and the handler the controller calls. record compares the calling thread with
// the one that built this object, so create the host on the thread the test regards as the host's.
struct RecordingHost::Parts final : public Vst::IComponentHandler
{
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { record (Notification::beginEdit, id, 0.0); return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        // record locks the mutex itself and the mutex is not recursive, so it has to finish before
        // the lock below is taken.
        record (Notification::performEdit, id, value);
        const std::lock_guard<std::mutex> sl (lock);
        shownValues[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { record (Notification::endEdit, id, 0.0); return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override { record (Notification::restart, 0, (double) flags); return kResultOk; }
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override { return answerFor (this, asked, Vst::IComponentHandler_iid, obj); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    void record (Notification::Kind kind, juce::uint32 id, double value, int block = -1)
    {
        const std::lock_guard<std::mutex> sl (lock);
        notes.push_back ({ kind, id, value, std::this_thread::get_id() == hostThread, block });
    }

    template <typename Interface>
    static Interface* query (FUnknown* from, const TUID iid)
    {
        // A successful queryInterface adds a reference, so whoever calls this releases the result.
        // A null source or a missing interface gives null.
        void* obj = nullptr;
        return from != nullptr && from->queryInterface (iid, &obj) == kResultOk ? static_cast<Interface*> (obj) : nullptr;
    }

    void processOne()
    {
        ChangeList inputs, outputs;
        {
            // The lock covers only the hand-over of edits. It is free again during process, in
            // case the plug-in calls the handler from there, which locks it too.
            const std::lock_guard<std::mutex> sl (lock);
            for (const auto& [id, value] : pendingEdits)
            {
                int32 index = 0, point = 0;
                // Edits all sit at offset 0. After 0.2 and then 0.7 on one parameter, its single
                // queue holds both points, with 0.7 last.
                inputs.addParameterData (id, index)->addPoint (0, value, point);
            }
            pendingEdits.clear();
        }
        for (auto& bus : busBuffers)
            for (auto& channel : bus)
                std::fill (channel.begin(), channel.end(), 0.0f);

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = (int32) inputBuses.size();
        data.numOutputs = (int32) outputBuses.size();
        data.inputs = inputBuses.data();
        data.outputs = outputBuses.data();
        data.inputParameterChanges = &inputs;
        data.outputParameterChanges = &outputs;
        context.projectTimeSamples = samplePosition;
        // Two quarter notes a second: sample 24000 at 48000 Hz gives 24000 / 48000 * 2 = 1.0. The
        // factor must agree with the tempo that load puts in the context.
        context.projectTimeMusic = (double) samplePosition / sampleRate * 2.0; // 120 bpm
        data.processContext = &context;
        audio->process (data);
        samplePosition += blockSize;

        const std::lock_guard<std::mutex> sl (lock);
        // blockCount rises only after this loop, so the first block's changes carry number 0.
        for (auto& queue : outputs.queues)
            for (const auto& point : queue->points)
                unread.push_back ({ queue->id, point.second, blockCount });
        ++blockCount;
    }

    struct Unread { Vst::ParamID id; double value; int block; };

    std::thread::id hostThread = std::this_thread::get_id();
    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::HostApplication* hostApplication = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* audio = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool processing = false;

    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::int64 samplePosition = 0;
    int blockCount = 0;
    Vst::ProcessContext context {};
    // One entry per bus, inputs first, then outputs; the inner levels are channels and samples.
    // busPointers has the same order, and the AudioBusBuffers point into it, so neither may be
    // resized once processing starts.
    std::vector<std::vector<std::vector<float>>> busBuffers;
    std::vector<std::vector<float*>> busPointers;
    std::vector<Vst::AudioBusBuffers> inputBuses, outputBuses;

    mutable std::mutex lock;
    std::vector<Notification> notes;
    // The last known value per parameter, from edit, performEdit or an output change. A parameter
    // that none of these touched has no entry.
    std::map<juce::uint32, double> shownValues;
    std::vector<std::pair<Vst::ParamID, double>> pendingEdits;
    std::vector<Unread> unread;
};

RecordingHost::RecordingHost() : parts (std::make_unique<Parts>()) {}

// Takes down what load built. Pointers are tested before use because load can stop at any step and
// leave the later ones null.
RecordingHost::~RecordingHost()
{
    auto& p = *parts;
    if (p.audio != nullptr)
    {
        if (p.processing)
            p.audio->setProcessing (false);
        p.component->setActive (false);
        p.audio->release();
    }
    if (p.componentPoint != nullptr && p.controllerPoint != nullptr)
    {
        p.componentPoint->disconnect (p.controllerPoint);
        p.controllerPoint->disconnect (p.componentPoint);
    }
    if (p.componentPoint != nullptr)
        p.componentPoint->release();
    if (p.controllerPoint != nullptr)
        p.controllerPoint->release();
    if (p.controller != nullptr)
    {
        // The handler is part of this object and not reference counted, so the controller must
        // drop it before Parts goes.
        p.controller->setComponentHandler (nullptr);
        p.controller->terminate();
        p.controller->release();
    }
    if (p.component != nullptr)
    {
        p.component->terminate();
        p.component->release();
    }
    if (p.factory != nullptr)
        p.factory->release();
    if (p.hostApplication != nullptr)
        p.hostApplication->release();
    // The module stays loaded: other hosts of this process may hold it too.
    if (p.module != nullptr)
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (p.module, "ModuleExit")))
            exit();
}

// Takes the plug-in from its file to running. On failure, error names the step and the destructor
// cleans up what was made so far; use an object for one load, and do not go on to the other
// methods after false, as they use the controller and component unchecked.
bool RecordingHost::load (const juce::File& binary, double sampleRate, int blockSize, juce::String& error)
{
    auto& p = *parts;
    p.sampleRate = sampleRate;
    p.blockSize = blockSize;
    p.module = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (p.module == nullptr)
        return (error = "dlopen failed"), false;
    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (p.module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (dlsym (p.module, "GetPluginFactory"));
    // The order in this condition matters: ModuleEntry has to run, with the module's handle,
    // before the factory is asked for.
    if (entry == nullptr || getFactory == nullptr || ! entry (p.module) || (p.factory = getFactory()) == nullptr)
        return (error = "no plug-in factory"), false;

    p.hostApplication = new Vst::HostApplication();
    if (auto* factory3 = Parts::query<IPluginFactory3> (p.factory, IPluginFactory3_iid))
    {
        factory3->setHostContext (p.hostApplication);
        factory3->release();
    }

    for (int32 i = 0; i < p.factory->countClasses() && p.component == nullptr; ++i)
    {
        PClassInfo info;
        if (p.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            p.factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&p.component));
    }
    if (p.component == nullptr || p.component->initialize (p.hostApplication) != kResultOk)
        return (error = "no component"), false;

    TUID controllerId;
    // The controller must be a class of its own in the same factory; a component that names none
    // fails the load.
    if (p.component->getControllerClassId (controllerId) != kResultOk
        || p.factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&p.controller)) != kResultOk
        || p.controller == nullptr || p.controller->initialize (p.hostApplication) != kResultOk)
        return (error = "no edit controller"), false;

    p.componentPoint = Parts::query<Vst::IConnectionPoint> (p.component, Vst::IConnectionPoint_iid);
    p.controllerPoint = Parts::query<Vst::IConnectionPoint> (p.controller, Vst::IConnectionPoint_iid);
    if (p.componentPoint != nullptr && p.controllerPoint != nullptr)
    {
        p.componentPoint->connect (p.controllerPoint);
        p.controllerPoint->connect (p.componentPoint);
    }
    // Set before the state is passed on, so anything the controller reports in response is already
    // recorded. clearNotifications drops such notes before a test's own steps.
    p.controller->setComponentHandler (&p);

    // The controller starts from the component's state, as every host does.
    setState (getState());

    p.audio = Parts::query<Vst::IAudioProcessor> (p.component, Vst::IAudioProcessor_iid);
    if (p.audio == nullptr)
        return (error = "no audio processor"), false;

    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        auto& buses = direction == Vst::kInput ? p.inputBuses : p.outputBuses;
        for (int32 b = 0; b < p.component->getBusCount (Vst::kAudio, direction); ++b)
        {
            Vst::BusInfo info;
            p.component->getBusInfo (Vst::kAudio, direction, b, info);
            p.component->activateBus (Vst::kAudio, direction, b, true);
            p.busBuffers.emplace_back ((size_t) info.channelCount, std::vector<float> ((size_t) blockSize, 0.0f));
            auto& pointers = p.busPointers.emplace_back();
            for (auto& channel : p.busBuffers.back())
                pointers.push_back (channel.data());
            Vst::AudioBusBuffers bus {};
            bus.numChannels = info.channelCount;
            bus.channelBuffers32 = pointers.data();
            buses.push_back (bus);
        }
    }
    // (Moving a list as these grow keeps each channel's storage where it is.)

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    // VST3 requires this order: setupProcessing while inactive, then setActive, then
    // setProcessing.
    if (p.audio->setupProcessing (setup) != kResultOk || p.component->setActive (true) != kResultOk)
        return (error = "the processor does not start"), false;
    p.audio->setProcessing (true);
    p.processing = true;

    p.context.sampleRate = sampleRate;
    p.context.tempo = 120.0;
    p.context.timeSigNumerator = 4;
    p.context.timeSigDenominator = 4;
    // The flags tell the plug-in which fields it may read. projectTimeMusic is among them because
    // processOne renews it for each block.
    p.context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                    | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid;
    return true;
}

juce::int64 RecordingHost::findParameter (const juce::String& title) const
{
    auto* controller = parts->controller;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
            return info.id;
    }
    // The result is 64 bits wide so that -1 cannot be mistaken for an id: the highest, 0xffffffff,
    // comes back as 4294967295.
    return -1;
}

int RecordingHost::stepCount (juce::uint32 id) const
{
    auto* controller = parts->controller;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        if (info.id == id)
            return info.stepCount;
    }
    // -1 means an unknown id, while 0 is VST3's count for a continuous parameter.
    return -1;
}

void RecordingHost::edit (juce::uint32 id, double value)
{
    auto& p = *parts;
    // Called outside the lock, as the controller may answer with handler calls that need it.
    p.controller->setParamNormalized (id, value);
    const std::lock_guard<std::mutex> sl (p.lock);
    p.shownValues[id] = value;
    p.pendingEdits.emplace_back (id, value);
}

double RecordingHost::shown (juce::uint32 id) const
{
    const std::lock_guard<std::mutex> sl (parts->lock);
    const auto found = parts->shownValues.find (id);
    // Normalised values lie in 0 to 1, so -1 cannot be a real one.
    return found != parts->shownValues.end() ? found->second : -1.0;
}

void RecordingHost::runBlocks (int count, int pauseMs)
{
    auto& p = *parts;
    // Each call starts a new thread and joins it before reading any output, so processing does not
    // overlap with the controller calls below.
    std::thread audioThread ([&]
    {
        for (int i = 0; i < count; ++i)
        {
            p.processOne();
            if (pauseMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        }
    });
    audioThread.join();

    std::vector<Parts::Unread> read;
    {
        const std::lock_guard<std::mutex> sl (p.lock);
        read.swap (p.unread);
    }
    for (const auto& change : read)
    {
        // Each output change gets its own note, while shownValues keeps the last: 0.3 in block 0
        // and 0.6 in block 1 make two notes and show 0.6.
        p.record (Notification::output, change.id, change.value, change.block);
        {
            const std::lock_guard<std::mutex> sl (p.lock);
            p.shownValues[change.id] = change.value;
        }
        p.controller->setParamNormalized (change.id, change.value);
    }
}

juce::MemoryBlock RecordingHost::getState()
{
    auto* stream = new MemoryStream();
    parts->component->getState (stream);
    juce::MemoryBlock state (stream->getData(), (size_t) stream->getSize());
    stream->release();
    return state;
}

void RecordingHost::setState (const juce::MemoryBlock& state)
{
    // Component and controller get a stream each, because reading moves the position. Writing does
    // too, hence the seek back to the start.
    const auto streamOf = [&]
    {
        auto* stream = new MemoryStream();
        int32 written = 0;
        stream->write (const_cast<void*> (state.getData()), (int32) state.getSize(), &written);
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        return stream;
    };
    auto* forComponent = streamOf();
    parts->component->setState (forComponent);
    forComponent->release();
    auto* forController = streamOf();
    parts->controller->setComponentState (forController);
    forController->release();
}

int RecordingHost::blocksRun() const
{
    const std::lock_guard<std::mutex> sl (parts->lock);
    return parts->blockCount;
}

std::vector<Notification> RecordingHost::notifications() const
{
    const std::lock_guard<std::mutex> sl (parts->lock);
    // Returns a copy, so the caller can go through it while new notes are added.
    return parts->notes;
}

void RecordingHost::clearNotifications()
{
    const std::lock_guard<std::mutex> sl (parts->lock);
    parts->notes.clear();
}
}
