/*
 * Shows an effects chain as a row of components and keeps the row and the chain in step in both
 * directions. A rebuild asks the chain for its components, applies the stored widths and lays them
 * out; a width changed by a child goes back into the chain and moves its neighbours. Change
 * messages from the chain lead to a rebuild only when the number of slots differs from the number
 * of effect rows. The chain is held by weak references, so it may be deleted before the row, and
 * the methods test for that.
 */
#include "CollapsingRowUI.h"
#include "SettingsWindow.h"
#include "StyleSheet.h"
#include "ui/pads/EffectRowFactory.h"

using namespace juce;

CollapsingRowUI::CollapsingRowUI (EffectsHost* h) : host (h)
{
    // Lets the row be constructed on another thread too: components may be touched there only
    // while this lock is held.
    const MessageManagerLock mml;
    setName ("collapsing row");
    // The row itself takes no clicks, its children do. The nested mouse listener added below
    // brings their events back to mouseDrag and mouseUp, with the pressed child as
    // originalComponent.
    setInterceptsMouseClicks (false, true);

    lookAndFeelChanged();
    addButton.setTooltip ("Add\nAdd another effect to this chain");
    addButton.setColour (TextButton::buttonColourId, Colour (0xff808080));
    addButton.setColour (TextButton::buttonOnColourId, Colour (0xff808080));
    addButton.setWantsKeyboardFocus (false);
    addButton.addListener (this);
    addAndMakeVisible (addButton);

    addMouseListener (this, true);
    rebuild();
}

void CollapsingRowUI::lookAndFeelChanged()
{
    ColorShiftingComponent::lookAndFeelChanged();
    // The button keeps a copy of the icon, which the theme draws anew.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        addButton.setImages (&sheet->plusIcon);
}

CollapsingRowUI::~CollapsingRowUI()
{
    removeMouseListener (this);
    followHost (nullptr);
    layoutTree.removeListener (this);
    addButton.removeListener (this);
    components.clear();
}

// Moves the change listener from one chain to another. The weak reference tells whether the old
// chain still exists to be unregistered from; the plain pointer outlives it and is never
// dereferenced, so that changeListenerCallback can still match the sender after the weak reference
// has become null.
void CollapsingRowUI::followHost (EffectsHost* newHost)
{
    if (listenedHost.get() == newHost)
        return;
    if (auto* old = listenedHost.get())
        old->removeChangeListener (this);
    listenedHost = newHost;
    listenedHostPointer = newHost;
    if (newHost != nullptr)
        newHost->addChangeListener (this);
}

Array<Component*> CollapsingRowUI::componentList() const
{
    Array<Component*> list;
    for (auto* c : components)
        list.add (c);
    return list;
}

Array<Component*> CollapsingRowUI::laidOutChildren() const
{
    auto list = componentList();
    for (auto* c : getChildren())
        if (c != &addButton && ! list.contains (c) && c->isVisible())
            list.add (c);
    return list;
}

// Counts only components that belong to a slot. A chain may supply other panels as well: one panel
// and three effect rows are four components but count as 3, the number to compare with
// getNumSlots.
int CollapsingRowUI::countEffectRows() const
{
    int n = 0;
    for (auto* c : components)
        if (effect_rows::slotOf (c) != nullptr)
            ++n;
    return n;
}

void CollapsingRowUI::refreshAddButton()
{
    auto* chain = host.get();
    addButton.setEnabled (chain != nullptr && chain->getNumSlots() < EffectsHost::maxSlots);
}

void CollapsingRowUI::setEffectsHost (EffectsHost* newHost)
{
    if (newHost == host.get())
        return;
    host = newHost;
    rebuild();
}

