// The built VST3 in a JUCE host of its own process, on an X server of its own with no window
// manager: what a host sees when a session names damaged clips, and when several instances
// share one process.
#include "core/TavrinProcessor.h"
#include "engine/DamagedClipFixtures.h"
#include "engine/SamplePlayer.h"
#include "support/ChildProcesses.h"
#include "support/RealHostKit.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <map>

namespace vst3_host_instances_test
{

using namespace test::real_host;

namespace
{
    constexpr double rate = 48000.0;
    // At this rate one block is 512 / 48000 s, about 10.7 ms of audio.
    constexpr int block = 512;

    /** key=value lines a child writes for its parent. */
    struct Report
    {
        std::map<juce::String, juce::String> values;

        // A bool becomes "1" or "0" here, which is why the parent compares flags with "1".
        void set (const juce::String& key, const juce::var& value) { values[key] = value.toString(); }
        juce::String operator[] (const juce::String& key) const
        {
            // A key the child never wrote reads as an empty string, so a check for "1" fails on
            // it.
            auto found = values.find (key);
            return found != values.end() ? found->second : juce::String();
        }

        bool write (const juce::File& file) const
        {
            // Each line break character in a value becomes a space, because read() takes one line
            // per key.
            juce::String text;
            for (const auto& [key, value] : values)
                text << key << "=" << value.replaceCharacters ("\r\n", "  ") << "\n";
            return file.replaceWithText (text);
        }

        static Report read (const juce::File& file)
        {
            // Splits at the first "=", so a value may hold more of them: "notices=a=b" gives the
            // key "notices" and the value "a=b". A file that does not exist gives an empty report.
            Report report;
            juce::StringArray lines;
            lines.addLines (file.loadFileAsString());
            for (const auto& line : lines)
                if (line.containsChar ('='))
                    report.values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
            return report;
        }
    };

    /** The plug-ins of one host, run together as a host runs them: one block each per turn of
        the message loop, each with its own playing transport. */
    struct HostedSet
    {
        struct Entry
        {
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            // Held by pointer so that the address handed to setPlayHead stays the same when the
            // entry moves into the vector or the vector grows.
            std::unique_ptr<PlayingTransport> transport = std::make_unique<PlayingTransport> (rate);
            float peak = 0.0f;
        };

        juce::AudioPluginFormatManager formats;
        std::vector<Entry> entries;

        // The format manager takes ownership of the format.
        HostedSet() { formats.addFormat (new juce::VST3PluginFormat()); }

        // Returns null, and adds no entry, when the plug-in does not load. The pointer returned
        // stays good while later instances are added, because the entry owns the instance through
        // a unique_ptr; it ends when the entry's plug-in is reset or the entries are cleared.
        juce::AudioPluginInstance* add (juce::String& error)
        {
            Entry entry;
            entry.plugin = loadBuiltPlugin (formats, error, rate, block);
            if (entry.plugin == nullptr)
                return nullptr;
            // The buses are settled before prepareToPlay, since a processor's layout is not to
            // change once it is prepared.
            entry.plugin->enableAllBuses();
            entry.plugin->setPlayHead (entry.transport.get());
            entry.plugin->prepareToPlay (rate, block);
            entries.push_back (std::move (entry));
            return entries.back().plugin.get();
        }

        /** Runs blocks and the message loop for that long; each entry's peak covers only it. */
        void run (int milliseconds)
        {
            for (auto& e : entries)
                e.peak = 0.0f;
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
            while (juce::Time::getMillisecondCounter() < end)
            {
                for (auto& e : entries)
                {
                    // An instance that was destroyed keeps its entry, so the others keep their
                    // indices.
                    if (e.plugin == nullptr)
                        continue;
                    // All instances share this buffer in turn. Without the clear, one plug-in's
                    // output would be the next one's input and could show up in its peak.
                    buffer.clear();
                    midi.clear();
                    e.plugin->processBlock (buffer, midi);
                    e.transport->advance (block);
                    // getMagnitude without a channel looks at both channels, so sound on either
                    // side counts.
                    e.peak = juce::jmax (e.peak, buffer.getMagnitude (0, block));
                }
                // Loading, notices and drawing depend on messages, so the loop has to turn between
                // blocks or the waits in the child hosts would get nowhere.
                test::pumpFor (5);
            }
        }

