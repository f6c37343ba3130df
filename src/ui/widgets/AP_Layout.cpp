/*
 * Builds the header bar around a processor's content, with its parameter buttons, preset controls,
 * tool strips, menu and the windows they open. The strip toggles just call resized(), which reads
 * their states, places the content below and sizes the header around it; that size change then
 * reaches the frame outside. Menu choices travel as item numbers from buildMainMenu() to
 * menuItemChosen(), so both must agree on them. The timer compares the live, enabled and recording
 * states with the last ones seen and asks for a repaint, in which paintOverChildren() reads the
 * parameters afresh.
 */
#include "AP_Layout.h"
#include "FastImageDraw.h"
#include "OB_AudioDevSelector.h"
#include "OB_ComboBox.h"
#include "Screen.h"
#include "SettingsWindow.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ModMixer.h"
#include "online/AccountUI.h"
#include "online/PresetBrowserLayout.h"
#include "online/UpdatePanel.h"
#include "presets_library/PresetSavePanel.h"

using namespace juce;

namespace
{
    const Colour transparent (0x00000000);
    const Colour purple (0xff800080), yellow (0xffffff00), orange (0xffffa500), gold (0xffffd700);

    // Null when another look and feel is in use. Callers then leave the icons out or use an empty
    // one.
    StyleSheet* sheetOf (Component& c) { return dynamic_cast<StyleSheet*> (&c.getLookAndFeel()); }

    // Makes a separate drawable, because a sub-menu takes ownership of its icon while the sheet
    // has to keep its own.
    std::unique_ptr<Drawable> copyIcon (const DrawablePath& icon)
    {
        auto d = std::make_unique<DrawablePath>();
        d->setPath (icon.getPath());
        d->setFill (icon.getFill());
        d->setStrokeFill (icon.getStrokeFill());
        d->setStrokeType (icon.getStrokeType());
        return d;
    }

    // The button makes its own copies of the images it is given, so the temporary drawable may be
    // destroyed at the end of the block. A null icon leaves the button without an image.
    void setIcon (DrawableButton& b, const DrawablePath* icon)
    {
        if (icon != nullptr)
        {
            auto d = copyIcon (*icon);
            b.setImages (d.get());
        }
    }
}

