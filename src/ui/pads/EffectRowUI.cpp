/*
 * Builds and runs the row of one chain slot, its contents following the processor the slot holds.
 * refresh drops what was made for a former processor and then has the row laid out; resized embeds
 * a built-in effect's editor or fills the slider grid of a hosted plug-in. Embedding sets the
 * row's size and so can enter resized a second time. Two process-wide lists hold the live rows and
 * those with an editor; through the first, releaseEditorsOf reaches every row before a processor
 * is deleted, since editors and preset selectors must not outlive it.
 */
#include "EffectRowUI.h"
#include "EffectSlotActions.h"
#include "core/InternalPlugin.h"
#include "presets_library/PresetsComboBox.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // Created on first use, so the list exists before the first row enters it. It owns nothing: a
    // row enters in its constructor and leaves in its destructor.
    Array<EffectRowUI*>& liveRows()
    {
        static Array<EffectRowUI*> rows;
        return rows;
    }

    // Also without ownership: embedEditor enters a row, removeEditor and the destructor take it
    // out.
    Array<EffectRowUI*>& editorRows()
    {
        static Array<EffectRowUI*> rows;
        return rows;
    }

    // Lets the constructor's initialiser list give the meter its source even when the slot is
    // null.
    AudioNode* stripOf (PluginReferencer* slot)
    {
        return slot != nullptr ? slot->getEffect() : nullptr;
    }

    std::unique_ptr<Drawable> iconCopy (DrawablePath StyleSheet::*icon)
    {
        if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
            return (sheet->*icon).createCopy();
        return {};
    }
}

EffectRowUI::EffectRowUI (PluginReferencer* s)
    : PluginRow ("Effect", s), meter (stripOf (s), "name")
{
    // Set before this row can embed anything, so that the deletion of a processor can reach
    // releaseEditorsOf.
    PluginEffect::setReleaseHook (&EffectRowUI::releaseEditorsOf);
    liveRows().add (this);
    // Before anything lays the row out: an embedded editor sets its own width.
    expandedWidth = initialExpandedWidth;

    setOpaque (false);
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);
    addKeyListener (this);
    setName ("Effect");
    if (slot != nullptr)
        setComponentID ("Effect" + String (slot->getEffect()->getSlotIndex()));

    // The buttons copy these drawables, so the locals may go at the end of the constructor.
    // Without a StyleSheet they are null and the buttons have no icons.
    auto loadOff = iconCopy (&StyleSheet::plusIcon), loadOn = iconCopy (&StyleSheet::deleteIcon);
    auto view = iconCopy (&StyleSheet::detachIcon), save = iconCopy (&StyleSheet::downloadIcon),
         browse = iconCopy (&StyleSheet::searchIcon);
    const int allEdges = Button::ConnectedOnLeft | Button::ConnectedOnRight | Button::ConnectedOnTop | Button::ConnectedOnBottom;
    setUpButton (loadButton, loadOff.get(), loadOn.get(), allEdges, "Load\nLoad a sample, or manage the library", false);
    setUpButton (viewButton, view.get(), nullptr, allEdges, "View Plugin\nView the UI", false);
    setUpButton (saveButton, save.get(), nullptr, Button::ConnectedOnLeft | Button::ConnectedOnRight, "save preset", true);
    setUpButton (browseButton, browse.get(), nullptr, Button::ConnectedOnTop | Button::ConnectedOnBottom, "browse presets", true);

    addAndMakeVisible (loadButton);
    addAndMakeVisible (viewButton);
    addAndMakeVisible (meter);
    addChildComponent (saveButton);
    addChildComponent (browseButton);
    if (slot != nullptr)
        createEnableButton (slot->getEffect()->getEnabledParam());

    // resized embeds the editor of a built-in effect already in the slot; refresh then finds that
    // it matches the processor, keeps it and adds the preset selector.
    resized();
    refresh();
}

EffectRowUI::~EffectRowUI()
{
    removeKeyListener (this);
    // Off both lists before the children go, so releaseEditorsOf cannot reach a row that is half
    // taken down.
    liveRows().removeFirstMatchingValue (this);
    editorRows().removeFirstMatchingValue (this);
    editor.reset();
    presetSelector.reset();
    sliders.clear();
}

