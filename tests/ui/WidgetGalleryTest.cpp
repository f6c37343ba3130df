/*
 * Renders the widget gallery under two themes, then a settings window and a notice, and writes
 * each picture as a PNG artefact. Besides leaving files to look at, the tests check broad
 * properties, such as brightness, the number of differing pixels and a picture that isn't blank,
 * so small drawing changes don't break them.
 */
#include "UiTestKit.h"
#include "WidgetGallery.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

namespace widget_gallery_test
{

using namespace juce;
using namespace test::ui;

TEST (WidgetGallery, DarkAndLightThemesAsArtefacts)
{
    ensureStyleSheet();
    StyleSheet dark, light;
    light.setSeedColour (Colour (0xffe0c080));

    WidgetGallery gallery;
    Image images[2];
    int i = 0;
    for (auto* sheet : { &dark, &light })
    {
        // Lives for one pass, so the gallery lets go of a sheet before the next is set, and of the
        // last before the sheets are destroyed.
        ScopedLookAndFeel lf (gallery, *sheet);
        snapshot (gallery); // the first paint moves knobs' text boxes and centres combo labels
        images[i] = snapshot (gallery);
        const auto file = writeArtefact (images[i], i == 0 ? "widget-gallery-dark" : "widget-gallery-light");
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_GT (file.getSize(), 1000);
        ++i;
    }

    EXPECT_EQ (images[0].getWidth(), 400);
    EXPECT_EQ (images[0].getHeight(), 300);
    // This point lies outside every widget, so it shows the plain background: opaque, nearly black
    // in one theme and bright in the other.
    EXPECT_EQ (images[0].getPixelAt (395, 295).getAlpha(), 255);
    EXPECT_LT (images[0].getPixelAt (395, 295).getBrightness(), 0.1f);
    EXPECT_GT (images[1].getPixelAt (395, 295).getBrightness(), 0.7f);
    // At least half of the 120000 pixels must change by more than 8 in some channel, which proves
    // that the theme reached the whole board.
    EXPECT_GT (countDifferences (images[0], images[1], 8), 400 * 300 / 2);

    // The password label never shows its text, in either theme.
    for (auto& image : images)
    {
        Label clear ("name", "secret");
        clear.setBounds (gallery.password.getBounds());
        const auto area = gallery.password.getBounds();
        EXPECT_GT (countDifferences (image.getClippedImage (area), snapshot (clear), 8), 0);
    }
}

TEST (WidgetGallery, SettingsWindowAndNoticeAsArtefacts)
{
    ensureStyleSheet();
    auto* content = new WidgetGallery();
    SettingsWindow window ("Save Preset", content, 1.0f);
    // The frame is compared by averages over strips, so title text barely sways the result. The
    // lower strip is the two rows just above the last one.
    const auto frame = snapshot (window);
    writeArtefact (frame, "settings-window");
    // The title bar is lighter than the frame's body below the content.
    EXPECT_GT (averageColour (frame, { 100, 2, 100, 20 }).getBrightness(), averageColour (frame, { 100, frame.getHeight() - 3, 100, 2 }).getBrightness());

    // The pointer turns null if the notice is deleted elsewhere, and the delete at the end then
    // does nothing.
    Component::SafePointer<DisplayWindow> notice (new DisplayWindow (" Waiting for Midi "));
    const auto shown = snapshot (*notice);
    writeArtefact (shown, "notice");
    EXPECT_FALSE (isBlank (shown));
    delete notice.getComponent();
}

} // namespace widget_gallery_test