        /** Runs until the plug-in's own state holds the text (a clip's path), or the time is up. */
        bool runUntilStateHolds (juce::AudioPluginInstance& plugin, const juce::String& text, int timeoutMs)
        {
            // The state is looked at before any block runs, so text that is already there returns
            // at once. All instances of the set go on playing during the wait, not just the one
            // asked about.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (juce::Time::getMillisecondCounter() < end)
            {
                if (stateHolds (plugin, text))
                    return true;
                run (50);
            }
            // Catches text that arrived during the last 50 ms run.
            return stateHolds (plugin, text);
        }

        // Takes the component's part out of the host's state and searches its XML form, whichever
        // property holds the text. A state that does not parse as a tree counts as not holding it.
        static bool stateHolds (juce::AudioPluginInstance& plugin, const juce::String& text)
        {
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            const auto component = componentState (state);
            const auto tree = juce::ValueTree::readFromData (component.getData(), component.getSize());
            return tree.isValid() && tree.toXmlString().contains (text);
        }
    };

    // The file must hold the host's wrapped form, as wrapComponentState makes it, not the bare
    // tree.
    void setState (juce::AudioPluginInstance& plugin, const juce::File& hostStateFile)
    {
        juce::MemoryBlock state;
        hostStateFile.loadFileAsData (state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }

    /** Presses "Play Current Loop" until the instance plays (its clip may still be decoding),
        at most for that long; returns whether it played. */
    bool playCurrentLoop (HostedSet& host, size_t index, int timeoutMs);

    /** Presses a command of the main processor from the host, as automation or a controller. */
    bool pressCommand (HostedSet& host, size_t index, const juce::String& name)
    {
        auto* p = findParameter (*host.entries[index].plugin, name);
        if (p == nullptr)
            return false;
        // Released for a few blocks first: a host sends one value per parameter and block.
        p->setValueNotifyingHost (0.0f);
        // With a pump of about 5 ms per turn, this gives the zero several blocks of its own before
        // the press.
        host.run (40);
        // No block runs after this here, so the caller must run the host for the press to take
        // effect.
        p->setValueNotifyingHost (1.0f);
        return true;
    }

    bool playCurrentLoop (HostedSet& host, size_t index, int timeoutMs)
    {
        // The time is checked between presses, and one turn takes about 740 ms (40 + 700), so the
        // call can outlast the limit by that much.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // A command that cannot be found will not appear by waiting, so this gives up at once.
            if (! pressCommand (host, index, "Play Current Loop"))
                return false;
            host.run (700);
            // run() clears the peaks first, so this sees just the 700 ms after the press. The bar
            // lies well above the 1.0e-3 that the tests accept as silence.
            if (host.entries[index].peak > 0.05f)
                return true;
        }
        return false;
    }

    // A log that does not exist yet gives no lines, so a size above 0 means that a notice was
    // written.
    juce::StringArray noticeLines (const juce::File& log)
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** A child host's exit when the plug-in did not load: the reason in its report. */
    int reportLoadFailure (Report& report, const juce::File& reportFile, const juce::String& error)
    {
        report.set ("error", error);
        report.write (reportFile);
        // Any status but 0 makes the parent stop before it looks at the report's values.
        return 3;
    }

    /** A child host's normal exit: the plug-ins go, then the X errors raised are reported. */
    int finishReport (HostedSet& host, Report& report, const juce::File& reportFile)
    {
        // Editors must be closed before this call, since an editor may not outlive its processor.
        // Clearing first also brings errors raised during the teardown into the count.
        host.entries.clear();
        report.set ("xErrors", XErrorCounter::otherErrors());
        report.set ("xErrorText", XErrorCounter::describe());
        report.write (reportFile);
        return 0;
    }

    // ---- the child: one host, one instance, a session naming a damaged clip ----

