/*
 * Gives a pad's effects chain its linked parameters, its views and its id lookup. The constructor
 * mirrors the pad's parameters, createModule builds single views, and the two control builders
 * arrange some of them with the effect rows. The host keeps only a reference to the pad, which
 * must outlive it.
 */
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayer.h"
#include "engine/SimpleHolder.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ADSR_ControlUI.h"
#include "ui/pads/AudioNodeUI.h"
#include "ui/pads/CueControl.h"
#include "ui/pads/EffectsRack.h"
#include "ui/pads/LoopRoller.h"
#include "ui/pads/SamplePlayerUI.h"
#include "ui/pads/SyncControl.h"
#include "ui/pads/EffectRowFactory.h"
#include "ui/widgets/ControlsContainer.h"

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& owner)
    : pad (owner)
{
    // Pad order must be kept, because getLinkedParam uses the pad's parameter index directly on
    // this list.
    for (auto* source : pad.getParams())
        addParam (new MidiParam (source->getParamName(), source));
}

SamplePlayerEffectsHost::~SamplePlayerEffectsHost() = default;

juce::StringArray SamplePlayerEffectsHost::getModuleNames()
{
    // The position of a name is the index createModule switches on, so both lists must change
    // together.
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack", "Automation", "ADSR" };
}

juce::Component* SamplePlayerEffectsHost::createModule (int index)
{
    switch (index)
    {
        case 0: return new AudioNodeUI (&pad.getOutputNode(), getDisplayName(), true);
        case 1: return new SamplePlayerUI (&pad);
        case 2: return new SyncControl (&pad);
        case 3: return new CueControl (&pad);
        case 4: return new LoopRoller (&pad);
        case 5: return new EffectsRack (this);
        case 6: return new AutoModLayout (&pad, 0);
        case 7: return new ADSR_ControlUI (&pad.getEnvelope());
        default: return nullptr;
    }
}

std::vector<std::unique_ptr<juce::Component>> SamplePlayerEffectsHost::buildControlComponents()
{
    // The order here is repeated by position in createDetachedControl; inserting a view means
    // shifting the positions there as well.
    std::vector<std::unique_ptr<juce::Component>> list;
    list.push_back (std::make_unique<SimpleHolder> (createModule (0)));
    list.push_back (std::make_unique<SimpleHolder> (createModule (1)));
    list.push_back (std::make_unique<ControlsContainer> (this));
    effect_rows::appendFor (*this, list);
    return list;
}

std::unique_ptr<juce::Component> SamplePlayerEffectsHost::createDetachedControl (int position)
{
    // Unlike in the list, these modules are returned without a SimpleHolder frame.
    if (position == 0 || position == 1)
        return std::unique_ptr<juce::Component> (createModule (position));
    if (position == 2)
        return std::make_unique<ControlsContainer> (this);
    // The first three positions are fixed panels, so position 3 is slot 0 and position 5 is slot
    // 2.
    return effect_rows::make (getSlot (position - 3).get());
}

void SamplePlayerEffectsHost::grabOwnerFocus()
{
    pad.grabFocus();
}

MidiParam* SamplePlayerEffectsHost::getParam (int id)
{
    auto& strip = pad.getOutputNode();
    // The ranges are tested in ascending order, each relying on the earlier returns, so their
    // order must stay.
    if (id < 1100)
        return &strip.getVolume();
    if (id < 1200)
        return id == 1102 ? &strip.getPan() : &strip.getVolume();
    if (id < 2000)
        return nullptr;
    if (id < 3000)
        return EffectsHost::getParam (id);
    return nullptr;
}

juce::String SamplePlayerEffectsHost::getParamName (int id)
{
    // Only 1101 and 1102 have names in the mixer range; ids below 1000 and from 2000 up go to the
    // base class.
    if (id >= 1000 && id < 2000)
        return id == 1101 ? "Volume" : (id == 1102 ? "Pan" : "none");
    return EffectsHost::getParamName (id);
}
