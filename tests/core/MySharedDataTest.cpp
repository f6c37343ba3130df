/*
 * Drives MySharedData through a juce::SharedResourcePointer, so a test decides when the one shared
 * object is built and when the last holder lets it go. Construction is the step that reads the
 * stored files, unpacks archives and empties the updates folder, which is why tests with stored
 * data write it before they declare a holder. Later checks work on the live trees and the plug-in
 * list, and some end the holder's scope to see what a fresh object reads back. Plug-in list saves
 * arrive later than the call that causes them, so those tests wait on the file.
 */
#include "core/MySharedData.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <limits>

namespace my_shared_data_test
{

using SharedData = juce::SharedResourcePointer<MySharedData>;

namespace
{
    // Leaves the time signature unset when numerator is empty, which is a different case from any
    // number. The denominator is fixed at 4, so the table below varies the beat count alone.
    void setPlayHead (MySharedData& sd, double bpm, std::optional<int> numerator)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (bpm);
        if (numerator)
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 4 });
        sd.playHead.setPosition (info);
    }
}

// Adds nothing to its base; it gives these tests their own suite name on top of the shared
// fixture.
class SharedDataTest : public test::DataRootsTest {};

TEST_F (SharedDataTest, samplesPerBarFollowTempoSignatureAndRate)
{
    SharedData sd;
    struct Case { double rate; double bpm; std::optional<int> numerator; int expected; };
    // The plain case is rate * 60 / bpm * beats: 48000 * 60 / 120 = 24000 samples a beat, times 4
    // gives 96000. With numerator 32 the beats stop at 20, so 24000 * 20 = 480000. A missing
    // signature or a zero rate gives the fixed 44100 instead. At 999 bpm the result is 11531.53,
    // and the fraction is dropped.
    const Case cases[] = {
        { 48000.0, 120.0, 4, 96000 },
        { 48000.0, 120.0, 1, 48000 },   // a numerator below 2 counts two beats
        { 48000.0, 120.0, 32, 480000 }, // at most 20 beats
        { 48000.0, 120.0, std::nullopt, 44100 },
        { 0.0, 120.0, 4, 44100 },
        { 44100.0, 90.0, 3, 88200 },
        // A tempo that is not finite and positive counts as 120 bpm.
        { 48000.0, 0.0, 4, 96000 },
        { 48000.0, -1.0, 4, 96000 },
        { 48000.0, std::numeric_limits<double>::quiet_NaN(), 4, 96000 },
        { 48000.0, std::numeric_limits<double>::infinity(), 4, 96000 },
        { 48000.0, 999.0, 4, 11531 },
        { 48000.0, 1.0e-300, 4, std::numeric_limits<int>::max() },   // held at the largest length
    };
    for (auto& c : cases)
    {
        // The rate and the play head are both set again for each row, because all rows run on the
        // same shared object and would otherwise inherit the previous row's state.
        sd->sampleRate = c.rate;
        setPlayHead (*sd, c.bpm, c.numerator);
        EXPECT_EQ (sd->getSamplesPerBar(), c.expected) << c.rate << " " << c.bpm;
    }
}

TEST_F (SharedDataTest, twoHoldersShareOneStateAndALaterHolderReadsTheFilesAgain)
{
    {
        // Both holders are alive together, so they must resolve to one object. The closing brace
        // of this block releases both, which destroys it and lets the third holder further down
        // build a new one.
        SharedData first, second;
        EXPECT_EQ (&*first, &*second);
        first->userData.setProperty ("marker", 1, nullptr);
        EXPECT_TRUE (second->userData.hasProperty ("marker"));
        // ValueTree equality compares the underlying shared node, not the contents, so this proves
        // that both calls return the same tree rather than two alike.
        EXPECT_EQ (first->getSettingsTree ("Tavrin"), second->getSettingsTree ("Tavrin"));
    }

    juce::ValueTree stored ("userData");
    stored.setProperty ("email", "ana@example.com", nullptr);
    stored.setProperty ("id", 7, nullptr);
    // Written while no holder exists. The new object can therefore take these values only from the
    // file, and the unsaved marker must be gone.
    ASSERT_TRUE (writeValueTreeFile (MySharedData::getUserDataFile(), stored));

    SharedData third;
    EXPECT_FALSE (third->userData.hasProperty ("marker"));
    EXPECT_EQ (third->getUserEmail(), "ana@example.com");
    EXPECT_EQ (third->getUserId(), 7);
}

