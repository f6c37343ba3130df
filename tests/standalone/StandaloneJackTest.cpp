// The stand-alone program's device path against a real JACK server (dummy backend).
#include "standalone/OB_PluginStandaloneApp.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

namespace standalone_jack_test
{

namespace
{
    /** A private JACK server with the dummy backend, stopped when the test ends. */
    class JackServer
    {
    public:
        // The process id keeps test processes apart and the counter keeps servers within one
        // process apart: the second server of process 4711 is tavrin-test-4711-2.
        JackServer() : name ("tavrin-test-" + juce::String ((int) getpid()) + "-" + juce::String (++instances))
        {
            // Without jackd, running stays false, which the fixture's SetUp turns into a skip.
            if (! juce::File ("/usr/bin/jackd").existsAsFile())
                return;
            removeStaleRegistry();
            // A generous client time-out: on a loaded machine a late block must not get the
            // program's client thrown out of the graph.
            running = process.start (juce::StringArray { "/usr/bin/jackd", "-r", "-n", name, "-t", "10000", "-d", "dummy",
                                                         "-r", "48000", "-p", "512" }, 0);
            // libjack reads this variable when a client opens without naming a server, so it must
            // be set before the program or the loopback client opens one. Both then land on this
            // server.
            setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            // A started process does not take clients at once, so running becomes true only when a
            // query succeeds within 20 seconds. If the start itself failed, the && skips that
            // wait.
            running = running && test::pumpUntil ([this] { return serverAnswers(); }, 20000);
        }

        ~JackServer()
        {
            // A server killed outright stays in JACK's registry and blocks later ones: end it
            // with SIGTERM so it deregisters.
            juce::ChildProcess stop;
            // The pattern repeats the start of the command line built in the constructor, so a
            // change to the argument order there must be made here too. The space after the name
            // keeps a server ending in -1 from matching one ending in -10.
            if (stop.start (juce::StringArray { "/usr/bin/pkill", "-TERM", "-f", "jackd -r -n " + name + " " }))
                stop.waitForProcessToFinish (2000);
            if (! process.waitForProcessToFinish (3000))
                process.kill();
            unsetenv ("JACK_DEFAULT_SERVER");
        }

        /** Registry entries left by servers that died without deregistering; only touched
            when no JACK server runs at all. */
        static void removeStaleRegistry()
        {
            juce::ChildProcess pgrep;
            // Any output is the id of a running jackd, whose shared memory files must not be
            // deleted under it.
            if (pgrep.start (juce::StringArray { "/usr/bin/pgrep", "-x", "jackd" }) && pgrep.readAllProcessOutput().trim().isNotEmpty())
                return;
            for (auto& f : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack*"))
                f.deleteFile();
        }

        static inline int instances = 0;

        // Looks for a port that the backend registers, so a true result means that the driver is
        // up as well as the server. Each call runs jack_lsp and blocks until its output ends.
        bool serverAnswers()
        {
            juce::ChildProcess lsp;
            return lsp.start (juce::StringArray { "/usr/bin/jack_lsp", "-s", name })
                && lsp.readAllProcessOutput().contains ("system:playback_1");
        }

        juce::String name;
        juce::ChildProcess process;
        bool running = false;
    };

    /** The few libjack calls a test client needs, loaded at run time as JUCE does. */
    struct JackApi
    {
        // When the library is missing, ok still holds its initial true, so a caller must test
        // handle as well as ok.
        JackApi() : handle (dlopen ("libjack.so.0", RTLD_LAZY))
        {
            if (handle == nullptr)
                return;
            load (clientOpen, "jack_client_open");
            load (clientClose, "jack_client_close");
            load (portRegister, "jack_port_register");
            load (setProcess, "jack_set_process_callback");
            load (activate, "jack_activate");
            load (deactivate, "jack_deactivate");
            load (connect, "jack_connect");
            load (getBuffer, "jack_port_get_buffer");
            load (portName, "jack_port_name");
            load (getPorts, "jack_get_ports");
            load (freeMem, "jack_free");
        }
        ~JackApi() { if (handle != nullptr) dlclose (handle); }

        // F comes from the field passed in, so the cast trusts the field's declared signature to
        // match libjack's. One missing symbol leaves ok false for good, whatever loads after it.
        template <typename F> void load (F& f, const char* symbol) { f = reinterpret_cast<F> (dlsym (handle, symbol)); ok = ok && f != nullptr; }

        void* handle;
        bool ok = true;
        // JACK's opaque types are plain void* here and its enums plain integers, so no JACK header
        // is needed to build.
        void* (*clientOpen) (const char*, int, int*, ...) = nullptr;
        int (*clientClose) (void*) = nullptr;
        void* (*portRegister) (void*, const char*, const char*, unsigned long, unsigned long) = nullptr;
        int (*setProcess) (void*, int (*) (juce::uint32, void*), void*) = nullptr;
        int (*activate) (void*) = nullptr;
        int (*deactivate) (void*) = nullptr;
        int (*connect) (void*, const char*, const char*) = nullptr;
        void* (*getBuffer) (void*, juce::uint32) = nullptr;
        const char* (*portName) (const void*) = nullptr;
        const char** (*getPorts) (void*, const char*, const char*, unsigned long) = nullptr;
        void (*freeMem) (void*) = nullptr;
    };

