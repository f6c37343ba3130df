/*
 * Mirrors one processor's preset state in a label and a prebuilt popup menu. Change messages, a
 * polled flag and the slot all end in refresh, which first settles which processor is followed,
 * then compares the new label and names with the stored ones and rebuilds only what differs. For a
 * built-in the path runs from listedNames through listPacks to buildPresetMenu; a hosted plug-in's
 * programs go straight into the menu. Item ids are list index + 1 throughout, and menuItemChosen
 * turns them back into a name or program.
 */
#include "PresetsComboBox.h"
#include "presets_library/LibraryManager.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"
#include <unordered_map>

namespace
{
    // Bounds how late a flagged change shows: at most about 50 ms while the message thread is
    // free.
    constexpr int pollIntervalMs = 50;

    /** Equal lists; shared string storage is compared by pointer first (an unchanged list
        is a copy of the same strings). */
    bool sameNames (const juce::StringArray& a, const juce::StringArray& b)
    {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].getCharPointer() != b[i].getCharPointer() && a[i] != b[i])
                return false;
        return true;
    }

    // Hashes the keys of listPacks' map. The map still compares the strings themselves, so two
    // names with equal hashes stay separate entries.
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
}

PresetsComboBox::PresetsComboBox (juce::AudioProcessor& p) : processor (&p) { startFollowing(); }

PresetsComboBox::PresetsComboBox (InternalPlugin* p) : processor (p) { startFollowing(); }

PresetsComboBox::PresetsComboBox (PluginReferencer* s) : slot (s) { startFollowing(); }

// A constructor sets either processor or slot, so one of the two branches applies, or neither when
// it was given null. Each registration made here is undone in the destructor.
void PresetsComboBox::startFollowing()
{
    if (processor != nullptr)
    {
        processor->addListener (this);
        // A built-in also sends change messages, while a plain processor reports only through the
        // AudioProcessorListener callbacks.
        if (auto* ip = dynamic_cast<InternalPlugin*> (processor))
            ip->addChangeListener (this);
    }
    if (slot != nullptr)
        slot->addChangeListener (this);
    sharedData->getLibraryManager().packsInstalled.addChangeListener (this);
    startTimer (pollIntervalMs);
    // Listed before the scan starts, so the first menu shows the folders as they are now.
    refresh();
    requestScan();
}

// Stops the timer and all listening before the members go, so no callback can reach a
// half-destroyed box. The slot reference is dropped only after the box has left its listener list.
PresetsComboBox::~PresetsComboBox()
{
    stopTimer();
    sharedData->getLibraryManager().packsInstalled.removeChangeListener (this);
    unbindEffect();
    if (slot != nullptr)
        slot->removeChangeListener (this);
    if (processor != nullptr)
    {
        if (auto* ip = dynamic_cast<InternalPlugin*> (processor))
            ip->removeChangeListener (this);
        processor->removeListener (this);
    }
    slot = nullptr;
}

// In slot mode the answer follows the slot, so it can differ between calls and must not be kept
// across a slot change.
juce::AudioProcessor* PresetsComboBox::getProcessor() const
{
    if (processor != nullptr)
        return processor;
    if (slot != nullptr)
        return slot->getProcessor();
    return nullptr;
}

InternalPlugin* PresetsComboBox::getBuiltIn() const
{
    return dynamic_cast<InternalPlugin*> (getProcessor());
}

// ---- following a slot's effect -------------------------------------------------------

bool PresetsComboBox::rebindToSlotEffect()
{
    if (slot == nullptr)
        return false;
    auto* now = slot->getProcessor();
    // A followed built-in that is gone was replaced, even if the new one took its address.
    const bool builtInGone = boundProcessor != nullptr && boundBuiltIn.wasObjectDeleted();
    if (now == boundProcessor && ! builtInGone)
        return false;

    // The old effect is left before the new one is stored, because unbindEffect clears both bound
    // members.
    unbindEffect();
    boundProcessor = now;
    // Only a built-in is listened to directly: it can be watched for deletion. A hosted
    // plug-in's changes reach the box through the slot.
    if (auto* ip = dynamic_cast<InternalPlugin*> (now))
    {
        boundBuiltIn = ip;
        ip->addChangeListener (this);
        ip->addListener (this);
        // The newly loaded effect's names may not be scanned yet, so its scan starts at once.
        requestScan();
    }
    // Even if the new effect has the same preset names, its packs can differ, so the next built-in
    // refresh must list them again.
    packsStale = true;
    return true;
}

// Goes through the weak reference, which is null once the effect is deleted, so a dead object is
// never called. boundProcessor serves only for address comparison and is never dereferenced.
void PresetsComboBox::unbindEffect()
{
    if (auto* ip = boundBuiltIn.get())
    {
        ip->removeChangeListener (this);
        ip->removeListener (this);
    }
    boundBuiltIn = nullptr;
    boundProcessor = nullptr;
}

