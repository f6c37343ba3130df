/*
 * Shows a processor's modulators as a row of tabs with one editor each, and edits how strongly the
 * selected modulator acts on the selected parameter. rebuildEditors() matches tabs and editors to
 * the processor's list, and refreshUI() then brings selection, colours, knob and slider into line.
 * Both lists share their indices with the processor's modulators, so they have to change together.
 * Clicks, list changes and a timer that follows the last touched parameter all lead into these two
 * methods.
 */
#include "AutoModLayout.h"
#include "ModSlots.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    /** The output history as a path (x = index, y = -value) that always spans -1..1,
        stretched into area. */
    Path historyPath (AutoMod& m, int firstIndex, Rectangle<float> area)
    {
        Path p;
        // These two empty starts draw nothing but stretch the bounds to -1..1, so a quiet history
        // isn't blown up to full height. They also hold x at 0: a history of 0..100 begun at index
        // 50 fills only the right half of the area.
        p.startNewSubPath (0.0f, 1.0f);
        p.startNewSubPath (0.0f, -1.0f);
        const auto history = m.getOutputHistory();
        bool started = false;
        for (int i = jmax (0, firstIndex); i < history.size(); ++i)
        {
            const auto pt = Point<float> ((float) i, -history.getUnchecked (i));
            if (! started)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            started = true;
        }
        // The false lets x and y scale separately, so the path fills the area whatever its
        // proportions.
        p.applyTransform (p.getTransformToScaleToFit (area, false));
        return p;
    }
}

// ---- tab -----------------------------------------------------------------------------------

AutoModLayout::ModSelector::ModSelector (AutoMod::Ptr m)
    : TextButton ("test"), SyncRepaintProxy (this), modulator (std::move (m))
{
    if (modulator != nullptr)
        if (auto source = modulator->getIcon())
            icon.setPath (source->getPath());
    icon.setStrokeType (PathStrokeType (2.0f));
    icon.setStrokeFill (Colours::transparentBlack);
}

void AutoModLayout::ModSelector::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (h < 15 || w < 20)
        return;
    const auto surface = findColour (StyleSheet::surfaceColourId);
    const auto widget = findColour (StyleSheet::widgetColourId);
    const bool selected = getToggleState();
    const auto bounds = getLocalBounds().toFloat();

    if (selected)
    {
        g.setGradientFill (ColourGradient::vertical (surface.withMultipliedBrightness (0.5f), 0.0f, surface, (float) h));
        g.fillRoundedRectangle (bounds, 4.0f);
        ColourGradient rim (widget, 0.0f, 0.0f, surface, 0.0f, (float) h, false);
        rim.addColour (0.6, widget.withAlpha (0.0f));
        g.setGradientFill (rim);
        g.drawRoundedRectangle (bounds, 4.0f, 1.2f);
    }
    else
    {
        g.setColour (surface.withMultipliedBrightness (0.5f));
        g.fillRoundedRectangle (bounds, 4.0f);
        // Squares off the lower corners, whose radius is also 4 px, so an unselected tab has a
        // straight foot.
        const int foot = jmin (h, 4);
        g.fillRect (0, h - foot, w, foot);
    }

    auto* m = modulator.get();
    // A tab without a modulator is treated as inactive and named as type 0.
    const bool active = (m != nullptr && m->isActive());
    const auto colour = m != nullptr ? m->getColour() : Colours::white;
    icon.setFill (active ? colour.withAlpha ((uint8) 168) : Colours::white.withAlpha ((uint8) 168));
    icon.drawWithin (g, Rectangle<float> ((float) h / 4, (float) h / 4, (float) h / 2, (float) h / 2),
                     RectanglePlacement::stretchToFit, 0.5f);

    auto textColour = findColour (StyleSheet::textColourId);
    if (selected)
        textColour = textColour.withAlpha (0.66f);
    if (! active)
        textColour = textColour.withAlpha ((uint8) 128);
    g.setColour (textColour);
    g.setFont (12.0f);
    g.drawText (AutoMod::getTypeTabName (m != nullptr ? m->type.load() : 0), h, 0, w - 20, h, Justification::centredLeft, true);

    if (active)
    {
        // The second half of the history goes into the right third of the tab.
        const auto history = historyPath (*m, AutoMod::historySize / 2,
                                          { (float) (2 * w / 3), 2.0f, (float) (w / 3 - 4), (float) (h - 4) });
        g.setColour (colour);
        g.strokePath (history, PathStrokeType (1.33f));
    }
    else if (selected)
    {
        // The "X" fills the square at the right end that mouseDown() tests. It is bright while the
        // modulator has a type to clear, and dark when the next press removes the modulator
        // itself.
        g.setColour (Colour (m != nullptr && m->type.load() != 0 ? 0xffd3d3d3 : 0xff555555));
        g.setFont ((float) (h - 6));
        g.drawText ("X", w - h, 0, h, h, Justification::centred);
    }
}

