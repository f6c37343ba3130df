/*
 * Builds one column per modulator slot of a processor, to set how strongly each modulator moves
 * one parameter. The constructor registers the pop-up as a listener and calls refreshUI(), which
 * recreates the columns and places them through resized(); change messages lead back there. The
 * sliders write straight into the parameter's value object. Dismissal goes through close(), which
 * posts the deletion, while closeAllFor() deletes at once on the message thread. After
 * construction the processor is reached through a weak reference, so the pop-up can outlive it.
 */
#include "ModMixer.h"
#include "AutoModLayout.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/PanelPainters.h"

using namespace juce;

namespace
{
    Array<ModMixer*>& openMixers()
    {
        static Array<ModMixer*> list;
        return list;
    }

    constexpr int columnPitch = 28;
}

ModMixer::ModMixer (InternalPlugin* p, int index)
    : parameterIndex (index), processor (p), owner (p)
{
    openMixers().add (this);
    setName ("Mix Mods");
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (MouseCursor::DraggingHandCursor);

    // Sampled once here: refreshUI() and resized() rely on this flag staying the same for the
    // pop-up's life.
    auto* param = p != nullptr ? p->getParam (index) : nullptr;
    modulationOff = param != nullptr && param->modulationDisabled;
    if (p != nullptr)
    {
        p->modulatorsChanged.addChangeListener (this);
        p->addChangeListener (this);
    }
    Desktop::getInstance().addGlobalMouseListener (&watcher);
    refreshUI();
}

ModMixer::~ModMixer()
{
    Desktop::getInstance().removeGlobalMouseListener (&watcher);
    if (auto* p = processor.get())
    {
        p->modulatorsChanged.removeChangeListener (this);
        p->removeChangeListener (this);
    }
    openMixers().removeFirstMatchingValue (this);
}

const Array<ModMixer*>& ModMixer::getOpenMixers() { return openMixers(); }

void ModMixer::closeAllFor (const InternalPlugin* p)
{
    if (p == nullptr)
        return;
    // Runs backwards because deleting a mixer takes it out of this list and shifts later entries
    // down. Matching uses owner, as the weak reference may already be null while a processor is
    // being torn down.
    for (int i = openMixers().size(); --i >= 0;)
        if (auto* m = openMixers()[i]; m != nullptr && m->owner == p)
        {
            if (MessageManager::getInstanceWithoutCreating() != nullptr
                && MessageManager::getInstance()->isThisTheMessageThread())
                delete m;
            else
                m->close();
        }
}

void ModMixer::close()
{
    if (closing)
        return;
    closing = true;
    // The safe pointer turns null if the mixer is deleted before the message arrives, for instance
    // by closeAllFor(), so it is not deleted twice.
    MessageManager::callAsync ([safe = SafePointer<ModMixer> (this)] {
        if (safe != nullptr)
            delete safe.getComponent();
    });
}

void ModMixer::refreshUI()
{
    // The old columns go first, so a missing or busy processor leaves the pop-up without columns.
    amountSliders.clear();
    buttons.clear();
    auto* p = processor.get();
    if (p == nullptr || p->isBusy())
        return;

    if (modulationOff)
    {
        setSize (140, 40);
        repaint();
        return;
    }

    for (int i = 0; i < p->getNumModulators(); ++i)
    {
        auto mod = p->getModulator (i);
        auto* s = amountSliders.add (new ModSlider (mod));
        s->setName ("Mod " + String (i + 1));
        // Scalars are fractions while the slider is in percent: 0.25 shows as 25 and is stored
        // back as 0.25.
        if (auto* param = p->getParam (parameterIndex))
            s->setValue (param->getValueObject()->getModScalar (i) * 100.0, sendNotificationAsync);
        s->onValueChange = [this, i, s] {
            if (auto* q = processor.get())
                if (auto* param = q->getParam (parameterIndex))
                    param->getValueObject()->setModScalar (i, (float) (s->getValue() / 100.0));
        };
        addAndMakeVisible (s);

        auto* b = buttons.add (new DrawableButton ("mod " + String (i + 1), DrawableButton::ImageOnButtonBackground));
        const auto colour = mod != nullptr ? mod->getColour() : Colours::grey;
        auto icon = AutoMod::getIconForType (mod != nullptr ? mod->type.load() : 0);
        icon->setFill (colour.withAlpha ((uint8) 26));
        icon->setStrokeFill (colour);
        icon->setStrokeType (PathStrokeType (1.0f));
        b->setImages (icon.get());
        b->onClick = [this, i] {
            if (auto* q = processor.get())
                AutoModLayout::openInWindow (q, parameterIndex, i);
            // The deletion is only posted, so this button outlives its own click handler.
            close();
        };
        addAndMakeVisible (b);
    }
    resized();
    repaint();
}

void ModMixer::paint (Graphics& g)
{
    paintPanelBackground (g, *this, Colour());
    if (amountSliders.isEmpty())
    {
        g.setColour (findColour (10006));
        g.setFont (12.0f);
        g.drawText (modulationOff ? "no modulation" : "no modulators", getLocalBounds(), Justification::centred);
    }
}

void ModMixer::resized()
{
    if (modulationOff)
        return;
    // Three columns ask for 3 * 30 + 10 = 100 px. The pop-up widens when it is too narrow but does
    // not shrink here when columns go.
    const int needed = amountSliders.size() * 30 + 10;
    if (getWidth() < needed)
    {
        setSize (needed, 150); // lays out in the resize this causes
        return;
    }
    for (int i = 0; i < amountSliders.size(); ++i)
    {
        auto* s = amountSliders.getUnchecked (i);
        s->setBounds (10 + columnPitch * i, 10, 21, getHeight() - 44);
        if (auto* b = buttons[i])
            b->setBounds (10 + columnPitch * i, s->getBottom() + 4, 21, 26);
    }
}

void ModMixer::mouseDown (const MouseEvent& e)
{
    dragStart = e.getEventRelativeTo (this).getPosition();
}

void ModMixer::mouseDrag (const MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    if (isOnDesktop())
        setTopLeftPosition (e.getScreenPosition() - dragStart);
    else
        setTopLeftPosition (getPosition() + e.getPosition() - dragStart);
}

void ModMixer::focusOfChildComponentChanged (FocusChangeType)
{
    // Null counts as focus lost too: it is neither the mixer nor one of its children.
    auto* focused = Component::getCurrentlyFocusedComponent();
    if (focused != this && ! isParentOf (focused))
        close();
}

void ModMixer::changeListenerCallback (ChangeBroadcaster* source)
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    if (source == &p->modulatorsChanged)
        refreshUI();
    // Other change messages rebuild only when the slot count differs, so unrelated changes leave
    // the sliders in place.
    if (! modulationOff && amountSliders.size() != p->getNumModulators())
        refreshUI();
}

void ModMixer::OutsideClickWatcher::mouseDown (const MouseEvent& e)
{
    if (! mixer.getScreenBounds().contains (e.getScreenPosition()))
        mixer.close();
}
