/*
 * Holds the state that one process shares: account data, settings trees, the plug-in list, the
 * audio set-up and a ring of recent MIDI. The constructor loads known plug-ins, then user data,
 * then unpacks downloaded pack archives; the destructor unregisters its listeners and saves the
 * user data. Changes to the plug-in list or the audio device arrive in changeListenerCallback,
 * which rewrites the plug-in file or copies the new rate and block size into atomics. Settings
 * trees are read from disk on first request and then handed out as handles to the same data, so a
 * change made by one holder is seen by the others.
 */
#include "MySharedData.h"
#include "Tempo.h"
#include "modulation/MidiLearner.h"
#include "Constants.h"
#include "FileUtils.h"
#include "PackArchive.h"
#include "SafeFileBatch.h"
#include <unordered_set>
#include "CrashHandler.h"
#include "PlatformServices.h"
#include "InternalPluginFactory.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/StyleSheet.h"
#include "engine/PluginWindow.h"
#include "engine/PluginListWindow.h"
#include "engine/AudioPlayer.h"
#include "web/API_Adaptor.h"
#include "ui/widgets/DisplayWindow.h"

const juce::String MySharedData::signedOutEmail = "signed-out@tavrin.invalid";

// The function-local static is built on the first call, so code that runs early can use it. A
// ValueTree is a handle, and returning it by reference lets a caller point it at another tree.
juce::ValueTree& processUserData()
{
    static juce::ValueTree tree ("userData");
    return tree;
}

MySharedData::MySharedData()
{
    // Switches, plug-in formats, known plug-ins, play head and set-up are members above.
    ensureStyleSheet();

    // The desktop is only the fallback: readUserData, called further down, replaces it when a
    // stored folder still exists, so this assignment has to come first.
    userFolder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    setDefaultAudioSetup (44100.0, 512);

    commandManager.registerAllCommandsForTarget (this);
    commandManager.setFirstCommandTarget (this);

    libraryManager = std::make_unique<LibraryManager>();

    {
        // Each slot starts as 0x0390017F (size 3, then 90 01 7F), so getRecentMidi finds a valid
        // size in slots that no real message has filled yet.
        const juce::uint8 placeholder[] = { 0x90, 1, 127 };
        for (int i = 0; i < numRecentMidi; ++i)
            recordRecentMidi (placeholder, 3);
    }
    recentMidiIndex = 0;

    // Changes made by loadKnownPlugins are therefore reported too. JUCE delivers change messages
    // asynchronously, so the callback that notes and saves the list runs later from the message
    // loop, not inside this constructor.
    knownPlugins.addChangeListener (this);
    formatManager.addFormat (new juce::VST3PluginFormat());
    loadKnownPlugins();

    // Installed before user data is read and archives are unpacked, so a crash in either step can
    // already be logged.
    installCrashHandler();
    readUserData();
    unpackArchivesAndCleanUpdates();

    // The box is posted to the message loop, so it appears after construction instead of blocking
    // inside it.
    if (! DataFolders::areAvailable())
        juce::MessageManager::callAsync ([] {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tavrin",
                "The application-data folder could not be found, so settings, presets and downloads cannot be saved.");
        });
}

MySharedData::~MySharedData()
{
    // Both broadcasters let go of this object before anything is torn down, so no change callback
    // can reach half-destroyed members.
    knownPlugins.removeChangeListener (this);
    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);
    saveUserData();
    libraryManager.reset();
    deviceManager.reset();
}

// ---- user data ------------------------------------------------------------------------

juce::File MySharedData::getUserDataFile() { return DataFolders::child (userSettingsFolder, "user"); }