// ---- page ----------------------------------------------------------------------------------

AutoModLayout::AutoModLayout (InternalPlugin* p, int index)
    : parameterIndex (index), processor (p)
{
    setName ("Mods");
    // 1
    knob.setMidiParam (p != nullptr ? p->getParam (index) : nullptr);

    // 3
    scroller.nextButton.getProperties().set ("square", true);
    scroller.nextButton.getProperties().set ("alwaysOn", true);
    scroller.previousButton.getProperties().set ("square", true);
    scroller.addButton.getProperties().set ("square", true);
    for (auto* b : { &scroller.nextButton, &scroller.previousButton })
    {
        b->setColour (TextButton::buttonOnColourId, Colour (0xff555555));
        b->setColour (TextButton::textColourOnId, Colours::white);
    }
    // 4
    scroller.attach (*this, [this] { return tabs.size(); }, [this] { resized(); });
    scroller.addButton.onClick = [this] {
        if (auto* q = processor.get())
        {
            q->appendModulator (0);
            // The new modulator of type 0 is the last one, so selecting the last index opens it.
            selectedModulator = q->getNumModulators() - 1;
            refreshUI();
        }
    };

    // 5
    addAndMakeVisible (knob);
    knob.setAlwaysOnTop (true);
    addAndMakeVisible (parameterBox);
    parameterBox.setAlwaysOnTop (true);
    parameterBox.setTextWhenNothingSelected ("params");
    if (p != nullptr)
    {
        // Full names under the owner's name: short labels ("X", "S") tell nothing apart.
        parameterBox.addSectionHeading (p->getName());
        for (int i = 0; i < p->getNumParams(); ++i)
            if (auto name = targetName (*p, i); name.isNotEmpty())
                parameterBox.addItem (name, i + 1);
    }
    // The asynchronous notice arrives after the constructor has finished, when onChange is set, so
    // opening the page also makes its parameter the last touched one.
    parameterBox.setSelectedId (parameterIndex + 1, sendNotificationAsync);

    // 6
    parameterBox.onChange = [this] {
        const auto id = parameterBox.getSelectedId();
        if (id <= 0)
            return;
        parameterIndex = id - 1;
        // Has to be updated along with parameterIndex: otherwise the next timer tick would find
        // the earlier parameter still marked as touched and switch the page back to it.
        sharedData->lastTouchedParam = selectedParam();
        parameterBox.setSelectedId (id, dontSendNotification);
        refreshUI();
    };

    // 7
    addAndMakeVisible (amountSlider);
    amountSlider.onValueChange = [this] {
        if (auto* param = selectedParam())
            param->getValueObject()->setModScalar (selectedModulator, (float) (amountSlider.getValue() / 100.0));
        repaint();
    };

    // 8
    MessageManager::callAsync ([safe = SafePointer<AutoModLayout> (this)] {
        if (safe != nullptr)
            safe->rebuildEditors();
    });

    // 9
    parameterBox.setSelectedId (parameterIndex + 1, dontSendNotification);
    refreshUI();
    setSize (430, 210);
    if (p != nullptr)
    {
        p->addChangeListener (this);
        p->modulatorsChanged.addChangeListener (this);
    }
    // With true, presses on nested children arrive in mouseDown() too, which is how the tabs
    // report their icon and "X" zones.
    addMouseListener (this, true);
    startTimer (100);
    refreshUI();
}

