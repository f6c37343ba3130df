/*
 * Shows a processor's modulators as a strip of tabs between a recorder and the last touched knob,
 * with a thin bar on the tabs of active modulators for their amount on that knob. rebuildEditors()
 * matches tabs to slots, then calls refreshUI(), which updates bars, colours and selection and
 * ends in resized(); refreshUI() hands over to rebuildEditors() when the counts differ. Change
 * messages, presses on tabs and a 100 ms timer drive these two. Tabs, bars and barWanted are
 * paired by index. Both methods return early while the processor is busy or gone, and the timer
 * catches up on slot counts that changed meanwhile.
 */
#include "ModToolbar.h"
#include "ModSlots.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/AP_Layout.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // A null source leaves the target's path empty, which is what happens when the default look
    // and feel is not a StyleSheet.
    void copyPath (DrawablePath& target, const DrawablePath* source)
    {
        if (source != nullptr)
            target.setPath (source->getPath());
    }

    // The id is the modulator type itself: buildAddMenu() uses it as the menu result and
    // addMenuChosen() stores that result as the type. It must not be 0, the result of a dismissed
    // menu. The array order is the menu order.
    struct AddItem
    {
        int id;
        const char* title;
        const char* text;
    };
    constexpr AddItem addItems[] = { { 1, "LFO Mod", "LFO" }, { 3, "ADSR Mod", "ADSR" }, { 4, "Step Mod", "Step Seq" },
                                     { 5, "Meta Mod", "Meta" }, { 2, "Envelope Mod", "Env Follower" } };
}

// ---- tab -----------------------------------------------------------------------------------

ModToolbar::ModSelector::ModSelector (AutoMod::Ptr m)
    : TextButton ("test"), SyncRepaintProxy (this), modulator (std::move (m))
{
    // The icon is copied once, at construction; paint() changes its fill but does not fetch it
    // again.
    if (modulator != nullptr)
        if (auto source = modulator->getIcon())
            typeIcon.setPath (source->getPath());
    typeIcon.setFill (Colour (0xff808080));
    typeIcon.setStrokeType (PathStrokeType (1.3f));
    typeIcon.setStrokeFill (Colours::transparentBlack);

    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    copyPath (pageIcon, sheet != nullptr ? &sheet->detachIcon : nullptr);
    pageIcon.setFill (Colour (0xff808080));
    pageIcon.setStrokeType (PathStrokeType (2.0f));
    pageIcon.setStrokeFill (Colours::transparentBlack);

    copyPath (addIcon, sheet != nullptr ? &sheet->plusIcon : nullptr);
    addIcon.setFill (Colours::transparentBlack);
    addIcon.setStrokeType (PathStrokeType (2.0f));
    addIcon.setStrokeFill (Colours::white);
}

// Collects the modulator state, toggle state and size that the picture depends on, so that
// hasNewFrame() can tell whether an idle tab needs painting again.
CachedPicture::Key ModToolbar::ModSelector::stateKey() const
{
    CachedPicture::Key key;
    if (auto* m = modulator.get())
        key.add (m->isActive() ? 1 : 0).add (m->type.load()).add (m->enabled.load() ? 1 : 0).add (m->getColour());
    return key.add (getToggleState() ? 1 : 0).add (getWidth()).add (getHeight());
}

// An active modulator's curve keeps moving, so its tab always wants a frame; the others want one
// only after their key changed.
bool ModToolbar::ModSelector::hasNewFrame()
{
    auto* m = modulator.get();
    return (m != nullptr && m->isActive()) || stateKey() != paintedKey;
}