void MySharedData::readUserData()
{
    auto file = getUserDataFile();
    if (! file.existsAsFile())
        DataFolders::child (userSettingsFolder, {}).createDirectory();

    // Assigning makes the member refer to the tree just read; a handle copied from the earlier
    // tree would go on showing the old one. A missing or unreadable file ends in an empty
    // "userData" tree, never an invalid one.
    userData = readValueTreeFile (file);
    if (! userData.isValid())
        userData = juce::ValueTree ("userData");
    // A password found in the file is dropped here, as it is again in saveUserData and
    // mergeUserData.
    userData.removeProperty ("password", nullptr);

    // A stored folder that no longer exists is ignored and the desktop stays. The next
    // saveUserData then writes the folder in use over the stored one.
    juce::File dir (userData.getProperty ("directory").toString());
    if (userData.hasProperty ("directory") && juce::File::isAbsolutePath (dir.getFullPathName()) && dir.exists())
        userFolder = dir;

    // The float widened to double is stored as about 9.0699997, so comparing the property for
    // equality with the double 9.07 fails.
    userData.getOrCreateChildWithName (toIdentifierCharacters ("Tavrin"), nullptr)
        .setProperty ("version", (double) 9.07f, nullptr);
}

std::atomic<bool> MySharedData::failUserDataWrites { false };

bool MySharedData::saveUserData()
{
    // The folder goes into the tree only here, so code that changes userFolder needs no matching
    // change to userData.
    userData.setProperty ("directory", userFolder.getFullPathName(), nullptr);
    // The password is removed from a deep copy, which leaves the live tree as it was for the rest
    // of the session.
    auto copy = userData.createCopy();
    copy.removeProperty ("password", nullptr);
    // Written beside the old file and renamed over it, so a failed write keeps the account.
    return writeFileSafely (getUserDataFile(), [&] (juce::OutputStream& out)
    {
        // The data is written before the flag is looked at, so a forced failure happens after a
        // full write and takes the same path as a real late failure.
        copy.writeToStream (out);
        return ! failUserDataWrites.load();
    });
}

// An "email" property that is present but empty comes back empty, not as the signed-out address,
// which is why isAdminUser tests for both.
juce::String MySharedData::getUserEmail() const
{
    if (userData.hasProperty ("email"))
        return userData.getProperty ("email").toString();
    return signedOutEmail;
}

// -1 stands for no id, and getBalance relies on it; a stored id of -1 is therefore the same as
// none.
int MySharedData::getUserId() const
{
    return userData.hasProperty ("id") ? (int) userData.getProperty ("id") : -1;
}

// "name" wins over "user_name" whenever it is present, even when it is empty.
juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty ("name"))
        return userData.getProperty ("name").toString();
    if (userData.hasProperty ("user_name"))
        return userData.getProperty ("user_name").toString();
    return {};
}

// A balance left in the tree without an id counts as 0.
float MySharedData::getBalance() const
{
    if (getUserId() != -1 && userData.hasProperty ("balance"))
        return (float) (double) userData.getProperty ("balance");
    return 0.0f;
}

// Merging adds and overwrites but does not remove: a property missing from the incoming tree keeps
// its old value. clearUserData is what empties the tree.
void MySharedData::mergeUserData (const juce::ValueTree& tree)
{
    const juce::Identifier productChild (toIdentifierCharacters ("Tavrin"));
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        auto name = tree.getPropertyName (i);
        // The password is never kept; the folder and the product child are this program's own.
        if (name.toString() == "password" || name.toString() == "directory")
            continue;
        userData.setProperty (name, tree.getProperty (name), nullptr);
    }
    for (auto child : tree)
    {
        if (child.hasType (productChild))
            continue;
        // A ValueTree node can have only one parent, so a copy is added and the source tree keeps
        // its children while it is being iterated.
        auto copy = child.createCopy();
        copy.removeProperty ("password", nullptr);
        // A merged child replaces the one of its type, so repeated merges don't pile up.
        auto existing = userData.getChildWithName (child.getType());
        if (existing.isValid())
        {
            // The copy goes in at the old child's index, so the order of the children doesn't
            // change from merge to merge.
            auto index = userData.indexOf (existing);
            userData.removeChild (index, nullptr);
            userData.addChild (copy, index, nullptr);
        }
        else
        {
            userData.appendChild (copy, nullptr);
        }
    }
}

// Empties the tree in place instead of assigning a new one, so handles held elsewhere still refer
// to the live data. The folder property returns with the next save, the product child with the
// next readUserData.
void MySharedData::clearUserData()
{
    userData.removeAllChildren (nullptr);
    userData.removeAllProperties (nullptr);
}