AutoModLayout::~AutoModLayout()
{
    // The timer and the listeners go first, so nothing calls into the page while its lists are
    // emptied. The processor may no longer exist, in which case there is nothing to unregister
    // from.
    stopTimer();
    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->modulatorsChanged.removeChangeListener (this);
    }
    removeMouseListener (this);
    const ScopedLock sl (tabLock);
    editors.clear();
    tabs.clear();
}

AutoModLayout* AutoModLayout::openInWindow (InternalPlugin* p, int index, int modulatorIndex)
{
    auto* page = new AutoModLayout (p, index);
    // -1 keeps the page's default selection; refreshUI() wraps any other index into the range.
    if (modulatorIndex != -1)
    {
        page->selectedModulator = modulatorIndex;
        page->refreshUI();
    }
    auto* window = new SettingsWindow ("Mods", page, 1.25f, p);
    new Screen (window, [] (Component*) {});
    return page;
}

// Returns an empty text for a missing or unnamed parameter. A unique name is returned as it is. If
// two parameters are called "Level" and this one's label is "L", the result is "Level (L)"; if the
// label equals the name, the fourth parameter becomes "Level (4)".
String AutoModLayout::targetName (InternalPlugin& p, int index)
{
    auto* param = p.getParam (index);
    if (param == nullptr || param->getName (10).isEmpty())
        return {};
    auto fullName = [] (const MidiParam& m) { return m.name.isNotEmpty() ? m.name : m.getName (64); };
    const auto name = fullName (*param);
    // A name that another parameter of the list shares also gets its label, then its place.
    int sharing = 0;
    for (int i = 0; i < p.getNumParams(); ++i)
        if (auto* other = p.getParam (i); other != nullptr && fullName (*other) == name)
            ++sharing;
    if (sharing < 2)
        return name;
    const auto label = param->getName (64);
    return label != name ? name + " (" + label + ")" : name + " (" + String (index + 1) + ")";
}

MidiParam* AutoModLayout::selectedParam() const
{
    auto* p = processor.get();
    return p != nullptr ? p->getParam (parameterIndex) : nullptr;
}

bool AutoModLayout::isProcessorBusy() const
{
    auto* p = processor.get();
    // A missing processor counts as busy, so callers that return on busy can use the pointer
    // afterwards without a null check of their own.
    return p == nullptr || p->isBusy();
}

void AutoModLayout::rebuildEditors()
{
    // While the processor is busy the tabs stay as they are. If their number no longer fits, the
    // next refreshUI() that finds it free comes back here.
    if (isProcessorBusy())
        return;
    auto* p = processor.get();

    {
        const ScopedLock sl (tabLock);
        // The callbacks repeat each change of the tab list on the editors, so index i keeps
        // meaning the same modulator in both.
        ModSlots::syncTabs (
            *this, *p, tabs, [this] (int from, int to) { editors.move (from, to); },
            [this] (int i, AutoMod::Ptr mod) {
                // Added hidden, since refreshUI() shows just the selected editor. A null editor
                // still takes its place in the array, which keeps the later indices aligned.
                if (auto* editor = editors.insert (i, mod->createEditor()))
                    addChildComponent (editor);
            },
            [this] {
                // An editor is dropped only while there are more of them than tabs, and it is
                // taken from the end.
                if (editors.size() > tabs.size())
                {
                    removeChildComponent (editors.getLast());
                    editors.removeLast();
                }
            });

        ModSlots::showTabs (*this, tabs, [this] (int i) {
            selectedModulator = i;
            refreshUI();
        });
    }
    // Called after the lock is released. refreshUI() calls back here when the counts differ, so
    // syncTabs must leave one tab per modulator for the two to come to rest.
    refreshUI();
}

