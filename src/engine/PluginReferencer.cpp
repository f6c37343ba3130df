/*
 * Keeps one effect slot in step with its description. setDescription() and clearPlugin() change
 * the description and post a message on a private broadcaster; its callback runs
 * loadDescribedPlugin(), which compares unique ids and loads, replaces or unloads the effect.
 * State that arrives before its effect is parked in the PluginEffect and applied by that load
 * step. The proxy parameters outlive the effects: they are linked after a load and reset to
 * neutral after an unload.
 */
#include "PluginReferencer.h"
#include "EffectsHost.h"
#include "PluginWindow.h"
#include "core/InternalPlugin.h"
#include "core/InternalPluginFactory.h"

namespace
{
    /** A built-in effect's identifier ("custom-<name>-<hash>-<type id in hex>") gives its
        type id; 0 for anything else. */
    int builtInTypeIdFromIdentifier (const juce::String& id)
    {
        if (! id.startsWith ("custom-"))
            return 0;
        // For "custom-Echo-9f-1f" the part after the last hyphen is "1f", so the result is 31. A
        // tail with a character that is not a hex digit gives 0.
        auto hex = id.fromLastOccurrenceOf ("-", false, false);
        if (hex.isEmpty() || ! hex.containsOnly ("0123456789abcdefABCDEF"))
            return 0;
        return hex.getHexValue32();
    }
}

PluginReferencer::PluginReferencer (EffectsHost* ownerChain, int number)
    : owner (ownerChain), slotNumber (number)
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    effect = new PluginEffect (ownerChain);
    if (ownerChain != nullptr)
        name = ownerChain->getDisplayName();

    // The audio thread walks the proxies while linking may append to them: never reallocate.
    params.ensureStorageAllocated (PluginEffect::maxParams);
    for (int i = 0; i < 10; ++i)
    {
        auto* p = addParam (new MidiParam ("FX" + juce::String (slotNumber) + "." + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setLabel ({});
    }
    descriptionBroadcaster.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    // Listeners go first so that no callback starts a load during teardown, and the proxies let go
    // of the effect's parameters before the plug-in is released.
    descriptionBroadcaster.removeChangeListener (this);
    effect->removeChangeListener (this);
    linkParamsTo (nullptr);
    effect->releasePlugin();
    effect = nullptr;
}

void PluginReferencer::setName (const juce::String& newName)
{
    // Assigning a juce::String is not atomic, so a reader on another thread could otherwise copy
    // the name halfway through a change.
    const juce::ScopedLock sl (nameLock);
    name = newName;
}

juce::String PluginReferencer::getName() const
{
    const juce::ScopedLock sl (nameLock);
    return name;
}

//==============================================================================
void PluginReferencer::setDescription (const juce::PluginDescription& d, bool reset)
{
    if (d.name.isEmpty())
        return;
    if (reset)
    {
        // State parked for another effect would otherwise be applied to this one by the load step.
        // loadState() passes reset as false because it has just parked the matching state.
        effect->clearPendingState();
        effect->getEnabledParam()->applyValue (1.0f, true);
    }
    description = d;
    if (description.uniqueId == 0 && description.category == "Native")
        refreshBuiltInTypes();
    // Delivered later on the message thread, and several calls before delivery merge into one, so
    // the last description recorded is the one that loads.
    descriptionBroadcaster.sendChangeMessage();
}

void PluginReferencer::refreshBuiltInTypes()
{
    // Only the built-in entries are renewed: scanned plug-ins stay in the list.
    auto& list = sharedData->knownPlugins;
    // getTypes() returns a copy, so removing entries does not disturb the loop.
    for (auto& t : list.getTypes())
        if (t.category == "Native" && t.pluginFormatName == "custom")
            list.removeType (t);
    addInternalPluginTypes (list);
}

void PluginReferencer::setFromMenuResult (int menuId)
{
    auto types = sharedData->getEffectPluginTypes();
    // The id counts from firstMenuId, so firstMenuId + 2 is the third effect; the menu must list
    // them in the order of getEffectPluginTypes().
    const int index = menuId - firstMenuId;
    if (juce::isPositiveAndBelow (index, types.size()))
        setDescription (types.getReference (index), true);
}

void PluginReferencer::clearPlugin()
{
    if (! effect->hasProcessor())
        return;
    if (auto* p = effect->getProcessor())
        p->suspendProcessing (true);
    effect->getEnabledParam()->applyValue (0.0f, true);
    // Assigned directly because setDescription() ignores an empty name. The unique id is now 0,
    // which the load step takes as the request to unload.
    description = juce::PluginDescription();
    effect->clearPendingState();
    descriptionBroadcaster.sendChangeMessage();
}

void PluginReferencer::showPluginWindow()
{
    PluginEffect::Ptr held (effect);
    if (auto* p = held->getProcessor())
        PluginWindow::showFor (p, owner != nullptr ? owner->getWindowOwner() : nullptr);
}

//==============================================================================
void PluginReferencer::loadDescribedPlugin()
{
    // 0 means nothing loaded here and nothing wanted in the description. Equal ids skip the load
    // and go straight to the pending state, which is how new state reaches an effect that stays.
    const int loadedId = effect->hasProcessor() ? effect->getLoadedDescription().uniqueId : 0;

    if (description.uniqueId != loadedId)
    {
        if (description.uniqueId != 0)
        {
            if (description.category != "Native")
            {
                const auto id = description.createIdentifierString();
                if (id != effect->identifier)
                {
                    // The identifier is put back when the load fails; if the failed one stayed,
                    // the test above would skip the next attempt to load the same plug-in.
                    const auto previous = effect->identifier;
                    effect->identifier = id;
                    if (effect->loadPlugin())
                        effect->getEnabledParam()->applyValue (1.0f, true);
                    else
                        effect->identifier = previous;
                }
            }
            else
            {
                auto* made = createInternalPlugin (description.uniqueId);
                if (made == nullptr)
                    return;
                made->modAccumulate = true;
                effect->setProcessor (made);
            }
            if (! effect->hasProcessor())
                return;
        }
        else
        {
            if (auto* builtIn = effect->getBuiltIn())
            {
                // Wait for an apply in progress; the lock must be free again before the
                // effect that owns it is deleted.
                const juce::ScopedLock sl (builtIn->loadLock);
            }
            unloadPlugin();
            return;
        }
    }

    // The pending state goes in before the proxies are linked, and the callbacks run last, when
    // both are done.
    effect->applyPendingState();
    linkParamsTo (effect.get());
    if (onLoad)
        onLoad();
    if (effect->onLoad)
        effect->onLoad();
    sendChangeMessage();
}

void PluginReferencer::unloadPlugin()
{
    if (effect->hasProcessor())
    {
        if (auto* p = effect->getProcessor())
        {
            // The audio is suspended and the window closed before the release, because the editor
            // refers to the processor it shows.
            p->suspendProcessing (true);
            PluginWindow::closeFor (p);
        }
        linkParamsTo (nullptr);
        effect->releasePlugin();
    }
    // The proxies stay in the list, unlinked and back at 0 to 1; the fourth is then labelled
    // "p.3".
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        p->linkTo (nullptr, false);
        p->setLabel ("p." + juce::String (i));
        p->setFullRange (0.0f, 1.0f);
        p->setRange (0.0f, 1.0f);
        p->setUnits ({});
        p->sendChangeMessage();
    }
    sendChangeMessage();
}

