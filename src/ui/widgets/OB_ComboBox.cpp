/*
 * Provides a combo box with a name label, a picker that shows icons instead of text, and a
 * waveform picker that draws its icons from a generator's tables. In the icon picker a click opens
 * the menu from buildMenu(), handleMenuResult() turns the answer into an index, and
 * setSelectedId() stores it and notifies. The waveform picker fills its list once it has a size
 * and again whenever the generator broadcasts a change. CustomMenuItem draws one menu row from its
 * own copy of an icon.
 */
#include "OB_ComboBox.h"
#include "StyleSheet.h"

using namespace juce;

// ---- OB_ComboBox ---------------------------------------------------------------------

OB_ComboBox::OB_ComboBox (const String& name)
    : ComboBox (name), nameLabel ("SliderName-nameLabel", name)
{
    nameLabel.setJustificationType (Justification::centred);
    nameLabel.setFont (Font (12.0f, Font::italic));
    nameLabel.setColour (Label::textColourId, findColour (StyleSheet::textColourId));
    nameLabel.setBounds (nameLabel.getX(), nameLabel.getY(), getWidth(), 10);
    nameLabel.setName ("namelabel");
    setName ("OB combobox");
}

void OB_ComboBox::colourChanged()
{
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}

// ---- OB_IconComboBox -----------------------------------------------------------------

OB_IconComboBox::OB_IconComboBox (const String& name)
{
    setName (name);
    setMouseCursor (MouseCursor::PointingHandCursor);
}

OB_IconComboBox::~OB_IconComboBox() = default;

void OB_IconComboBox::addItem (const DrawablePath& icon, int id)
{
    // The list keeps a copy, so the caller may reuse its drawable, as rebuildItems() does for
    // shape after shape.
    auto* copy = new DrawablePath();
    copy->setPath (icon.getPath());
    copy->setFill (icon.getFill());
    copy->setStrokeFill (icon.getStrokeFill());
    copy->setStrokeType (icon.getStrokeType());
    icons.add (copy);
    // Read after the add, so an id of -1 gives the item its position counted from 1: the third
    // icon gets 3.
    itemIds.add (id == -1 ? icons.size() : id);
}

void OB_IconComboBox::clearItems()
{
    icons.clear();
    itemIds.clear();
}

// Takes the position in the list counted from 0, not an id given to addItem(). Choosing the
// current index again notifies nobody. onChange runs at once, while JUCE delivers the change
// message later from the message loop.
void OB_IconComboBox::setSelectedId (int index)
{
    if (index == selectedIndex)
        return;
    selectedIndex = index;
    if (onChange)
        onChange (index);
    sendChangeMessage();
    repaint();
}

PopupMenu OB_IconComboBox::buildMenu() const
{
    PopupMenu menu;
    // Menu ids start at 1 because JUCE reports 0 for a dismissed menu; handleMenuResult() takes
    // the 1 off again, so result 3 selects index 2. The empty text makes each row draw its icon
    // across the full width.
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], String(), false), nullptr, "title");
    return menu;
}

void OB_IconComboBox::handleMenuResult (int result)
{
    if (result != 0)
        setSelectedId (result - 1);
}

void OB_IconComboBox::mouseDown (const MouseEvent&)
{
    // The menu is asynchronous and can answer after this box has been deleted; the safe pointer is
    // then null and the result is dropped.
    Component::SafePointer<OB_IconComboBox> safe (this);
    buildMenu().showMenuAsync (PopupMenu::Options()
                                   .withTargetComponent (this)
                                   .withMinimumWidth (getWidth())
                                   .withMaximumNumColumns (1)
                                   .withStandardItemHeight (jlimit (12, 24, getHeight())),
                               [safe] (int result)
                               {
                                   if (auto* self = safe.getComponent())
                                       self->handleMenuResult (result);
                               });
}

void OB_IconComboBox::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    // An index outside the list, for instance after clearItems(), leaves just the background.
    if (h >= 6 && isPositiveAndBelow (selectedIndex, icons.size()))
        icons[selectedIndex]->drawWithin (g, Rectangle<float> (4.0f, 4.0f, (float) jmax (w - 8, 0), (float) jmax (h - 8, 0)),
                                          RectanglePlacement::stretchToFit, 1.0f);
}

void OB_IconComboBox::resized()
{
    // Limits the height to half the width: 60 x 40 becomes 60 x 30. The setSize() call re-enters
    // resized(), where the test no longer holds.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), (int) (getWidth() * 0.5));
}

// ---- WaveformComboBox ----------------------------------------------------------------

