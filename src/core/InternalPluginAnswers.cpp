// The processor's change sources (session broadcasters, web answers, the "live" switch,
// the effects chain) and its parameters' gestures.

#include "InternalPlugin.h"
#include "engine/EffectsHost.h"
#include "modulation/SeqAutomator.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "Constants.h"
#include "web/WebFields.h"

namespace
{
    /** The endpoint path of an answer ("presets/get_preset/"), or "file" for a download. */
    juce::String endpointOf (const API_Response& answer)
    {
        auto address = answer.url.toString (false);
        if (address.startsWith ("file"))
            return "file";
        auto base = API_Adaptor::getServiceAddress();
        // With a base B, the address B + "clip/purchase/" gives "clip/purchase/". An address
        // outside the base comes back whole.
        return base.isNotEmpty() && address.startsWith (base) ? address.substring (base.length()) : address;
    }

    bool isEmptyTree (const juce::ValueTree& tree)
    {
        return ! tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
    }
}

void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The comparison is by tree identity, not content, and the first match clears the mark, so it
    // holds back a single load.
    if (source == &sessionLoadBroadcaster)
    {
        // A state already applied where it was loaded is not applied a second time.
        if (stateAppliedInPlace.isValid() && getStateTree() == stateAppliedInPlace)
            stateAppliedInPlace = {};
        else
            startLoadSave (2);
    }
    else if (source == &sessionSaveBroadcaster)
        startLoadSave (3);
    else if (source == &webClient || source == &getSharedData().getLibraryManager().getWebClient())
        handleStoredAnswers();
    else if (source == liveParam)
        setLiveMode (liveParam->getValueObject()->getValue() != 0.0f);
    else if (effectsHost != nullptr && source == effectsHost.get())
    {
        if (auto* head = getPlayHead())
            effectsHost->setPlayHead (head);
    }
    sendChangeMessage();
}

void InternalPlugin::notify (const juce::String& text)
{
    if (showNotice)
        showNotice (text);
    else
        showDisplayMessage (text);
}

// Works through the web client's stored answers, the last stored first. Each is removed after its
// handling whatever the result, so the next broadcast does not handle it again; a false result
// leaves the rest stored.
void InternalPlugin::handleStoredAnswers()
{
    if (webClient.getResponseCount() > 9)
        webClient.expireResponses();

    const auto answers = webClient.getResponses(); // a copy: the worker may store more meanwhile
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        const bool goOn = handleAnswer (answer);
        webClient.removeResponse (answer);
        if (! goOn)
            break;
    }
}

// Routes one answer by its endpoint path. A path that matches no branch changes nothing, and true
// lets the caller go on to the next answer.
bool InternalPlugin::handleAnswer (const API_Response& answer)
{
    const auto tree = answer.tree;
    const auto path = endpointOf (answer);

    // Has to stay ahead of the branches: the purchase branch, for one, sets ownership without
    // looking for an error itself.
    if (tree.hasProperty ("error_message"))
        return true;

    if (path == "registration/get_user_info/")
    {
        // Only the signed-in account's own record joins the user data.
        auto email = tree.getProperty ("email").toString();
        // An answer without an email would equal an empty user email, hence the first test.
        if (email.isNotEmpty() && email.equalsIgnoreCase (getSharedData().getUserEmail()))
            getSharedData().mergeUserData (tree);
    }
    else if (path == "presets/get_pack/")
    {
        const int id = tree.getProperty ("id", -1);
        const auto name = tree.getProperty ("name").toString();
        // The pack's name serves as its node type, and a juce::Identifier must not be empty, so
        // nameless answers share the node "pack".
        auto pack = packsTree.getOrCreateChildWithName (name.isNotEmpty() ? juce::Identifier (name) : juce::Identifier ("pack"), nullptr);
        // Without an id only the mark -1 is written and the node keeps the rest; with one, the
        // copy replaces all its properties and children.
        if (id == -1)
            pack.setProperty ("id", -1, nullptr);
        else
            pack.copyPropertiesAndChildrenFrom (tree, nullptr);
        handleApiResponse (answer);
    }
    else if (path == "presets/get_preset/")
    {
        if (tree.getNumChildren() > 0)
        {
            presetInfoRetried.clear();
            setPresetMeta (tree.getChild (0));
            handleApiResponse (answer);
        }
        else
        {
            // An empty record: ask once more by name, then let it go.
            metaTree.removeProperty ("id", nullptr);
            // With the id gone, requestPresetInfo takes its look-up by name.
            const auto name = getCurrentPresetName();
            // A first empty answer for "Pad" stores the name and asks; a second finds it stored
            // and stops, so the two cannot keep triggering each other.
            if (presetInfoRetried != name || name.isEmpty())
            {
                presetInfoRetried = name;
                requestPresetInfo (false);
            }
        }
    }
    else if (path == "clip/get_audio_info/")
    {
        if (! isEmptyTree (tree))
        {
            // A look-up by the clip's file name is the one answer for an asset without an id.
            const bool byFileName = getAssetId() == -1 && assetLookupFileName.isNotEmpty();
            // An answer that arrives after the current asset has changed to another id fails this
            // test and leaves the asset alone, though handleApiResponse still gets it.
            if ((int) tree.getProperty ("id", -1) == getAssetId() || byFileName)
            {
                assetLookupFileName.clear();
                applyAssetInfo (tree);
            }
            handleApiResponse (answer);
        }
    }
    else if (path == "presets/purchase/" || path == "clip/purchase/")
    {
        // Only a number is a balance: null or a text would read as 0.
        if (WebFields::isNumber (tree.getProperty ("balance")))
            getSharedData().userData.setProperty ("balance", (double) tree.getProperty ("balance"), nullptr);
        // A missing clip_id would convert to 0 and match an asset with the id 0, so its presence
        // is tested first.
        if (tree.hasProperty ("clip_id") && (int) tree.getProperty ("clip_id") == getAssetId())
            setAssetOwned (true);
        if (path == "presets/purchase/")
            setOwned (true);
        handleApiResponse (answer);
    }
    else if (path == "presets/update/" || path == "presets/upload_preset/")
    {
        setPresetMeta (tree.getChild (0));
        notify ("Preset Saved");
    }
    else if (path == "file")
    {
        juce::File file (answer.text);
        const auto productFolder = safeChildFile (userPresetsFolder, getName());
        if (auto original = presetFileReplacedBy (file); original != juce::File() && productFolder != juce::File()
                                                         && original.isAChildOf (productFolder))
        {
            // A newer version replaces the local file only once it is complete.
            if (answer.succeeded() && file.existsAsFile() && file.moveFileTo (original))
                file = original;
            else
                file.deleteFile();
        }
        // After a replacement, file is the original's path, so the preset is read under its
        // lasting name; after a failed one it has been deleted and is not read.
        if (productFolder != juce::File() && file.isAChildOf (productFolder) && file.hasFileExtension (".fx")
            && file.existsAsFile())
        {
            const auto name = file.getFileNameWithoutExtension();
            readPresetFile (file);
            if (awaitedPreset.isNotEmpty() && name.equalsIgnoreCase (awaitedPreset))
            {
                awaitedPreset.clear();
                // Looked up anew because readPresetFile may have moved the file into its pack's
                // folder or set it aside as damaged. The reload flag makes loadPreset go on even
                // if this preset is already current.
                if (locateOwnPresetFile (name).existsAsFile())
                    loadPreset (name, true);
            }
        }
        handleApiDownload (answer);
    }
    return true;
}

