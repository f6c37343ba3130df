/*
 * Stacks a search area, a properties box and a Load button, and keeps them in step by polling
 * instead of by callbacks. The timer compares the table's focused item with preset and, on a
 * change, hands the new item to the properties box and enables the button. A click reads the
 * focused item afresh, and the kind of the current query decides how it is loaded.
 */
#include "PresetBrowserLayout.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

using namespace juce;

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : processor (p), searchLayout (p), propertiesBox (preset)
{
    addAndMakeVisible (loadButton);
    loadButton.setButtonText ("Load");
    loadButton.addListener (this);
    loadButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    loadButton.setEnabled (false);

    addAndMakeVisible (searchLayout);
    addAndMakeVisible (propertiesBox);

    setVisible (true);
    setSize (450, 600);
    startTimer (100);
    setAlwaysOnTop (true);
    toFront (true);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    stopTimer();
    loadButton.removeListener (this);
}

ValueTree PresetBrowserLayout::focusedItem()
{
    return searchLayout.getTable().getFocusedItem();
}

void PresetBrowserLayout::timerCallback()
{
    auto item = focusedItem();
    // Two ValueTrees are equal when they share the same node, not when their contents match, so an
    // edited property does not count as a new item.
    if (item == preset)
        return;
    preset = item;
    propertiesBox.setItem (preset);
    loadButton.setEnabled (true);
}

void PresetBrowserLayout::buttonClicked (Button* button)
{
    if (button != &loadButton || processor == nullptr)
        return;

    const int kind = searchLayout.getQuery().kind;
    if (kind == 2)
    {
        const auto item = focusedItem();
        auto name = item.getProperty ("preset_name").toString();
        if (name.isEmpty())
            name = item.getProperty ("presetName").toString();
        if (name.isEmpty())
            name = item.getProperty ("name").toString();
        if (name.isEmpty())
            return;
        processor->loadPreset (name, false);
        setVisible (false);
    }
    else if (kind == 0)
    {
        const auto item = focusedItem();
        if (! item.hasProperty ("download_link") && ! item.hasProperty ("preview_link"))
            return;
        // An owned clip is looked up by its download link and any other by its preview link, so a
        // cached preview does not stand in for the clip once it is owned.
        const bool owned = (bool) item.getProperty ("owned", false);
        const URL url (item.getProperty (owned ? "download_link" : "preview_link").toString());
        const auto local = getLocalFileForURL (url);
        if (local.getFullPathName().isNotEmpty() && local.existsAsFile())
            processor->loadFile (local.getFullPathName());
        else
            processor->getWebClient().downloadToCache (url);
    }
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    // At the initial height of 600 the browser gets 0.6 * 566 = 339 pixels from 30, the box starts
    // at 373 and is 193 high, and the button starts at 570. The box height is clamped because a
    // very low layout would make it negative.
    const int browserHeight = (int) (0.6 * (h - 34));
    searchLayout.setBounds (4, 30, w - 8, browserHeight);
    const int boxTop = 30 + browserHeight + 4;
    propertiesBox.setBounds (4, boxTop, w - 8, jmax (0, h - 34 - boxTop));
    loadButton.setBounds (4, h - 30, w - 8, 26);
    loadButton.toFront (false);
}

void PresetBrowserLayout::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void PresetBrowserLayout::mouseDown (const MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}
