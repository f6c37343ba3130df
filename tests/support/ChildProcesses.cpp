/*
 * Runs named parts of the test program in processes of their own and starts private X servers.
 * Programs are registered by name in one map; runChildProgram starts the same executable again
 * with the name and display as arguments, and collects its output and exit code through a pipe.
 * PrivateDisplay starts Xvfb and learns its display number through another pipe.
 */
#include "ChildProcesses.h"
#include <map>
#include <string>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test
{
    // Built on first use, so a registration made during static initialisation in another source
    // file finds the map ready.
    static std::map<juce::String, ChildProgram>& childPrograms()
    {
        static std::map<juce::String, ChildProgram> programs;
        return programs;
    }

    // The result lets a static variable's initialiser do the registering. A name registered twice
    // keeps the later program.
    bool registerChildProgram (const char* name, ChildProgram program)
    {
        childPrograms()[name] = program;
        return true;
    }

    ChildProgram findChildProgram (const juce::String& name)
    {
        auto found = childPrograms().find (name);
        return found != childPrograms().end() ? found->second : nullptr;
    }

    // Returns the child's exit code, 128 plus the signal number if a signal ended it (139 for
    // signal 11), 127 if the executable could not be run, -1000 if no pipe or process could be
    // made, and -1001 after a time-out. On -1000 the output string is left untouched.
    int runChildProgram (const juce::String& name, const juce::String& display, const juce::StringArray& args,
                         int timeoutMs, juce::String* output)
    {
        juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                    "--child", name, display };
        command.addArray (args);
        std::vector<std::string> storage;
        for (const auto& a : command)
            storage.push_back (a.toStdString());
        // Takes pointers into storage, which must not grow any more: a reallocation would leave
        // them dangling.
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        int fds[2];
        if (pipe (fds) != 0)
            return -1000;
        const auto child = fork();
        if (child == 0)
        {
            dup2 (fds[1], 1);
            dup2 (fds[1], 2);
            ::close (fds[0]);
            ::close (fds[1]);
            execv (argv[0], argv.data());
            // Leaves without running the exit handlers or flushing the stdio buffers copied from
            // the parent.
            _exit (127);
        }
        ::close (fds[1]);
        if (child < 0)
        {
            ::close (fds[0]);
            return -1000;
        }
        // Read as it comes, so a child that prints much never blocks on a full pipe.
        juce::MemoryOutputStream printed;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        bool hung = true;
        while (juce::Time::getMillisecondCounter() < end)
        {
            pollfd p { fds[0], POLLIN, 0 };
            // Waits in slices of 200 ms so the deadline is checked even when the child prints
            // nothing.
            if (poll (&p, 1, 200) <= 0)
                continue;
            char buffer[4096];
            const auto got = ::read (fds[0], buffer, sizeof (buffer));
            if (got <= 0)
            {
                hung = false; // every writer has gone: the child has ended
                break;
            }
            printed.write (buffer, (size_t) got);
        }
        ::close (fds[0]);
        if (hung)
            kill (child, SIGKILL);
        int status = 0;
        waitpid (child, &status, 0);
        if (output != nullptr)
            *output = printed.toString();
        if (hung)
            return -1001;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    PrivateDisplay::PrivateDisplay (int width, int height)
    {
        const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
        int fds[2];
        if (pipe (fds) != 0)
            return;
        // Made before the fork, because allocating in the child of a threaded process can
        // deadlock. The descriptor stays open across exec, so its number is still valid in the
        // server.
        const auto displayFd = juce::String (fds[1]);
        pid = fork();
        if (pid == 0)
        {
            ::close (fds[0]);
            // The server writes its display number to the pipe once it accepts clients.
            const int devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2 (devNull, 1);
                dup2 (devNull, 2);
            }
            execlp ("Xvfb", "Xvfb", "-displayfd", displayFd.toRawUTF8(), "-nolisten", "tcp",
                    "-screen", "0", screen.toRawUTF8(), (char*) nullptr);
            _exit (127);
        }
        ::close (fds[1]);
        if (pid < 0)
        {
            ::close (fds[0]);
            return;
        }
        juce::String number;
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            pollfd p { fds[0], POLLIN, 0 };
            if (poll (&p, 1, 200) <= 0)
                continue;
            // Reads up to the newline that ends the number: 9, 9, newline gives the name :99.
            char c = 0;
            if (::read (fds[0], &c, 1) != 1)
                break; // the server ended without a display
            if (c == '\n')
            {
                name = ":" + number;
                break;
            }
            number += juce::String::charToString (c);
        }
        ::close (fds[0]);
    }

    PrivateDisplay::~PrivateDisplay()
    {
        // With 0 or -1, kill would signal the whole process group or every process it may reach.
        if (pid <= 0)
            return;
        // Terminated, not killed, so it removes its socket and lock file.
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
    }
}