bool MySharedData::isAdminUser()
{
    // An empty or signed-out address is turned away before the list is read, so an entry equal to
    // the placeholder matches nobody.
    auto email = getUserEmail().trim();
    if (email.isEmpty() || email == signedOutEmail)
        return false;
    juce::StringArray ids;
    // Commas and semicolons both separate entries: "one; TWO," gives "one" and "TWO" once blanks
    // are trimmed and empty pieces dropped. Without the setting the list is empty and the answer
    // is false.
    ids.addTokens (getSettingsTree ("Tavrin").getProperty ("adminIdentities").toString(), ",;", "\"");
    ids.trim();
    ids.removeEmptyStrings();
    for (auto& id : ids)
        if (id.equalsIgnoreCase (email))
            return true;
    return false;
}

// ---- MIDI monitor ----------------------------------------------------------------------

void MySharedData::recordRecentMidi (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes < 1 || numBytes > 3)
        return;
    // The size sits in the top byte and the message bytes follow from the high end: 90 3C 64
    // becomes 0x03903C64, and the two-byte C0 05 becomes 0x02C00500. Without the size a reader
    // could not tell a missing third byte from a zero one.
    juce::uint32 packed = (juce::uint32) numBytes << 24;
    for (int i = 0; i < numBytes; ++i)
        packed |= (juce::uint32) data[i] << (16 - 8 * i);
    // The index is a public member, so it is clamped before use. A relaxed load is enough because
    // only the writer advances it.
    const auto i = juce::jlimit (0, numRecentMidi - 1, recentMidiIndex.load (std::memory_order_relaxed));
    // The whole message is one atomic word, so a reader can't see half of one message and half of
    // another. The slot is stored before the index moves on, so a reader that acquires the new
    // index also finds the slot filled.
    recentMidi[(size_t) i].store (packed, std::memory_order_release);
    recentMidiIndex.store ((i + 1) % numRecentMidi, std::memory_order_release);
}

// The position is a slot in the ring, not an age: the slot at recentMidiIndex is the next to be
// overwritten and so holds the oldest entry. Positions outside the ring are clamped to its ends.
juce::MidiMessage MySharedData::getRecentMidi (int position) const
{
    const auto packed = recentMidi[(size_t) juce::jlimit (0, numRecentMidi - 1, position)].load (std::memory_order_acquire);
    const auto size = (int) (packed >> 24);
    if (size < 1 || size > 3)
        return {};
    // Each cast keeps the low eight bits: 0x03903C64 shifted right by 16 is 0x0390, which leaves
    // 0x90.
    const juce::uint8 bytes[] = { (juce::uint8) (packed >> 16), (juce::uint8) (packed >> 8), (juce::uint8) packed };
    return juce::MidiMessage (bytes, size);
}

// ---- settings ------------------------------------------------------------------------

namespace
{
    /** A settings file as the program writes it (a binary value tree) or as a person writes
        it by hand (one XML element whose attributes are the keys). */
    juce::ValueTree readSharedSettingsFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};
        // Text that starts with '<' but doesn't parse as XML falls through to the binary reader.
        if (file.loadFileAsString().trimStart().startsWithChar ('<'))
            if (auto xml = juce::parseXML (file))
                return juce::ValueTree::fromXml (*xml);
        return readValueTreeFile (file);
    }
}

juce::File MySharedData::getSettingsFile (const juce::String& name)
{
    return safeChildFile (userSettingsFolder, name + ".settings");
}

juce::ValueTree MySharedData::getSettingsTree (const juce::String& name)
{
    // Processors of one name share this tree across their load threads and destructors.
    const juce::ScopedLock sl (MidiLearner::settingsTreeLock());
    // The tree is found by the filtered name but its file by the name as given. Names that reduce
    // to the same type share one tree, filled from the file of whichever was asked for first.
    auto type = toIdentifierCharacters (name);
    if (type.isEmpty())
        type = "unnamed";
    auto existing = settingsCollection.getChildWithName (type);
    if (existing.isValid())
        return existing;

    // The tree joins the collection while still empty and is filled afterwards; the lock, held to
    // the end, keeps other callers of this function from getting it half-filled.
    juce::ValueTree tree (type);
    settingsCollection.appendChild (tree, nullptr);
    auto stored = readSharedSettingsFile (getSettingsFile (name));
    if (stored.isValid())
    {
        // Only properties and children are taken over, not the stored root's type, so the root
        // element of a hand-written file may have any name.
        tree.copyPropertiesFrom (stored, nullptr);
        for (auto child : stored)
            tree.appendChild (child.createCopy(), nullptr);
    }
    return tree;
}