void ModToolbar::ModSelector::paint (Graphics& g)
{
    // Stored before the size check below, so a tab too small to draw does not keep asking for
    // frames.
    paintedKey = stateKey();
    const int w = getWidth(), h = getHeight();
    if (h < 15 || w < 40)
        return;

    auto* m = modulator.get();
    const bool active = (m != nullptr && m->isActive());
    const bool typed = m != nullptr && m->type.load() != 0;
    const bool enabled = m != nullptr && m->enabled.load();
    const auto base = m != nullptr ? m->getColour() : Colours::grey;

    auto body = getToggleState() ? base.withBrightness (0.4f).withSaturation (0.6f)
                                 : base.withBrightness (0.2f).withSaturation (0.3f);
    if (! active)
        body = body.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.6f);
    g.setColour (body);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);

    const auto light = body.withLightness (0.6f);
    const bool over = isMouseOver();
    // The hover glyphs mark the corners that ModToolbar::mouseDown() tests: the type icon at the
    // left switches the modulator, and the right corner shows the page icon or an X.
    if (over && typed)
    {
        typeIcon.setFill (enabled ? light : Colours::black.withAlpha ((uint8) 168));
        typeIcon.drawWithin (g, { 4.0f, 4.0f, 12.0f, 12.0f }, RectanglePlacement::stretchToFit, 0.6f);
        if (enabled)
            pageIcon.drawWithin (g, { (float) w - 16.0f, 4.0f, 12.0f, 12.0f }, RectanglePlacement::stretchToFit, 0.6f);
    }
    if (! typed)
        addIcon.drawWithin (g, { (float) (w / 2 - 10), (float) (h / 2 - 10), 20.0f, 20.0f }, RectanglePlacement::centred, 0.8f);
    if (over && ! active)
    {
        g.setColour (Colour (typed ? 0xffd3d3d3 : 0xff555555));
        g.setFont (14.0f);
        g.drawText ("X", w - 16, 4, 12, 12, Justification::centred);
    }

    g.setColour (active ? light : light.withAlpha ((uint8) 128));
    g.setFont (14.0f);
    g.drawText (AutoMod::getTypeTabName (m != nullptr ? m->type.load() : 0), 0, 4, w, 12, Justification::centred, true);

    if (active)
    {
        // These two empty subpaths draw nothing but stretch the path's bounds to -1..1, so the
        // scaling below keeps the curve's true height. Without them a history that wobbles between
        // 0.1 and 0.2 would fill the whole box.
        Path p;
        p.startNewSubPath (0.0f, 1.0f);
        p.startNewSubPath (0.0f, -1.0f);
        const auto history = m->getOutputHistory();
        for (int i = 0; i < history.size(); ++i)
        {
            // Negated because y grows downwards on screen.
            const Point<float> pt ((float) i, -history.getUnchecked (i));
            if (i == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        const int half = h / 2;
        // For a tab 100 wide and 80 high the curve's box spans x from 4 to 96 and y from 34 to 66.
        p.applyTransform (p.getTransformToScaleToFit ({ 4.0f, (float) (half - 6), (float) w - 8.0f, (float) (half - 8) }, false));
        g.setColour (base);
        g.strokePath (p, PathStrokeType (1.33f));
    }
}

// ---- strip ---------------------------------------------------------------------------------

ModToolbar::ModToolbar (InternalPlugin* p)
    : processor (p), recorder (p)
{
    setName ("ModToolbar");
    for (auto* b : { &scroller.nextButton, &scroller.previousButton, &scroller.addButton })
    {
        b->getProperties().set ("square", true);
        b->getProperties().set ("alwaysOn", true);
        b->setColour (TextButton::buttonOnColourId, Colour (0xff555555));
        b->setColour (TextButton::textColourOnId, Colours::white);
    }
    scroller.previousButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    scroller.addButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    scroller.attach (*this, [this] { return tabs.size(); }, [this] { resized(); });
    addAndMakeVisible (recorder);
    addAndMakeVisible (focusedKnob);

    scroller.addButton.onClick = [this] {
        if (auto* q = processor.get())
        {
            // Type 0 appends an empty slot, whose tab then offers the add menu. The new last index
            // is selected before refreshUI(), which clamps it to the tabs that exist.
            q->appendModulator (0);
            selectedModulator = q->getNumModulators() - 1;
            refreshUI();
        }
    };

    // Listens to the nested children as well, so presses on the tabs arrive in mouseDown() here.
    addMouseListener (this, true);
    // Posted, so it runs after construction; the safe pointer covers a toolbar deleted before the
    // message arrives.
    MessageManager::callAsync ([safe = SafePointer<ModToolbar> (this)] {
        if (safe != nullptr)
            safe->rebuildEditors();
    });
    setSize (430, 210);
    if (p != nullptr)
    {
        p->addChangeListener (this);
        p->modulatorsChanged.addChangeListener (this);
    }
    startTimer (100);
    refreshUI();
}

ModToolbar::~ModToolbar()
{
    stopTimer();
    // The processor may have gone first, in which case there is nothing left to unregister from.
    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->modulatorsChanged.removeChangeListener (this);
    }
    removeMouseListener (this);
    bars.clear();
    const ScopedLock sl (tabLock);
    tabs.clear();
}

// A processor that no longer exists counts as busy, so a false result also means that the pointer
// is not null.
bool ModToolbar::isProcessorBusy() const
{
    auto* p = processor.get();
    return p == nullptr || p->isBusy();
}

PopupMenu ModToolbar::buildAddMenu()
{
    PopupMenu menu;
    for (const auto& item : addItems)
    {
        auto icon = AutoMod::getIconForType (item.id);
        menu.addCustomItem (item.id, std::make_unique<CustomMenuItem> (*icon, item.text, false), nullptr, item.title);
    }
    return menu;
}