    /** args: damaged state, good state, report file, "editor" or "closed", damaged path, good path. */
    int damagedClipHost (const juce::StringArray& args)
    {
        // The order must match the list that runDamagedCase passes.
        const juce::File damagedState (args[0]), goodState (args[1]), reportFile (args[2]);
        const bool editorFirst = args[3] == "editor";
        const auto damagedPath = args[4], goodPath = args[5];
        // The parent derives the same name to clear the log beforehand: "noise.mp3.editor.report"
        // gives "noise.mp3.editor.notices".
        const auto log = reportFile.getSiblingFile (reportFile.getFileNameWithoutExtension() + ".notices");
        // Set before the plug-in loads, which runs in this process and shares its environment.
        setenv ("TAVRIN_NOTICE_LOG", log.getFullPathName().toRawUTF8(), 1);

        Report report;
        // Made before the plug-in loads and still alive when finishReport reads the counts.
        XErrorCounter xErrors;
        HostedSet host;
        juce::String error;
        auto* plugin = host.add (error);
        if (plugin == nullptr)
            return reportLoadFailure (report, reportFile, error);

        // Declared after the host, so on any return it is destroyed before the plug-in it belongs
        // to.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (editorFirst)
        {
            editor = showEditor (*plugin);
            report.set ("editorShown", editor != nullptr && hasTakenTheFramesSize (*editor));
        }

        setState (*plugin, damagedState);
        // The host plays on while the pad meets the file, well past the moment it once died.
        const auto noticed = [&] { return noticeLines (log).size() > 0; };
        // Waits at most 200 turns of 50 ms, ten seconds, and ends early at the first notice. If
        // none comes, the run goes on and the parent's check on the notices fails.
        for (int turn = 0; turn < 200 && ! noticed(); ++turn)
            host.run (50);
        host.run (1500);
        // Covers the last 1500 ms alone, as each run() starts its peaks from zero.
        report.set ("peakAfterDamaged", host.entries[0].peak);
        // Taken before a late editor opens, so the parent can tell a notice that waited from one
        // that was shown straight away.
        report.set ("noticesBeforeEditor", noticeLines (log).joinIntoString (" | "));
        // Must be read before the good state replaces this session further down.
        report.set ("pathKept", HostedSet::stateHolds (*plugin, damagedPath));

        if (! editorFirst)
        {
            editor = showEditor (*plugin);
            report.set ("editorShown", editor != nullptr && hasTakenTheFramesSize (*editor));
            const auto shown = [&] { return noticeLines (log).joinIntoString ("\n").contains ("shown:"); };
            // At most 100 turns of 50 ms, five seconds, for the waiting notice to reach the
            // editor.
            for (int turn = 0; turn < 100 && ! shown(); ++turn)
                host.run (50);
        }
        report.set ("notices", noticeLines (log).joinIntoString (" | "));

        // Goes to the same instance, so it shows that the damaged clip did not leave the plug-in
        // stuck.
        setState (*plugin, goodState);
        report.set ("goodLoaded", host.runUntilStateHolds (*plugin, goodPath, 30000));
        // The clip decodes on the pad's own thread after the state is in.
        host.run (1500);
        // Reported apart from the playing, so a missing command is not mistaken for a silent pad.
        report.set ("commandFound", findParameter (*plugin, "Play Current Loop") != nullptr);
        report.set ("goodPlays", playCurrentLoop (host, 0, 20000));

        // The editor has to go before finishReport destroys the plug-in; the short run lets the
        // closing settle.
        editor.reset();
        host.run (100);
        return finishReport (host, report, reportFile);
    }

    // The variable is there to make the registration run during static initialisation, before
    // main.
    const bool damagedClipHostRegistered = test::registerChildProgram ("damaged-clip-host", damagedClipHost);

    /** A pad state whose pad 0 holds a clip: made by a main processor here, as a user's
        session would be, then (for a damaged one) pointed at another file. */
    struct SessionStates
    {
        // In the host's wrapped form, ready to be written to a state file.
        juce::MemoryBlock good;