void EffectRowUI::setUpButton (DrawableButton& b, const Drawable* off, const Drawable* on, int edges,
                               const String& tooltip, bool takesFocus)
{
    // The last image stands in while the toggle state is on: the load button shows the plus icon
    // for an empty slot and the delete icon for a loaded one.
    b.setImages (off, nullptr, nullptr, nullptr, on);
    b.setConnectedEdges (edges);
    b.setTooltip (tooltip);
    b.setWantsKeyboardFocus (takesFocus);
    b.addListener (this);
}

const Array<EffectRowUI*>& EffectRowUI::getEditorRegistry()
{
    return editorRows();
}

//==============================================================================
void EffectRowUI::refresh()
{
    // Lifts the bar set by releaseEditorsOf, so the layout below may embed an editor again.
    releasedProcessor = nullptr;
    auto* processor = slot != nullptr ? slot->getProcessor() : nullptr;

    if (editor != nullptr && editorProcessor != processor)
        removeEditor();
    // A selector of the former processor must go first, because a new one is made below just when
    // none is left.
    if (presetSelector != nullptr && selectorProcessor != processor)
    {
        presetSelector.reset();
        selectorProcessor = nullptr;
    }

    if (processor != nullptr)
    {
        if (presetSelector == nullptr)
        {
            presetSelector = std::make_unique<PresetsComboBox> (*processor);
            selectorProcessor = processor;
            addChildComponent (presetSelector.get());
        }
        setPresetControlsVisible (true);
    }
    else
    {
        removeEditor();
        setPresetControlsVisible (false);
        setName ("Effect");
    }

    loadButton.setToggleState (processor != nullptr, dontSendNotification);

    // A newly loaded hosted plug-in widens the row until its whole grid shows, as an embedded
    // editor sizes its row; the user may narrow it again.
    if (processor != nullptr && processor != gridSizedFor && slot != nullptr && ! slot->holdsBuiltInEffect())
    {
        // Noted before the row is resized, so a later refresh for the same processor does not undo
        // a narrower width set by the user.
        gridSizedFor = processor;
        const int n = jmin (processor->getParameters().size(), PluginEffect::maxParams);
        const int needed = hostedGridWidth (n, getHeight());
        if (needed > expandedWidth)
            expandedWidth = needed;
        // A collapsed row, 50 px or less, keeps its width and has the larger one remembered in
        // expandedWidth.
        if (getWidth() > 50 && needed > getWidth())
        {
            setSize (needed, getHeight());
            return; // laid out by the new size
        }
    }
    resized();
}

// Inverse of the column count in layoutParameterGrid, with (n + 1) / 2 rounding an odd count up to
// a full column. For n = 10, h = 150: g = 75, the pitch is 50, there are 5 columns, and the width
// is 40 + 250 + 5 = 295. At that width the grid gets 265 / 50 = 5 columns again and shows all ten.
int EffectRowUI::hostedGridWidth (int n, int h) noexcept
{
    const int g = h / 2;
    if (n <= 0 || g - 25 <= 0)
        return 0;
    const int columns = jmin ((n + 1) / 2, widestHostedGrid);
    // The grid's pitch, every fourth column's extra gap, and room for the meter.
    return 40 + columns * (g - 25) + 5 * ((columns - 1) / 4);
}

void EffectRowUI::setPresetControlsVisible (bool visible)
{
    if (presetSelector != nullptr)
        presetSelector->setVisible (visible);
    saveButton.setVisible (visible);
    browseButton.setVisible (visible);
}

// The row owns the editor it gets. When createUI gives null, the row stays without one and the
// next resized asks again.
void EffectRowUI::embedEditor (InternalPlugin& fx)
{
    editor.reset (fx.createUI());
    if (editor == nullptr)
        return;
    editorProcessor = &fx;
    editorRows().addIfNotAlreadyThere (this);
    copyAllExplicitColoursTo (*editor);
    addAndMakeVisible (editor.get());

    const int ew = editor->getWidth(), eh = editor->getHeight();
    // The row may shrink to 0.7 of the editor's own size and grow to twice that size. The jmax
    // calls keep the maximum from falling below the minimum.
    const int minW = jmax (0, (int) (0.7 * ew)), minH = jmax (0, (int) (0.7 * eh));
    sizeLimits.setSizeLimits (minW, minH, jmax (minW, 2 * ew), jmax (minH, 2 * eh));
    expandedWidth = jmin (ew + 20, widestEditorRow);
    // A changed size runs resized at once. As editor is already set, that call fits it to the row
    // instead of embedding another: a 500 x 200 editor gives a 450 x 220 row and ends up 410 x
    // 190.
    setSize (expandedWidth, eh + 20);
}