// Takes ownership of contentComponent, which may be null. The processor is used without null
// checks from here on, so p has to be an InternalPlugin; the assertion checks this in debug builds
// alone.
AP_Layout::AP_Layout (Component* contentComponent, AudioPluginInstance* p)
    : processor (dynamic_cast<InternalPlugin*> (p))
{
    jassert (processor != nullptr);
    // The header has no parent yet, so this finds the default look and feel.
    auto* sheet = sheetOf (*this);

    // 2
    modToolbar = std::make_unique<ModToolbar> (processor);
    notificationScreen = std::make_unique<NotificationScreen> (processor);
    addChildComponent (notificationScreen.get());

    // 3, 4
    enableButton = std::make_unique<OB_Button> (processor->getEnabledParam());
    addAndMakeVisible (enableButton.get());
    // Disabling a component in JUCE disables its children too, so this one call covers every
    // control in the content.
    enableButton->onClick = [this]
    {
        if (content != nullptr)
            content->setEnabled (processor->getEnabledParam()->getValueObject()->getValue() != 0.0f);
    };
    liveButton = std::make_unique<OB_Button> (processor->getLiveParam());
    liveButton->setColour (TextButton::buttonColourId, transparent);
    addAndMakeVisible (liveButton.get());

    // 5
    automationToolsButton.setClickingTogglesState (true);
    if (sheet != nullptr)
        setIcon (automationToolsButton, &sheet->modulationIcon);
    automationToolsButton.setColour (TextButton::buttonColourId, transparent);
    automationToolsButton.setColour (TextButton::buttonOnColourId, purple);
    automationToolsButton.setColour (DrawableButton::textColourId, purple);
    automationToolsButton.setColour (DrawableButton::textColourOnId, purple.withMultipliedBrightness (2.0f));
    // The click has already flipped the toggle; resized() reads it to show or hide the toolbar and
    // to move the content.
    automationToolsButton.onClick = [this] { resized(); };
    automationToolsButton.setTooltip ("Automation & Mods");
    addAndMakeVisible (automationToolsButton);
    addAndMakeVisible (modToolbar.get());

    // 6
    cpuMonitor = std::make_unique<CPU_Monitor> (processor);
    addAndMakeVisible (cpuMonitor.get());
    addChildComponent (metronome);
    tooltipWindow = std::make_unique<TooltipWindow>();
    tooltipWindow->setOpaque (false);

    // 7
    {
        Path star;
        star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);
        DrawablePath image;
        image.setPath (star);
        image.setStrokeFill (yellow);
        image.setStrokeType (PathStrokeType (2.0f));
        image.setFill (transparent);
        favoritesButton.setImages (&image);
    }
    addAndMakeVisible (favoritesButton);
    favoritesButton.setClickingTogglesState (true);
    favoritesButton.setColour (TextButton::buttonColourId, transparent);
    // Works like the automation button: the toggle state is the sole record of whether the quick
    // launch strip is open.
    favoritesButton.onClick = [this] { resized(); };

    // 8
    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    addChildComponent (quickLaunch.get());
    setRepaintsOnMouseActivity (true);

    // 9
    content.reset (contentComponent);
    if (content != nullptr)
        addAndMakeVisible (content.get());
    presetsCombo = std::make_unique<PresetsComboBox> (*processor);
    addAndMakeVisible (presetsCombo.get());

    // 10
    nextButton.setButtonText (">");
    previousButton.setButtonText ("<");
    // A text button in the on state is filled with its on colour. Leaving these two toggled on
    // with a transparent on colour shows the arrows without a button background.
    for (auto* b : { &nextButton, &previousButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
        b->setColour (TextButton::buttonOnColourId, transparent);
        b->setToggleState (true, dontSendNotification);
    }
    nextButton.setConnectedEdges (Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");
    previousButton.setConnectedEdges (Button::ConnectedOnRight);
    previousButton.setTooltip ("Previous Preset");

    // 11
    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    if (sheet != nullptr)
        setIcon (saveButton, &sheet->addFolderIcon);
    saveButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    saveButton.setColour (TextButton::buttonOnColourId, transparent);
    saveButton.setToggleState (true, dontSendNotification);

    // 12
    addAndMakeVisible (refreshButton);
    if (sheet != nullptr)
        setIcon (refreshButton, &sheet->refreshIcon);
    refreshButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    refreshButton.setWantsKeyboardFocus (false);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.setColour (TextButton::buttonOnColourId, transparent);
    refreshButton.onClick = [this] { processor->reloadCurrentPreset(); };

    // 13
    addAndMakeVisible (menuButton);
    menuButton.addListener (this);
    if (sheet != nullptr)
        setIcon (menuButton, &sheet->menuIcon);
    menuButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    menuButton.setColour (TextButton::buttonColourId, gold.withAlpha ((uint8) 0));
    menuButton.setColour (TextButton::buttonOnColourId, gold.withAlpha ((uint8) 0));
    menuButton.setToggleState (true, dontSendNotification);

    // 14
    addAndMakeVisible (browseButton);
    browseButton.addListener (this);
    if (sheet != nullptr)
        setIcon (browseButton, &sheet->searchIcon);
    browseButton.setConnectedEdges (Button::ConnectedOnTop | Button::ConnectedOnBottom);
    browseButton.setVisible (false);
    browseButton.setTooltip ("Browse presets");
    browseButton.setColour (TextButton::buttonOnColourId, transparent);
    browseButton.setToggleState (true, dontSendNotification);

    // 15
    debugButton.addListener (this);
    // The button gets its listener and colours here but no parent; resized() adds it once the
    // debug display is switched on.
    debugButton.setColour (TextButton::buttonColourId, orange);
    debugButton.setColour (TextButton::buttonOnColourId, orange);

    // 16
    showPresetControls();
    processor->addListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (100);

    // 17
    naturalWidth = content != nullptr ? (float) content->getWidth() : 0.0f;
    naturalHeight = content != nullptr ? (float) content->getHeight() : 0.0f;
    // This has to come after the children are made, as resized() uses several of them without null
    // checks. Content of 600 by 300 is placed at (4, 25) in that first pass, and the header then
    // widens itself to 608 by 329.
    setSize ((int) naturalWidth, (int) naturalHeight);
}

// The timer and the processor's listener are disconnected first, so neither can call into a header
// whose parts are already gone. The parts are then released by hand while the processor pointer is
// still in place.
AP_Layout::~AP_Layout()
{
    stopTimer();
    ModMixer::closeAllFor (processor); // a pop-up opened from this frame goes with it
    processor->removeListener (this);
    // The pointer reads null if the colour shifter has been deleted in the meantime. Removing it
    // here detaches it from the header without deleting it.
    if (auto* shifter = colourChanger.getComponent())
        removeChildComponent (shifter);
    tooltipWindow.reset();
    presetsCombo.reset();
    quickLaunch.reset();
    modToolbar.reset();
    enableButton.reset();
    liveButton.reset();
    cpuMonitor.reset();
    notificationScreen.reset();
    content.reset();
}

// The flag matters as much as the loop: resized() sets the visibility of these controls from it on
// each full layout, and applies it to the refresh button too.
void AP_Layout::showPresetControls()
{
    presetsShown = true;
    for (Component* c : { (Component*) presetsCombo.get(), (Component*) &nextButton, (Component*) &previousButton,
                          (Component*) &browseButton, (Component*) &saveButton, (Component*) &favoritesButton })
        c->setVisible (true);
}

// The component keeps its own width and visibility, so the caller sets both. Extras line up from
// left to right in the order they were added.
void AP_Layout::addToHeader (Component* c)
{
    extraComponents.add (c);
    addChildComponent (c);
    resized();
}

// Undefined counts as standalone because JUCE reports it for a processor created directly, without
// a plug-in wrapper.
bool AP_Layout::isStandaloneWrapper() const
{
    return processor->wrapperType == AudioProcessor::wrapperType_Standalone
        || processor->wrapperType == AudioProcessor::wrapperType_Undefined;
}

// ---- windows -------------------------------------------------------------------------

void AP_Layout::openWindow (const String& title, Component* windowContent)
{
    // The window and its screen are handed on here, and the header keeps no pointer to either.
    auto* window = new SettingsWindow (title, windowContent, 1.25f, processor);
    new Screen (window, [] (Component*) {});
}

void AP_Layout::openAccountWindow() { openWindow ("My Account", new AccountUI (processor)); }

// Turns the parameter into its index. A null or unknown parameter falls back to index 0, which is
// how the menu's "Mix Mods" entry opens the window.
void AP_Layout::openModsWindow (MidiParam* parameter, int modulatorIndex)
{
    int index = 0;
    if (parameter != nullptr)
        for (int i = 0; i < processor->getNumParams(); ++i)
            if (processor->getParam (i) == parameter)
                index = i;
    AutoModLayout::openInWindow (processor, index, modulatorIndex);
}

void AP_Layout::openUpdatesWindow() { openWindow ("Download Updates", new UpdatePanel (sharedData->userData)); }

void AP_Layout::openAudioSettingsWindow()
{
    // In a host the audio device belongs to the host, so the page is opened in standalone use
    // alone. The menu leaves the entry out under the same condition.
    if (! isStandaloneWrapper())
        return;
    auto* page = new AudioSettingsLayout (sharedData->getAudioDeviceManager());
    page->addAndMakeVisible (page->getSelector());
    page->setRepaintsOnMouseActivity (true);
    page->setSize (400, 500);
    page->setOpaque (false);
    openWindow ("Audio & Midi", page);
}

// ---- menu ----------------------------------------------------------------------------

PopupMenu AP_Layout::buildMainMenu()
{
    // Each number given to an item is a case in menuItemChosen(). A new entry needs a number there
    // as well, and 0 is taken by JUCE for a menu closed without a choice.
    PopupMenu menu;
    auto* sheet = sheetOf (*this);
    // Stands in for the icons when there is no StyleSheet, so the entries keep their text. It must
    // outlive the lambda below, which returns references to it.
    DrawablePath none;
    auto icon = [&] (DrawablePath StyleSheet::*member) -> const DrawablePath& { return sheet != nullptr ? sheet->*member : none; };
    auto addCustom = [&] (int id, const DrawablePath& i, const String& text, const String& title)
    {
        menu.addCustomItem (id, std::make_unique<CustomMenuItem> (i, text, false), nullptr, title);
    };

    addCustom (1, icon (&StyleSheet::homeIcon), "My Account", "Account");
    if (isStandaloneWrapper())
        addCustom (2, icon (&StyleSheet::settingsIcon), "Audio & Midi", "Audio & Midi");
    addCustom (3, icon (&StyleSheet::gradientIcon), "Change Colors", "Change Colors");
    addCustom (4, icon (&StyleSheet::modulationIcon), "Mix Mods", "Mods");
    addCustom (5, icon (&StyleSheet::downloadIcon), "Get Updates", "Get Updates");

    if (sharedData->isAdminUser())
    {
        PopupMenu admin;
        auto k = findColour (StyleSheet::textColourId);
        admin.addColouredItem (6, "Show Debug", k, true);
        const char* rescans[] = { "Refresh Current Preset", "Refresh All Presets", "Download All Pack Presets",
                                  "Export Current", "Export All Packs" };
        // Items 7 to 11 follow the order of the texts: "Export Current" is i = 3, so its number is
        // 10 and the scanner is later asked for run 3.
        for (int i = 0; i < 5; ++i)
        {
            k = k.withRotatedHue (0.02f);
            admin.addColouredItem (7 + i, rescans[i], k, true);
        }
        // The ticks show the flags as they are when the menu is built; the menu is made anew for
        // each opening, so they keep up with changes.
        admin.addColouredItem (12, "No Graph Painting", orange, true, sharedData->noGraphPainting.load());
        admin.addColouredItem (13, "No Audio Processing", orange, true, sharedData->noAudioProcessing.load());
        menu.addSubMenu ("Admin", admin, true, copyIcon (icon (&StyleSheet::mixerIcon)));
    }
    return menu;
}

void AP_Layout::menuItemChosen (int result, AP_Layout* header)
{
    // The menu runs asynchronously, so the header may be deleted while it is open; the callback
    // then passes null. A result of 0 means the menu was dismissed.
    if (result < 1 || header == nullptr)
        return;
    auto* p = header->processor;
    switch (result)
    {
        case 1: header->openAccountWindow(); break;
        case 2: header->openAudioSettingsWindow(); break;
        case 3:
        {
            auto seed = LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId);
            auto* shifter = new ColorShifter (seed);
            header->addAndMakeVisible (shifter);
            // Centred at the top of the header: a width of 608 puts the shifter at x = 229.
            shifter->setBounds (header->getWidth() / 2 - 75, 0, 150, 150);
            shifter->grabKeyboardFocus();
            header->colourChanger = shifter;
            break;
        }
        case 4: header->openModsWindow (nullptr, -1); break;
        case 5: header->openUpdatesWindow(); break;
        case 6:
            // A null view opens no window. The layout is still redone, so the debug button appears
            // if the debug display is on by then.
            if (auto* view = p->showDebug())
                header->openWindow ("DEBUG", view);
            header->resized();
            break;
        case 7: case 8: case 9: case 10: case 11:
            // Maps the item back to its place in the text list, 7 to 0 and 11 to 4.
            p->getContentScanner().requestRun (result - 7);
            break;
        case 12: header->sharedData->noGraphPainting = ! header->sharedData->noGraphPainting.load(); break;
        case 13: header->sharedData->noAudioProcessing = ! header->sharedData->noAudioProcessing.load(); break;
        default: break;
    }
}