        explicit SessionStates (const juce::File& goodClip)
        {
            TavrinProcessor main;
            main.makeTopLevel();
            main.prepareToPlay (rate, block);
            EXPECT_TRUE (test::pumpUntil ([&] { return ! main.isLoadingOrBusy(); }, 30000));
            auto* pad = main.getPad (0);
            pad->loadFile (goodClip.getFullPathName());
            // An idle pad without a clip also passes the first two tests, so the sample count is
            // what proves that the clip is in.
            EXPECT_TRUE (test::pumpUntil ([&] { return ! pad->isLoadingOrBusy() && ! pad->getClip().isWorking()
                                                        && pad->getClip().getNumSamples() > 0; }, 60000));
            EXPECT_TRUE (test::deliverPending());
            juce::MemoryBlock component;
            main.getStateInformation (component);
            good = wrapComponentState (component);
            goodPath = goodClip.getFullPathName();
            // Kept as a tree so that naming() can swap the path without building another
            // processor.
            goodTree = juce::ValueTree::readFromData (component.getData(), component.getSize());
            // replacePath does nothing when the path is absent, and a "damaged" session would then
            // quietly name the good clip.
            EXPECT_TRUE (goodTree.toXmlString().contains (goodPath));
            main.releaseResources();
        }

        /** The good session with every mention of the good clip's path replaced by another's. */
        juce::MemoryBlock naming (const juce::File& other) const
        {
            // A plain copy of a ValueTree shares its data, so editing it would alter the good
            // session for the cases that follow.
            auto tree = goodTree.createCopy();
            replacePath (tree, other.getFullPathName());
            juce::MemoryOutputStream out;
            tree.writeToStream (out);
            return wrapComponentState (out.getMemoryBlock());
        }

    private:
        // The tree comes by value but still refers to the caller's data, so the changes reach it
        // through every level.
        void replacePath (juce::ValueTree tree, const juce::String& path) const
        {
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                // Compares the whole value: a property that merely contains the path stays as it
                // is. Setting an existing property does not change the count, so the index loop
                // holds.
                if (tree[name].toString() == goodPath)
                    tree.setProperty (name, path, nullptr);
            }
            for (auto child : tree)
                replacePath (child, path);
        }

        juce::String goodPath;
        juce::ValueTree goodTree;
    };

    struct DamagedCase
    {
        // Also the file's name, so it decides the extension and is the text looked for in the
        // notices.
        const char* name;
        // Writes the damaged file at the place it is given and returns that file.
        std::function<juce::File (const juce::File&)> make;
    };

    std::vector<DamagedCase> damagedCases()
    {
        // One maker serves four extensions, so the pad meets noise under each of those names.
        const auto random = [] (const juce::File& f) { return damaged_clips::randomBytes (f, 65536); };
        return {
            // A file of no bytes at all (replaceWithData would delete it instead).
            { "empty.wav", [] (const juce::File& f) { f.deleteFile(); f.create(); return f; } },
            { "header-only.wav", [] (const juce::File& f) { return damaged_clips::headerOnlyWav (f, rate); } },
            { "lying.wav", [] (const juce::File& f) { return damaged_clips::lyingHeaderWav (f, rate); } },
            { "noise.wav", random },
            { "noise.flac", random },
            { "noise.mp3", random },
            { "noise.ogg", random },
            { "words.wav", [] (const juce::File& f) { f.replaceWithText ("This is not audio, only a note that was saved with the wrong name.\n"); return f; } },
            { "non-finite.wav", [] (const juce::File& f) { return damaged_clips::nonFiniteWav (f, rate); } },
        };
    }