TEST_F (SharedDataTest, userDataWithoutAFileMeansNobodyIsSignedIn)
{
    // With no stored file the id reads as -1, which is the signed-out state the later balance
    // check depends on.
    SharedData sd;
    EXPECT_EQ (sd->getUserId(), -1);
    EXPECT_EQ (sd->getUserEmail(), MySharedData::signedOutEmail);
    EXPECT_EQ (sd->getBalance(), 0.0f);
    EXPECT_EQ (sd->getUserName(), "");
    EXPECT_FALSE (sd->isAdminUser());
    // The user data holds a Tavrin child even without a file. The tolerance leaves room for a
    // value rounded to float, since neighbouring floats near 9 lie about 0.000001 apart.
    EXPECT_NEAR ((double) sd->userData.getChildWithName ("Tavrin").getProperty ("version"), 9.07, 1e-6);

    sd->userData.setProperty ("user_name", "ana", nullptr);
    sd->userData.setProperty ("balance", 12.5, nullptr);
    EXPECT_EQ (sd->getUserName(), "ana");
    EXPECT_EQ (sd->getBalance(), 0.0f); // nobody signed in
    // Setting an id is what makes the balance visible: the stored 12.5 was there before, but
    // getBalance gave 0 while the id was still missing. The user name has no such condition.
    sd->userData.setProperty ("id", 3, nullptr);
    EXPECT_EQ (sd->getBalance(), 12.5f);
}

TEST_F (SharedDataTest, mergingTheSameReplyTwiceKeepsOneCopyOfEachChildAndNoPassword)
{
    SharedData sd;
    // The reply carries its name under "name", while the previous test set "user_name";
    // getUserName has to return the text in both cases.
    juce::ValueTree reply ("reply");
    reply.setProperty ("name", "Ana", nullptr);
    reply.setProperty ("password", "secret", nullptr);
    reply.appendChild (juce::ValueTree ("purchases"), nullptr);
    sd->mergeUserData (reply);
    // The second merge is the point of the test: appending without replacing would leave two
    // purchases children and the count below would be 2.
    sd->mergeUserData (reply);
    EXPECT_EQ (sd->getUserName(), "Ana");
    EXPECT_FALSE (sd->userData.hasProperty ("password"));
    int purchases = 0;
    for (auto c : sd->userData)
        purchases += c.hasType ("purchases") ? 1 : 0;
    EXPECT_EQ (purchases, 1) << "a merged child replaces the one of its type";

    // Clearing removes children as well as properties, so the Tavrin child holding the version
    // goes too.
    sd->clearUserData();
    EXPECT_EQ (sd->userData.getNumProperties(), 0);
    EXPECT_EQ (sd->userData.getNumChildren(), 0);
}

TEST_F (SharedDataTest, administratorIsAnExactCaseInsensitiveMatchOfTheWholeAddress)
{
    SharedData sd;
    sd->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@oberune.example, Keeper@Example.org", nullptr);

    struct Case { const char* email; bool admin; };
    // The refused rows each break a different shortcut: a listed address at the end of a longer
    // one, at the start of a longer one, and a mere fragment of a listed one.
    for (auto c : { Case { "boss@oberune.example", true }, Case { "BOSS@Oberune.Example", true },
                    Case { "keeper@example.org", true }, Case { "notboss@oberune.example", false },
                    Case { "boss@oberune.example.evil", false }, Case { "boss", false } })
    {
        sd->userData.setProperty ("email", c.email, nullptr);
        EXPECT_EQ (sd->isAdminUser(), c.admin) << c.email;
    }

    // The address checked next was accepted while the property existed, so the refusal can only
    // come from the missing list.
    sd->getSettingsTree ("Tavrin").removeProperty ("adminIdentities", nullptr);
    sd->userData.setProperty ("email", "boss@oberune.example", nullptr);
    EXPECT_FALSE (sd->isAdminUser()) << "the default list is empty";
}

TEST_F (SharedDataTest, knownPluginsStartWithTheTwentyBuiltInsAndAreSavedOnChange)
{
    SharedData sd;
    // Nothing has been scanned yet, so the list holds the built-ins alone and their menu order
    // shows directly by index, from 0 to 19.
    auto types = sd->knownPlugins.getTypes();
    ASSERT_EQ (types.size(), 20);
    EXPECT_EQ (types[0].name, "AutoFilter");
    EXPECT_EQ (types[19].name, "Stutter");
    for (auto& t : types)
    {
        EXPECT_EQ (t.category, "Native");
        EXPECT_EQ (t.pluginFormatName, "custom");
    }
    EXPECT_EQ (sd->getEffectPluginTypes().size(), 20);

    juce::PluginDescription scanned;
    scanned.name = scanned.fileOrIdentifier = "/usr/lib/vst3/Other.vst3";
    scanned.pluginFormatName = "VST3";
    scanned.uniqueId = 1234;
    sd->knownPlugins.addType (scanned);
    // KnownPluginList announces changes asynchronously, so the file need not exist when addType
    // returns. The contents are read only after this wait succeeds.
    EXPECT_TRUE (test::pumpUntil ([] { return MySharedData::getKnownPluginsFile().existsAsFile(); }));
    EXPECT_TRUE (MySharedData::getKnownPluginsFile().loadFileAsString().contains ("Other.vst3"));
    EXPECT_TRUE (MySharedData::getKnownPluginsFile().loadFileAsString().contains ("\r\n"));
}

