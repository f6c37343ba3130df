/*
 * Exercises the text combo box, the icon chooser, the waveform chooser and the menu items that
 * show their icons. Choices are made by passing menu results straight to the chooser, so no popup
 * has to open. Painting is checked on snapshots, by looking for the plain colours of test icons.
 * The waveform test also pumps the message loop until its generator has published tables.
 */
#include "UiTestKit.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/StyleSheet.h"

namespace combo_boxes_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // Puts the style sheet in place before each test, since the expected colours are looked up
    // through it.
    class ComboBoxes : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }
    };

    // Fill and stroke share one colour, so the icon can be found in a snapshot by that colour
    // alone.
    DrawablePath squareIcon (Colour c)
    {
        DrawablePath d;
        Path p;
        p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        d.setPath (p);
        d.setFill (c);
        d.setStrokeFill (c);
        return d;
    }

    /** The bounding box of the pixels that test holds for; empty when none. */
    Rectangle<int> boundsOf (const Image& image, const std::function<bool (Colour)>& test)
    {
        // The first hit starts the rectangle and later ones extend it: hits at (3, 4) and (7, 5)
        // give x 3, y 4, width 5, height 2.
        Rectangle<int> r;
        bool any = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (test (image.getPixelAt (x, y)))
                {
                    r = any ? r.getUnion ({ x, y, 1, 1 }) : Rectangle<int> (x, y, 1, 1);
                    any = true;
                }
        return r;
    }
}

TEST_F (ComboBoxes, TextComboNamesItselfAndPassesItsColoursOn)
{
    OB_ComboBox box ("order");
    EXPECT_EQ (box.getName(), "OB combobox");
    EXPECT_EQ (box.nameLabel.getText(), "order");
    // The box does not adopt its name label; whoever lays out the box has to place it.
    EXPECT_EQ (box.nameLabel.getParentComponent(), nullptr);

    box.setColour (ComboBox::textColourId, Colour (0xff123456));
    ASSERT_GT (box.getNumChildComponents(), 0);
    // findColour does not ask the parent by default, so the child must have received the colour
    // itself.
    EXPECT_EQ (box.getChildComponent (0)->findColour (ComboBox::textColourId), Colour (0xff123456));
}

TEST_F (ComboBoxes, EmptyIconChooserPaintsOnlyItsBackground)
{
    OB_IconComboBox chooser ("filter");
    chooser.setSize (60, 30);
    EXPECT_EQ (chooser.getSelectedIndex(), -1);
    EXPECT_EQ (chooser.buildMenu().getNumItems(), 0);
    const auto image = snapshot (chooser);
    EXPECT_TRUE (regionIs (image, { 0, 0, 60, 30 }, chooser.findColour (StyleSheet::deepBackgroundColourId)));

    chooser.addItem (squareIcon (Colours::red), -1);
    // The 0 works as an index here, despite the method's name: the first automatic id is 1, yet
    // this selects the first icon.
    chooser.setSelectedId (0);
    const auto withIcon = snapshot (chooser);
    EXPECT_TRUE (pixelIs (withIcon, 30, 15, Colours::red, 10));
    EXPECT_TRUE (pixelIs (withIcon, 1, 1, chooser.findColour (StyleSheet::deepBackgroundColourId)));
}

TEST_F (ComboBoxes, ChoosingAnIconReportsItsIndexOnce)
{
    OB_IconComboBox chooser ("filter");
    // An id of -1 asks for an automatic one, which gives these four icons the ids 1 to 4.
    for (int i = 0; i < 4; ++i)
        chooser.addItem (squareIcon (Colours::white), -1);
    EXPECT_EQ (chooser.getItemId (0), 1);
    EXPECT_EQ (chooser.getItemId (3), 4);
    chooser.addItem (squareIcon (Colours::white), 77);
    EXPECT_EQ (chooser.getItemId (4), 77);
    // Selected before onChange is set, so this choice cannot appear in calls.
    chooser.setSelectedId (0);

    Array<int> calls;
    chooser.onChange = [&] (int i) { calls.add (i); };
    EXPECT_EQ (chooser.buildMenu().getNumItems(), 5);
    // A menu result is an item id: 3 belongs to index 2, which is what onChange reports. Choosing
    // it again reports nothing, and 0, the result of a dismissed popup menu, keeps the selection.
    chooser.handleMenuResult (3); // the third icon
    chooser.handleMenuResult (3);
    chooser.handleMenuResult (0); // dismissed
    EXPECT_EQ (calls, Array<int> ({ 2 }));
    EXPECT_EQ (chooser.getSelectedIndex(), 2);
}

