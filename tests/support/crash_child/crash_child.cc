// Builds the shared state under the given data folder and then crashes.
// Usage: crash_child <data root> [prior | library]
// With "prior", a SIGSEGV handler installed before the shared state writes "priorRan"
// into the data root and ends the process with status 42.
// With "library", the library gains a sample "Kept Sample" once its files are read, the
// file "changed" appears in the data root, and the process runs its message loop until
// it is killed.
// With "save <count>", a main processor saves count presets "Child 0" .. into the user
// presets folder, one per message-loop turn, writes "saved" into the data root and ends
// with status 0.
#include "core/MySharedData.h"
#include "presets_library/LibraryManager.h"
#include "core/Constants.h"
#include "core/TavrinProcessor.h"
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static char priorMarker[4096];

static void priorHandler (int)
{
    auto fd = ::open (priorMarker, O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0)
    {
        auto ignored = ::write (fd, "ran", 3);
        (void) ignored;
        ::close (fd);
    }
    ::_exit (42);
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    const juce::File root (juce::String::fromUTF8 (argv[1]));
    DataFolders::redirectRoots (root.getChildFile ("shared"), root.getChildFile ("user"));

    if (argc > 2 && juce::String (argv[2]) == "prior")
    {
        // The path is copied while its string is alive: the handler may only read static storage.
        const auto marker = root.getChildFile ("priorRan").getFullPathName();
        std::strncpy (priorMarker, marker.toRawUTF8(), sizeof (priorMarker) - 1);
        struct sigaction action {};
        action.sa_handler = priorHandler;
        sigemptyset (&action.sa_mask);
        sigaction (SIGSEGV, &action, nullptr);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<MySharedData> shared;

    if (argc > 2 && juce::String (argv[2]) == "library")
    {
        auto& library = shared->getLibraryManager();
        auto* messages = juce::MessageManager::getInstance();
        while (! library.hasFinishedReading())
            messages->runDispatchLoopUntil (10);
        {
            const juce::ScopedLock sl (library.libraryLock);
            library.getSamplesTree().appendChild (juce::ValueTree ("Sample").setProperty ("name", "Kept Sample", nullptr), nullptr);
        }
        root.getChildFile ("changed").create();
        for (;;)
            messages->runDispatchLoopUntil (1000);
    }

    if (argc > 3 && juce::String (argv[2]) == "save")
    {
        const int count = juce::String (argv[3]).getIntValue();
        int saved = 0;
        {
            TavrinProcessor processor;
            processor.autoLoadDefault = false;
            auto* messages = juce::MessageManager::getInstance();
            for (int i = 0; i < count; ++i)
            {
                processor.getPresetMeta().setProperty ("name", "Child " + juce::String (i), nullptr);
                saved += processor.savePreset() ? 1 : 0;
                messages->runDispatchLoopUntil (2);
            }
        }
        root.getChildFile ("saved").replaceWithText (juce::String (saved));
        return saved == count ? 0 : 1;
    }

    std::raise (SIGSEGV);
    return 0;
}