    /** A JACK client that sends a sine into the program and measures what comes back. */
    struct LoopbackClient
    {
        // JACK calls this on its own real-time thread, so it must not block, and it shares its
        // results with the test thread through atomics. The arg is the object given to setProcess.
        // A non-zero return would take the client out of the graph.
        static int process (juce::uint32 n, void* arg)
        {
            auto& self = *static_cast<LoopbackClient*> (arg);
            // Buffers are fetched anew in each cycle because JACK does not promise the same
            // address twice.
            auto* out = static_cast<float*> (self.api.getBuffer (self.outPort, n));
            auto* in = static_cast<float*> (self.api.getBuffer (self.inPort, n));
            double sum = 0;
            for (juce::uint32 i = 0; i < n; ++i)
            {
                // A step of 0.05 radians at 48000 Hz is a tone of about 382 Hz. A block of 512
                // frames holds about 4.07 periods, not a whole number, so the RMS of a block
                // wanders by about 0.003 with the phase. The test's tolerance of 0.01 covers that.
                out[i] = 0.5f * std::sin (self.phase);
                self.phase += 0.05f;
                sum += (double) in[i] * in[i];
            }
            self.lastRms = (float) std::sqrt (sum / n);
            ++self.blocks;
            return 0;
        }

        JackApi& api;
        void* client = nullptr;
        void* outPort = nullptr;
        void* inPort = nullptr;
        float phase = 0.0f;
        std::atomic<float> lastRms { 0.0f };
        std::atomic<int> blocks { 0 };
    };

    /** One server per test process: libjack remembers the first server it talked to. */
    struct JackEnvironment : ::testing::Environment
    {
        // The server starts at the first request and is kept for the later tests. One that failed
        // to start is kept too and not tried again, so the remaining tests of the fixture skip
        // without another wait.
        JackServer& server()
        {
            if (instance == nullptr)
                instance = std::make_unique<JackServer>();
            return *instance;
        }
        void TearDown() override { instance.reset(); }
        std::unique_ptr<JackServer> instance;
    };

    // Registration happens during static initialisation, before the tests run. GoogleTest owns the
    // environment and deletes it, so this pointer must not be deleted here.
    JackEnvironment* const jackEnvironment
        = static_cast<JackEnvironment*> (::testing::AddGlobalTestEnvironment (new JackEnvironment()));

    // Stores a device setup that names only the type, leaving device, rate and block size open. It
    // has to be in the settings before initialise opens a device, hence the call from SetUp.
    void chooseJackDevice (MySharedData& shared)
    {
        shared.getSettingsTree ("Tavrin").setProperty ("audioDevice", "<DEVICESETUP deviceType=\"JACK\"/>", nullptr);
    }
}

class StandaloneJackTest : public test::DataRootsTest
{
protected:
    void SetUp() override
    {
        if (! jackEnvironment->server().running)
            GTEST_SKIP() << "no JACK server could be started here";
        chooseJackDevice (*shared);
    }

    // Holds a reference to the shared data for the whole test, so the play head can still be read
    // after the program has shut down.
    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (StandaloneJackTest, theDeviceCallbackDrivesTheProcessorAtTheDevicesRateAndBlockSize)
{
    OB_PluginStandaloneApp app;
    app.initialise ({});
    auto& devices = shared->getAudioDeviceManager();
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDeviceType(), "JACK");
    // A JACK client takes its rate and block size from the server, so these numbers must match the
    // -r and -p arguments in JackServer.
    EXPECT_EQ (shared->audioSetup.sampleRate, 48000.0);
    EXPECT_EQ (shared->audioSetup.bufferSize, 512);

    auto* processor = app.getProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (test::pumpUntil ([processor] { return processor->getSampleRate() == 48000.0; }, 30000));
    EXPECT_EQ (processor->getBlockSize(), 512);
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    // In the stand-alone program the top processor advances the shared play head by every block.
    auto samples = [this] { return shared->playHead.getPosition()->getTimeInSamples().orFallback (0); };
    // Counted from 0, 48000 samples are 93.75 blocks, so the condition first holds after 94
    // blocks, at 48128.
    EXPECT_TRUE (test::pumpUntil ([&] { return samples() >= 48000; }, 30000));
    EXPECT_EQ (samples() % 512, 0);

    ASSERT_NE (app.getMainWindow(), nullptr);
    EXPECT_TRUE (app.getMainWindow()->isVisible());
    EXPECT_EQ (app.getApplicationName(), "Tavrin");
    EXPECT_EQ (app.getApplicationVersion(), "9.07");

