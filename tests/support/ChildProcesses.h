#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** A program the test binary runs as a child of itself ("TavrinTests --child NAME DISPLAY
        ARGS..."): the child sets DISPLAY, starts JUCE and returns the program's result as its
        exit status. A test that needs a process of its own (one that may die, or a fresh JUCE
        copy) registers one at static initialisation. */
    using ChildProgram = int (*) (const juce::StringArray& args);
    bool registerChildProgram (const char* name, ChildProgram program);
    /** The registered program of that name, or null. */
    ChildProgram findChildProgram (const juce::String& name);

    /** Runs a registered program in a child process on that display and waits for it;
        returns its exit status, or -1000 when it could not start and -1001 when it hung (then
        it is killed). output receives what it printed. */
    int runChildProgram (const juce::String& name, const juce::String& display, const juce::StringArray& args,
                         int timeoutMs, juce::String* output = nullptr);

    /** An X server of the test's own (Xvfb, no window manager, nothing else connected), so
        what a test sees on it is not changed by other tests' clients. It stops with this
        object. isRunning is false where Xvfb is not installed. */
    class PrivateDisplay
    {
    public:
        explicit PrivateDisplay (int width = 1280, int height = 900);
        ~PrivateDisplay();

        bool isRunning() const noexcept { return pid > 0 && name.isNotEmpty(); }
        /** ":N", as DISPLAY names it. */
        const juce::String& getName() const noexcept { return name; }

    private:
        int pid = -1;
        juce::String name;

        JUCE_DECLARE_NON_COPYABLE (PrivateDisplay)
    };
}