juce::String MySharedData::getProductPageAddress()
{
    return getSettingsTree ("Tavrin").getProperty ("productPage").toString();
}

bool MySharedData::applyServiceAddressSetting()
{
    // Only a stored key changes the address: without one the program sends nothing.
    const auto tree = getSettingsTree ("Tavrin");
    // True means that no address was refused, so it is also the answer when there is no key.
    if (! tree.hasProperty ("serviceAddress"))
        return true;
    const auto address = tree.getProperty ("serviceAddress").toString();
    if (API_Adaptor::setServiceAddress (address))
        return true;
    showDisplayMessage ("The service address " + address.quoted()
                        + " is not used: only https addresses (plain http only on this computer) are");
    return false;
}

// ---- plug-ins ------------------------------------------------------------------------

juce::File MySharedData::getKnownPluginsFile() { return DataFolders::child (userDataRoot, "plugins.xml"); }

namespace
{
    // Tells the program's own effects from scanned plug-ins. Built-ins stay out of pluginScanOrder
    // because loadKnownPlugins adds them again at each start.
    bool isBuiltInPluginType (const juce::PluginDescription& d)
    {
        return d.pluginFormatName == "custom" && d.category == "Native";
    }
}

void MySharedData::loadKnownPlugins()
{
    auto file = getKnownPluginsFile();
    // An empty path means there is no data folder, so there is nothing to create.
    if (userDataRoot.getFullPathName().isNotEmpty())
        userDataRoot.createDirectory();
    if (auto xml = juce::parseXML (file))
    {
        knownPlugins.recreateFromXml (*xml);
        // The file holds the list in its order; the list itself now reads backwards.
        const juce::ScopedLock sl (pluginOrderLock);
        if (xml->hasTagName ("KNOWNPLUGINS"))
            for (auto* e : xml->getChildIterator())
            {
                juce::PluginDescription d;
                // Blacklisted elements carry no plug-in description, and built-ins written by an
                // earlier save are left out of the scan order.
                if (! e->hasTagName ("BLACKLISTED") && d.loadFromXml (*e) && ! isBuiltInPluginType (d))
                    pluginScanOrder.addIfNotAlreadyThere (d.createIdentifierString());
            }
    }
    // This has to follow recreateFromXml, which clears the list before filling it.
    addInternalPluginTypes (knownPlugins);
}

void MySharedData::noteScannedPlugins()
{
    // The list is copied before pluginOrderLock is taken, so the list's own lock is never
    // requested while this one is held; getKnownPluginsInOrder does the same.
    const auto types = knownPlugins.getTypes();
    const juce::ScopedLock sl (pluginOrderLock);
    // New entries stand first in the list, so walking C, B, A backwards appends A, B, C.
    // Identifiers already noted keep their place, and those of plug-ins no longer listed stay, so
    // a plug-in found again returns to its old position.
    for (int i = types.size(); --i >= 0;)
        if (! isBuiltInPluginType (types.getReference (i)))
            pluginScanOrder.addIfNotAlreadyThere (types.getReference (i).createIdentifierString());
}

