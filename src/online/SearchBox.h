#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The browser's one-line search field: a label edited on a single click, drawn with a
    placeholder look (search icon and "Search") while it holds its initial text, and with a
    clear square ("X") at its right end otherwise. Whenever its text becomes empty it goes back
    to its initial text and tells its listeners. It starts no search itself: its owner listens
    to the label's text. Message thread. */
class SearchBox : public juce::Label
{
public:
    /** A box named componentName showing text, which it falls back to whenever it is cleared. */
    SearchBox (const juce::String& componentName, const juce::String& text);

    /** The text the box was built with. */
    const juce::String& getDefaultText() const noexcept { return defaultText; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor* editor) override;

private:
    bool isPlaceholderShown() const;

    juce::String defaultText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
