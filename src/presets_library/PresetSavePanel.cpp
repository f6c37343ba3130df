/*
 * Lets the user edit a preset's details and runs the save sequence. The constructor fills the
 * fields from the processor's meta tree; save writes them back, stores the file and, only once
 * that file is found, uploads it, reads it back and hides the panel. A timer polls both the
 * processor's existence and the sign-in state, and refreshSaveState keeps the button and the
 * notice drawn by paint in step. A refused or failed save leaves the panel open with its text.
 */
#include "PresetSavePanel.h"
#include "core/InternalPlugin.h"
#include "online/UserInfoBox.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/StyleSheet.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* p) : processor (p)
{
    if (p != nullptr)
    {
        meta = p->getPresetMeta();
        // Asked in the background: the panel uses nothing of the answer and must not block.
        if (! meta.hasProperty ("userId"))
            p->requestPresetInfo (false);
    }

    // Falls back from "preset_name" to "name" and then to the literal text "name", which save
    // refuses, so an unnamed preset cannot be saved until the user types something else.
    auto nameText = meta.getProperty ("preset_name").toString();
    if (nameText.isEmpty())
        nameText = meta.getProperty ("name", "name").toString();
    addAndMakeVisible (nameEditor);
    nameEditor.setText (nameText, false);
    nameEditor.addListener (this);

    addAndMakeVisible (packBox);
    if (p != nullptr)
    {
        const auto packs = sharedData->getLibraryManager().getPackNames (p->getName());
        for (int i = 0; i < packs.size(); ++i)
            if (packs[i].isNotEmpty())
                packBox.addItem (packs[i], i + 1);
    }
    packBox.addItem ("User", packBox.getNumItems() + 1);

    if (! sharedData->isAdminUser())
    {
        packBox.setEditableText (false);
        packBox.setEnabled (false);
        // The last item is "User", added just above; the disabled box keeps other users from
        // changing it.
        packBox.setSelectedItemIndex (packBox.getNumItems() - 1, juce::sendNotificationAsync);
    }
    else
    {
        packBox.setEditableText (true);
        const auto pack = meta.getProperty ("pack", "User").toString();
        for (int i = 0; i < packBox.getNumItems(); ++i)
            if (packBox.getItemText (i) == pack)
                packBox.setSelectedItemIndex (i, juce::dontSendNotification);
    }

    addAndMakeVisible (tagsEditor);
    tagsEditor.setText (meta.getProperty ("tags", "tags").toString(), false);

    addAndMakeVisible (commentsEditor);
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setText (meta.getProperty ("comments", "comments").toString(), false);

    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    userInfo = std::make_unique<UserInfoBox>();
    addAndMakeVisible (userInfo.get());
    userInfo->setUserInfo (sharedData->userData);

    setRepaintsOnMouseActivity (true);
    // Setting the size calls resized, which uses userInfo and sets the button's first state, so
    // the box must exist before this.
    centreWithSize (300, 420);
    startTimer (processorPollMs);
}

PresetSavePanel::~PresetSavePanel()
{
    stopTimer();
    saveButton.removeListener (this);
    nameEditor.removeListener (this);
    userInfo.reset();
}

void PresetSavePanel::timerCallback()
{
    // The processor went (its pad or effect was removed): the window closes with the panel.
    if (processor == nullptr && isVisible())
    {
        // The timer stops first and nothing of the panel is touched after hiding, because the
        // window that owns the panel closes with it.
        stopTimer();
        setVisible (false);
        return;
    }
    // A sign-in made while the panel is open enables the button without a new layout.
    refreshSaveState();
}

void PresetSavePanel::refreshSaveState()
{
    const bool signedIn = sharedData->getUserId() != -1;
    // Both the enabled flag and the tooltip must match. A new button is enabled without a tooltip:
    // signed in, that is already right; signed out, both differ and are set. Returning early keeps
    // the 100 ms timer from repainting each time.
    if (saveButton.isEnabled() == signedIn && saveButton.getTooltip().isEmpty() == signedIn)
        return;
    saveButton.setEnabled (signedIn);
    saveButton.setTooltip (signedIn ? juce::String() : juce::String (signInNotice));
    repaint();
}