// ---- refresh -------------------------------------------------------------------------

void PresetsComboBox::requestScan (bool relistPacks)
{
    // Does nothing for a hosted plug-in or an empty slot, as they have no preset folders to scan.
    if (auto* ip = getBuiltIn())
    {
        ip->refreshPresetList();
        // Or-ed rather than assigned, so a call with relistPacks false cannot cancel a relisting
        // that is still due.
        packsStale = packsStale || relistPacks;
    }
}

// Brings label and menu up to date in three grades: a mere repaint when nothing changed or the
// ticked item stays the same, a menu rebuild when the tick moves, and a new pack listing when the
// names or packs changed.
void PresetsComboBox::refresh()
{
    // Must run before the comparisons below, since a new effect sets packsStale.
    rebindToSlotEffect();
    auto* p = getProcessor();
    if (p == nullptr)
    {
        setEnabled (false);
        repaint();
        return;
    }
    setEnabled (true);

    if (auto* ip = dynamic_cast<InternalPlugin*> (p))
    {
        auto text = ip->getCurrentPresetName();
        if (ip->isStateModified())
            text = "*" + text + "*";
        if (sharedData->debugDisplay.load())
            text << " - " << ip->getPresetMeta().getProperty ("product_version").toString();
        // Taken before label is overwritten, otherwise the change would be lost.
        const bool labelChanged = text != label;
        label = text;

        // A menu last filled with programs, or stale packs, forces a rebuild without comparing
        // names.
        bool listChanged = ! menuIsPresets || packsStale;
        {
            // Compared in place: a busy processor's change messages copy nothing.
            const juce::ScopedLock sl (ip->getPresetLock());
            if (! listChanged)
                listChanged = ! sameNames (ip->presetNames, listedNames);
            // Copied while the lock is still held, so the list cannot change between the
            // comparison and the copy.
            if (listChanged)
                listedNames = ip->presetNames;
        }
        if (! listChanged && ! labelChanged)
        {
            repaint();
            return;
        }
        // The decorated label is looked up, so a modified preset matches no plain name: "Bass" at
        // index 3 gives 3, but "*Bass*" gives -1 and no item is ticked.
        const int current = listedNames.indexOf (label);
        if (listChanged)
        {
            listPacks (*ip);
        }
        else if (current == menuCurrent)
        {
            repaint();
            return;
        }
        // Set before the build, which reads it to place the tick.
        menuCurrent = current;
        buildPresetMenu();
    }
    else
    {
        // Makes the next built-in refresh rebuild everything, because listedNames now holds
        // program names.
        menuIsPresets = false;
        menu = juce::PopupMenu();
        listedNames.clear();
        const int current = p->getCurrentProgram();
        label = p->getProgramName (current);
        for (int i = 0; i < p->getNumPrograms(); ++i)
        {
            auto name = p->getProgramName (i);
            // Keeps a nameless program visible and selectable.
            if (name.isEmpty())
                name = "program";
            listedNames.add (name);
            // Ids start at 1 because a popup menu reports 0 when it is dismissed.
            menu.addColouredItem (i + 1, name, itemColour (i), true, i == current);
        }
    }
    repaint();
}

// Sorts the names in listedNames into packs, so listedNames must already be current. Packs hold
// indices rather than strings, and therefore stay valid only until listedNames changes.
void PresetsComboBox::listPacks (InternalPlugin& p)
{
    ++packListings;
    packsStale = false;
    menuIsPresets = true;
    packs.clearQuick();

    auto& library = sharedData->getLibraryManager();
    auto packNames = library.getPackNames (p.getName());
    // The empty name stands for presets outside any pack and comes last. If it is the only entry,
    // packs stays empty.
    packNames.add ({});
    if (packNames.size() <= 1)
        return;

    // The first index of each name, so a pack's items are found without a search per name.
    std::unordered_map<juce::String, int, StringHash> firstIndex;
    firstIndex.reserve ((size_t) listedNames.size());
    // Runs backwards so that the lowest index is written last and wins: for A, B, A the map ends
    // with A at 0 and B at 1.
    for (int j = listedNames.size(); --j >= 0;)
        firstIndex[listedNames[j]] = j;

    for (const auto& packName : packNames)
    {
        const auto files = library.getPresetNamesInPack (p.getName(), packName);
        if (files.isEmpty())
            continue;
        PackEntry entry;
        entry.title = packName.isEmpty() ? juce::String ("No Pack") : packName;
        // Files that are not in listedNames are left out, so each stored index points at a real
        // name.
        for (const auto& file : files)
            if (auto found = firstIndex.find (file); found != firstIndex.end())
                entry.indices.add (found->second);
        packs.add (std::move (entry));
    }
}

