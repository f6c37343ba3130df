/*
 * Lays out and paints the account window, switching between the login form and a tabbed set of
 * pages. Every change message from the form, the tabs or the profile page ends in resized, which
 * reads the user id afresh and shows the matching view. The pages are created once and kept in an
 * array whose order must match the tab names, since the selected index picks from it directly.
 */
#include "AccountUI.h"
#include "core/InternalPlugin.h"
#include "online/NewsList.h"
#include "online/SearchLayout.h"
#include "online/UserProfileLayout.h"
#include "ui/widgets/StyleSheet.h"

AccountUI::AccountUI (InternalPlugin* p) : processor (p)
{
    addAndMakeVisible (selector);
    addAndMakeVisible (loginForm);

    pages.add (new NewsList());
    auto* profile = new UserProfileLayout();
    pages.add (profile);
    profile->addChangeListener (this);
    pages.add (new SearchLayout (processor));

    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false, false, false);

    selector.addChangeListener (this);
    loginForm.addChangeListener (this);

    setRepaintsOnMouseActivity (true);
    // This size only triggers the first layout; resized replaces it with the fixed one.
    setSize (400, 300);
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    loginForm.removeChangeListener (this);
    if (auto* profile = dynamic_cast<UserProfileLayout*> (pages[1]))
        profile->removeChangeListener (this);
    // The viewport lets go of its page before the array deletes it.
    viewport.setViewedComponent (nullptr, false);
    pages.clear();
}

void AccountUI::resized()
{
    // Setting the size lays the window out again from inside this call.
    if (getWidth() != width || getHeight() != height)
    {
        setSize (width, height);
        return;
    }
    const int w = getWidth(), h = getHeight();
    const bool signedIn = sharedData->getUserId() != -1;

    loginForm.setVisible (! signedIn);
    loginForm.setBounds (20, 140, 200, h - 100);
    selector.setVisible (signedIn);
    selector.setBounds (20, 50, 200, h - 70);

    // An index past the last page yields null here, so the viewport then keeps the page it had.
    if (signedIn)
        if (auto* page = pages[selector.getSelectedIndex()])
        {
            // False leaves ownership with the pages array; the viewport must not delete a page
            // when tabs change.
            if (viewport.getViewedComponent() != page)
                viewport.setViewedComponent (page, false);
            page->setBounds (0, 0, w - 260, h - 40);
            page->setVisible (true);
            viewport.setBounds (250, 40, w - 260, h - 50);
        }
    viewport.setVisible (signedIn);
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    // The separator between the tabs and the page, in a colour that shows on the background.
    const float b = (float) getHeight() - 20.0f;
    // b is the line's lower edge. At a height of 422 it is 402, so the line is 352 high; a window
    // too low for it gets none.
    if (b > 50.0f)
    {
        g.setColour (findColour (StyleSheet::outlineColourId));
        g.fillRect (juce::Rectangle<float> (240.0f, 50.0f, 1.0f, b - 50.0f));
    }
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    selector.repaint();
}

// ---- the tabs -------------------------------------------------------------------------

const juce::StringArray& AccountUI::SectionSelector::rowNames()
{
    static const juce::StringArray names { "NEWS", "MY ACCOUNT", "LATEST PRESETS" };
    return names;
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    g.setFont (17.0f);
    const int w = getWidth(), r = getHeight() / 3;
    for (int i = 0; i < 3; ++i)
    {
        const int y = i * r;
        if (i == selectedIndex)
        {
            g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((juce::uint8) 128));
            g.fillRect (4, y, w, r);
            g.setColour (findColour (StyleSheet::indicatorColourId));
            g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, (float) y, 4.0f, (float) r), 10.0f);
        }
        else
        {
            g.setColour (findColour (StyleSheet::textColourId));
        }
        g.drawText (rowNames()[i], 24, y, w, r, juce::Justification::centredLeft, true);
    }
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    const int rowHeight = juce::jmax (1, getHeight() / 3);
    // jmax prevents a division by zero in a strip under three pixels high. A strip of 352 has rows
    // of 117, so a press at 351 gives index 3, for which no row is highlighted.
    selectedIndex = juce::roundToInt (e.position.y) / rowHeight;
    repaint();
    sendChangeMessage();
    repaint();
}