void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor&) { repaint(); }

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    if (auto* top = getTopLevelComponent())
        top->toFront (true);
}

void PresetSavePanel::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        save();
}

void PresetSavePanel::save()
{
    // Taken once from the weak reference; it is null when the processor has gone since the last
    // timer tick.
    auto* p = processor.get();
    // Only a signed-in user saves (the button may have been enabled before a sign-out).
    if (p == nullptr || sharedData->getUserId() == -1)
        return;

    if (nameEditor.getText() == "name")
    {
        const juce::String text ("You must name the preset");
        if (p->showNotice)
            p->showNotice (text);
        else
            showDisplayMessage (text);
        return;
    }
    // Nothing is changed yet, so the user can press the button again once the processor is free.
    if (p->isLoadingOrBusy() || p->isSaving())
        return;

    const auto legalName = juce::File::createLegalFileName (nameEditor.getText());
    p->moveMetaToEntry (legalName);
    // Fetched again after moveMetaToEntry, so the fields below go into what the processor holds
    // now and not into the tree taken when the panel opened.
    meta = p->getPresetMeta();
    meta.setProperty ("name", legalName, nullptr);
    meta.setProperty ("preset_name", legalName, nullptr);
    meta.setProperty ("tags", tagsEditor.getText(), nullptr);
    meta.setProperty ("group", juce::String(), nullptr);
    meta.setProperty ("comments", commentsEditor.getText(), nullptr);
    meta.setProperty ("pack", packBox.getText(), nullptr);
    meta.setProperty ("product_name", p->getName(), nullptr);
    meta.setProperty ("product_version", juce::String (9.07, 2), nullptr);

    p->uploadOwnAudio();
    p->setPresetMeta (meta);
    // A refused name or a failed write has told the user why: the panel stays, nothing is sent.
    if (! p->savePreset())
        return;

    // Looked up under the same legal name that was stored in meta, since the typed text may hold
    // characters a file name cannot. Without a file nothing is uploaded and the panel stays.
    const auto file = p->findPresetFile (legalName);
    if (! file.existsAsFile())
        return;
    p->getWebClient().uploadPreset (meta, file, false);
    p->readPresetFile (file);
    p->refreshPresetList();
    // Comes last because hiding closes the window that owns this panel, and the calls above still
    // use meta.
    setVisible (false);
}

void PresetSavePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    nameEditor.setBounds (0, 30, w, 20);
    packBox.setBounds (0, 75, w, 20);
    tagsEditor.setBounds (0, 120, w, 20);
    commentsEditor.setBounds (0, 165, w, 60);
    saveButton.setBounds (0, commentsEditor.getBottom() + 4, w, 30);
    // Placed from the bottom edge: at a height of 420 the box starts at 316. The save button ends
    // at 259 and the sign-in notice takes 263 to 278, so both stay clear of the "Preset by" label
    // at 300.
    userInfo->setBounds (4, (int) (h - 4.0 - 100.0), (int) (w - 8.0), 100);
    refreshSaveState();
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    refreshShiftedColours();
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColourId));
    // Labels take their height from the fields, so moving a field in resized moves its label too:
    // the pack box at 75 puts "Pack" at 60.
    const auto labelAt = [&] (const juce::String& text, int x, int y, int width)
    {
        g.drawText (text, x, y, width, 15, juce::Justification::centredLeft, true);
    };
    const int width = nameEditor.getWidth();
    labelAt ("Title ", 0, nameEditor.getY() - 17, width);
    labelAt ("Pack", 0, packBox.getY() - 15, width);
    labelAt ("Tags", 0, tagsEditor.getY() - 15, width);
    labelAt ("Comments ", 0, commentsEditor.getY() - 15, width);
    labelAt ("Preset by ", 4, userInfo->getY() - 16, (int) (getWidth() - 8.0));
    // Reads the flag refreshSaveState sets, which is why that method repaints after a change.
    if (! saveButton.isEnabled())
        g.drawText (signInNotice, 0, saveButton.getBottom() + 4, getWidth(), 15, juce::Justification::centred, true);

    if (getWidth() > 0)
    {
        g.setColour (findColour (StyleSheet::widgetColourId));
        g.fillRect (0, userInfo->getY() - 1, getWidth(), 1);
    }
}