juce::Array<juce::PluginDescription> MySharedData::getKnownPluginsInOrder() const
{
    const auto types = knownPlugins.getTypes();
    juce::Array<juce::PluginDescription> scanned, builtIns, unlisted;
    {
        const juce::ScopedLock sl (pluginOrderLock);
        // Identifiers without a matching list entry add nothing, and the break takes one
        // description for each identifier.
        for (const auto& id : pluginScanOrder)
            for (const auto& d : types)
                if (! isBuiltInPluginType (d) && d.createIdentifierString() == id)
                {
                    scanned.add (d);
                    break;
                }
        // Found since the last note, newest first in the list: oldest first here.
        for (int i = types.size(); --i >= 0;)
            if (const auto& d = types.getReference (i);
                ! isBuiltInPluginType (d) && ! pluginScanOrder.contains (d.createIdentifierString()))
                scanned.add (d);
    }
    // The outer loop runs over the effect table, so the built-ins follow the table's order rather
    // than the list's.
    for (const auto& e : builtInEffects)
        for (const auto& d : types)
            if (isBuiltInPluginType (d) && d.uniqueId == e.typeId)
            {
                builtIns.add (d);
                break;
            }
    // Built-ins that the table doesn't name go last instead of being dropped, so they still reach
    // the saved file.
    for (const auto& d : types)
        if (isBuiltInPluginType (d)
            && std::none_of (builtInEffects.begin(), builtInEffects.end(), [&d] (auto& e) { return e.typeId == d.uniqueId; }))
            unlisted.add (d);
    scanned.addArray (builtIns);
    scanned.addArray (unlisted);
    return scanned;
}

void MySharedData::saveKnownPlugins()
{
    // The list's own XML is used only for its blacklist, which the plug-in descriptions don't
    // contain. The plug-ins themselves are written in scan order.
    auto listed = knownPlugins.createXml();
    if (listed == nullptr)
        return;
    auto xml = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
    for (const auto& d : getKnownPluginsInOrder())
        xml->addChildElement (d.createXml().release());
    // These elements belong to the other document, so copies are added; addChildElement takes
    // ownership of what it is given.
    for (auto* e : listed->getChildWithTagNameIterator ("BLACKLISTED"))
        xml->addChildElement (new juce::XmlElement (*e));
    auto text = withCrLf (xml->toString());
    writeFileSafely (getKnownPluginsFile(), [&] (juce::OutputStream& out) { return out.writeText (text, false, false, nullptr); });
}

juce::Array<juce::PluginDescription> MySharedData::getEffectPluginTypes() const
{
    juce::Array<juce::PluginDescription> result;
    for (auto& d : getKnownPluginsInOrder())
    {
        if (d.isInstrument)
            continue;
        bool replaced = false;
        // Two entries are the same plug-in when file, unique id and deprecated id all match. The
        // later one replaces the earlier in place, so the result has the first one's position and
        // the last one's details.
        for (auto& existing : result)
            if (existing.fileOrIdentifier == d.fileOrIdentifier && existing.uniqueId == d.uniqueId
                && existing.deprecatedUid == d.deprecatedUid)
            {
                existing = d;
                replaced = true;
                break;
            }
        if (! replaced)
            result.add (d);
    }
    return result;
}

// ---- audio set-up --------------------------------------------------------------------

void MySharedData::setDefaultAudioSetup (double rate, int block)
{
    audioSetup.sampleRate = rate;
    audioSetup.bufferSize = block;
    sampleRate = rate;
    blockSize = block;
}

juce::AudioDeviceManager& MySharedData::getAudioDeviceManager()
{
    // Creating the manager opens no device; that happens in initAudioDevice. Registering here
    // means later device changes reach changeListenerCallback whoever asked for the manager first.
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }
    return *deviceManager;
}

void MySharedData::initAudioDevice()
{
    auto& dm = getAudioDeviceManager();
    auto saved = getSettingsTree ("Tavrin").getProperty ("audioDevice").toString();
    // Malformed text parses to null and is treated like no saved state, so the default device is
    // opened.
    auto xml = saved.isNotEmpty() ? juce::parseXML (saved) : nullptr;
    if (xml != nullptr && xml->hasTagName ("DEVICESETUP"))
        dm.initialise (2, 2, xml.get(), true);
    else
        dm.initialise (2, 2, nullptr, true);
    // When the first attempt leaves no device open, a second one runs without the saved state.
    if (dm.getCurrentAudioDevice() == nullptr)
        dm.initialise (2, 2, nullptr, true);
    auto setup = dm.getAudioDeviceSetup();
    audioSetup = setup;
    // A rate of 0 means that no device is running; the earlier rate and block size then stay, so
    // readers of the atomics don't get zero.
    if (setup.sampleRate > 0)
    {
        sampleRate = setup.sampleRate;
        blockSize = setup.bufferSize;
    }
}