    /** Runs the damaged-clip host for one case in a child process on a display of its own. */
    Report runDamagedCase (const juce::File& folder, const SessionStates& sessions, const DamagedCase& c,
                           const juce::File& goodClip, bool editorFirst, juce::String& failure)
    {
        // The file has to exist before the child starts, as the session names it by its full path.
        const auto damaged = c.make (folder.getChildFile (c.name));
        const auto damagedState = folder.getChildFile (juce::String (c.name) + ".state");
        const auto goodState = folder.getChildFile ("good.state");
        // The mode is part of the name, so the open and closed runs of one case keep separate
        // reports and logs.
        const auto reportFile = folder.getChildFile (juce::String (c.name) + (editorFirst ? ".editor" : ".closed") + ".report");
        const auto damagedBytes = sessions.naming (damaged);
        damagedState.replaceWithData (damagedBytes.getData(), damagedBytes.getSize());
        goodState.replaceWithData (sessions.good.getData(), sessions.good.getSize());
        // The child takes any line in the log as a notice, so leftover lines would end its wait at
        // once.
        reportFile.getSiblingFile (reportFile.getFileNameWithoutExtension() + ".notices").deleteFile();

        // Lives until this function returns, and so outlasts the child that draws on it.
        test::PrivateDisplay display;
        if (! display.isRunning())
        {
            // The report returned is empty here, so callers must look at the failure text before
            // any value.
            failure = "no display of its own (Xvfb)";
            return {};
        }
        juce::String output;
        // Each argument is found by its position in damagedClipHost, so both must change together.
        const auto status = test::runChildProgram ("damaged-clip-host", display.getName(),
                                                   { damagedState.getFullPathName(), goodState.getFullPathName(),
                                                     reportFile.getFullPathName(), editorFirst ? "editor" : "closed",
                                                     damaged.getFullPathName(), goodClip.getFullPathName() },
                                                   240000, &output);
        // Keeps the end of the output, where the last words of a host that died would be.
        if (status != 0)
            failure = "the host ended with status " + juce::String (status) + ": " + output.getLastCharacters (2000);
        return Report::read (reportFile);
    }

    class RealHostDamagedSessions : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp keeps the test body from running, so no child is started
            // without a built plug-in.
            ASSERT_TRUE (builtPluginBundle().isDirectory()) << builtPluginBundle().getFullPathName();
            folder = roots.folder().getChildFile ("clips");
            folder.createDirectory();
            goodClip = fixtures::writeAudio (folder.getChildFile ("good.wav"), rate, (int) rate, fixtures::sine (440.0, rate, 0.5f));
            // Made after the clip is written, because its constructor loads that file and waits
            // for it to decode.
            sessions = std::make_unique<SessionStates> (goodClip);
        }

        /** Every damaged case in a host of its own: it lives, stays silent, tells the user
            and then plays a good clip. */
        void expectEveryCaseHandled (bool editorFirst)
        {
            for (const auto& c : damagedCases())
            {
                SCOPED_TRACE (c.name);
                juce::String failure;
                const auto report = runDamagedCase (folder, *sessions, c, goodClip, editorFirst, failure);
                // Returns from this helper, so the cases after a failed host are not run; the
                // other checks let the loop go on.
                ASSERT_TRUE (failure.isEmpty()) << failure;
                EXPECT_EQ (report["xErrors"], "0") << report["xErrorText"];
                EXPECT_EQ (report["editorShown"], "1");
                EXPECT_LT (report["peakAfterDamaged"].getFloatValue(), 1.0e-3f) << "the pad stays silent";
                // The notice has to name the file, not just say that something went wrong.
                EXPECT_TRUE (report["notices"].contains (c.name)) << report["notices"];
                // The lines are joined in log order, so startsWith looks at the first notice:
                // "shown:" with a window open, "waiting:" without one.
                if (editorFirst)
                    EXPECT_TRUE (report["noticesBeforeEditor"].startsWith ("shown:")) << report["noticesBeforeEditor"];
                else
                    EXPECT_TRUE (report["noticesBeforeEditor"].startsWith ("waiting:") && report["notices"].contains ("shown:"))
                        << "no window of its own, shown once the editor opens: " << report["notices"];
                EXPECT_EQ (report["goodLoaded"], "1");
                EXPECT_EQ (report["commandFound"], "1");
                EXPECT_EQ (report["goodPlays"], "1") << "a good clip plays after it";
            }
        }

        juce::File folder, goodClip;
        std::unique_ptr<SessionStates> sessions;
    };
}

TEST_F (RealHostDamagedSessions, withTheEditorClosedTheHostLivesThePadIsSilentAndTheNoticeWaitsForTheEditor)
{
    expectEveryCaseHandled (false);
}