TEST_F (ComboBoxes, IconChooserIsNeverTallerThanHalfItsWidth)
{
    OB_IconComboBox chooser ("filter");
    chooser.setSize (100, 80);
    // The limit is 100 / 2 = 50, so 80 is cut down; the height of 30 below is under it and stays.
    EXPECT_EQ (chooser.getHeight(), 50);
    chooser.setSize (100, 30);
    EXPECT_EQ (chooser.getHeight(), 30);
}

TEST_F (ComboBoxes, WaveIconsFollowTheGeneratorsTables)
{
    // Zero tables (before the first render) give flat icons.
    Array<float> zeros;
    zeros.insertMultiple (0, 0.0f, WaveGenerator::tableLength);
    EXPECT_EQ (WaveformComboBox::makeWavePath (zeros, 60, 30).getBounds().getHeight(), 0.0f);

    WaveformComboBox chooser ("shape");
    chooser.setSize (60, 30);
    ASSERT_EQ (chooser.getNumItems(), 6);
    // Tables arrive some time after construction, so the test pumps messages until the first are
    // published. Reading the icons earlier could find the flat ones.
    ASSERT_TRUE (pumpUntil ([&] { return chooser.getGenerator().getPublishCount() > 0; }));
    ASSERT_TRUE (test::deliverPending()); // the change message
    chooser.rebuildItems();
    ASSERT_EQ (chooser.getNumItems(), 6);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (chooser.getItemId (i), i + 1);
        EXPECT_GT (chooser.getIcon (i)->getPath().getBounds().getHeight(), 10.0f) << "shape " << i;
    }
    // The sixth entry is checked for its id only, not for the height of its icon.
    EXPECT_EQ (chooser.getItemId (5), 6);

    // 1.5 cycles from three quarters in: a sine starts at its trough (y = +H).
    const auto sine = WaveformComboBox::makeWavePath (chooser.getGenerator().getShapeTable (0), 60, 30);
    // y grows downwards, so the trough of the sine lies at the bottom edge, 30; the tolerance is a
    // tenth of the height.
    EXPECT_NEAR (sine.getPointAlongPath (0.0f).y, 30.0f, 3.0f);
}

TEST_F (ComboBoxes, MenuItemWithTextPlacesIconAndText)
{
    CustomMenuItem item (squareIcon (Colours::red), "Change Colors", false);
    int w = 0, h = 0;
    item.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);
    // With a text, the icon is a square inset by 6 on a 25 pixel item: 25 - 2 * 6 = 13.
    EXPECT_EQ (CustomMenuItem::getIconArea (100, 25, true), Rectangle<float> (6.0f, 6.0f, 13.0f, 13.0f));
    EXPECT_EQ (CustomMenuItem::getTextArea (100, 25), Rectangle<int> (25, 0, 75, 25));

    item.setSize (100, 25);
    const auto image = snapshot (item);
    const auto red = boundsOf (image, [] (Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getAlpha() > 200; });
    // Allows one pixel around the 13 pixel icon area for soft edges.
    EXPECT_TRUE (Rectangle<int> (5, 5, 15, 15).contains (red)) << red.toString();
    EXPECT_GT (red.getWidth(), 10);
    EXPECT_GT (countPixels (image, { 25, 0, 75, 25 }, [] (Colour c) { return c.getAlpha() > 100; }), 20);
    // Columns 20 to 23 must stay empty, so that icon and text do not run into each other.
    EXPECT_EQ (countPixels (image, { 20, 0, 4, 25 }, [] (Colour c) { return c.getAlpha() > 100; }), 0);

    // Without a text the icon stretches over the item.
    CustomMenuItem plain (squareIcon (Colours::red), {}, false);
    plain.setSize (100, 25);
    const auto stretched = boundsOf (snapshot (plain), [] (Colour c) { return c.getRed() > 200 && c.getAlpha() > 200; });
    // The icon now spans about 10 to 90 of the 100 pixels, a tenth left free on either side.
    EXPECT_NEAR (stretched.getX(), 10, 1);
    EXPECT_NEAR (stretched.getRight(), 90, 1);
}

TEST_F (ComboBoxes, TickedMenuItemIsMarked)
{
    // The icons are transparent, so whatever appears in the left 20 columns can only be the tick.
    CustomMenuItem plain (squareIcon (Colours::transparentBlack), "x", false);
    CustomMenuItem ticked (squareIcon (Colours::transparentBlack), "x", true);
    plain.setSize (100, 25);
    ticked.setSize (100, 25);
    EXPECT_TRUE (isBlank (snapshot (plain).getClippedImage ({ 0, 0, 20, 25 })));
    EXPECT_FALSE (isBlank (snapshot (ticked).getClippedImage ({ 0, 0, 20, 25 })));
}

} // namespace combo_boxes_test
