/*
 * Builds a fixed scene whose picture depends on the look and feel set on it. The constructor gives
 * the widgets their states without notifying listeners where a call offers that choice, adds them
 * as children and sets the size last, which runs resized() to place them at fixed coordinates.
 * Painting fills the background beneath them. The widgets are public members, so a test can read
 * their bounds or change their state.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace test::ui
{
    /** A 400 x 300 board of the JUCE widgets the look and feel draws: buttons, toggles, a
        drawable button, labels (one a password), a text editor, a combo box, sliders of the
        main styles, a scroll bar, a table header and a tree. Header-only, so the benchmarks
        can share it. Message thread. */
    class WidgetGallery : public juce::Component
    {
    public:
        WidgetGallery()
        {
            /* An opaque component promises to cover its whole area, which paint() keeps by filling
               everything. */
            setOpaque (true);
            for (auto* b : { &plain, &on, &square, &disabled })
                addAndMakeVisible (b);
            on.setToggleState (true, juce::dontSendNotification);
            on.setClickingTogglesState (true);
            /* A named property travels with the button, where drawing code that receives the
               button can read it. */
            square.getProperties().set ("square", true);
            disabled.setEnabled (false);

            toggle.setToggleState (true, juce::dontSendNotification);
            addAndMakeVisible (toggle);
            addAndMakeVisible (toggleOff);

            juce::Path p;
            p.addEllipse (0, 0, 20, 20);
            icon.setPath (p);
            icon.setStrokeFill (juce::Colours::lightblue);
            icon.setStrokeType (juce::PathStrokeType (2.0f));
            icon.setFill (juce::Colours::transparentBlack);
            /* The button takes its own copy of the drawable, so the path, stroke and fill have to
               be complete before this call; later changes to icon would not show. */
            drawable.setImages (&icon);
            addAndMakeVisible (drawable);

            name.setText ("Label text", juce::dontSendNotification);
            password.setText ("secret", juce::dontSendNotification);
            addAndMakeVisible (name);
            addAndMakeVisible (password);

            editor.setText ("Editable text");
            addAndMakeVisible (editor);

            combo.addItem ("First choice", 1);
            combo.addItem ("Second choice", 2);
            /* The items must exist first, as the selection is looked up by item id. Id 0 means no
               selection in JUCE, so ids start at 1. */
            combo.setSelectedId (1, juce::dontSendNotification);
            addAndMakeVisible (combo);

            rotary.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            rotary.setRange (0.0, 1.0);
            rotary.setValue (0.6, juce::dontSendNotification);
            fader.setSliderStyle (juce::Slider::LinearHorizontal);
            fader.setRange (-1.0, 1.0);
            /* In a range of -1 to 1, 0.5 lies (0.5 + 1) / 2 = three quarters of the way along. */
            fader.setValue (0.5, juce::dontSendNotification);
            vertical.setSliderStyle (juce::Slider::LinearVertical);
            vertical.setRange (0.0, 1.0);
            vertical.setValue (0.3, juce::dontSendNotification);
            /* The style comes before the values: setMinAndMaxValues is meant for sliders with two
               or three thumbs. */
            range.setSliderStyle (juce::Slider::TwoValueHorizontal);
            range.setRange (0.0, 1.0);
            range.setMinAndMaxValues (0.2, 0.7, juce::dontSendNotification);
            for (auto* s : { &rotary, &fader, &vertical, &range })
            {
                s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                addAndMakeVisible (s);
            }

            /* The limits go first because the current range is clamped to them, and they default
               to 0 to 1. The second call takes a start and a size, so the thumb covers 20 to 50,
               30% of the track. */
            scrollBar.setRangeLimits (0.0, 100.0);
            scrollBar.setCurrentRange (20.0, 30.0);
            addAndMakeVisible (scrollBar);

            header.addColumn ("name", 1, 120);
            header.addColumn ("User_Name", 2, 120);
            header.addColumn ("p", 3, 60);
            /* Sorting by a column needs it to exist already; true means forwards. */
            header.setSortColumnId (1, true);
            addAndMakeVisible (header);

            /* Kept last so that resized() runs once, with the children set up. */
            setSize (400, 300);
        }

        void paint (juce::Graphics& g) override
        {
            /* The colour is looked up through the component, so the background changes with the
               look and feel. */
            g.fillAll (findColour (10000));
        }

        /* The layout doesn't scale: it assumes 400 x 300. The lowest widget, the header, ends at y
           = 264, which leaves the bottom right corner as bare background; the gallery test samples
           a pixel there, at (395, 295). */
        void resized() override
        {
            plain.setBounds (10, 10, 80, 26);
            on.setBounds (100, 10, 80, 26);
            square.setBounds (190, 10, 80, 26);
            disabled.setBounds (280, 10, 80, 26);
            toggle.setBounds (10, 46, 80, 22);
            toggleOff.setBounds (100, 46, 80, 22);
            drawable.setBounds (190, 44, 26, 26);
            name.setBounds (10, 78, 120, 24);
            password.setBounds (140, 78, 120, 24);
            editor.setBounds (270, 78, 120, 24);
            combo.setBounds (10, 112, 180, 24);
            rotary.setBounds (200, 112, 80, 80);
            vertical.setBounds (290, 112, 30, 120);
            fader.setBounds (10, 146, 180, 24);
            range.setBounds (10, 176, 180, 24);
            scrollBar.setBounds (330, 112, 12, 120);
            header.setBounds (10, 240, 380, 24);
        }

        juce::TextButton plain { "Plain" }, on { "On" }, square { "Square" }, disabled { "Disabled" };
        juce::ToggleButton toggle { "Toggle" }, toggleOff { "Off" };
        juce::DrawablePath icon;
        juce::DrawableButton drawable { "Drawable", juce::DrawableButton::ImageOnButtonBackground };
        juce::Label name { "name" }, password { "password" };
        juce::TextEditor editor;
        juce::ComboBox combo;
        juce::Slider rotary { "Knob" }, fader, vertical, range;
        /* true makes the bar vertical, to match its 12 x 120 bounds. */
        juce::ScrollBar scrollBar { true };
        juce::TableHeaderComponent header;
    };
}
