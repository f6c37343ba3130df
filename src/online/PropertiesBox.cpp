/*
 * Draws one item's name, tags and comments itself and leaves the author area to a child component.
 * setItem stores the tree, asks the child's web client for the author and requests a repaint;
 * paint then reads the properties straight from the tree. Tag placement is a separate static step,
 * so it can be computed without painting.
 */
#include "PropertiesBox.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

PropertiesBox::PropertiesBox (ValueTree initialItem)
    : userInfoBox (std::make_unique<UserInfoBox>())
{
    addAndMakeVisible (*userInfoBox);
    setItem (initialItem);
}

PropertiesBox::~PropertiesBox() = default;

void PropertiesBox::setItem (ValueTree newItem)
{
    item = newItem;
    if (! item.isValid())
        return;
    const int id = (int) item.getProperty ("id", 0);
    if (id >= 0)
        userInfoBox->getWebClient().getUserInfo (id);
    userInfoBox->setVisible (true);
    repaint();
}

void PropertiesBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // The author area starts 20 pixels below two thirds of the height: at a height of 193, t is
    // 128 and the child covers 148 to 185.
    const int t = (2 * h) / 3;
    userInfoBox->setBounds (4, t + 20, w - 8, h - (t + 20) - 8);
}

Array<std::pair<String, Rectangle<int>>> PropertiesBox::layOutTags (const String& text, const Font& font, int boxWidth)
{
    StringArray tokens;
    // Quoted text stays one token, so a tag may contain spaces.
    tokens.addTokens (text, " \n\r\t", "\"");
    tokens.removeEmptyStrings (false);

    Array<int> widths;
    for (auto& token : tokens)
    {
        // The quote characters are kept by addTokens; a label shows the words alone.
        token = token.unquoted();
        widths.add ((int) StyleSheet::getTextBounds (font, token).getWidth());
    }

    // First pass: a set that fits on one row is centred, a longer one starts at 10.
    int sum = 0, x0 = 10;
    for (auto width : widths)
    {
        // With boxWidth 442 and labels 40 and 60 wide, sum reaches 120, which is within 422, so
        // the row starts at 221 - 60 = 161 and the second label lands at 206.
        sum += width + 10;
        if (sum > boxWidth - 20)
        {
            x0 = 10;
            break;
        }
        x0 = boxWidth / 2 - sum / 2;
    }

    Array<std::pair<String, Rectangle<int>>> placed;
    int x = x0;
    float y = 38.0f;
    for (int i = 0; i < tokens.size(); ++i)
    {
        // A pair of quotes with nothing between becomes empty after unquoting. It is skipped here
        // rather than removed, so that tokens and widths keep matching indices.
        if (tokens[i].isEmpty())
            continue;
        const int width = widths[i];
        // A label too wide for a row is still placed, at x 10 on the next row.
        if (x + width >= boxWidth - 10)
        {
            x = 10;
            y += 12.0f;
        }
        placed.add ({ tokens[i], { x, (int) y, width, 12 } });
        x += width + 5;
    }
    return placed;
}

void PropertiesBox::paint (Graphics& g)
{
    refreshShiftedColours();
    paintPanelBackground (g, *this);

    const int w = getWidth(), h = getHeight();
    const auto text = findColour (StyleSheet::textColourId);

    if (! item.isValid() || item.getNumProperties() == 0)
    {
        // Hidden while there is nothing to describe; setItem shows it again for a valid item.
        userInfoBox->setVisible (false);
        g.setColour (text);
        g.setFont (Font (16.0f));
        g.drawFittedText ("Welcome to the Preset Browser! \n\n Search for the latest presets from Oberune users worldwide!\n\n",
                          10, 45, w - 20, h, Justification::centredTop, 10);
        return;
    }

    g.setColour (text);
    const Font titleFont (22.0f);
    g.setFont (titleFont);
    auto name = item.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = item.getProperty ("name").toString();
    g.drawText (name, 10, 8, w - 20, 20, Justification::centred, true);

    // The title font is still the current one, so the labels are drawn in the font they were
    // measured with.
    for (const auto& [tag, area] : layOutTags (item.getProperty ("tags").toString(), titleFont, w))
    {
        g.setColour (text.withAlpha ((uint8) 128));
        g.fillRoundedRectangle ((float) area.getX(), (float) area.getY() - 1.0f, (float) area.getWidth() + 2.0f, 15.0f, 2.0f);
        g.setColour (text);
        g.drawText (tag, area, Justification::centred, true);
    }

    g.setFont (Font (14.0f));
    const auto comments = item.getProperty ("comments").toString();
    // The bare word "comments" counts as no comment.
    if (comments != "comments")
        g.drawFittedText (comments, 10, 100, w - 20, h, Justification::centredTop, 10);
}