int MySharedData::getSamplesPerBar() const
{
    const auto rate = sampleRate.load();
    // Written as a negation so that a NaN rate is caught as well as zero and negative ones.
    if (! (rate > 0.0))
        return 44100;
    auto pos = playHead.getPosition();
    if (auto ts = pos->getTimeSignature())
    {
        // A host at 0 bpm (or sending no number) would otherwise make an infinite bar.
        const auto tempo = usableBpm (pos->getBpm().orFallback (120.0));
        const auto numerator = juce::jlimit (2, 20, ts->numerator);
        // At 120 bpm with a numerator of 4 and 44100 Hz this is 60 / 120 * 4 * 44100 = 88200
        // samples.
        const auto samples = 60.0 / tempo * numerator * rate;
        // The limit is applied while the value is still a double, because converting one too large
        // for an int is undefined.
        return (int) juce::jmin (samples, (double) std::numeric_limits<int>::max());
    }
    return 44100;
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins)
    {
        // New plug-ins are noted before saving, because the file is written in the order that
        // pluginScanOrder gives.
        noteScannedPlugins();
        saveKnownPlugins();
        return;
    }
    if (deviceManager != nullptr && source == deviceManager.get())
    {
        auto setup = deviceManager->getAudioDeviceSetup();
        // A device that is closing or missing reports rate 0. Leaving here keeps the last working
        // set-up and the stored device choice.
        if (setup.sampleRate == 0)
            return;
        audioSetup = setup;
        sampleRate = setup.sampleRate;
        blockSize = setup.bufferSize;
        midiInputs = juce::MidiInput::getAvailableDevices();
        midiOutputs = juce::MidiOutput::getAvailableDevices();
        // JUCE returns no state while the user has made no explicit device choice, so a default
        // device isn't stored as one. The text is what initAudioDevice parses.
        if (auto state = deviceManager->createStateXml())
            getSettingsTree ("Tavrin").setProperty ("audioDevice", withCrLf (state->toString()), nullptr);
    }
}

// ---- commands ------------------------------------------------------------------------

void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // These numbers have to agree with those in getCommandInfo and perform.
    commands.add (204);
    commands.add (208);
}

void MySharedData::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    if (id == 204)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (id == 208)
        result.setInfo ("Download Plugins", "", "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == 204)
    {
        new PluginListWindow(); // deletes itself when closed
        return true;
    }
    if (info.commandID == 208)
    {
        // The command counts as handled even when no https page is set, so it isn't offered to
        // another target.
        auto page = getProductPageAddress();
        if (page.startsWithIgnoreCase ("https://"))
            PlatformServices::openLink (juce::URL (page));
        return true;
    }
    return false;
}

// ---- crash log and housekeeping ------------------------------------------------------

juce::File crashLogFile()
{
    return DataFolders::child (userDataRoot, "crashLog");
}

void writeCrashLog (const juce::String& backtrace)
{
    // A blank backtrace returns before any write, so an existing log is not replaced by an empty
    // one.
    auto text = backtrace.trim();
    if (text.isEmpty())
        return;
    writeFileSafely (crashLogFile(), [&] (juce::OutputStream& out) { return out.writeText (withCrLf (text), false, false, nullptr); });
}

void installCrashHandler()
{
    // The path is made now: the signal path only writes.
    CrashHandler::setLogFile (crashLogFile().getFullPathName());
    CrashHandler::install (&CrashHandler::writeLogFromSignal);
}

std::function<void (const juce::StringArray&)>& archiveRefusalNotice()
{
    static std::function<void (const juce::StringArray&)> notice = [] (const juce::StringArray& names)
    {
        auto text = "These files in a downloaded pack were not installed:\n" + names.joinIntoString ("\n");
        // The text is captured by value because the names are gone by the time the message loop
        // shows the box.
        juce::MessageManager::callAsync ([text] {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tavrin", text);
        });
    };
    return notice;
}