void ModToolbar::addMenuChosen (int result, AutoMod::Ptr modulator)
{
    // 0 is a dismissed menu: it never empties a slot that got a type meanwhile.
    if (modulator == nullptr || result <= 0 || result == modulator->type.load())
        return;
    // The type is written before the flag, because ModSlots::modulatorFor() reads the type once it
    // sees cleared set and then applies it with setModType().
    modulator->type = result;
    modulator->cleared = true;
}

void ModToolbar::rebuildEditors()
{
    if (isProcessorBusy())
        return;
    auto* p = processor.get();
    {
        // Held while tabs are inserted, moved or removed, as in the destructor; refreshUI() runs
        // after it is released.
        const ScopedLock sl (tabLock);
        ModSlots::syncTabs (*this, *p, tabs, [] (int, int) {}, [] (int, AutoMod::Ptr) {}, [] {});
        // The click handlers capture a tab's position, so they are set again after every sync,
        // when positions may have shifted.
        ModSlots::showTabs (*this, tabs, [this] (int i) {
            selectedModulator = i;
            refreshUI();
        });
    }
    refreshUI();
}

void ModToolbar::refreshUI()
{
    if (isProcessorBusy())
        return;
    auto* p = processor.get();
    // Everything below pairs tabs and slots by index, so a differing count goes through
    // rebuildEditors() first, which comes back here.
    if (tabs.size() != p->getNumModulators())
    {
        rebuildEditors();
        return;
    }

    // 1
    for (auto* tab : tabs)
        tab->setVisible (true);
    scroller.addButton.setVisible (true);

    // 2
    while (bars.size() < tabs.size())
    {
        // Bars are added but not removed when tabs go; a surplus bar is hidden in step 3. The
        // handler captures the slot index and looks up the focused knob when it runs, so one bar
        // serves whichever parameter has the focus.
        const int i = bars.size();
        auto* bar = bars.add (new Slider (Slider::LinearBar, Slider::NoTextBox));
        bar->setRange (-100.0, 100.0, 0.0);
        bar->setAlwaysOnTop (true);
        bar->setColour (Slider::backgroundColourId, Colour (0x54000000));
        bar->onValueChange = [this, i, bar] {
            if (auto* focused = focusedKnob.getMidiParam())
                focused->getValueObject()->setModScalar (i, (float) (bar->getValue() / 100.0));
        };
        addAndMakeVisible (bar);
        barWanted.add (false);
    }

    // 3
    auto* focused = focusedKnob.getMidiParam();
    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars.getUnchecked (i);
        auto mod = p->getModulator (i);
        // A bar needs a focused parameter, a tab and an active modulator. The result is kept in
        // barWanted because resized() also has to hide the bars of tabs scrolled out of view.
        const bool wanted = focused != nullptr && i < tabs.size() && mod != nullptr && mod->isActive();
        barWanted.set (i, wanted);
        if (wanted)
        {
            const auto c = mod->getColour().withAlpha ((uint8) 168);
            // Lightens the track by a fifth, capped at 1: 0.5 becomes 0.6, while 0.9 would give
            // 1.08 and becomes 1.
            bar->setColour (Slider::trackColourId, c.withLightness (jmin (1.0f, c.getLightness() * 1.2f)));
            bar->setValue (focused->getValueObject()->getModScalar (i) * 100.0, sendNotificationAsync);
        }
        bar->setVisible (wanted);
    }

    // 4
    selectedModulator = jlimit (0, jmax (0, tabs.size() - 1), selectedModulator);
    for (int i = 0; i < tabs.size(); ++i)
    {
        auto* tab = tabs.getUnchecked (i);
        tab->setToggleState (i == selectedModulator, dontSendNotification);
        if (auto* m = tab->getModulator())
            tab->setColour (TextButton::buttonColourId, m->getColour());
        tab->repaint();
    }

    // 5
    resized();
    repaint();
}

void ModToolbar::resized()
{
    const int W = getWidth(), H = getHeight();
    const int s = jmax (H, 80);
    recorder.setBounds (0, H / 2, s, H / 2);
    focusedKnob.setBounds (W - s, H / 2, s, H / 2);

    // At 600 x 80, s is 80 and e is 600 - 160 - 8 = 432, so 4 tabs fit at a pitch of 108. At 430 x
    // 210, s is 210, e is 2 and none fit.
    const float e = (float) (W - 2 * s - 8);
    const int n = (int) (e / 100.0f);
    scroller.tabsThatFit = jmax (0, n);
    // Also guards the divisions by n, here and in the scroller.
    if (n < 1)
        return;

    const float x0 = (float) (recorder.getRight() + 4);
    scroller.layOut (tabs, n, e / (float) n, { x0, x0 + e, H, 17.0f, 15.0f }, H);
    for (int i = 0; i < tabs.size(); ++i)
    {
        auto* tab = tabs.getUnchecked (i);
        if (auto* bar = bars[i])
        {
            // The bar lies inside the tab's lower edge: a tab 103 wide and 80 high at x = 84 gets
            // a bar 87 wide at x = 92, from y = 65 to 77.
            auto r = tab->getBounds();
            r = r.withTrimmedLeft (8).withTrimmedRight (8);
            r = r.withWidth (jmax (0, r.getWidth()));
            if (r.getHeight() > 12)
                r = r.removeFromBottom (12);
            bar->setBounds (r.translated (0, -3));
            bar->setVisible (scroller.isShown (i) && barWanted[i]);
        }
    }
}