void PresetsComboBox::buildPresetMenu()
{
    menu = juce::PopupMenu();
    juce::DrawablePath none;
    // Under another look-and-feel there is no pack icon, and an empty path is used in its place.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    const auto& icon = sheet != nullptr ? sheet->packIcon : none;
    for (int k = 0; k < packs.size(); ++k)
    {
        const auto& entry = packs.getReference (k);
        const auto colour = itemColour (k);
        juce::PopupMenu sub;
        // The id comes from the index in listedNames, not from the place in the pack: indices 4
        // and 7 become ids 5 and 8, so a result needs no record of its submenu.
        for (auto j : entry.indices)
            sub.addColouredItem (j + 1, listedNames[j], colour, true, j == menuCurrent);
        menu.addSubMenu (entry.title, std::move (sub), true, icon.createCopy(), false, 0);
    }
}

juce::Colour PresetsComboBox::itemColour (int index)
{
    // Blue has a hue of about 0.667, so index 10 gives about 0.687; neighbours differ by only
    // 0.002.
    const auto base = juce::Colour (0xff0000ff);
    return base.withHue (base.getHue() + (float) index / 500.0f);
}

// ---- notifications -------------------------------------------------------------------

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // May be the audio thread: no message is posted here, the timer picks the flag up.
    changePending.store (true, std::memory_order_release);
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // requestScan marks the packs stale, so the refresh below lists the new folders even when the
    // preset names are still the same.
    if (source == &sharedData->getLibraryManager().packsInstalled)
        requestScan();
    refresh();
}

void PresetsComboBox::timerCallback()
{
    // The flag is cleared before refreshing, so a change that arrives meanwhile raises it again
    // for the next tick. Several changes within one interval cost one refresh.
    if (changePending.exchange (false, std::memory_order_acq_rel))
        refresh();
}

// ---- menu ----------------------------------------------------------------------------

juce::PopupMenu::Options PresetsComboBox::getMenuOptions()
{
    // The item height follows the box within limits: a height of 8 gives 12, 18 gives 18 and 40
    // gives 24.
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (12, 24, getHeight()));
}

void PresetsComboBox::showMenu()
{
    // The list is brought up to date in the background; a choice goes by the names shown now.
    // The folders are listed again only if the scan changes the list.
    requestScan (false);
    // A refresh can replace listedNames while the menu is open; this copy keeps the ids matched to
    // what the user sees.
    shownNames = listedNames;
    menu.showMenuAsync (getMenuOptions(), juce::ModalCallbackFunction::forComponent (menuItemChosen, this));
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    showMenu();
}

void PresetsComboBox::menuItemChosen (int result, PresetsComboBox* box)
{
    if (result <= 0 || box == nullptr)
        return;
    // Falls back to the current list when no names were recorded, for instance when this is called
    // without showMenu before it.
    const auto& names = box->shownNames.isEmpty() ? box->listedNames : box->shownNames;
    if (auto* ip = box->getBuiltIn())
    {
        // An index past the end yields an empty string, which the next test rejects.
        const auto name = names[result - 1];
        if (name.isNotEmpty())
            ip->loadPreset (name, false);
    }
    else if (auto* p = box->getProcessor())
    {
        // A hosted plug-in is addressed by program number, so the names play no part here.
        p->setCurrentProgram (result - 1);
    }
    box->repaint();
}

// ---- painting ------------------------------------------------------------------------

juce::Colour PresetsComboBox::getLabelColour()
{
    auto colour = findColour (StyleSheet::textColourId);
    if (label.containsChar ('*'))
        colour = colour.withHue (colour.getHue() + 0.1f);
    return colour;
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    refreshShiftedColours();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::deepBackgroundColourId).withAlpha ((juce::uint8) 64));
    g.fillRect (bounds);
    const auto body = findColour (StyleSheet::widgetColourId);
    // Fades from transparent at the top edge to about 90 % opaque at the bottom.
    g.setGradientFill (juce::ColourGradient (body.withAlpha ((juce::uint8) 0), 0.0f, 0.0f,
                                             body.withAlpha ((juce::uint8) 230), 0.0f, bounds.getHeight(), false));
    g.fillRoundedRectangle (bounds, 1.0f);

    const juce::Rectangle<int> textArea (4, 3, (int) (getWidth() - 8.0), getHeight() - 6);
    if (getProcessor() != nullptr)
    {
        if (label.isEmpty())
        {
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            label = " presets ";
        }
        g.setColour (getLabelColour());
        g.drawText (label, textArea, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (" presets ", textArea, juce::Justification::centred, true);
    }
    drawDropDownArrow (g, *this);
}

void PresetsComboBox::resized()
{
    // setBounds calls resized again, and the second pass ends it: 100 x 80 becomes 100 x 50, and
    // 50 is not above half of 100.
    if (getHeight() > getWidth() * 0.5)
        setBounds (getX(), getY(), getWidth(), (int) (getWidth() * 0.5));
}