// The order matters: the old widths are stored while the old components still exist and builtFor
// still names their chain, and only then are the components deleted. When the same chain is
// rebuilt, its widths are thus stored first and applied again to the new components.
void CollapsingRowUI::rebuild()
{
    for (auto* c : components)
        copyAllExplicitColoursTo (*c);
    coloursHandedDown = false; // new components may take the old ones' addresses

    auto* chain = host.get();
    if (chain == nullptr)
    {
        refreshAddButton();
        return;
    }

    if (auto* old = builtFor.get())
        old->storeControlLayout (componentList());

    layoutTree.removeListener (this);
    builtFor = chain;
    followHost (chain);
    components.clear();

    for (auto& c : chain->createControlComponents())
    {
        auto* added = components.add (c.release());
        addAndMakeVisible (added);
    }

    layoutTree = chain->uiState.createCopy();
    layoutTree.addListener (this);

    chain->applyControlWidths (componentList());
    refreshAddButton();
    resized();
}

void CollapsingRowUI::changeListenerCallback (ChangeBroadcaster* source)
{
    auto* chain = host.get();
    if (chain == nullptr)
    {
        // The shown chain is being destroyed: its components would outlive what they show.
        if (source == listenedHostPointer)
        {
            listenedHostPointer = nullptr;
            components.clear();
            refreshAddButton();
            resized();
        }
        return;
    }
    if (source != chain)
        return;
    // The limit on slots may have been reached or left even when no rebuild follows.
    refreshAddButton();
    // Slots gained or lost by other means (a dropped plug-in, a loaded preset) show as rows.
    if (chain->getNumSlots() != countEffectRows())
        rebuild();
}

void CollapsingRowUI::buttonClicked (Button* b)
{
    if (b != &addButton)
        return;
    auto* chain = host.get();
    if (chain == nullptr || ! chain->addEffectSlot())
    {
        refreshAddButton();
        return;
    }
    // The new slot is the chain's last, so its row can be appended without a rebuild and the other
    // components keep their state. The count then matches the chain again, and a later change
    // message finds nothing to rebuild.
    if (auto row = effect_rows::make (chain->getSlot (chain->getNumSlots() - 1).get()))
    {
        auto* added = components.add (row.release());
        addAndMakeVisible (added);
    }
    refreshAddButton();
    resized();
}

// Outside a layout the change came from the child or its user, such as a panel collapsing, so it
// is stored and the others move up. During a layout it is only noted: storing or laying out from
// here would run in the middle of the loop that is setting the bounds. The chain is written only
// if the shown components were built for it.
void CollapsingRowUI::childBoundsChanged (Component* child)
{
    if (child == &addButton)
        return;
    if (laying)
    {
        boundsChangedWhileLaying = true;
        return;
    }
    if (auto* chain = host.get(); chain != nullptr && chain == builtFor.get())
        chain->storeControlLayout (componentList());
    resized();
}

void CollapsingRowUI::resized()
{
    if (laying)
        return;
    // layOut sets the row's own size, which calls this method again; the flag ends that inner call
    // at once. The first pass usually moves something and a second confirms that all is at rest;
    // the limit of three stops children that never settle.
    const ScopedValueSetter<bool> guard (laying, true);
    // A child may change its own width while it is laid out (a "Controls" panel fits its
    // columns to the height): lay out again until nothing moves.
    for (int pass = 0; pass < 3; ++pass)
    {
        boundsChangedWhileLaying = false;
        layOut();
        if (! boundsChangedWhileLaying)
            break;
    }
}

