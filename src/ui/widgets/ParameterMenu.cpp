/*
 * Builds a parameter's context menu and carries out the chosen item. The two halves share nothing
 * but item ids: the builder adds a block's base to an index, mask, key or type, and the handler
 * finds the block and subtracts the base again, so both must change together. Simple choices act
 * on the parameter or its value object directly. The modulation choices first need the processor
 * that lists the parameter, which is searched for outwards from the component the menu was opened
 * on.
 */
#include "ParameterMenu.h"
#include "AP_Layout.h"
#include "OB_ComboBox.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"
#include "core/Quantisation.h"
#include "core/TavrinProcessor.h"
#include "engine/EffectsHost.h"
#include "engine/PluginEffect.h"
#include "engine/SamplePlayer.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ModMixer.h"
#include "ui/modulation/ModToolbar.h"

using namespace juce;

namespace
{
    // The icons belong to the default look-and-feel, so the menu gets a copy of its own. Under
    // another look-and-feel the result is null and the item shows without an icon.
    std::unique_ptr<Drawable> iconCopy (DrawablePath StyleSheet::*icon)
    {
        if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
            return (sheet->*icon).createCopy();
        return nullptr;
    }

    std::unique_ptr<PopupMenu::CustomComponent> customItem (DrawablePath StyleSheet::*icon, const String& text, bool ticked)
    {
        // An empty path stands in when the default look-and-feel is not a StyleSheet, since the
        // item needs a drawable to refer to.
        DrawablePath fallback;
        const DrawablePath* source = &fallback;
        if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
            source = &(sheet->*icon);
        return std::make_unique<CustomMenuItem> (*source, text, ticked);
    }

    const char* const baseKeyNames[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };
}

String getShortParamName (const MidiParam& p, int n)
{
    return p.getName (n);
}

PopupMenu createQuantizationMenu (int current, bool pitch)
{
    PopupMenu menu;
    if (pitch)
    {
        for (const auto& choice : pitchScaleChoices)
            menu.addItem (pitchMenuIdBase + choice.value, choice.name, true, current == choice.value);
    }
    else
    {
        // Values of 0 and below both mean no beat quantisation, so a current value of -1 still
        // ticks the item of value 0; the others need an exact match.
        for (const auto& choice : beatQuantisationChoices)
            menu.addItem (beatMenuIdBase + choice.value, choice.name, true,
                          choice.value == 0 ? current <= 0 : current == choice.value);
    }
    return menu;
}