// Scanned plug-ins come first, in the order they were found (one at a time or several in
// one scan), then the built-ins in menu order; the list file keeps that order for the next run.
TEST_F (SharedDataTest, scannedPluginsComeFirstInTheOrderFoundThenTheBuiltIns)
{
    // Builds a description with its own path and id for each name, so that the list does not take
    // two of them for the same plug-in.
    auto scanned = [] (const char* name, int id)
    {
        juce::PluginDescription d;
        d.name = name;
        d.fileOrIdentifier = "/usr/lib/vst3/" + juce::String (name) + ".vst3";
        d.pluginFormatName = "VST3";
        d.uniqueId = id;
        return d;
    };
    const char* found[] = { "First", "Second", "Third" };
    // The total is 3 scanned plus 20 built-in names, so built-in i sits at index 3 + i. ASSERT_EQ
    // leaves only this lambda when it fails, which skips the loops but lets the calling test go
    // on.
    auto expectOrder = [&] (const juce::StringArray& names, const char* when)
    {
        ASSERT_EQ (names.size(), 23) << when;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (names[i], found[i]) << when;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (names[3 + i], builtInEffects[(size_t) i].name) << when;
    };
    auto namesOf = [] (const juce::Array<juce::PluginDescription>& types)
    {
        juce::StringArray names;
        for (auto& t : types)
            names.add (t.name);
        return names;
    };
    // A missing or unreadable file gives an empty list rather than a failure, so this can be
    // polled while the save is still pending.
    auto namesInFile = []
    {
        juce::StringArray names;
        if (auto xml = juce::parseXML (MySharedData::getKnownPluginsFile()))
            for (auto* e : xml->getChildWithTagNameIterator ("PLUGIN"))
                names.add (e->getStringAttribute ("name"));
        return names;
    };

    {
        SharedData sd;
        sd->knownPlugins.addType (scanned ("First", 1));
        // Delivers the change for First by itself. Second and Third are then added with no
        // delivery between them, so they reach the listener as one batch; both ways of arriving
        // must keep the order.
        ASSERT_TRUE (test::deliverPending());
        sd->knownPlugins.addType (scanned ("Second", 2));
        sd->knownPlugins.addType (scanned ("Third", 3));
        // Checked before the second change is delivered, so getEffectPluginTypes has to give the
        // right order without waiting for the notification.
        expectOrder (namesOf (sd->getEffectPluginTypes()), "before the list is noted");
        // Third was added last, so a file that contains it also reflects the two before it.
        ASSERT_TRUE (test::pumpUntil ([&] { return namesInFile().contains ("Third"); }));
        expectOrder (namesOf (sd->getEffectPluginTypes()), "after");
        expectOrder (namesInFile(), "in the file");
    }

    // The previous holder's scope has ended, so the order seen here comes from the file and not
    // from memory.
    SharedData next; // reads the file afresh
    expectOrder (namesOf (next->getEffectPluginTypes()), "next run");
    // A later find goes behind the scanned ones already stored, at index 3, and pushes the first
    // built-in from 3 to 4.
    next->knownPlugins.addType (scanned ("Fourth", 4));
    ASSERT_TRUE (test::pumpUntil ([&] { return namesInFile().contains ("Fourth"); }));
    const auto names = namesInFile();
    EXPECT_EQ (names.indexOf ("Fourth"), 3);
    EXPECT_EQ (names[4], builtInEffects[0].name);
}

TEST_F (SharedDataTest, commandsAreListedInOrderAndUnknownIdsAreRefused)
{
    SharedData sd;
    juce::Array<juce::CommandID> ids;
    sd->getAllCommands (ids);
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({ 204, 208 }));
    juce::ApplicationCommandInfo info (204);
    sd->getCommandInfo (204, info);
    EXPECT_EQ (info.shortName, "Manage Plugins");
    // Returning false tells JUCE that this target did not handle the command.
    EXPECT_FALSE (sd->perform (juce::ApplicationCommandTarget::InvocationInfo (999)));
}