void ModToolbar::paint (Graphics& g)
{
    const auto surface = findColour (StyleSheet::surfaceColourId);
    g.setGradientFill (ColourGradient::vertical (surface.withAlpha (0.0f), 0.0f, surface, (float) getHeight()));
    g.fillAll();
    g.setFont (Font (11.0f, Font::italic));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 168));
    const int half = getHeight() / 2;
    g.drawText ("Focused", focusedKnob.getX(), 0, focusedKnob.getWidth(), half, Justification::centred, true);
    g.drawText ("Recorder", recorder.getX(), 0, recorder.getWidth(), half, Justification::centred, true);
}

// Handles presses on the tabs by position. Presses on the toolbar itself or on children that are
// not tabs are ignored, as the cast gives null and the index -1.
void ModToolbar::mouseDown (const MouseEvent& e)
{
    auto* p = processor.get();
    if (p == nullptr || e.eventComponent == this)
        return;
    auto* tab = dynamic_cast<ModSelector*> (e.eventComponent);
    const int i = tabs.indexOf (tab);
    if (i < 0)
        return;
    AutoMod::Ptr m = tab->getModulator();
    if (m == nullptr)
        return;

    // Positions are taken relative to the tab. With w = 100 and h = 80 the add menu answers to x
    // 30..70 and y 20..60, the left corner to x up to 20 and the right one to x from 80.
    const auto pos = e.getEventRelativeTo (tab).position.roundToInt();
    const int x = pos.x, y = pos.y, w = tab->getWidth(), h = tab->getHeight();

    // 1: the add menu of an empty tab.
    if (m->type.load() == 0 && std::abs (x - w / 2) <= 20 && std::abs (y - h / 2) <= 20)
        buildAddMenu().showMenuAsync (PopupMenu::Options().withTargetComponent (tab),
                                      [m, safe = SafePointer<ModToolbar> (this)] (int result)
                                      {
                                          // The callback holds its own pointer to the modulator,
                                          // so the choice is stored even if the toolbar has gone;
                                          // the safe pointer guards the rebuild.
                                          addMenuChosen (result, m);
                                          // Swapped in at once: a pad's modulators never run
                                          // through a block that would notice the pick.
                                          if (safe != nullptr)
                                              safe->rebuildEditors();
                                      });

    // 2
    tab->setToggleState (true, dontSendNotification);

    // 3: the icon corner switches the modulator.
    if (x <= 20 && y <= 20)
        m->enabled = ! m->isActive();

    // 4: the right corner opens the page, resets or removes.
    if (x >= w - 20 && y <= 20)
    {
        // A typed but inactive modulator is reset to type 0 first; the slot itself is removed only
        // when it has no type.
        if (m->isActive())
        {
            if (auto* header = findParentComponentOfClass<AP_Layout>())
                header->openModsWindow (focusedKnob.getMidiParam(), i);
        }
        else if (m->type.load() != 0)
            p->setModType (i, 0);
        else
            p->removeModulator (i);
    }

    // 5
    refreshUI();
}

void ModToolbar::changeListenerCallback (ChangeBroadcaster*)
{
    rebuildEditors();
}

// Follows the last touched parameter if it belongs to this processor; otherwise the focused knob
// keeps its parameter. Comparing first avoids a full refresh on every tick.
void ModToolbar::timerCallback()
{
    auto* p = processor.get();
    auto* touched = sharedData->lastTouchedParam.get();
    if (p != nullptr && touched != nullptr && p->getParams().contains (touched))
    {
        if (focusedKnob.getMidiParam() != touched)
        {
            focusedKnob.setMidiParam (touched);
            focusedKnob.setDisplayName (touched->getName (10));
            refreshUI();
        }
    }
    // rebuildEditors() drops requests made while the processor is busy, so a changed slot count is
    // polled for here. The busy test comes first because it also rules out a null p.
    if (! isProcessorBusy() && tabs.size() != p->getNumModulators())
        rebuildEditors();
}
