#include "TestEnvironment.h"
#include "ChildProcesses.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include "core/Constants.h"
#include "core/ParameterChangeDispatcher.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "ui/widgets/DisplayWindow.h"
#include <typeinfo>
#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    void pumpFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    bool deliverPending (int hangGuardMs)
    {
        juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
        for (int pass = 0; pass < 2; ++pass)
        {
            // What the dispatcher's timer would deliver, now rather than when the timer runs.
            dispatcher->dispatchNow();
            // The queue is first in, first out: once this marker runs, all posted before it ran.
            auto reached = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([reached] { *reached = true; });
            if (! pumpUntil ([&] { return reached->load(); }, hangGuardMs))
                return false;
        }
        return true;
    }

    static juce::File suiteRoot()
    {
        static juce::File root = [] {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("tavrin-tests-" + juce::String (juce::Time::currentTimeMillis())
                                        + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000)));
            f.createDirectory();
            return f;
        }();
        return root;
    }

    ScopedDataRoots::ScopedDataRoots()
        : previousShared (sharedDataRoot), previousUser (userDataRoot)
    {
        base = suiteRoot().getNonexistentChildFile ("case", {}, false);
        base.createDirectory();
        DataFolders::redirectRoots (base.getChildFile ("shared"), base.getChildFile ("user"));
    }

    ScopedDataRoots::~ScopedDataRoots()
    {
        DataFolders::redirectRoots (previousShared, previousUser);
        base.deleteRecursively();
    }
}

namespace
{
    /** Keeps one connection to the display open until the server goes away or the process
        is ended: an X server resets itself whenever its last client leaves, and a test
        process that connects during the reset is refused or cut off mid-request. */
    int holdDisplay()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return 1;
        auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        auto nextEvent = reinterpret_cast<int (*) (void*, void*)> (dlsym (x11, "XNextEvent"));
        void* display = openDisplay != nullptr && nextEvent != nullptr ? openDisplay (nullptr) : nullptr;
        if (display == nullptr)
            return 1;
        // No events are selected, so this waits; a lost connection ends the process.
        alignas (long) char event[24 * sizeof (long)];
        for (;;)
            nextEvent (display, event);
    }
}

namespace
{
    using XErrorHandlerFn = test::x11::ErrorHandler;
    XErrorHandlerFn defaultXErrorHandler = nullptr;

    /** A host ignores a request that names a window another client has just destroyed; the
        test process is no JUCE application, so JUCE installs no handler and Xlib's default one
        would end the whole suite when parallel test processes share one display. */
    int onXError (void* display, void* event)
    {
        if (test::x11::isStaleWindowError (event))
            return 0;
        return defaultXErrorHandler != nullptr ? defaultXErrorHandler (display, event) : 0;
    }

    void ignoreStaleWindowErrors()
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto setHandler = reinterpret_cast<XErrorHandlerFn (*) (XErrorHandlerFn)> (dlsym (x11, "XSetErrorHandler")))
                defaultXErrorHandler = setHandler (&onXError);
    }
}

namespace
{
    /** After each test, what the test left on its way is delivered and its notices (which would
        fade on into the next test's screen) are closed, so a case behaves the same in its own
        process and after others in one. A test that leaves the shared state or a window alive
        is named: the usual cause of a failure that shows only when tests share a process. */
    class CaseBoundary : public ::testing::EmptyTestEventListener
    {
        void OnTestEnd (const ::testing::TestInfo& info) override
        {
            test::deliverPending (2000);
            DisplayWindow::closeAll();
            const int holders = juce::SharedResourcePointer<MySharedData>().getReferenceCount() - 1;
            const int windows = juce::Desktop::getInstance().getNumComponents();
            if (holders > 0 || windows > 0)
            {
                juce::String names;
                for (int i = 0; i < windows; ++i)
                    if (auto* c = juce::Desktop::getInstance().getComponent (i))
                        names << " " << typeid (*c).name();
                std::printf ("left over after %s.%s: %d shared-state holders, %d windows%s\n", info.test_suite_name(),
                             info.name(), holders, windows, names.toRawUTF8());
            }
        }
    };
}

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "--hold-display") == 0)
        return holdDisplay();

    ::testing::InitGoogleTest (&argc, argv);

    // A peer that hangs up mid-answer must fail the exchange, not end the suite's process.
    std::signal (SIGPIPE, SIG_IGN);

    // No test may touch the real home folder: point the data roots at a temporary folder.
    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tavrin-suite-" + juce::String (juce::Time::currentTimeMillis()));
    DataFolders::redirectRoots (root.getChildFile ("shared"), root.getChildFile ("user"));
    InternalPlugin::Preset_Scanner::redirectDesktop (root.getChildFile ("desktop"));
    // The built plug-in that the host tests load has its own copy of the program, whose data
    // roots lie below the home folder: give it one of its own.
    const auto home = root.getChildFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // "--child NAME DISPLAY ARGS...": one of the programs tests run as their own children.
    const bool isChild = argc > 3 && std::strcmp (argv[1], "--child") == 0;
    if (isChild)
        setenv ("DISPLAY", argv[3], 1);
    else
        ignoreStaleWindowErrors();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (isChild)
        {
            juce::StringArray args;
            for (int i = 4; i < argc; ++i)
                args.add (juce::String::fromUTF8 (argv[i]));
            auto program = test::findChildProgram (argv[2]);
            result = program != nullptr ? program (args) : 2;
        }
        else
        {
            ::testing::UnitTest::GetInstance()->listeners().Append (new CaseBoundary());
            result = RUN_ALL_TESTS();
        }
        juce::DeletedAtShutdown::deleteAll();
    }
    root.deleteRecursively();
    return result;
}