void AP_Layout::buttonClicked (Button* b)
{
    if (b == &menuButton)
    {
        // forComponent() holds the header weakly, which lets menuItemChosen() receive null instead
        // of a dangling pointer.
        buildMainMenu().showMenuAsync (PopupMenu::Options().withTargetComponent (&menuButton),
                                       ModalCallbackFunction::forComponent (menuItemChosen, this));
    }
    else if (b == &saveButton)
    {
        openWindow ("Save Preset", new PresetSavePanel (processor));
        resized();
    }
    else if (b == &browseButton)
    {
        openWindow (processor->getName() + " Presets", new PresetBrowserLayout (processor));
    }
    else if (b == &nextButton)
    {
        processor->loadNextPreset();
    }
    else if (b == &previousButton)
    {
        processor->loadPreviousPreset();
    }
    repaint();
}

// ---- layout and painting -------------------------------------------------------------

void AP_Layout::resized()
{
    const int w = getWidth();
    // The content covers the whole header here. The controls are neither hidden nor moved, merely
    // overlaid, so the content has to come to the front.
    if (fullContentMode)
    {
        if (content != nullptr)
        {
            content->setBounds (0, 0, w, getHeight());
            content->toFront (false);
        }
        return;
    }

    for (Component* c : { (Component*) presetsCombo.get(), (Component*) &nextButton, (Component*) &previousButton,
                          (Component*) &refreshButton, (Component*) &browseButton, (Component*) &saveButton,
                          (Component*) &favoritesButton })
        c->setVisible (presetsShown);

    enableButton->setBounds (4, 2, 21, 21);
    liveButton->setBounds (25, 2, 21, 21);
    enableButton->setColour (TextButton::buttonColourId, transparent);
    liveButton->setColour (TextButton::buttonColourId, transparent);
    // The selector is centred and its neighbours are placed from its edges, so this order has to
    // stay. At a width of 608 it covers 254 to 354, with the previous button at 233, the next at
    // 354, browse at 379, save at 400, refresh at 421 and favourites at 450.
    presetsCombo->setBounds (w / 2 - 50, 2, 100, 21);
    previousButton.setBounds (presetsCombo->getX() - 21, 2, 21, 21);
    nextButton.setBounds (presetsCombo->getRight(), 2, 21, 21);
    browseButton.setBounds (nextButton.getRight() + 4, 2, 21, 21);
    saveButton.setBounds (browseButton.getRight(), 2, 21, 21);
    refreshButton.setBounds (saveButton.getRight(), 2, 21, 21);
    favoritesButton.setBounds (refreshButton.getRight() + 8, 2, 21, 21);
    menuButton.setBounds (w - 25, 2, 21, 21);
    cpuMonitor->setBounds (menuButton.getX() - 50, 5, 50, 15);
    if (metronome.isVisible())
        metronome.setBounds (cpuMonitor->getX() - 130, 2, 130, 21);
    automationToolsButton.setBounds (liveButton->getRight() + 16, 2, 21, 21);

    if (sharedData->debugDisplay.load())
    {
        // Adding a child that is already in place is harmless, so this may run on each layout. The
        // content is laid out explicitly because its bounds may not change, and then JUCE would
        // not call its resized().
        addAndMakeVisible (debugButton);
        debugButton.setBounds (w - 40, 30, 35, 21);
        debugButton.setAlwaysOnTop (true);
        if (content != nullptr)
            content->resized();
    }

    // The tools button ends at 83, so the first extra starts at 91. Each one keeps its width, and
    // the next starts at its right edge.
    int x = automationToolsButton.getRight() + 8;
    for (auto* c : extraComponents)
    {
        c->setBounds (x, 2, c->getWidth(), 21);
        x = c->getRight();
    }

    quickLaunch->setVisible (favoritesButton.getToggleState());
    if (quickLaunch->isVisible())
        quickLaunch->setBounds (4, 25, w - 8, 35);
    modToolbar->setVisible (automationToolsButton.getToggleState());
    if (modToolbar->isVisible())
        modToolbar->setBounds (4, 29, w - 8, 45);

    // The content starts at 25 with both strips closed, at 62 below the quick launch strip (25 +
    // 35 + 2) and at 78 below the toolbar (29 + 45 + 4). The toolbar decides when both are open.
    int top = quickLaunch->isVisible() ? quickLaunch->getBottom() + 2 : 25;
    if (modToolbar->isVisible())
        top = modToolbar->getBottom() + 4;

    if (content != nullptr)
    {
        // The content keeps its natural size and the header adapts to it. Content 300 high under
        // an open toolbar asks for 78 + 300 + 4 = 382.
        content->setBounds (4, top, (int) naturalWidth, (int) naturalHeight);
        const int wantedW = content->getWidth() + 8, wantedH = content->getBottom() + 4;
        // setSize() runs this method again at once. The second pass finds the wanted size already
        // set and stops, so the comparison is what ends the recursion.
        if (getWidth() != wantedW || getHeight() != wantedH)
            setSize (wantedW, wantedH);
    }

    if (notificationScreen != nullptr)
        notificationScreen->resized();
}

