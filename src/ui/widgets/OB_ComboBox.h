#pragma once

#include "ColorShiftingComponent.h"
#include "effects/time_colour/WaveGenerator.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's text combo box with the program's naming and colour propagation: its explicit
    colours are copied to its children. Bound to no parameter. Message thread. */
class OB_ComboBox : public juce::ComboBox
{
public:
    explicit OB_ComboBox (const juce::String& name);

    void colourChanged() override;

    /** The caption above the box; hidden and not a child unless an owner adds it. */
    juce::Label nameLabel;
};

/** A chooser whose items are icons. Shows the selected icon; a click opens a popup of all
    icons. Works by index; the ids given with the items are kept for the owner. Message
    thread. */
class OB_IconComboBox : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster
{
public:
    explicit OB_IconComboBox (const juce::String& name);
    ~OB_IconComboBox() override;

    /** Appends a copy of the icon; an id of -1 becomes the number of items after adding. */
    void addItem (const juce::DrawablePath& icon, int id);
    void clearItems();
    int getNumItems() const noexcept { return icons.size(); }
    int getItemId (int index) const { return itemIds[index]; }
    const juce::DrawablePath* getIcon (int index) const { return icons[index]; }

    /** Selects by index; a new index calls onChange, broadcasts a change and repaints. */
    void setSelectedId (int index);
    /** Index of the item shown; -1 until the owner selects one. */
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** The popup the chooser shows: one CustomMenuItem per icon, result = index + 1. */
    juce::PopupMenu buildMenu() const;
    /** What a closed popup does with its result (0 = dismissed). */
    void handleMenuResult (int result);

    std::function<void (int)> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void colourChanged() override {}

protected:
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> itemIds;
    int selectedIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OB_IconComboBox)
};

/** The wave-shape chooser: six icons (sine, falling saw, rising saw, triangle, square,
    noise) drawn from its own wave generator's tables, rebuilt whenever the generator has
    rendered. The selected index is the wave type. Message thread. */
class WaveformComboBox : public OB_IconComboBox,
                         public juce::ChangeListener
{
public:
    explicit WaveformComboBox (const juce::String& name);
    ~WaveformComboBox() override;

    /** Rebuilds the six icons from the generator's current tables; nothing at size 0. */
    void rebuildItems();

    /** 1.5 cycles of table across width pixels, starting three quarters into the cycle, at
        y = -height x value. */
    static juce::Path makeWavePath (const juce::Array<float>& table, int width, int height);

    WaveGenerator& getGenerator() noexcept { return generator; }

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    WaveGenerator generator;
};

/** A popup-menu item showing an icon and an optional text, with highlight and tick marks in
    the theme's colours. Ideal size 100 x 25. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& icon, const juce::String& text, bool ticked);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    /** Where the icon goes in an item of that size (with or without a text). */
    static juce::Rectangle<float> getIconArea (int w, int h, bool withText);
    /** Where the text goes. */
    static juce::Rectangle<int> getTextArea (int w, int h) { return { h, 0, w - h, h }; }

    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;
};
