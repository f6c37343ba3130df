#pragma once

#include "CustomPlayHead.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class AudioPlayer;
class EffectsHost;
class LibraryManager;
class StyleSheet;
class MidiParam;

/** State shared by every processor, editor and window of one process. Obtained through
    juce::SharedResourcePointer<MySharedData>: created by the first holder, destroyed with
    the last, created anew by a later request. Message thread unless a member says otherwise. */
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget
{
public:
    MySharedData();
    ~MySharedData() override;

    // ---- user data ----
    juce::ValueTree userData { "userData" };
    juce::String getUserEmail() const;
    int getUserId() const;
    juce::String getUserName() const;
    float getBalance() const;
    void mergeUserData (const juce::ValueTree& tree);
    void clearUserData();
    /** Writes "user" through a temporary file renamed over it; false when it failed. */
    bool saveUserData();
    /** Makes every user-data write fail (tests). */
    static std::atomic<bool> failUserDataWrites;
    static juce::File getUserDataFile();
    /** The e-mail that means nobody is signed in. */
    static const juce::String signedOutEmail;

    /** True when the signed-in e-mail equals, ignoring case, one of the administrator
        identities (the "adminIdentities" setting of the product, comma separated). */
    bool isAdminUser();

    // ---- settings ----
    juce::ValueTree settingsCollection { "ALLSettings" };
    /** The settings tree of a processor name, read from its file on first request. */
    juce::ValueTree getSettingsTree (const juce::String& name);
    static juce::File getSettingsFile (const juce::String& name);

    // ---- switches ----
    std::atomic<bool> debugDisplay { false };
    std::atomic<bool> noGraphPainting { false };
    std::atomic<bool> noAudioProcessing { false };
    /** False after a request of the library's web client failed (no answer or not 2xx),
        true again at its next success; the browsers show an offline notice. Any thread. */
    std::atomic<bool> isOnline { true };

    /** The parameter of the last pressed parameter control (null when none or gone). */
    juce::WeakReference<MidiParam> lastTouchedParam;

    // ---- plug-ins ----
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    static juce::File getKnownPluginsFile();
    /** The known plug-ins that are not instruments, without duplicates, in list order. */
    juce::Array<juce::PluginDescription> getEffectPluginTypes() const;
    /** Every known plug-in in list order: the scanned ones in the order they were first
        found (kept across runs by "plugins.xml"), then the built-in effects in menu order.
        Any thread. */
    juce::Array<juce::PluginDescription> getKnownPluginsInOrder() const;

    // ---- MIDI monitor ----
    /** The last 20 short MIDI messages, packed as size << 24 | bytes, in a ring that the top
        processor's audio thread writes and views read without a lock. */
    static constexpr int numRecentMidi = 20;
    std::array<std::atomic<juce::uint32>, numRecentMidi> recentMidi {};
    /** Next ring position to write. */
    std::atomic<int> recentMidiIndex { 0 };
    /** Writer side (one audio thread): records a message of 1 to 3 bytes; longer ones are
        not recorded. Never allocates or locks. */
    void recordRecentMidi (const juce::uint8* data, int numBytes) noexcept;
    /** Reader side: the message at ring position 0..19 (a note-on placeholder until filled). */
    juce::MidiMessage getRecentMidi (int position) const;

    CustomPlayHead playHead;

    // ---- audio set-up ----
    juce::AudioDeviceManager::AudioDeviceSetup audioSetup;
    /** Sample rate and block size of the set-up, readable on the audio thread. */
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };
    void setDefaultAudioSetup (double rate, int block);
    juce::Array<juce::MidiDeviceInfo> midiInputs, midiOutputs;
    juce::AudioDeviceManager& getAudioDeviceManager();
    void initAudioDevice();

    // ---- preview player ----
    /** The preview player, created on first use. Message thread. */
    AudioPlayer& getPreviewPlayer();
    /** The preview player once it exists, else null: the audio thread's way in, which
        never creates it. */
    AudioPlayer* getPreviewPlayerIfCreated() const noexcept { return previewPlayerForAudio.load(); }

    /** Bar length in samples at the play head's tempo and time signature. Any thread. */
    int getSamplesPerBar() const;

    juce::File userFolder;

    juce::ApplicationCommandManager commandManager;
    LibraryManager& getLibraryManager() noexcept { return *libraryManager; }

    // ---- ApplicationCommandTarget ----
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** The maker's product page (a setting of the product, "productPage"). */
    juce::String getProductPageAddress();
    /** Sets the web service's base address from the product's setting "serviceAddress"
        (API_Adaptor::setServiceAddress); nothing changes without the key. A refused address
        leaves the service unset and shows a notice; returns false then. Message thread. */
    bool applyServiceAddressSetting();

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void readUserData();
    void loadKnownPlugins();
    void saveKnownPlugins();
    /** Appends the scanned plug-ins not seen before to the scan order, oldest first. */
    void noteScannedPlugins();

    // Identifier strings of the scanned plug-ins in the order they were found; JUCE's list
    // puts every new entry first and reverses itself when read from its file.
    mutable juce::CriticalSection pluginOrderLock;
    juce::StringArray pluginScanOrder;

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<LibraryManager> libraryManager;
    std::unique_ptr<AudioPlayer> previewPlayer;
    std::atomic<AudioPlayer*> previewPlayerForAudio { nullptr };

    JUCE_DECLARE_NON_COPYABLE (MySharedData)
};

/** The process-wide user-data reference for code without a processor at hand; every
    processor's constructor points it at the shared user data. */
juce::ValueTree& processUserData();

/** Installs the crash handler that writes the backtrace to "crashLog". */
void installCrashHandler();
/** Writes a backtrace text as the crash log (trimmed, "\r\n" line ends); nothing when empty. */
void writeCrashLog (const juce::String& backtrace);
/** The crash log "crashLog" in the per-user data folder (empty without that folder). */
juce::File crashLogFile();
/** Shows the names of archive entries that were not installed; replaceable (tests). */
std::function<void (const juce::StringArray&)>& archiveRefusalNotice();
/** Extracts the ".zip" archives lying directly in the per-user data folder (only entries
    under "Presets/", no links, no path through a link), deletes each fully extracted one and
    empties the "Updates" folder of files. */
void unpackArchivesAndCleanUpdates();