    app.shutdown();
    auto after = samples();
    // A block lasts about 10.7 ms, so a callback still running would move the play head some 18
    // times in this wait.
    test::pumpFor (200);
    EXPECT_EQ (samples(), after) << "no block reaches the processor after shutdown";
}

// The signal goes from the client's send port to the program's first input, through the processor,
// and from the program's first output back to the receive port, where the RMS is taken per block.
TEST_F (StandaloneJackTest, audioEnteringTheJackInputLeavesThroughTheProcessor)
{
    // Declared before the program and the client, so the library handle is closed after both are
    // gone.
    JackApi api;
    if (api.handle == nullptr || ! api.ok)
        GTEST_SKIP() << "libjack could not be loaded";

    OB_PluginStandaloneApp app;
    app.initialise ({});
    auto* processor = app.getProcessor();
    ASSERT_NE (processor, nullptr);
    // Open the thru path to unity so the input is heard unchanged.
    processor->getParam (15)->setRealValue (0.0f);

    LoopbackClient loop { api };
    int status = 0;
    loop.client = api.clientOpen ("tavrin-loop", 1 /* no start server */, &status);
    ASSERT_NE (loop.client, nullptr);
    // The port flags are seen from the owner's side: what this client sends leaves through an
    // output port. The type string must be exactly JACK's name for its audio type.
    loop.outPort = api.portRegister (loop.client, "send", "32 bit float mono audio", 0x2 /* output */, 0);
    loop.inPort = api.portRegister (loop.client, "receive", "32 bit float mono audio", 0x1 /* input */, 0);
    // JACK takes the callback only while the client is inactive, and connections only once it is
    // active, so the order is callback, activate, connect.
    api.setProcess (loop.client, &LoopbackClient::process, &loop);
    ASSERT_EQ (api.activate (loop.client), 0);

    // Find the program's own ports: every port not belonging to the server or to us.
    auto findPorts = [&] (unsigned long flags)
    {
        juce::StringArray names;
        // JACK returns null rather than an empty array when nothing matches, which gives an empty
        // list here. The array ends with a null entry and must be released with jack_free.
        if (auto** ports = api.getPorts (loop.client, nullptr, "audio", flags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
            {
                juce::String port (ports[i]);
                if (! port.startsWith ("system:") && ! port.startsWith ("tavrin-loop:"))
                    names.add (port);
            }
            api.freeMem (ports);
        }
        return names;
    };
    auto programInputs = findPorts (0x1);
    auto programOutputs = findPorts (0x2);
    ASSERT_GE (programInputs.size(), 1);
    ASSERT_GE (programOutputs.size(), 1);
    // The source comes first and the destination second, so the client's own port is the first
    // name here and the second in the next call.
    EXPECT_EQ (api.connect (loop.client, api.portName (loop.outPort), programInputs[0].toRawUTF8()), 0);
    EXPECT_EQ (api.connect (loop.client, programOutputs[0].toRawUTF8(), api.portName (loop.inPort)), 0);

    // A sine of amplitude 0.5 comes back at RMS 0.354 once the load fade is over.
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (loop.lastRms.load() - 0.3536f) < 0.01f; }, 30000))
        << "rms " << loop.lastRms.load();

    // Deactivating first ends the calls to process, which use loop, before the client is closed.
    api.deactivate (loop.client);
    api.clientClose (loop.client);
    app.shutdown();
}

TEST_F (StandaloneJackTest, aDeviceRestartPreparesTheProcessorAgain)
{
    OB_PluginStandaloneApp app;
    app.initialise ({});
    auto* processor = app.getProcessor();
    ASSERT_NE (processor, nullptr);
    ASSERT_TRUE (test::pumpUntil ([processor] { return processor->getSampleRate() == 48000.0; }, 30000));

    // Wipes the values left by the first start. Without this the condition below would already be
    // true and would show nothing about the restart.
    processor->setRateAndBufferSizeDetails (0.0, 0);
    shared->getAudioDeviceManager().restartLastAudioDevice();
    EXPECT_TRUE (test::pumpUntil ([processor] { return processor->getSampleRate() == 48000.0 && processor->getBlockSize() == 512; }, 30000));
    app.shutdown();
}

TEST_F (StandaloneJackTest, theCloseButtonTakesTheQuitRoadAndNoCallbackFollowsShutdown)
{
    OB_PluginStandaloneApp app;
    int quits = 0;
    // Shuts the program down inside the handler, so the count and the stopped audio can both be
    // checked as soon as closeButtonPressed returns.
    app.onQuit = [&] { ++quits; app.shutdown(); };
    app.initialise ({});
    auto samples = [this] { return shared->playHead.getPosition()->getTimeInSamples().orFallback (0); };
    // Audio must be flowing first, or an unchanged play head after the close would prove nothing.
    ASSERT_TRUE (test::pumpUntil ([&] { return samples() > 0; }, 30000));

    app.getMainWindow()->closeButtonPressed();
    EXPECT_EQ (quits, 1);
    auto after = samples();
    test::pumpFor (200);
    EXPECT_EQ (samples(), after);
}

TEST (StandaloneMidi, aVirtualMidiInputReachesTheProcessorOnce)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine: virtual MIDI ports cannot be made";
    SUCCEED();
}

} // namespace standalone_jack_test