void EffectRowUI::removeEditor()
{
    // Done before the null test, so no entry stays behind for a row without an editor.
    editorRows().removeFirstMatchingValue (this);
    if (editor == nullptr)
        return;
    removeChildComponent (editor.get());
    editor.reset();
    editorProcessor = nullptr;
}

void EffectRowUI::releaseEditorsOf (AudioProcessor* processor)
{
    if (processor == nullptr)
        return;
    auto& rows = liveRows();
    // Going from the end, a row that leaves the list does not shift the ones still to be visited.
    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows.getUnchecked (i);
        bool held = false;
        if (row->editor != nullptr && row->editorProcessor == processor)
        {
            row->removeEditor();
            held = true;
        }
        if (row->presetSelector != nullptr && row->selectorProcessor == processor)
        {
            row->presetSelector.reset();
            row->selectorProcessor = nullptr;
            held = true;
        }
        // The slot may still return this processor while it is being deleted, and a layout in
        // between would embed a new editor for it. Rows that held nothing of it are not marked.
        if (held)
            row->releasedProcessor = processor;
    }
    // Its preset windows would outlive it too.
    SettingsWindow::removeAllOwnedBy (processor);
}

//==============================================================================
void EffectRowUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto* processor = slot != nullptr ? slot->getProcessor() : nullptr;

    // An empty slot shows the load button in the middle, unless the row is collapsed. Sliders of
    // an earlier plug-in are hidden, not deleted.
    if (processor == nullptr)
    {
        loadButton.setVisible (w > 50);
        if (w > 50)
            loadButton.setBounds (w / 2 - 15, h / 2 - 17, 30, 30);
        viewButton.setVisible (false);
        hideSliders (0);
    }
    else
    {
        // Read again at each layout, so the ID follows a change of the slot's index.
        if (slot != nullptr)
            setComponentID ("Effect" + String (slot->getEffect()->getSlotIndex()));
        setName (processor->getName().isNotEmpty() ? processor->getName() : String ("Effect"));

        // A row too narrow for them (a collapsed strip) hides the preset controls.
        setPresetControlsVisible (w > 140);
        if (w > 140 && presetSelector != nullptr)
        {
            // At the initial width of 250 the selector spans 75 to 175, save ends at 192 and
            // browse at 209, clear of the view button at 218.
            presetSelector->setBounds (w / 2 - 50, 3, 100, 17);
            saveButton.setBounds (presetSelector->getRight(), 3, 17, 17);
            browseButton.setBounds (saveButton.getRight(), 3, 17, 17);
        }

        if (slot->holdsBuiltInEffect())
        {
            if (editor == nullptr && processor != releasedProcessor)
                if (auto* builtIn = slot->getEffect()->getBuiltIn())
                {
                    // When the size does not change, setSize runs no second resized, and this call
                    // goes on to place the editor itself.
                    embedEditor (*builtIn);
                    if (getWidth() != w || getHeight() != h)
                        return; // the row was resized and laid out for its new editor
                }
            if (editor != nullptr)
            {
                editor->setTopLeftPosition (20, 22);
                // At 20 px or less the editor keeps the size it last had.
                if (w > 20)
                    editor->setSize (jmax (0, w - 40), jmax (0, h - 30));
            }
            hideSliders (0);
        }
        else if (w > 50)
        {
            layoutParameterGrid (*processor, w, h);
        }
        else
        {
            hideSliders (0);
        }

        loadButton.setVisible (w > 50);
        viewButton.setVisible (w > 50);
        if (w > 50)
        {
            loadButton.setToggleState (true, dontSendNotification);
            loadButton.setBounds (w - 17, 2, 15, 15);
            viewButton.setBounds (loadButton.getX() - 15, 2, 15, 15);
        }
    }

    DynamicControl::resized();
    meter.setBounds (w - 15, h - 50, 10, 40);
}