void AutoModLayout::refreshUI()
{
    if (isProcessorBusy())
        return;
    auto* p = processor.get();
    const int numMods = p->getNumModulators();
    if (numMods <= 0)
        return;

    // 1, 2: the page takes the selected modulator's hue.
    selectedModulator = ((selectedModulator % numMods) + numMods) % numMods;
    const auto selected = p->getModulator (selectedModulator);
    if (selected != nullptr)
    {
        saturationFactor = 1.01f;
        // The offset is relative to the seed colour: a modulator hue of 0.6 over a seed hue of 0.1
        // shifts the page by 0.5.
        baseHueOffset = selected->getColour().getHue() - findColour (StyleSheet::seedColourId).getHue();
        refreshShiftedColours();
    }

    // 3
    if (tabs.size() != numMods)
    {
        rebuildEditors();
        // The rest would index lists that don't match; rebuildEditors() runs this method again
        // once they do.
        return;
    }

    // 4: the amount slider sets, and its bars show, the selected modulator.
    if (auto* param = selectedParam())
    {
        knob.setMidiParam (param);
        knob.setDisplayName (param->getName (10));
        amountSlider.setModulator (selected);
        // A stored scalar of 0.25 is shown as 25, the reverse of what onValueChange writes.
        amountSlider.setValue (param->getValueObject()->getModScalar (selectedModulator) * 100.0, sendNotificationAsync);
    }
    else
    {
        // Without a parameter the knob gets a dummy one, made on first need and reused afterwards.
        if (placeholder == nullptr)
            placeholder = std::make_unique<MidiParam> ("none", NormalisableRange<float> (0.0f, 1.0f));
        knob.setMidiParam (placeholder.get());
        knob.setDisplayName ("none");
        amountSlider.setModulator (nullptr);
    }

    // 5
    for (int i = 0; i < editors.size(); ++i)
    {
        auto* editor = editors.getUnchecked (i);
        // An index past the end gives null here rather than an error, hence the checks on tab
        // below.
        auto* tab = tabs[i];
        auto* m = tab != nullptr ? tab->getModulator() : nullptr;
        if (editor == nullptr)
            continue;
        editor->setVisible (i == selectedModulator);
        // An editor of type 0 keeps its enabled state; the others follow their modulator's active
        // state.
        if (m != nullptr && m->type.load() != 0 && editor->isEnabled() != m->isActive())
            editor->setEnabled (m->isActive());
        if (tab == nullptr)
            continue;
        tab->setToggleState (i == selectedModulator, dontSendNotification);
        // Copies only colours the editor has set itself, so each tab takes its own editor's hue,
        // and the amount slider that of the selected one. The loop relies on the style sheet's
        // colour ids being consecutive.
        for (int id = StyleSheet::backgroundColourId; id <= StyleSheet::deepBackgroundColourId; ++id)
            if (editor->isColourSpecified (id))
            {
                tab->setColour (id, editor->findColour (id));
                if (i == selectedModulator)
                    amountSlider.setColour (id, editor->findColour (id));
            }
        tab->repaint();
    }

    // 6
    resized();
    repaint();
}

void AutoModLayout::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The number of tabs that fit at 80 px or more: at width 430 it is 4, each 89 px wide. The
    // minimum of 1 prevents a division by zero on a narrow page.
    const int n = jmax (1, (int) ((W - 70.0f) / 80.0f));
    const float a = W - 74.0f;
    scroller.layOut (tabs, n, a / (float) n, { 0.0f, a, 20, 15.0f, 19.0f }, 21);
    for (auto* editor : editors)
        if (editor != nullptr)
            editor->setBounds (4, 28, (int) a - 8, (int) H - 36);

    // The right-hand 70 px hold the parameter box on top, with the amount slider and the knob side
    // by side beneath it.
    const int w = getWidth(), h = getHeight();
    parameterBox.setBounds (w - 70, 4, 66, 20);
    amountSlider.setBounds (w - 70, 28, 20, h - 32);
    knob.setBounds (w - 24, 28, 20, h - 32);
}