PopupMenu createParameterMenu (MidiParam* p, bool administrator, ParameterMenuStyle style)
{
    PopupMenu menu;
    jassert (p != nullptr);
    if (p == nullptr)
        return menu;

    // The value object holds the value, range and quantisation, and parameters can share one.
    // Items that read vo therefore show the shared state, while the MIDI and invert items read
    // this parameter.
    auto& vo = *p->getValueObject();
    const auto shortName = getShortParamName (*p);

    if (administrator)
    {
        // These lines are for reading: handleParameterMenuResult has no branch for their ids, so
        // picking one changes nothing.
        const auto& current = vo.getCurrentRange();
        const auto& full = vo.getDefaultRange();
        menu.addItem (1111, shortName + "(" + p->getParamName() + ")");
        menu.addItem (1112, "range: [" + String (current.start) + " " + String (current.end) + "] / [" + String (full.start)
                                + " " + String (full.end) + "]");
        menu.addItem (1113, "units: " + vo.getUnits());
        menu.addItem (1114, "skew: " + String (p->getNormalisableRange().skew));
        menu.addItem (1115, "val: " + String (vo.getValue()) + " Prop: " + String (p->getValue()));
        menu.addItem (1116, "enabled: " + String (p->isEnabled() ? 1 : 0));
        menu.addSeparator();
    }

    menu.addSubMenu ("Midi Learn", p->getMidiMenu(), true, iconCopy (&StyleSheet::slicesIcon));

    // With both modes available the two sub-menus are told apart as "Beat" and "Pitch"; with one,
    // the plain title is enough.
    const bool beat = vo.getModeRange (ParameterValueObject::beatMode).available;
    const bool pitch = vo.getModeRange (ParameterValueObject::pitchMode).available;
    if (beat)
        menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", createQuantizationMenu (vo.beatQIndex.load(), false), true,
                         iconCopy (&StyleSheet::gridIcon));
    if (pitch)
    {
        menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", createQuantizationMenu (vo.pitchQIndex.load(), true), true,
                         iconCopy (&StyleSheet::gridIcon));
        const bool offerBaseKey = style == ParameterMenuStyle::band ? vo.isPitchMode()
                                                                    : vo.getModeRange (ParameterValueObject::pitchMode).showBaseKey;
        if (offerBaseKey)
        {
            PopupMenu keys;
            // The hue moves on by 0.02 of the colour circle per key, so the last key, k = 11, is
            // 0.22 away from the first.
            for (int k = 0; k < 12; ++k)
                keys.addColouredItem (ParameterMenuIds::baseKeyBase + k, baseKeyNames[k],
                                      Colour (0xffadd8e6).withRotatedHue (0.02f * (float) k), true, vo.getBaseKey() == k);
            menu.addSubMenu ("Base Key", keys);
        }
    }

    menu.addCustomItem (ParameterMenuIds::mixMods, customItem (&StyleSheet::modulationIcon, "Mix Mods", false), nullptr, "Mods");
    if (! p->modulationDisabled)
    {
        // The modulator strip's add menu, with ids clear of this menu's own.
        PopupMenu add;
        // The menu is kept in a named variable because the iterator refers to it while walking; a
        // temporary would be gone by the first step. Items are copied, then renumbered: type 3
        // becomes 70003, which the handler turns back into 3.
        const auto types = ModToolbar::buildAddMenu();
        for (PopupMenu::MenuItemIterator it (types); it.next();)
        {
            auto item = it.getItem();
            item.itemID += ParameterMenuIds::addModulatorBase;
            add.addItem (std::move (item));
        }
        menu.addSubMenu ("Add Modulator", add, true, iconCopy (&StyleSheet::modulationIcon));
    }
    // The test uses the shortened name, at most 10 characters, which "Crossfade" with its 9 just
    // fits.
    if (shortName.equalsIgnoreCase ("Crossfade"))
        menu.addItem (ParameterMenuIds::invert, "Hamster Style (inverted)", true, p->isInverted());
    else
        menu.addCustomItem (ParameterMenuIds::invert, customItem (&StyleSheet::swapIcon, "Invert", p->isInverted()), nullptr, "Invert");
    if (style == ParameterMenuStyle::knob)
        menu.addCustomItem (ParameterMenuIds::editParameter, customItem (&StyleSheet::settingsIcon, "Edit Parameter", false),
                            nullptr, "Edit Parameter");
    return menu;
}

namespace
{
    /** p's place in the list of processor: the parameter itself, or with byValue one that
        shares its value. */
    int indexOfParameterIn (InternalPlugin& processor, MidiParam& p, bool byValue)
    {
        const auto& list = processor.getParams();
        if (! byValue)
            return list.indexOf (&p);
        // Compares value objects, not parameters, so the first entry sharing p's value wins when
        // several do.
        for (int i = 0; i < list.size(); ++i)
            if (list.getUnchecked (i)->getValueObject() == p.getValueObject())
                return i;
        return -1;
    }

    /** The processor and the built-in effects of its chain, in slot order, for each until one
        answers true. */
    bool forProcessorAndItsEffects (InternalPlugin& processor, const std::function<bool (InternalPlugin&)>& visit)
    {
        if (visit (processor))
            return true;
        // A processor without an effects host has a null chain, which the loop condition turns
        // into no slots at all.
        auto* chain = processor.getEffectsHost();
        for (int i = 0; chain != nullptr && i < chain->getNumSlots(); ++i)
            if (auto slot = chain->getSlot (i))
                if (auto* holder = slot->getEffect())
                {
                    // The lock is held while visit runs, so visit should stay short and must not
                    // wait for a thread that needs the same lock.
                    const ScopedLock sl (holder->effectLock);
                    if (auto* effect = holder->getBuiltIn(); effect != nullptr && visit (*effect))
                        return true;
                }
        return false;
    }
}