void InternalPlugin::setLiveMode (bool live)
{
    // The same colour rule as the switch's construction.
    enabledParam->getValueObject()->setColour (live ? 0xFFADD8E6u : 0xFFFFD700u, false);
    enabledParam->setButtonMode (live);
    // The switch is snapped to exactly 0 or 1: at 0.5 live is true and 1.0 is written back, as
    // parameterGestureChanged compares with 1.0f. An equal value is not written again.
    const float value = live ? 1.0f : 0.0f;
    if (liveParam->getValueObject()->getValue() != value)
        liveParam->applyValue (value, false);
}

// Keeps the set of parameters being held. A gesture's start can begin an automation recording, and
// in live mode the enable switch is on while the set has entries.
void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (settingLiveEnable)
        return; // our own gesture on the enable switch below

    auto* parameter = dynamic_cast<MidiParam*> (getParameters()[parameterIndex]);
    if (gestureIsStarting)
    {
        gesturesInProgress.addIfNotAlreadyThere (parameterIndex);
        if (automationRecord.load() && parameter != nullptr && ! parameter->isMetaParameter())
        {
            if (auto* seq = dynamic_cast<SeqAutomator*> (assignModulator (4, parameter)))
            {
                const auto length = recordingLength->getRealValue();
                const auto sync = recordingSwitch->getRealValue();
                const auto start = parameter->getValue();
                // One unit under the modulator lock: a block sees no recording or all of it.
                const juce::ScopedLock sl (modLock);
                // The modulator may have left the list between its assignment and the lock; its
                // index is also the slot the scalar belongs to.
                if (const auto slot = modulators.indexOf (seq); slot >= 0)
                {
                    seq->getLengthParam().setRealValue (length);
                    seq->getSyncParam().setRealValue (sync);
                    parameter->getValueObject()->setModScalar (slot, 1.0f);
                    seq->recordParameter (parameter, start);
                }
            }
        }
    }
    else
    {
        gesturesInProgress.removeFirstMatchingValue (parameterIndex);
    }

    if (liveParam->getValueObject()->getValue() == 1.0f)
    {
        // With two controls held, releasing one leaves one entry and the switch stays at 1;
        // releasing the second gives 0.
        const float wanted = gesturesInProgress.isEmpty() ? 0.0f : 1.0f;
        if (enabledParam->getValue() != wanted)
        {
            const juce::ScopedValueSetter<bool> guard (settingLiveEnable, true);
            enabledParam->beginChangeGesture();
            enabledParam->setValueNotifyingHost (wanted);
            enabledParam->endChangeGesture();
        }
    }
}

// Arming only raises the flag; recording begins with the next gesture. Disarming drops the flag
// before the walk, so a gesture starting later adds no recording, then stops those still running.
void InternalPlugin::setRecording (bool armed)
{
    automationRecord = armed;
    if (armed)
        return;
    const juce::ScopedLock sl (modLock);
    for (auto* mod : modulators)
        if (mod != nullptr && mod->type.load() == 4)
            if (auto* seq = dynamic_cast<SeqAutomator*> (mod); seq != nullptr && seq->isRecording())
                seq->stopRecording();
}

// Announces a parameter's change only while the state and preset trees agree, by identity or by
// content.
void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    {
        const juce::ScopedLock sl (stateLock);
        const bool same = stateTree == presetTree
                          || (stateTree.isValid() && presetTree.isValid() && stateTree.isEquivalentTo (presetTree));
        if (! same)
            return;
    }
    if (isLoadingOrBusy() || isSaving())
        return;
    // ValueTree's == compares the shared node, so this finds the parameter that owns the changed
    // tree, not one with equal values.
    for (auto* p : params)
        if (p->getParamState() == tree)
        {
            if (! p->isMetaParameter() && metaTree.isValid())
                sendChangeMessage();
            return;
        }
}
