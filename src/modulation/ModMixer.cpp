/*
 * Builds one slider per modulator slot and passes each slider move straight to the parameter's
 * value object as that slot's scalar. The processor is held weakly and the parameter looked up
 * again on each move, so a pop-up that outlives its processor changes nothing. A press outside the
 * bounds reaches close through the desktop's mouse listener, and close posts the deletion.
 */
#include "ModMixer.h"
#include "core/InternalPlugin.h"

using namespace juce;

namespace
{
    Array<ModMixer*>& openMixers()
    {
        static Array<ModMixer*> list;
        return list;
    }

    constexpr int rowHeight = 24;
}

ModMixer::ModMixer (InternalPlugin* owner, int index)
    : parameterIndex (index), processor (owner)
{
    openMixers().add (this);
    setName ("Mix Mods");

    auto* param = owner != nullptr ? owner->getParam (index) : nullptr;
    modulationOff = param != nullptr && param->modulationDisabled;
    const int count = owner != nullptr && ! modulationOff ? owner->getNumModulators() : 0;
    for (int slot = 0; slot < count; ++slot)
    {
        auto* s = amountSliders.add (new Slider (Slider::LinearHorizontal, Slider::TextBoxRight));
        s->setName ("Mod " + String (slot + 1));
        s->setRange (-1.0, 1.0, 0.01);
        s->setTextBoxStyle (Slider::TextBoxRight, false, 40, rowHeight - 4);
        if (param != nullptr)
            s->setValue (param->getValueObject()->peekModScalar (slot), dontSendNotification);
        s->onValueChange = [this, slot, s] {
            if (auto* p = processor != nullptr ? processor->getParam (parameterIndex) : nullptr)
                p->getValueObject()->setModScalar (slot, (float) s->getValue());
        };
        addAndMakeVisible (s);
    }

    Desktop::getInstance().addGlobalMouseListener (&watcher);
    // With no sliders one row is still kept for the message that paint draws: 1 * 24 + 8 = 32
    // pixels high, against 80 for three slots.
    setSize (220, jmax (1, count) * rowHeight + 8);
}

ModMixer::~ModMixer()
{
    Desktop::getInstance().removeGlobalMouseListener (&watcher);
    openMixers().removeFirstMatchingValue (this);
}

const Array<ModMixer*>& ModMixer::getOpenMixers() { return openMixers(); }

void ModMixer::close()
{
    if (closing)
        return;
    // Deletion is posted because close runs inside a callback of this object's own watcher. The
    // flag keeps a second press from posting again, and the SafePointer covers a mixer deleted
    // before the message arrives.
    closing = true;
    MessageManager::callAsync ([safe = SafePointer<ModMixer> (this)] {
        if (safe != nullptr)
            delete safe.getComponent();
    });
}

void ModMixer::OutsideClickWatcher::mouseDown (const MouseEvent& e)
{
    // Desktop-wide presses carry positions relative to the component they hit, so both sides are
    // compared in screen coordinates.
    if (! mixer.getScreenBounds().contains (e.getScreenPosition()))
        mixer.close();
}

void ModMixer::paint (Graphics& g)
{
    g.fillAll (findColour (10001));
    g.setColour (findColour (10002));
    g.drawRect (getLocalBounds());
    if (amountSliders.isEmpty())
    {
        g.setColour (findColour (10006));
        g.setFont (12.0f);
        g.drawText (modulationOff ? "no modulation" : "no modulators", getLocalBounds(), Justification::centred);
    }
}

void ModMixer::resized()
{
    auto r = getLocalBounds().reduced (4);
    for (auto* s : amountSliders)
        s->setBounds (r.removeFromTop (rowHeight));
}