//==============================================================================
void PluginReferencer::loadState (juce::ValueTree node)
{
    // Parked first because the load it belongs to may run later, on the message thread.
    effect->setPendingState (node);

    const auto pluginName = node.getProperty ("pluginName").toString();
    if (pluginName.isNotEmpty())
    {
        // Built-in effects restore by their type id, whatever their list entry is called.
        if (auto typeId = builtInTypeIdFromIdentifier (pluginName); typeId != 0)
        {
            juce::PluginDescription d;
            // Hyphens inside the name survive: "custom-Big-Echo-9f-1f" loses its first part and
            // its last two, which leaves "Big-Echo".
            d.name = d.descriptiveName = d.fileOrIdentifier = pluginName.fromFirstOccurrenceOf ("-", false, false)
                                                                        .upToLastOccurrenceOf ("-", false, false)
                                                                        .upToLastOccurrenceOf ("-", false, false);
            if (d.name.isEmpty())
                d.name = d.descriptiveName = d.fileOrIdentifier = "Effect";
            d.pluginFormatName = "custom";
            d.category = "Native";
            d.manufacturerName = "Oberune Software";
            d.uniqueId = typeId;
            d.numInputChannels = d.numOutputChannels = 2;
            setDescription (d, false);
        }
        else
        {
            juce::PluginDescription match;
            bool found = false;
            for (auto& t : sharedData->knownPlugins.getTypes())
                if (t.matchesIdentifierString (pluginName))
                {
                    match = t;
                    found = true;
                    break;
                }
            if (found)
                setDescription (match, false);
        }
    }
    else
    {
        clearPlugin();
    }

    // Only the effect the node was written for takes its state now; another one waits for
    // the load that the description change starts.
    const bool sameEffect = effect->hasProcessor()
                         && (effect->identifier == pluginName
                             || (builtInTypeIdFromIdentifier (pluginName) != 0
                                 && builtInTypeIdFromIdentifier (pluginName) == builtInTypeIdFromIdentifier (effect->identifier)));
    if (sameEffect)
        effect->loadState (node);
    else if (! effect->hasProcessor())
        effect->getEnabledParam()->applyValue (0.0f, true);
}

void PluginReferencer::saveMidiMap (juce::ValueTree parent)
{
    auto node = parent.getOrCreateChildWithName ("plugRefNode", nullptr);
    effect->saveMidiMap (node);
    for (auto* p : params)
        p->saveMidiMap (node);
}

void PluginReferencer::loadMidiMap (juce::ValueTree parent)
{
    auto node = parent.getOrCreateChildWithName ("plugRefNode", nullptr);
    effect->loadMidiMap (node);
    for (auto* p : params)
        p->loadMidiMap (node);
}

void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &descriptionBroadcaster)
    {
        loadDescribedPlugin();
    }
    else if (source == effect.get())
    {
        // Proxies count as enabled while an effect is loaded and switched on; a loaded effect that
        // is switched off disables them.
        const bool on = effect->getEnabledParam()->getRealValue() != 0.0f && effect->hasProcessor();
        for (auto* p : params)
            p->setEnabled (on);
    }
    sendChangeMessage();
}