namespace
{
    /** Why an archive entry may not be installed below root; empty when it may. linkFolders
        holds the archive's own link entries seen so far. */
    juce::String refusalOf (const juce::String& name, const juce::StringArray& linkFolders, const juce::File& root,
                            std::unordered_set<juce::String>& linkFreeFolders)
    {
        // Backslashes are turned into slashes first, so both spellings of a path are judged by the
        // same rules.
        const auto path = name.replaceCharacter ('\\', '/');
        juce::StringArray parts;
        parts.addTokens (path, "/", {});
        // Exactly four parts pass: "Presets/A/B/x" does, "Presets/A/x" has too few, and
        // "/Presets/A/x" has four but starts with an empty one.
        if (parts.size() != 4 || parts[0] != "Presets")
            return "outside Presets/<product>/<pack>";
        // "Presets/A/../x" also has four parts and is stopped here. A name that sanitising would
        // change is refused rather than installed under another name.
        for (const auto& part : parts)
            if (part.isEmpty() || part == "." || part == ".." || sanitiseFileName (part) != part)
                return "outside Presets/<product>/<pack>";
        // The added slash makes the match stop at a whole folder name: a link "Presets/A/B" covers
        // "Presets/A/B/x" but not "Presets/A/B2/x".
        for (const auto& link : linkFolders)
            if (path.startsWith (link + "/"))
                return "under a link";

        const auto target = root.getChildFile (path);
        if (! target.isAChildOf (root.getChildFile ("Presets")))
            return "outside Presets";
        // No path through a link: the file and every folder up to the data folder (a folder
        // found free of links is not asked again in this install; nor are those above it).
        if (target.isSymbolicLink())
            return "through a link";
        juce::StringArray checked;
        for (auto p = target.getParentDirectory(); p != root && p.isAChildOf (root); p = p.getParentDirectory())
        {
            if (linkFreeFolders.count (p.getFullPathName()) > 0)
                break;
            if (p.isSymbolicLink())
                return "through a link";
            checked.add (p.getFullPathName());
        }
        // Folders are recorded only after the whole climb found no link. Recording them during the
        // climb would mark a folder as free of links although one above it is a link, and the
        // early break relies on that never happening.
        for (const auto& folder : checked)
            linkFreeFolders.insert (folder);
        return {};
    }

    /** A folder entry that only names a level of Presets/<product>/<pack>: nothing to do. */
    bool isPackFolderEntry (const juce::String& name)
    {
        // Dropping the final slash leaves one to three parts: "Presets/A/" gives "Presets" and
        // "A". Deeper folders return false and are then refused by refusalOf.
        if (! name.endsWithChar ('/'))
            return false;
        juce::StringArray parts;
        parts.addTokens (name.dropLastCharacters (1), "/", {});
        if (parts.isEmpty() || parts.size() > 3 || parts[0] != "Presets")
            return false;
        for (const auto& part : parts)
            if (part.isEmpty() || part == "." || part == ".." || sanitiseFileName (part) != part)
                return false;
        return true;
    }
}