TEST_F (RealHostDamagedSessions, withTheEditorOpenTheHostLivesThePadIsSilentAndTheNoticeShowsInIt)
{
    expectEveryCaseHandled (true);
}

TEST_F (RealHostDamagedSessions, theStateReadBackStillNamesTheDamagedClip)
{
    for (const auto& c : damagedCases())
    {
        SCOPED_TRACE (c.name);
        juce::String failure;
        // Runs with the editor closed; pathKept is recorded before the good session goes in.
        const auto report = runDamagedCase (folder, *sessions, c, goodClip, false, failure);
        ASSERT_TRUE (failure.isEmpty()) << failure;
        EXPECT_EQ (report["pathKept"], "1") << "the session keeps the clip's place";
    }
}

namespace
{
    // ---- the child: one host, three instances with their editors open ----

    /** Pixels that differ between two grabs of one area. */
    int differingPixels (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
    {
        // Grabs that cannot be compared give -1 and equal ones give 0, so a check for more than 0
        // fails on both.
        if (a.size() != b.size() || a.empty())
            return -1;
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }

    /** args: three good states, their clips' paths, report file. */
    int threeInstancesHost (const juce::StringArray& args)
    {
        // Positions 0 to 2 are the states, 3 to 5 the clips' paths and 6 the report.
        const juce::File reportFile (args[6]);
        Report report;
        XErrorCounter xErrors;
        ScreenGrabber screen;
        HostedSet host;
        const char* names[] = { "A", "B", "C" };
        for (int i = 0; i < 3; ++i)
        {
            juce::String error;
            auto* plugin = host.add (error);
            if (plugin == nullptr)
                return reportLoadFailure (report, reportFile, error);
            // Each state goes in without waiting, so the three sessions load side by side while
            // the loop below asks for them in turn.
            setState (*plugin, juce::File (args[i]));
        }
        for (int i = 0; i < 3; ++i)
            report.set (juce::String ("loaded") + names[i], host.runUntilStateHolds (*host.entries[(size_t) i].plugin, args[3 + i], 30000));

        std::unique_ptr<juce::AudioProcessorEditor> editors[3];
        for (int i = 0; i < 3; ++i)
        {
            // The left edges are 10, 1080 and 2150, so editors up to 1070 pixels wide do not
            // overlap. That matters because the grabs read areas of the screen, not windows.
            editors[i] = showEditor (*host.entries[(size_t) i].plugin, { 10 + 1070 * i, 10 });
            report.set (juce::String ("editorShown") + names[i], editors[i] != nullptr && hasTakenTheFramesSize (*editors[i]));
        }
        host.run (1500);

        // Each instance's command starts its own pad and no other.
        report.set ("playsB", playCurrentLoop (host, 1, 20000));
        // Read before the host runs again: the three peaks still cover the same last 700 ms of
        // playCurrentLoop.
        for (int i = 0; i < 3; ++i)
            report.set (juce::String ("peakAfterB") + names[i], host.entries[(size_t) i].peak);
        report.set ("playsA", playCurrentLoop (host, 0, 20000));
        report.set ("playsC", playCurrentLoop (host, 2, 20000));
        // A fresh run with all three started, so that the peaks below show them playing together.
        host.run (700);
        for (int i = 0; i < 3; ++i)
            report.set (juce::String ("peakAll") + names[i], host.entries[(size_t) i].peak);

        // Drawing: a playing pad's editor changes over a moment while its window shows.
        const auto drawing = [&] (const juce::String& when)
        {
            // A closed editor is skipped and gets no key, so after A's has gone there are values
            // for B and C alone.
            std::vector<juce::uint32> before[3];
            for (int i = 0; i < 3; ++i)
                if (editors[i] != nullptr)
                    before[i] = screen.grab (editors[i]->getScreenBounds());
            host.run (1000);
            for (int i = 0; i < 3; ++i)
                if (editors[i] != nullptr)
                    report.set (when + names[i], differingPixels (before[i], screen.grab (editors[i]->getScreenBounds())));
        };
        drawing ("changedAllOpen");
        // Closing the editor and destroying the instance are two steps with a grab after each, so
        // a failure tells which one stopped the others drawing. The editor must go first.
        editors[0].reset();
        host.run (300);
        drawing ("changedAfterClose");
        host.entries[0].plugin->releaseResources();
        // Resets the plug-in but keeps the entry: B and C stay at 1 and 2, and run() passes over
        // the empty one.
        host.entries[0].plugin.reset();
        host.run (300);
        drawing ("changedAfterDestroy");

        // The remaining editors close while their plug-ins still exist, as finishReport requires.
        for (auto& e : editors)
            e.reset();
        host.run (200);
        return finishReport (host, report, reportFile);
    }

    const bool threeInstancesHostRegistered = test::registerChildProgram ("three-instances-host", threeInstancesHost);
}

TEST (RealHostInstances, threeInstancesInOneHostEachPlayTheirOwnPadAndKeepDrawingWhenAnotherGoes)
{
    // In place before SessionStates builds a main processor in this process.
    test::ScopedDataRoots roots;
    ASSERT_TRUE (builtPluginBundle().isDirectory()) << builtPluginBundle().getFullPathName();
    const auto folder = roots.folder().getChildFile ("instances");
    folder.createDirectory();
    juce::StringArray args;
    juce::StringArray paths;
    const double tones[] = { 330.0, 440.0, 550.0 };
    for (int i = 0; i < 3; ++i)
    {
        // Each instance gets a clip path of its own, so "loaded" cannot be met by another
        // instance's session.
        const auto clip = fixtures::writeAudio (folder.getChildFile ("clip" + juce::String (i) + ".wav"), rate, (int) rate,
                                                fixtures::sine (tones[i], rate, 0.5f));
        SessionStates sessions (clip);
        const auto state = folder.getChildFile ("instance" + juce::String (i) + ".state");
        state.replaceWithData (sessions.good.getData(), sessions.good.getSize());
        args.add (state.getFullPathName());
        paths.add (clip.getFullPathName());
    }
    // Added after the loop so that the three states come first and the three paths follow, as the
    // child expects.
    args.addArray (paths);
    const auto reportFile = folder.getChildFile ("three.report");
    args.add (reportFile.getFullPathName());

    // Wide enough for three editors side by side, the last one starting at 2150.
    test::PrivateDisplay display (3240, 1000);
    ASSERT_TRUE (display.isRunning()) << "Xvfb";
    juce::String output;
    ASSERT_EQ (test::runChildProgram ("three-instances-host", display.getName(), args, 240000, &output), 0)
        << output.getLastCharacters (3000);
    const auto report = Report::read (reportFile);

    for (auto* name : { "A", "B", "C" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (report[juce::String ("loaded") + name], "1");
        EXPECT_EQ (report[juce::String ("editorShown") + name], "1");
        // Each instance has its own entry and peak, so one loud pad cannot stand in for a silent
        // one.
        EXPECT_GT (report[juce::String ("peakAll") + name].getFloatValue(), 0.05f);
        EXPECT_GT (report[juce::String ("changedAllOpen") + name].getIntValue(), 0) << "a playing pad's editor draws";
    }
    EXPECT_EQ (report["playsB"], "1") << "B's command starts B's pad";
    // The key is "peakAfterB" followed by the instance's name, so this one is A's peak after B's
    // command.
    EXPECT_LT (report["peakAfterBA"].getFloatValue(), 1.0e-3f) << "and not A's";
    EXPECT_LT (report["peakAfterBC"].getFloatValue(), 1.0e-3f) << "nor C's";
    // A is left out, because its editor and then its instance are gone by the time of these grabs.
    for (auto* name : { "B", "C" })
    {
        SCOPED_TRACE (name);
        EXPECT_GT (report[juce::String ("changedAfterClose") + name].getIntValue(), 0) << "drawing after another editor closed";
        EXPECT_GT (report[juce::String ("changedAfterDestroy") + name].getIntValue(), 0) << "drawing after the first instance went";
    }
    // Also covers errors raised while editors closed and instances were destroyed, since the child
    // counts them last.
    EXPECT_EQ (report["xErrors"], "0") << report["xErrorText"];
}

} // namespace vst3_host_instances_test