WaveformComboBox::WaveformComboBox (const String& name) : OB_IconComboBox (name)
{
    generator.addChangeListener (this);
}

WaveformComboBox::~WaveformComboBox() { generator.removeChangeListener (this); }

Path WaveformComboBox::makeWavePath (const Array<float>& table, int width, int height)
{
    Path p;
    const int n = table.size();
    // An empty table has to stop here, since the index below is taken modulo n.
    if (n == 0 || width <= 0)
        return p;
    auto at = [&] (int x)
    {
        // Spreads one and a half cycles over the width, starting three quarters into the table.
        // With n = 100 and width = 60, x = 0 reads sample 75 and x = 30 reads 150 % 100 = 50.
        const auto k = (int) ((double) x / (double) width * (1.5 * n) + 0.75 * n) % n;
        // Negated because y grows downwards on screen. The path may lie above zero, which does no
        // harm as the icons are stretched into their area when drawn.
        return -(float) height * table[k];
    };
    p.startNewSubPath (0.0f, at (0));
    for (int x = 0; x < width; ++x)
        p.lineTo ((float) x, at (x));
    return p;
}

void WaveformComboBox::rebuildItems()
{
    const int w = getWidth(), h = getHeight();
    // Without a size there is nothing to sample over, so the list stays as it was and resized()
    // tries again while it is empty.
    if (w == 0 || h == 0)
        return;

    clearItems();
    const Colour grey (0xffd3d3d3);
    DrawablePath d;
    d.setStrokeFill (grey);
    d.setFill (grey.withAlpha ((uint8) 0));
    d.setStrokeType (PathStrokeType (3.0f));
    for (int shape = 0; shape < 5; ++shape)
    {
        d.setPath (makeWavePath (generator.getShapeTable (shape), w, h));
        addItem (d, shape + 1);
    }

    DrawablePath noise;
    // Under another look-and-feel the noise entry has an empty path but is still added, so the
    // list keeps six items.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        noise.setPath (sheet->noiseIcon.getPath());
    noise.setStrokeFill (grey);
    noise.setFill (grey.withAlpha ((uint8) 0));
    noise.setStrokeType (PathStrokeType (1.5f));
    addItem (noise, 6);
    repaint();
}

void WaveformComboBox::resized()
{
    OB_IconComboBox::resized();
    // Later resizes keep the icons, because paint() stretches them to the new size.
    if (getNumItems() == 0)
        rebuildItems();
    repaint();
}

void WaveformComboBox::changeListenerCallback (ChangeBroadcaster*) { rebuildItems(); }

// ---- CustomMenuItem ------------------------------------------------------------------

CustomMenuItem::CustomMenuItem (const DrawablePath& source, const String& itemText, bool isTicked)
    : PopupMenu::CustomComponent (true), text (itemText), ticked (isTicked)
{
    icon.setPath (source.getPath());
    icon.setFill (source.getFill());
    icon.setStrokeFill (source.getStrokeFill());
    // Only the thickness changes; the joints and caps of the source stay.
    auto stroke = source.getStrokeType();
    stroke.setStrokeThickness (1.0f);
    icon.setStrokeType (stroke);
}

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 25;
}

Rectangle<float> CustomMenuItem::getIconArea (int w, int h, bool withText)
{
    // With text the icon is a square at the left: 13 x 13 in a row 25 high. Without text it fills
    // the row, 80 x 19 in one of 100 x 25. Tiny rows give 0 rather than a negative size.
    if (withText)
        return { 6.0f, 6.0f, (float) jmax (h - 12, 0), (float) jmax (h - 12, 0) };
    return { 10.0f, 3.0f, (float) jmax (w - 20, 0), (float) jmax (h - 6, 0) };
}

void CustomMenuItem::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const Rectangle<float> face (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f);
    const auto outline = findColour (StyleSheet::outlineColourId);

    if (isItemHighlighted() || isMouseOver (true))
    {
        g.setColour (outline.withAlpha ((uint8) 128));
        g.fillRect (face);
    }
    // Both washes are half transparent, so a row that is highlighted and ticked shows a blend of
    // the two.
    if (ticked)
    {
        g.setColour (outline.withRotatedHue (0.15f).withAlpha ((uint8) 128));
        g.fillRect (face);
    }

    if (text.isNotEmpty())
    {
        icon.drawWithin (g, getIconArea (w, h, true), RectanglePlacement::centred, 1.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (text, getTextArea (w, h), Justification::centredLeft, true);
    }
    else
    {
        icon.drawWithin (g, getIconArea (w, h, false), RectanglePlacement::stretchToFit, 1.0f);
    }
}