TEST_F (SharedDataTest, settingsTreesAreSharedByNameAndReadFromTheirFile)
{
    juce::ValueTree stored ("Tavrin");
    stored.setProperty ("favorite0", "Warm Pad", nullptr);
    stored.appendChild (juce::ValueTree ("live"), nullptr);
    ASSERT_TRUE (writeValueTreeFile (MySharedData::getSettingsFile ("Tavrin"), stored));

    SharedData sd;
    auto tree = sd->getSettingsTree ("Tavrin");
    EXPECT_EQ (tree.getProperty ("favorite0").toString(), "Warm Pad");
    EXPECT_TRUE (tree.getChildWithName ("live").isValid());
    EXPECT_EQ (tree, sd->getSettingsTree ("Tavrin"));
    // Two lookups of the same name must leave one child; a second would mean that the lookup had
    // added a duplicate tree.
    EXPECT_EQ (sd->settingsCollection.getNumChildren(), 1);
}

TEST_F (SharedDataTest, aCrashLogHoldsTheTrimmedBacktraceWithCrLfLineEnds)
{
    auto log = userDataRoot.getChildFile ("crashLog");
    writeCrashLog ("  \n\t ");
    EXPECT_FALSE (log.exists()) << "an empty backtrace writes nothing";

    // Covers three things at once: blank lines at both ends are trimmed, a bare line feed becomes
    // CR LF, and an existing CR LF is not doubled.
    writeCrashLog ("\n0: main\n1: start\r\n2: end\n\n");
    EXPECT_EQ (log.loadFileAsString(), "0: main\r\n1: start\r\n2: end");

    writeCrashLog ("   ");
    EXPECT_TRUE (log.existsAsFile()) << "an older log stays";
}

TEST_F (SharedDataTest, startUpUnpacksArchivesInTheDataFolderAndEmptiesUpdates)
{
    userDataRoot.createDirectory();
    // Writes a one-entry archive. The builder reads the source file when it writes the stream, not
    // in addFile, so the source may be deleted only after writeToStream.
    auto makeZip = [] (const juce::File& zipFile, const juce::String& entry, const juce::String& text)
    {
        juce::ZipFile::Builder builder;
        auto source = zipFile.getSiblingFile ("source.txt");
        source.replaceWithText (text);
        builder.addFile (source, 9, entry);
        juce::FileOutputStream out (zipFile);
        builder.writeToStream (out, nullptr);
        out.flush();
        source.deleteFile();
    };
    makeZip (userDataRoot.getChildFile ("pack.zip"), "Presets/Tavrin/pack/a.fx", "preset");
    makeZip (userDataRoot.getChildFile ("LOUD.ZIP"), "loud.txt", "x");
    // This entry's path climbs out of the data folder into its parent, so it must produce no file
    // there and must be reported as refused.
    makeZip (userDataRoot.getChildFile ("evil.zip"), "../outside.txt", "x");
    userDataRoot.getChildFile ("sub").createDirectory();
    makeZip (userDataRoot.getChildFile ("sub/deep.zip"), "deep.txt", "x");
    // The updates folder gets a loose file and a subfolder with content. Only the loose file is
    // expected to go.
    userUpdatesFolder.getChildFile ("keep").createDirectory();
    userUpdatesFolder.getChildFile ("keep/inner.bin").replaceWithText ("x");
    userUpdatesFolder.getChildFile ("old.bin").replaceWithText ("x");

    auto savedNotice = archiveRefusalNotice();
    juce::StringArray refused;
    // The replacement captures a local by reference, so the saved notice has to be put back before
    // this test returns. It must also be installed before the holder exists, because unpacking
    // runs during construction.
    archiveRefusalNotice() = [&] (const juce::StringArray& names) { refused = names; };
    {
        SharedData sd;
    }
    archiveRefusalNotice() = savedNotice;

    EXPECT_EQ (userDataRoot.getChildFile ("Presets/Tavrin/pack/a.fx").loadFileAsString(), "preset");
    EXPECT_FALSE (userDataRoot.getChildFile ("pack.zip").existsAsFile()) << "an extracted archive is deleted";
    EXPECT_FALSE (userDataRoot.getChildFile ("loud.txt").exists()) << "only a lower-case .zip is unpacked";
    EXPECT_FALSE (userDataRoot.getChildFile ("deep.txt").exists()) << "archives in subfolders are left alone";
    EXPECT_FALSE (userDataRoot.getParentDirectory().getChildFile ("outside.txt").exists());
    EXPECT_EQ (refused.size(), 1) << "the entry leaving the folder is named";
    EXPECT_FALSE (userUpdatesFolder.getChildFile ("old.bin").exists());
    EXPECT_TRUE (userUpdatesFolder.getChildFile ("keep/inner.bin").exists());
}

} // namespace my_shared_data_test