void AutoModLayout::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    if (tabs.isEmpty())
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    // A repaint can come before refreshUI() has corrected the selection, so it is limited to the
    // existing editors here. With none at all, the lookup gives null and the page's own colours
    // are used.
    if (! editors.isEmpty())
        selectedModulator = jmin (selectedModulator, editors.size() - 1);
    auto* editor = editors[selectedModulator];
    const auto c = (editor != nullptr ? (Component&) *editor : (Component&) *this).findColour (StyleSheet::surfaceColourId);
    const float d = W - 74.0f;
    // The gradients start at the foot of the tabs and end at half the page height.
    const float y0 = (float) tabs.getFirst()->getBottom(), y1 = H / 2.0f;

    if (auto* first = editors.getFirst())
    {
        g.setGradientFill (ColourGradient (c, 0.0f, y0, c.withMultipliedBrightness (0.2f).withAlpha ((uint8) 128), 0.0f, y1, false));
        auto r = first->getBounds().expanded (8);
        g.fillRect (r.withSize (jmax (0, r.getWidth()), jmax (0, r.getHeight())));
    }

    const Rectangle<float> column (d, 0.0f, W - d, H);
    ColourGradient rim (c.withMultipliedLightness (1.5f), 0.0f, y0, c.withMultipliedBrightness (0.33f), 0.0f, y1, false);
    rim.addColour (0.25, c.withMultipliedBrightness (0.66f));
    g.setGradientFill (rim);
    g.drawRoundedRectangle (column, 4.0f, 1.5f);

    ColourGradient glass (c.withAlpha ((uint8) 115), 0.0f, y0, c.withAlpha ((uint8) 38), 0.0f, y1, false);
    glass.addColour (0.5, c.withAlpha ((uint8) 89));
    g.setGradientFill (glass);
    g.fillRoundedRectangle (column, 4.0f);
}

void AutoModLayout::mouseDown (const MouseEvent& e)
{
    auto* p = processor.get();
    // The page listens to itself as well as to its children, and a press on its bare background
    // isn't meant for a tab.
    if (p == nullptr || e.eventComponent == this)
        return;
    const int i = tabs.indexOf (dynamic_cast<ModSelector*> (e.eventComponent));
    if (i < 0)
        return;
    auto* tab = tabs.getUnchecked (i);
    // On an unselected tab the zones do nothing; selecting it is left to the callback given to
    // showTabs.
    if (! tab->getToggleState())
        return;
    // The counted reference keeps the modulator alive should the calls below drop it from the
    // processor.
    AutoMod::Ptr m = tab->getModulator();
    if (m == nullptr)
        return;

    // With a tab 89 wide and 20 high, x up to 20 toggles the modulator, and x from 69 on works the
    // "X" of an inactive one.
    const int x = e.getPosition().x, w = tab->getWidth(), h = tab->getHeight();
    if (x <= h)
        m->enabled = ! m->isActive();
    if (! m->isActive() && x >= w - h)
    {
        // Removal takes two presses: the first sets the type to 0 and keeps the slot, the next
        // takes the slot away.
        if (m->type.load() != 0)
            p->setModType (i, 0);
        else
            p->removeModulator (i);
    }
    refreshUI();
}

void AutoModLayout::changeListenerCallback (ChangeBroadcaster* source)
{
    // The page also listens to the processor itself, but only a change of the modulator list
    // rebuilds the tabs.
    if (auto* p = processor.get(); p != nullptr && source == &p->modulatorsChanged)
        rebuildEditors();
}

void AutoModLayout::timerCallback()
{
    if (isProcessorBusy())
        return;
    auto* touched = sharedData->lastTouchedParam.get();
    if (touched == nullptr)
        return;
    // A parameter of another processor isn't found and gives -1, so touching it leaves this page
    // alone.
    const int index = processor->getParams().indexOf (touched);
    if (index < 0 || index == parameterIndex)
        return;
    parameterIndex = index;
    // Set without a notification, because onChange would repeat the assignment and the refresh
    // done here.
    parameterBox.setSelectedId (index + 1, dontSendNotification);
    refreshUI();
}