InternalPlugin* findParameterOwner (MidiParam& p, Component* source, int& index)
{
    index = -1;
    auto* layout = source != nullptr ? source->findParentComponentOfClass<AP_Layout>() : nullptr;
    auto* processor = layout != nullptr ? layout->getProcessor() : nullptr;
    if (processor == nullptr)
        return nullptr;

    // The parameter itself first, anywhere; then a parameter sharing its value (a module's
    // own control that its pad lists as a linked copy), the layout's processor first.
    InternalPlugin* owner = nullptr;
    // The order of the passes matters: a linked copy in the first processor searched would
    // otherwise hide the real parameter in a later one, and the modulator would be attached to the
    // wrong list.
    for (const bool byValue : { false, true })
    {
        const auto find = [&] (InternalPlugin& candidate)
        {
            // Each candidate overwrites index, so a miss leaves -1 and the search stops right at a
            // hit, with index and owner belonging together.
            index = indexOfParameterIn (candidate, p, byValue);
            owner = index >= 0 ? &candidate : nullptr;
            return owner != nullptr;
        };
        if (forProcessorAndItsEffects (*processor, find))
            return owner;
        // Pads are searched just when the layout shows the main processor; a layout on one pad
        // looks no further than that pad and its effects.
        if (auto* main = dynamic_cast<TavrinProcessor*> (processor))
            for (int i = 0; i < main->getNumPads(); ++i)
                if (auto* pad = main->getPad (i); pad != nullptr && forProcessorAndItsEffects (*pad, find))
                    return owner;
    }
    index = -1;
    return nullptr;
}

ModMixer* createModMixerFor (MidiParam& p, Component* source)
{
    int index = -1;
    auto* processor = findParameterOwner (p, source, index);
    return processor != nullptr ? new ModMixer (processor, index) : nullptr;
}

void handleParameterMenuResult (int result, MidiParam* p, Component* source)
{
    // A popup menu returns 0 when it is dismissed without a choice.
    if (result <= 0 || p == nullptr)
        return;
    auto& vo = *p->getValueObject();
    // Blocks are 10000 ids wide with the end excluded, so 59999 still belongs to beat quantisation
    // and 60000 to the base key. For the key, 59988 is 60000 - 12: id 60007 gives 19 % 12 = 7.
    const auto within = [result] (int base) { return result >= base && result < base + 10000; };

    if (result == MidiLearner::learnMenuId)
        p->startLearning();
    else if (result == MidiLearner::clearMenuId)
        p->clearMappings();
    else if (within (beatMenuIdBase))
        vo.setBeatQuantisation (result - beatMenuIdBase);
    else if (within (pitchMenuIdBase))
        vo.setPitchQuantisation (result - pitchMenuIdBase);
    else if (within (ParameterMenuIds::baseKeyBase))
        vo.setBaseKey ((result - 59988) % 12);
    else if (result == ParameterMenuIds::mixMods)
    {
        if (auto* mixer = createModMixerFor (*p, source))
        {
            // The position is in screen coordinates, which become the window's own once the mixer
            // is on the desktop without a parent.
            const auto mouse = Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
            mixer->setVisible (true);
            mixer->setTopLeftPosition (mouse.x, mouse.y + 2);
            mixer->addToDesktop (ComponentPeer::windowIsTemporary);
        }
    }
    else if (result > ParameterMenuIds::addModulatorBase && result <= ParameterMenuIds::addModulatorBase + 5)
    {
        int index = -1;
        if (auto* processor = findParameterOwner (*p, source, index))
        {
            // Types run from 1 to 5, as the bare base is excluded above. The new modulator's slot
            // is looked up afterwards because the modulation page opens by slot number; without a
            // slot no window opens.
            const int type = result - ParameterMenuIds::addModulatorBase;
            // Null for a parameter that refuses this processor's modulators.
            if (const auto* added = processor->assignModulator (type, processor->getParam (index)))
                if (const auto slot = processor->getModulatorSlot (added); slot >= 0)
                    AutoModLayout::openInWindow (processor, index, slot);
        }
    }
    else if (result == ParameterMenuIds::invert)
        p->setInverted (! p->isInverted());
}
