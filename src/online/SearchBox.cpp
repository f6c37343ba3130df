/*
 * Extends an editable label so that its initial text acts as a placeholder and its right end as a
 * clear button. Clearing is done by setting an empty text, which textWasChanged turns back into
 * the initial text with a notification. Painting and mouse handling share the same state and
 * geometry, so a change to one needs the matching change in the other.
 */
#include "online/SearchBox.h"

#include "ui/widgets/ImageBox.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

SearchBox::SearchBox (const String& name, const String& text)
    : Label (name, text),
      defaultText (text)
{
    setJustificationType (Justification::centred);
    // A single click opens the editor, and losing focus keeps what was typed.
    setEditable (true, false, false);
    setColour (Label::textColourId, findColour (StyleSheet::textColourId));
    setText (defaultText, dontSendNotification);
}

void SearchBox::mouseDown (const MouseEvent& event)
{
    // A single space is used because an empty text would at once be replaced by the initial one in
    // textWasChanged.
    if (getText() == defaultText)
        setText (" ", dontSendNotification);

    // The square at the right end holds the clear button.
    if (event.x > getWidth() - getHeight())
        setText ({}, sendNotification);

    Label::mouseDown (event);
}

void SearchBox::textWasChanged()
{
    if (getText().isEmpty())
        setText (defaultText, sendNotification);
}

void SearchBox::editorShown (TextEditor* shown)
{
    if (shown == nullptr)
        return;

    shown->setColour (TextEditor::backgroundColourId, findColour (StyleSheet::backgroundColourId));
    // This reads the label's own editor text colour, which paint copies from the style sheet.
    shown->setColour (TextEditor::textColourId, findColour (TextEditor::textColourId));
}

bool SearchBox::isPlaceholderShown() const
{
    const auto text = getText();
    // The initial text is a placeholder too: nothing typed yet, nothing to clear.
    return text.contains ("Search") || text == " " || text == defaultText;
}

void SearchBox::paint (Graphics& g)
{
    setColour (TextEditor::textColourId, findColour (StyleSheet::textColourId));

    const auto w = getWidth();
    const auto h = getHeight();
    const auto colour = findColour (StyleSheet::backgroundColourId).withBrightness (0.8f);

    g.setColour (findColour (StyleSheet::deepBackgroundColourId));
    g.fillRect (1, 1, w - 2, h - 2);

    g.setColour (colour);
    g.setFont (getFont());
    const Rectangle<int> textArea (4, 2, w - 8, h - 4);

    if (isPlaceholderShown())
    {
        // Under another look and feel there is no icon to draw, and just the word appears.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        {
            auto icon = sheet->searchIcon.getPath();
            const Rectangle<float> square ((float) (w - (h - 10) - 5), 5.0f, (float) (h - 10), (float) (h - 10));
            // In a box 200 by 24 the icon square is 14 wide at x 181. At a height of 10 or less it
            // is empty, and there is nothing to scale the icon into.
            if (! icon.isEmpty() && ! square.isEmpty())
            {
                icon.applyTransform (icon.getTransformToScaleToFit (square, true, Justification::centred));
                g.strokePath (icon, PathStrokeType (1.3f, PathStrokeType::curved, PathStrokeType::butt));
            }
        }

        g.drawText ("Search", textArea, Justification::centredLeft, false);
    }
    else
    {
        g.drawText (getText(), textArea, Justification::centredLeft, false);
        g.setColour (Colours::darkred.interpolatedWith (Colour (0xff555555), 0.66f));
        g.setFont (Font ((float) (h - 4), Font::plain));
        g.drawText ("X", Rectangle<int> (w - h, 0, h, h), Justification::centred, false);
    }

    paintHoverFrame (g, *this);
}