// Refused entries are reported but don't clear "complete"; an unreadable archive, a damaged entry
// or an unfinished commit does. The caller deletes the archive on "complete", so one with refused
// entries is still removed.
PackArchiveResult installPackArchive (const juce::File& archive, const juce::File& root)
{
    PackArchiveResult result;
    if (! archive.existsAsFile() || root.getFullPathName().isEmpty())
    {
        result.complete = false;
        return result;
    }

    // Pack archives hold small preset files: one read of the whole archive instead of an
    // open, seek and read for every entry. A large one is read through one buffered stream.
    constexpr juce::int64 maxArchiveInMemory = 64 * 1024 * 1024;
    std::unique_ptr<juce::InputStream> source;
    // If loading into memory fails, the else branch still tries the buffered stream.
    if (juce::MemoryBlock bytes; archive.getSize() <= maxArchiveInMemory && archive.loadFileAsData (bytes))
        source = std::make_unique<juce::MemoryInputStream> (std::move (bytes));
    else if (auto stream = archive.createInputStream())
        source = std::make_unique<juce::BufferedInputStream> (stream.release(), 65536, true);
    if (source == nullptr)
    {
        result.complete = false;
        return result;
    }
    juce::ZipFile zip (source.release(), true);
    // ZipFile reports no error for a bad file and simply has no entries, so an archive with bytes
    // but no entries is taken as unreadable.
    if (zip.getNumEntries() == 0 && archive.getSize() > 0)
    {
        result.complete = false; // not a readable archive
        return result;
    }

    juce::StringArray linkFolders;
    std::unordered_set<juce::String> linkFreeFolders, packFoldersSeen;
    SafeFileBatch batch;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
        {
            result.complete = false;
            break;
        }
        const auto name = entry->filename;
        if (entry->isSymbolicLink)
        {
            // Stored with forward slashes and no trailing slash, the form that refusalOf extends
            // with "/" for its prefix test.
            linkFolders.add (name.replaceCharacter ('\\', '/').trimCharactersAtEnd ("/"));
            result.refused.add (name);
            continue;
        }
        // This test comes before refusalOf, which would refuse "Presets/A/B/" because its fourth
        // part is empty.
        if (isPackFolderEntry (name))
            continue;
        if (refusalOf (name, linkFolders, root, linkFreeFolders).isNotEmpty())
        {
            result.refused.add (name);
            continue;
        }

        // The same slash replacement as in refusalOf, so the path written is the path that was
        // checked.
        const auto target = root.getChildFile (name.replaceCharacter ('\\', '/'));
        // A new pack folder is written aside and moved into place whole: one rename, not one a file.
        if (const auto pack = target.getParentDirectory(); packFoldersSeen.insert (pack.getFullPathName()).second)
            batch.stageNewFolder (pack, root.getChildFile (packStagingFolderName));
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        // For a declared size of 100, up to 101 bytes are requested: 99 or 101 written both differ
        // from 100 and fail the entry.
        const auto expected = entry->uncompressedSize;
        const bool written = in != nullptr
                             && batch.write (target, [&] (juce::OutputStream& out)
                                             {
                                                 // A damaged entry inflates short or long: no file,
                                                 // and never more than one byte past its size.
                                                 return out.writeFromInputStream (*in, expected + 1) == expected;
                                             });
        // A failed entry ends the loop, so the entries after it are not tried.
        if (! written)
        {
            result.complete = false;
            break;
        }
    }
    // The entries written before a failure are installed too.
    const int written = batch.pending();
    // Installing fewer files than were pending clears "complete", so the archive stays and is
    // tried again at the next start.
    result.installed = batch.commit();
    if (result.installed != written)
        result.complete = false;
    return result;
}

void unpackArchivesAndCleanUpdates()
{
    juce::StringArray refused;
    if (userDataRoot.isDirectory())
    {
        SafeFileBatch::removeAbandonedStaging (userDataRoot.getChildFile (packStagingFolderName), juce::RelativeTime::hours (1.0));
        for (auto& f : userDataRoot.findChildFiles (juce::File::findFiles, false, "*.zip"))
        {
            // The comparison is case-sensitive, so a file ending in ".ZIP" is left alone even
            // where the search pattern matches it.
            if (f.getFileExtension() != ".zip" || f.isDirectory())
                continue;
            const auto result = installPackArchive (f, userDataRoot);
            // The archive's name is put in front because one notice covers the refusals from all
            // the archives.
            for (const auto& name : result.refused)
                refused.add (f.getFileName() + ": " + name);
            // Installed archives go so a later start doesn't overwrite the user's changes;
            // a damaged one stays.
            if (result.complete)
                f.deleteFile();
        }
    }
    // The search doesn't descend, so subfolders and their contents stay.
    if (userUpdatesFolder.isDirectory())
        for (auto& f : userUpdatesFolder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();

    // The function may have been replaced by an empty one, and calling that would throw, hence the
    // test.
    if (! refused.isEmpty())
        if (auto& notice = archiveRefusalNotice())
            notice (refused);
}

// ---- preview player -------------------------------------------------------------------

AudioPlayer& MySharedData::getPreviewPlayer()
{
    if (previewPlayer == nullptr)
    {
        // The pointer for the audio thread is stored only after the player is fully built, so that
        // thread sees either null or a finished player.
        previewPlayer = std::make_unique<AudioPlayer>();
        previewPlayerForAudio = previewPlayer.get();
    }
    return *previewPlayer;
}