// Content that changes its own size is put back to its natural one. The calls caused by resized()
// itself die out, since setting unchanged bounds sends no notice.
void AP_Layout::childBoundsChanged (Component* child)
{
    if (child != nullptr && (child == content.get() || child == quickLaunch.get()))
        resized();
}

void AP_Layout::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto bg = findColour (StyleSheet::backgroundColourId);
    const auto top = bg.interpolatedWith (findColour (StyleSheet::surfaceColourId), 0.66f);
    const auto paintBackground = [&] (Graphics& pg) {
        pg.setGradientFill (ColourGradient (top, 0.0f, 15.0f, bg, 0.0f, (float) getHeight(), false));
        pg.fillAll();
    };
    // Only an opaque gradient covers what lies below it, as the copied image does.
    if (! bg.isOpaque() || ! top.isOpaque())
        return paintBackground (g);
    // These are the inputs of the gradient and the picture's size. A further value used in
    // paintBackground has to join them, or an older picture could be reused for it.
    CachedPicture::Key key;
    key.add (top).add (bg).add (getWidth()).add (getHeight());
    background.draw (g, getWidth(), getHeight(), key, paintBackground);
}

void AP_Layout::paintOverChildren (Graphics& g)
{
    auto* enabledParam = enableButton->getMidiParam();
    auto* live = liveButton->getMidiParam();
    const bool isLive = live->getValueObject()->getValue() != 0.0f;
    const bool enabled = enabledParam->getValueObject()->getValue() != 0.0f;
    const int w = getWidth();

    // A veil over the whole editor, blended four pixels at a time.
    if (! enabled)
        FastImageDraw::fillRect (g, { getX(), getY() + 24, w, getHeight() - 24 },
                                 findColour (StyleSheet::deepBackgroundColourId).withAlpha ((uint8) 84));

    // Live takes precedence over disabled. With neither, the colour stays fully transparent and
    // the strip below the buttons shows nothing.
    Colour c = transparent;
    if (isLive)
        c = live->getValueObject()->getColour();
    else if (! enabled)
        c = enabledParam->getValueObject()->getColour();

    const auto liveBottom = (float) liveButton->getBottom();
    // The gradient runs from y = 0 to 34, as the buttons end at 23. Its last full stop lies at 0.7
    // x 34 = 23.8, so the strip from 24 to 34 shows the fade alone, while the ring higher up uses
    // the rising part.
    ColourGradient grad (c.withAlpha ((uint8) 64), 0.0f, 0.0f, c.withAlpha ((uint8) 0), 0.0f, liveBottom + 11.0f, false);
    grad.addColour (0.5, c);
    grad.addColour (0.7, c);
    g.setGradientFill (grad);
    g.fillRect (0.0f, liveBottom + 1.0f, (float) w, 10.0f);

    // Starts as a tiny square at the corner. In Live the ring spans both buttons, x from 4 to 46
    // and so 2 to 48 when expanded; when disabled it surrounds the enable button alone.
    Rectangle<float> ring (-2.0f, -2.0f, 4.0f, 4.0f);
    if (isLive)
        ring = Rectangle<float> ((float) enableButton->getX(), (float) enableButton->getY(),
                                 (float) jmax (0, liveButton->getRight() - enableButton->getX()), (float) enableButton->getHeight())
                   .expanded (2.0f);
    else if (! enabled)
        ring = enableButton->getBounds().toFloat().expanded (2.0f);
    g.drawRoundedRectangle (ring, 8.0f, 2.25f);
}