// Example with widths 100, 60 and 60: right becomes 2 + 100 + 4 + 60 + 2 + 60 = 228 and newWidth
// 228 + 14 + 20 + 14 = 276. The button then lands at x 242 and ends at 262, and the row is set to
// the same 276. The sum and the placing below have to use the same gaps, because the sum decides
// about the scroll bar before anything is placed. In a parent 250 wide it shows, and a row 200
// high gives its children 190 instead of 198.
void CollapsingRowUI::layOut()
{
    const auto list = laidOutChildren();
    if (getWidth() == 0 || getHeight() == 0 || list.isEmpty())
        return;

    // The row's own width follows from the children's; the scroll bar shows when it is wider
    // than the viewport.
    int right = 2;
    for (int i = 0; i < list.size(); ++i)
        right += (i == 0 ? 0 : (i == 1 ? 4 : 2)) + list.getUnchecked (i)->getWidth();
    const int newWidth = right + 14 + 20 + 14;
    const auto* parent = getParentComponent();
    const bool scrolling = parent != nullptr && newWidth > parent->getWidth();
    const int h = getHeight() - 2 - (scrolling ? 8 : 0);

    int x = 2;
    for (int i = 0; i < list.size(); ++i)
    {
        auto* c = list.getUnchecked (i);
        const int y = i == 0 ? 2 : 0;
        c->setBounds (x, y, c->getWidth(), c->getHeight() != h ? h : c->getHeight());
        // Reads the right edge after setBounds, since the child may have changed its width in that
        // call.
        x = c->getRight() + (i == 0 ? 4 : 2);
    }
    addButton.setBounds (list.getLast()->getRight() + 14, getHeight() / 2 - 10, 20, 20);
    setSize (addButton.getRight() + 14, getHeight());
    repaint();
}

void CollapsingRowUI::paint (Graphics& g)
{
    // Brings the row's own colours up to date first, as they are what is handed down below.
    refreshShiftedColours();
    // The components shift what they are given: handing the same colours down on every paint
    // would only make each of them write all of its own again.
    CachedPicture::Key key;
    // JUCE keeps a component's explicit colours among its properties, and identifier names are
    // pooled, so a name's address identifies it. The component addresses are added so that a row
    // appended by buttonClicked gets the colours although they have not changed.
    for (const auto& property : getProperties())
        key.add ((juce::uint64) (juce::pointer_sized_uint) property.name.getCharPointer().getAddress()).add ((int) property.value);
    for (auto* c : components)
        key.add ((juce::uint64) (juce::pointer_sized_uint) c);
    if (! coloursHandedDown || key != handedDown)
    {
        for (auto* c : components)
            copyAllExplicitColoursTo (*c);
        handedDown = key;
        coloursHandedDown = true;
    }
    if (! addButton.isVisible())
        return;
    const auto* parent = getParentComponent();
    const bool scrolling = parent != nullptr && getWidth() > parent->getWidth();
    g.setColour (findColour (StyleSheet::widgetColourId));
    g.drawRoundedRectangle ((float) (addButton.getX() - 10), 1.0f, (float) (addButton.getWidth() + 20),
                            (float) (getHeight() - 4 - (scrolling ? 12 : 0)), 4.0f, 1.0f);
}

void CollapsingRowUI::mouseDrag (const MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > 14)
        setMouseCursor (MouseCursor::DraggingHandCursor);
}

// Acts only on a release outside the top-level window. Anything belonging to an effect slot opens
// that slot's plug-in window, whatever the distance dragged.
void CollapsingRowUI::mouseUp (const MouseEvent& e)
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || window->getScreenBounds().contains (e.getScreenPosition()))
        return;

    if (auto* slot = effect_rows::slotOf (e.originalComponent))
    {
        slot->showPluginWindow();
        return;
    }

    // Only a press on an owned component itself is found here; a press on a control inside it
    // gives -1 and ends the drag without effect. The index is handed to the chain, so components
    // has to stay in the chain's own order. The 15 pixels agree with the point at which mouseDrag
    // changes the cursor.
    const int position = components.indexOf (e.originalComponent);
    if (roundToInt (e.mouseDownPosition.getDistanceFrom (e.position)) < 15 || position < 0)
        return;
    auto* chain = host.get();
    if (chain == nullptr)
        return;
    auto content = chain->createDetachedControl (position);
    if (content == nullptr)
        return;
    auto* floating = new SettingsWindow ("Control", content.release(), tearOffScale, chain->getWindowOwner());
    floating->putOnDesktop();
    floating->toFront (true);
}