// Lays the first parameters out in two rows, from left to right. Sliders are made as needed and
// reused for later plug-ins. Needs a slot, which resized has checked through its processor.
void EffectRowUI::layoutParameterGrid (AudioProcessor& hosted, int w, int h)
{
    const int g = h / 2;
    const int n = jmin (hosted.getParameters().size(), PluginEffect::maxParams);
    if (n <= 0 || g - 25 <= 0)
    {
        hideSliders (0);
        return;
    }
    // The width limits the columns, down to none: w = 60, h = 200 gives 30 / 75 = 0. Then shown is
    // 0 too, so the loop with its division by columns does not run.
    const int columns = jmin (n / 2 + 1, (w - 30) / (g - 25));
    const int shown = jmin (2 * columns, n);
    auto& fx = *slot->getEffect();
    for (int i = 0; i < shown; ++i)
    {
        auto* param = fx.getOrCreateParam (i);
        if (i >= sliders.size())
        {
            auto* made = sliders.add (new OB_Slider (param));
            addAndMakeVisible (made);
        }
        auto* s = sliders.getUnchecked (i);
        // A reused slider may still be bound to a parameter of the plug-in shown before.
        if (s->getMidiParam() != param)
            s->setMidiParam (param);
        if (param != nullptr)
            s->setDisplayName (param->getName (10).substring (0, 10));
        // k is the column and r the row. At h = 150 with 5 columns, i = 9 gives k = 4, r = 1 and
        // bounds of 230, 95, 45, 35; the 5 px extra gap falls before every fourth column.
        const int k = i % columns, r = i / columns;
        s->setBounds (25 + 5 * (k / 4) + k * (g - 25), 35 + r * (g - 15), g - 30, g - 40);
        s->setVisible (true);
    }
    // Sliders past the shown ones may be left from a plug-in with more parameters.
    hideSliders (shown);
}

void EffectRowUI::hideSliders (int from)
{
    for (int i = from; i < sliders.size(); ++i)
        sliders.getUnchecked (i)->setVisible (false);
}

//==============================================================================
void EffectRowUI::unloadSlot()
{
    if (slot == nullptr)
        return;
    // The slot is emptied before refresh, which reads the processor it then holds and takes the
    // row's contents from that.
    slot->clearPlugin();
    loadButton.setToggleState (false, dontSendNotification);
    refresh();
}

void EffectRowUI::buttonClicked (Button* b)
{
    if (slot == nullptr)
        return;
    // Null for a hosted plug-in, so the save branch below acts for built-in effects alone.
    auto* builtIn = slot->holdsBuiltInEffect() ? slot->getEffect()->getBuiltIn() : nullptr;

    if (b == &loadButton)
    {
        // The slot's processor decides between unloading and choosing, not the button's toggle
        // state.
        if (slot->getProcessor() != nullptr)
            unloadSlot();
        else
            EffectSlotActions::showChooser (loadButton, slot);
    }
    else if (b == &viewButton)
    {
        slot->showPluginWindow();
    }
    else if (b == &saveButton)
    {
        if (builtIn != nullptr)
        {
            EffectSlotActions::openSavePanel (builtIn);
            resized();
        }
    }
    else if (b == &browseButton)
    {
        // The cast gives null for a processor that is no InternalPlugin, and that null is passed
        // on.
        EffectSlotActions::openPresetBrowser (dynamic_cast<InternalPlugin*> (slot->getProcessor()), 1.25f);
    }
}

bool EffectRowUI::keyPressed (const KeyPress& key, Component* origin)
{
    // The false argument leaves focused children out, so a Delete typed inside the embedded editor
    // does not unload the effect.
    if (origin != this || ! hasKeyboardFocus (false) || ! isDeleteKey (key))
        return false;
    if (slot != nullptr && slot->getProcessor() != nullptr)
        unloadSlot();
    // The key counts as used even when the slot is empty, so it goes no further up to the parents.
    return true;
}

String EffectRowUI::getTooltip()
{
    // An embedded editor with a tooltip of its own goes first; without an editor the cast gives
    // null and the general text is used.
    if (auto* client = dynamic_cast<TooltipClient*> (editor.get()))
        return client->getTooltip();
    return "Effect Control\nAdd an effect here";
}