void AP_Layout::timerCallback()
{
    // Missing parameters are tolerated: without a live parameter Live counts as off, and without
    // an enabled parameter the processor counts as disabled.
    auto* liveVo = processor->getLiveParam() != nullptr ? processor->getLiveParam()->getValueObject() : nullptr;
    auto* enabledVo = processor->getEnabledParam() != nullptr ? processor->getEnabledParam()->getValueObject() : nullptr;
    const bool live = liveVo != nullptr && liveVo->getValue() == 1.0f;
    const bool disabled = enabledVo == nullptr || enabledVo->getValue() == 0.0f;
    const bool recording = processor->automationRecord.load();

    // The numbers stand for 0 normal, 1 disabled, 2 live and 3 recording. Switching Live on in an
    // enabled processor at rest moves the state from 0 to 2.
    int next = highlightState;
    if (live && highlightState != 2)
        next = 2;
    else if (disabled && highlightState != 1)
        next = 1;
    else if (recording && highlightState != 3)
        next = 3;
    else if (! live && ! disabled && ! recording && highlightState != 0)
        next = 0;

    // Parameters can change without a click in the header, for example through automation.
    // Comparing with the state last seen repaints for such changes without redrawing an idle
    // header on every tick.
    if (next != highlightState)
    {
        highlightState = next;
        repaint();
    }
}
