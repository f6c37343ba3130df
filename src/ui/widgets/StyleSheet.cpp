/*
 * Draws the program's JUCE widgets and derives their colours and icons from one seed colour.
 * setSeedColour computes a palette, stores it as colour ids and as members, then rebuilds the
 * icons and copies the palette onto JUCE's own widget ids; the draw methods later look colours up
 * with findColour, and several turn the hue slightly by position or size. Sheets share one pair of
 * typefaces through a weak pointer, and a button's face and rim are kept as pictures on the button
 * itself. ensureStyleSheet creates and installs the process-wide sheet, and releaseStyleSheet
 * uninstalls it before deleting it.
 */
#include "StyleSheet.h"
#include "XEventWake.h"
#include "BinaryData.h"
#include "PlacedPictures.h"
#include "core/ParameterValueObject.h"
#include <juce_audio_utils/juce_audio_utils.h>

using namespace juce;

namespace
{
    constexpr float pi = MathConstants<float>::pi;

    /** The process-wide typeface holder: never keeps the faces alive by itself. */
    struct TypefaceHolder
    {
        SpinLock lock;
        // The sheets hold the shared pointers. When the last sheet goes, this one expires and the
        // next call of obtainTypefaces loads the fonts again.
        std::weak_ptr<StyleSheet::Typefaces> current;
    };

    TypefaceHolder& typefaceHolder()
    {
        static TypefaceHolder holder;
        return holder;
    }

    /** The sheet ensureStyleSheet made; cleared by that sheet's destructor. */
    StyleSheet* processSheet = nullptr;

    Colour hueShifted (Colour c, float amount) { return c.withRotatedHue (amount); }
}

// Name of the component property that holds a password label's hint; drawLabel shows it while the
// label's text is empty.
const Identifier StyleSheet::placeholderProperty ("placeholder");

//==============================================================================
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::obtainTypefaces()
{
    auto& holder = typefaceHolder();
    // The lock covers the look-up as well as the loading, so two callers at the same time cannot
    // both find the holder empty and create two sets of faces.
    const SpinLock::ScopedLockType sl (holder.lock);

    // Locking the weak pointer yields a share that keeps the faces alive from here on; testing it
    // for expiry first and locking afterwards could lose them in between.
    if (auto alive = holder.current.lock())
        return alive;

    auto faces = std::make_shared<Typefaces>();
    faces->upright = Typeface::createSystemTypefaceFor (BinaryData::Poppins_600SemiBold_ttf,
                                                        (size_t) BinaryData::Poppins_600SemiBold_ttfSize);
    faces->italic = Typeface::createSystemTypefaceFor (BinaryData::Poppins_600SemiBold_Italic_ttf,
                                                       (size_t) BinaryData::Poppins_600SemiBold_Italic_ttfSize);
    holder.current = faces;
    return faces;
}

Colour StyleSheet::getDefaultSeed()
{
    // Keeps the hue of the light blue but makes it dark and pale. With a brightness of 0.1,
    // setSeedColour takes the dark branch and gets a background brightness of 0.25 x (1 - 0.8) =
    // 0.05.
    return Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
}

namespace
{
    /** Makes one click on a popup-menu item choose it every time.

        JUCE's menus choose on a release only when an earlier event saw the button held (a
        press and its release handled in one message-loop turn, as a touch-pad tap brings
        them, can read as never held), when the menu has been open for 250 ms, and when the
        item under the pointer is the highlighted one (a pointer that jumps past an open
        sub-menu keeps the old highlight). This listener of every shown menu window and its
        items completes a press and release on one item that the menu itself left unchosen,
        through the item's own "press" action, so the menu's callback and the item's action run
        once. A release over a menu after a press elsewhere (press, drag onto an item, release)
        stays the menu's. */
    class MenuClickCompleter : public MouseListener
    {
    public:
        /** Called when a menu draws: listens to every menu window shown (a window keeps one
            listener however often it draws, and takes it along when it goes). */
        static void listenToShownMenus()
        {
            // Menu windows lie directly on the desktop, so its top-level components are searched
            // by name. The second argument of addMouseListener includes nested children, without
            // which a press on an item would not be reported here.
            auto& desktop = Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != nullptr && isMenuWindow (*c))
                    c->addMouseListener (&instance(), true);
        }

        // Runs after the menu had its own chance at the release. If the menu has chosen, it has
        // left the modal stack, findMenuItem returns null and nothing is pressed a second time.
        // The bounds test drops a release that was dragged off the item, and the role test drops
        // children of the menu that are not items, such as a header or a separator.
        void mouseUp (const MouseEvent& e) override
        {
            // The release goes to the component that took the press: here, a menu item.
            if (auto* item = findMenuItem (e.eventComponent); item != nullptr && item->getScreenBounds().contains (e.getScreenPosition()))
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getRole() == AccessibilityRole::menuItem)
                    handler->getActions().invoke (AccessibilityActionType::press);
        }

    private:
        // One object serves the whole process: the menus store a plain pointer to it, so it has to
        // outlive them, and registering the same pointer again is what keeps repeated calls from
        // adding up.
        static MenuClickCompleter& instance()
        {
            static MenuClickCompleter completer;
            return completer;
        }

        static bool isMenuWindow (const Component& c) { return c.getName() == "menu"; }

        /** JUCE names its menu windows "menu"; their children are the items. A menu that has
            chosen or closed has left the modal stack, even while it is still shown. */
        static bool isOpenMenuWindow (const Component& c)
        {
            auto* modal = Component::getCurrentlyModalComponent();
            return isMenuWindow (c) && c.isShowing() && modal != nullptr && isMenuWindow (*modal);
        }

        // Climbs from the component that took the event until the parent is an open menu window,
        // and returns that direct child of the menu. A press on something nested inside an item
        // therefore still finds the item; a component outside an open menu gives null.
        static Component* findMenuItem (Component* c)
        {
            for (; c != nullptr; c = c->getParentComponent())
                if (auto* parent = c->getParentComponent(); parent != nullptr && isOpenMenuWindow (*parent))
                    return c;
            return nullptr;
        }
    };
}

StyleSheet::StyleSheet()
    : iconTable ({ &powerIcon, &powerOnIcon, &boltIcon, &recordOffIcon, &recordOnIcon, &discDimIcon,
                   &discBlueIcon, &layersIcon, &playIcon, &pauseIcon, &playLitIcon, &playDimIcon, &ringIcon,
                   &stopIcon, &deleteIcon, &nextIcon, &previousIcon, &stopLightIcon, &uploadIcon,
                   &downloadIcon, &addFolderIcon, &shareIcon, &trayRightIcon, &trayLeftIcon, &closeIcon,
                   &loopIcon, &loopThemeIcon, &loopLitIcon, &targetIcon, &targetThemeIcon, &targetLitIcon,
                   &bypassIcon, &bypassOnIcon, &rampIcon, &rampLitIcon, &swapIcon, &forwardIcon,
                   &forwardLitIcon, &backIcon, &backLitIcon, &detachIcon, &listIcon, &listLitIcon, &menuIcon,
                   &copyIcon, &copyLitIcon, &arrowUpIcon, &arrowRightIcon, &arrowUpLitIcon, &arrowDownIcon,
                   &arrowDownLitIcon, &homeIcon, &homeLitIcon, &starIcon, &slicesIcon, &speakerIcon,
                   &gridIcon, &plusIcon, &crossIcon, &arrowStrokeIcon, &folderIcon, &fileIcon,
                   &metronomeIcon, &fadersIcon, &lockIcon, &dollarIcon, &tickIcon, &searchIcon,
                   &zoomInIcon, &cameraIcon, &cloudIcon, &bookIcon, &userIcon, &envelopeIcon, &mixerIcon,
                   &noiseIcon, &sineIcon, &gradientIcon, &settingsIcon, &refreshIcon, &stepsIcon,
                   &followerIcon, &modulationIcon, &lowPassIcon, &highPassIcon, &bandPassIcon, &notchIcon,
                   &lowShelfIcon, &highShelfIcon, &peakIcon })
{
    contrast = 0.0f;
    sat = 0.0f;
    typefaces = obtainTypefaces();

    // The indicator colour does not come from the seed. It has to be set before setSeedColour,
    // which reads it to derive the muted and the contrasting indicator colours.
    setColour (indicatorColourId, Colour (0xffdaa520));
    setSeedColour (getDefaultSeed());
    rebuildIcons();

    // Clears JUCE's typeface cache when this changes the default.
    setDefaultSansSerifTypeface (typefaces->upright);
}

StyleSheet::~StyleSheet()
{
    // Only the sheet made by ensureStyleSheet clears the pointer; a sheet created elsewhere leaves
    // it alone. Without this, a sheet deleted at shutdown would leave a dangling pointer that
    // ensureStyleSheet could install again.
    if (processSheet == this)
        processSheet = nullptr;
}

//==============================================================================
void StyleSheet::setSeedColour (Colour seed)
{
    // The saturation is held between 0.1 and 0.66, so a grey seed still gives a slightly tinted
    // theme and a vivid one does not glare. The sat member keeps this value as it is before a
    // light theme halves it below.
    auto s = jlimit (0.1f, 0.66f, seed.getSaturation());
    sat = s;

    const auto b = seed.getBrightness();
    const bool light = b >= 0.5f;
    // The distance from middle brightness, stretched to 0 to 1: both 0.1 and 0.9 give 0.8. It says
    // how far the theme moves towards its extreme, while the light flag says in which direction.
    const auto d = 2.0f * std::abs (b - 0.5f);

    if (light)
        s *= 0.5f;

    const Colour seedColour (seed.getHue(), s, b, (uint8) 255);
    setColour (seedColourId, seedColour);

    // Light themes get a background brightness of 0.75 to 1, dark ones of 0.25 down to 0, and the
    // range between is left out so that text keeps its contrast. A seed brightness of 0.9 gives
    // 0.75 + 0.25 x 0.8 = 0.95, one of 0.1 gives 0.05; crossing 0.5 jumps from about 0.25 to 0.75.
    const auto bgBrightness = light ? 0.75f + 0.25f * d : 0.25f * (1.0f - d);
    const auto bg = seedColour.withBrightness (bgBrightness).withSaturation (s * 0.5f);
    // Text is the background at the opposite end of the brightness scale. Surface and widget lie
    // 20 and 40 percent of the way from background to text, so they stand out from the background
    // in a light theme as well as in a dark one.
    const auto text = bg.withBrightness (light ? 0.1f : 0.9f);
    const auto deep = bg.withMultipliedBrightness (0.33f);
    const auto surface = bg.interpolatedWith (text, 0.2f);
    const auto widget = bg.interpolatedWith (text, 0.4f);
    const auto fg = text.withSaturation (0.1f);
    const auto overlay = bg.withBrightness (0.95f).withSaturation (0.1f).withAlpha ((uint8) 242);
    const auto outline = text.withAlpha ((uint8) 168);
    // The accent takes the hue opposite the widget colour and is then mixed half and half with
    // gold. The lower limit of 0.33 keeps that hue visible when the seed is nearly grey or the
    // light branch has halved its saturation.
    const auto u = s >= 0.33f ? s : 0.33f;
    const auto accent = widget.withRotatedHue (0.5f).withSaturation (u).withBrightness (0.5f)
                            .interpolatedWith (Colour (0xffffd700), 0.5f);
    const auto blend50 = fg.interpolatedWith (accent, 0.5f);
    const auto blend75 = fg.interpolatedWith (accent, 0.75f);

    // The same colours are also kept as members. rebuildIcons and applyWidgetColours read some of
    // them directly, so they must hold the new values before those two are called at the end of
    // this method.
    bgColour = bg;
    deepColour = deep;
    surfaceColour = surface;
    widgetColour = widget;
    outlineColour = outline;
    accentColour = accent;
    textColour = fg;
    overlayColour = overlay;
    secondTextColour = fg;
    blend50Colour = blend50;
    blend75Colour = blend75;

    setColour (backgroundColourId, bg);
    setColour (surfaceColourId, surface);
    setColour (widgetColourId, widget);
    setColour (outlineColourId, outline);
    setColour (textColourId, fg);
    setColour (overlayColourId, overlay);
    setColour (secondTextColourId, fg);
    setColour (textAccentBlend50ColourId, blend50);
    setColour (textAccentBlend75ColourId, blend75);
    setColour (whiteColourId, Colour (0xffffffff));
    setColour (linkColourId, Colour (0xffaaaaee).interpolatedWith (fg, 0.3f));
    setColour (deepBackgroundColourId, deep);
    setColour (paletteRedColourId, Colour (0xffff0000));
    setColour (paletteOrangeRedColourId, Colour (0xffff4500));
    setColour (paletteGreenColourId, Colour (0xff008000));
    setColour (paletteBlueColourId, Colour (0xff0000ff));
    setColour (paletteGreyColourId, Colour (0xff808080));
    setColour (paletteYellowColourId, Colour (0xffffff00));
    setColour (paletteLightBlueColourId, Colour (0xffadd8e6));

    // The indicator colour is whatever was last set under its id, so a caller that changes it has
    // to run setSeedColour again for these two derived colours to follow. The muted one becomes
    // pale in a light theme and dark in a dark one; the contrasting one moves 55 percent towards
    // black or white.
    const auto g = findColour (indicatorColourId);
    setColour (mutedIndicatorColourId, light ? g.withMultipliedBrightness (1.5f).withSaturation (0.2f)
                                             : g.withMultipliedBrightness (0.33f).withSaturation (0.6f));
    setColour (indicatorContrastColourId, g.interpolatedWith (light ? Colour (0xff000000) : Colour (0xffffffff), 0.55f));

    setColour (surfaceShadeColourId, surface.darker());

    // Only the base class's own drawing reads the scheme record; it is overwritten in place
    // so the base's colour initialisation does not run again over the table below.
    auto& scheme = getCurrentColourScheme();
    // Outline and highlight entries are taken from JUCE's dark scheme whatever the seed is, so
    // they stay the same when the theme turns light.
    const auto dark = getDarkColourScheme();
    scheme.setUIColour (ColourScheme::windowBackground, bg);
    scheme.setUIColour (ColourScheme::widgetBackground, bg);
    scheme.setUIColour (ColourScheme::menuBackground, Colour (0xff008000));
    scheme.setUIColour (ColourScheme::defaultFill, Colour (0xff008000));
    scheme.setUIColour (ColourScheme::defaultText, Colour (0xffffff00));
    scheme.setUIColour (ColourScheme::menuText, Colour (0xffffd700));
    scheme.setUIColour (ColourScheme::outline, dark.getUIColour (ColourScheme::outline));
    scheme.setUIColour (ColourScheme::highlightedText, dark.getUIColour (ColourScheme::highlightedText));
    scheme.setUIColour (ColourScheme::highlightedFill, dark.getUIColour (ColourScheme::highlightedFill));

    // Icons and widget colours hold copies of the palette, not references to it. Both have to be
    // renewed after each change of the colours above, or they would go on showing the previous
    // theme.
    rebuildIcons();
    applyWidgetColours();
}

// Copies the sheet's palette onto the ids that JUCE's own widgets look up. It reads only the
// sheet's ids and accentColour and writes only widget ids, so the order of the lines does not
// matter, but the palette must be complete before the call. A colour set on a single component
// still wins over these.
void StyleSheet::applyWidgetColours()
{
    auto id = [this] (int n) { return findColour (n); };
    const auto transparent = Colour (0x00000000);

    setColour (ResizableWindow::backgroundColourId, id (widgetColourId));
    setColour (DocumentWindow::textColourId, id (textColourId));
    setColour (AlertWindow::backgroundColourId, id (backgroundColourId));
    setColour (AlertWindow::textColourId, id (textColourId));
    setColour (AlertWindow::outlineColourId, id (widgetColourId));
    setColour (ProgressBar::backgroundColourId, id (backgroundColourId));
    setColour (CaretComponent::caretColourId, id (textColourId));
    setColour (TextEditor::backgroundColourId, id (backgroundColourId));
    setColour (TextEditor::textColourId, id (textColourId));
    setColour (TextEditor::highlightColourId, id (textColourId).withAlpha ((uint8) 102));
    setColour (TextEditor::highlightedTextColourId, id (textColourId));
    setColour (TextEditor::outlineColourId, id (widgetColourId));
    setColour (TextEditor::focusedOutlineColourId, id (outlineColourId));
    setColour (ListBox::backgroundColourId, id (deepBackgroundColourId));
    setColour (ListBox::outlineColourId, id (outlineColourId));
    setColour (ListBox::textColourId, id (textColourId));
    setColour (FileChooserDialogBox::titleTextColourId, id (textColourId));
    setColour (FileSearchPathListComponent::backgroundColourId, id (widgetColourId));
    setColour (TreeView::backgroundColourId, id (surfaceColourId));
    setColour (TreeView::selectedItemBackgroundColourId, id (widgetColourId));
    // Odd and even rows turn the surface hue by 0.02 of a circle, about 7 degrees, in opposite
    // directions, so neighbouring rows can be told apart at the same brightness.
    setColour (TreeView::oddItemsColourId, hueShifted (id (surfaceColourId), 0.02f));
    setColour (TreeView::evenItemsColourId, hueShifted (id (surfaceColourId), -0.02f));
    setColour (DirectoryContentsDisplayComponent::highlightColourId, id (surfaceColourId));
    setColour (DirectoryContentsDisplayComponent::textColourId, id (textColourId).withBrightness (0.8f));
    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, id (widgetColourId));
    // Setting the track colour, even to a transparent one, counts as specifying it. drawScrollbar
    // then takes it as it is and does not derive a shaded track from the thumb colour.
    setColour (ScrollBar::trackColourId, transparent);
    setColour (ComboBox::textColourId, id (textColourId).withBrightness (0.8f));
    setColour (ComboBox::backgroundColourId, id (deepBackgroundColourId).withAlpha ((uint8) 168));
    setColour (ComboBox::outlineColourId, id (outlineColourId));
    setColour (ComboBox::buttonColourId, id (outlineColourId));
    setColour (ComboBox::arrowColourId, id (widgetColourId));
    setColour (TabbedButtonBar::tabOutlineColourId, id (surfaceColourId));
    setColour (TabbedButtonBar::tabTextColourId, id (textColourId));
    setColour (TabbedButtonBar::frontOutlineColourId, id (surfaceColourId).withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, id (indicatorColourId));
    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);
    setColour (Label::backgroundColourId, id (backgroundColourId));
    setColour (Label::textColourId, id (textColourId));
    setColour (Label::outlineColourId, transparent);
    setColour (PopupMenu::backgroundColourId, id (deepBackgroundColourId).withAlpha ((uint8) 252));
    setColour (PopupMenu::textColourId, id (textColourId));
    setColour (PopupMenu::headerTextColourId, id (textColourId).brighter());
    setColour (PopupMenu::highlightedBackgroundColourId, id (outlineColourId).withAlpha ((uint8) 128));
    setColour (PopupMenu::highlightedTextColourId, id (textColourId).brighter());
    setColour (Slider::backgroundColourId, id (deepBackgroundColourId));
    setColour (Slider::thumbColourId, id (backgroundColourId).withBrightness (0.8f));
    setColour (Slider::trackColourId, id (backgroundColourId).withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, id (surfaceColourId).brighter());
    setColour (Slider::rotarySliderOutlineColourId, id (surfaceColourId).brighter());
    setColour (Slider::textBoxTextColourId, id (textColourId).darker().withAlpha ((uint8) 217));
    setColour (Slider::textBoxBackgroundColourId, id (backgroundColourId).darker().withAlpha ((uint8) 217));
    setColour (Slider::textBoxHighlightColourId, id (textColourId).darker().withAlpha ((uint8) 217));
    setColour (Slider::textBoxOutlineColourId, id (widgetColourId).darker().withAlpha ((uint8) 217));
    setColour (TextButton::buttonColourId, id (surfaceColourId));
    // The factor of 1.8 sets a button that is on clearly apart from one that is off. Brightness
    // stops at 1, so a bright widget colour gains less from it.
    setColour (TextButton::buttonOnColourId, id (widgetColourId).withMultipliedBrightness (1.8f));
    setColour (TextButton::textColourOffId, id (textColourId).withMultipliedBrightness (0.8f));
    setColour (TextButton::textColourOnId, id (textColourId));
    setColour (MidiKeyboardComponent::whiteNoteColourId, id (widgetColourId).withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, id (widgetColourId).withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, id (deepBackgroundColourId).withAlpha ((uint8) 128));
    setColour (MidiKeyboardComponent::shadowColourId, id (deepBackgroundColourId).withAlpha ((uint8) 128));
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, accentColour.withAlpha ((uint8) 168));
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, accentColour);
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, id (surfaceColourId));
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, id (textColourId));
    setColour (TooltipWindow::backgroundColourId, id (backgroundColourId));
    setColour (TooltipWindow::textColourId, id (textColourId));
    setColour (TooltipWindow::outlineColourId, id (textColourId));
    setColour (HyperlinkButton::textColourId, id (linkColourId));
}

//==============================================================================
// Icons

namespace
{
    // Writes the outline and the paint into an existing icon, so pointers to the icon members stay
    // valid across a rebuild. An empty optional leaves the icon's present fill or stroke paint
    // untouched, which differs from passing a transparent colour; the stroke thickness is replaced
    // on each call.
    void setIcon (DrawablePath& icon, const Path& outline, std::optional<FillType> fill,
                  std::optional<FillType> stroke, float thickness)
    {
        icon.setPath (outline);
        if (fill.has_value())
            icon.setFill (*fill);
        if (stroke.has_value())
            icon.setStrokeFill (*stroke);
        icon.setStrokeType (PathStrokeType (thickness));
    }

    // Adds a thin closed rectangle of the given width along the line, not a bare line. The icon's
    // stroke then runs round that rectangle, so the visible bar is wider than width by about the
    // stroke thickness.
    void line (Path& p, float x1, float y1, float x2, float y2, float width)
    {
        p.addLineSegment ({ x1, y1, x2, y2 }, width);
    }

    // The first point starts a new sub-path, so several polygons can go into one path without
    // being joined. An open polygon leaves its end unstroked, although a fill would still close
    // it; an empty list adds nothing unless closed asks for the current sub-path to be closed.
    void polygon (Path& p, std::initializer_list<Point<float>> points, bool closed)
    {
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        if (closed)
            p.closeSubPath();
    }

    Path tray()
    {
        Path p;
        polygon (p, { { 0, 7 }, { 0, 10 }, { 10, 10 }, { 10, 7 } }, false);
        return p;
    }

    Path powerSign()
    {
        Path p;
        line (p, 5, -0.5f, 5, 4, 1);
        // Angles count clockwise from 12 o'clock. Going from -45 down to -315 degrees sweeps 270
        // degrees anticlockwise and leaves a quarter open at the top, where the upright bar
        // stands.
        p.addArc (0, 0, 10, 10, -pi / 4, -7 * pi / 4, true);
        return p;
    }

    Path playTriangle()
    {
        Path p;
        p.addTriangle (0, 0, 0, 40, 35, 20);
        return p;
    }

    Path loopShape()
    {
        Path p;
        p.addEllipse (0, 0, 20, 20);
        // The arrow heads sit where the circle crosses y = 10: the right one points down and the
        // left one up, so both follow a clockwise turn. They reach 3 units beyond the circle,
        // which makes the path 26 wide and 20 high.
        p.addTriangle (17, 10, 23, 10, 20, 14);
        p.addTriangle (-3, 10, 3, 10, 0, 6);
        return p;
    }

    Path targetShape()
    {
        Path p;
        p.addEllipse (8.5f, 8.5f, 2, 2);
        p.addEllipse (7.5f, 7.5f, 3, 3);
        p.addEllipse (6, 6, 6, 6);
        p.addEllipse (3, 3, 12, 12);
        return p;
    }

    Path bypassShape()
    {
        Path p;
        p.addEllipse (0, 0, 20, 20);
        line (p, 5, 15, 15, 5, 1);
        return p;
    }

    Path rampShape()
    {
        Path p;
        line (p, 0, 0, 0, 20, 1);
        line (p, 0, 20, 20, 20, 1);
        line (p, 0, 0, 20, 20, 1);
        return p;
    }

    // Two angle brackets side by side, each made of two bars. The backward pair is written out
    // with its own coordinates instead of mirroring the forward one, so a change of shape has to
    // be made in both branches.
    Path chevrons (bool forward)
    {
        Path p;
        if (forward)
        {
            line (p, 10, 0, 20, 10, 1); line (p, 20, 10, 10, 20, 1);
            line (p, 2, 0, 12, 10, 1);  line (p, 12, 10, 2, 20, 1);
        }
        else
        {
            line (p, 10, 0, 0, 10, 1);  line (p, 0, 10, 10, 20, 1);
            line (p, 17, 0, 7, 10, 1);  line (p, 7, 10, 17, 20, 1);
        }
        return p;
    }

    Path listShape()
    {
        Path p;
        // Three rows 10 units apart, each a short mark at the left and a bar from x = 10 to 25.
        for (float y : { 0.0f, 10.0f, 20.0f })
        {
            line (p, 0, y, 1, y, 2);
            line (p, 10, y, 25, y, 2);
        }
        return p;
    }

    Path copyShape()
    {
        Path p;
        p.addRectangle (0, 10, 20, 20);
        line (p, 5, 5, 25, 5, 1);
        line (p, 25, 5, 25, 25, 1);
        line (p, 10, 0, 30, 0, 1);
        line (p, 30, 0, 30, 20, 1);
        return p;
    }

    Path arrowUp()
    {
        Path p;
        line (p, 10, 20, 10, 5, 1);
        p.addTriangle (10, 0, 13.5f, 6, 6.5f, 6);
        return p;
    }

    Path arrowDown()
    {
        Path p;
        line (p, 10, 0, 10, 15, 1);
        p.addTriangle (10, 20, 13.5f, 15, 6.5f, 15);
        return p;
    }

    Path house()
    {
        Path p;
        polygon (p, { { 10, 0 }, { 4, 6 }, { 5, 6 }, { 5, 15 }, { 15, 15 }, { 15, 6 }, { 16, 6 }, { 10, 0 } }, false);
        return p;
    }

    Path folder()
    {
        Path p;
        polygon (p, { { 0, 3 }, { 3, 0 }, { 8, 0 }, { 11, 3 }, { 20, 3 }, { 20, 20 }, { 0, 20 } }, true);
        return p;
    }

    Path magnifier()
    {
        Path p;
        p.addEllipse (0, 0, 10, 10);
        polygon (p, { { 8, 8 }, { 15, 15 } }, false);
        return p;
    }

    // Outlines shared by the icon members and the parameter icons.
    Path sheetIconBolt()
    {
        Path p;
        polygon (p, { { 5, 0 }, { 0, 8 }, { 6, 8 }, { 0, 16 } }, true);
        return p;
    }

    Path sheetIconDisc()
    {
        Path p;
        p.addEllipse (0, 0, 20, 20);
        return p;
    }

    Path sheetIconLayers()
    {
        Path p;
        polygon (p, { { 10, 0 }, { 0, 5 }, { 10, 10 }, { 20, 5 } }, true);
        polygon (p, { { 0, 10 }, { 10, 15 }, { 20, 10 } }, false);
        polygon (p, { { 0, 15 }, { 10, 20 }, { 20, 15 } }, false);
        return p;
    }

    Path sheetIconSquare()
    {
        Path p;
        p.addRectangle (0, 0, 16, 16);
        return p;
    }

    Path sheetIconCross()
    {
        Path p;
        line (p, 0, 0, 20, 20, 1);
        line (p, 0, 20, 20, 0, 1);
        return p;
    }

    Path sheetIconNext()
    {
        Path p;
        p.addTriangle (0, 0, 0, 40, 35, 20);
        line (p, 35, 0, 35, 40, 2);
        return p;
    }

    Path sheetIconPrevious()
    {
        Path p;
        p.addTriangle (40, 0, 40, 40, 5, 20);
        line (p, 0, 0, 0, 40, 2);
        return p;
    }

    Path sheetIconSpeaker()
    {
        Path p;
        polygon (p, { { 2.5f, 3 }, { 0, 3 }, { 0, 7 }, { 2.5f, 7 }, { 6, 10 }, { 6, 0 } }, true);
        return p;
    }

    Path sheetIconSlices()
    {
        Path p;
        p.addRectangle (0, 0, 8, 15);
        p.addRectangle (8, 0, 8, 15);
        p.addRectangle (16, 0, 8, 15);
        line (p, 8, 0, 8, 6, 4);
        line (p, 16, 0, 16, 6, 4);
        return p;
    }

    Path sheetIconPlus()
    {
        Path p;
        line (p, 10, 5, 10, 15, 1);
        line (p, 5, 10, 15, 10, 1);
        // Empty sub-paths pin the bounds to 20 x 20 whatever the cross.
        p.startNewSubPath (0, 0);
        p.startNewSubPath (20, 20);
        return p;
    }

    Path sheetIconLock()
    {
        Path p;
        p.addRectangle (0, 12, 20, 20);
        p.addArc (2, 0, 16, 16, -pi / 2, pi / 2, true);
        return p;
    }

    /** The outline of a stroke along an arc about (cx, cy), angles clockwise from 12 o'clock:
        closed, so a fill stays inside the band. */
    Path sheetIconArcBand (float cx, float cy, float r, float from, float to, float width)
    {
        Path arc, band;
        arc.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
        // Stroking the arc into a second path turns the line into an area. The butt ends stop
        // exactly at the two angles, so an arrow head or an ear cup can be set against them
        // without overlap from rounded caps.
        PathStrokeType (width, PathStrokeType::curved, PathStrokeType::butt).createStrokedPath (band, arc);
        return band;
    }

    /** Two arrows chasing each other round a circle (20 x 20). */
    Path sheetIconSync()
    {
        Path p;
        const float cx = 10, cy = 10, r = 8;
        // The two arcs start half a turn apart and each covers 0.7 pi, or 126 degrees. That leaves
        // 0.3 pi, or 54 degrees, before the next arc, which is the room the arrow head needs.
        for (float start : { 0.1f * pi, 1.1f * pi })
        {
            const auto end = start + 0.7f * pi;
            p.addPath (sheetIconArcBand (cx, cy, r, start, end, 1.5f));
            // The head points along the turn at the arc's end.
            const Point<float> at (cx + r * std::sin (end), cy - r * std::cos (end));
            // With y pointing down and angles clockwise from the top, (sin, -cos) points outwards
            // and its derivative (cos, sin) points along the turn. For the first arc, end is 0.8
            // pi and the head sits at about 14.7, 16.5. Its base reaches 3 units to either side of
            // the arc and its tip 4 units ahead.
            const Point<float> along (std::cos (end), std::sin (end)), out (std::sin (end), -std::cos (end));
            const auto tip = at + along * 4.0f;
            const auto a = at + out * 3.0f, b = at - out * 3.0f;
            p.addTriangle (a.x, a.y, b.x, b.y, tip.x, tip.y);
        }
        return p;
    }

    /** An axis with a plus sign above the baseline (16 x 20). */
    Path sheetIconUnipolar()
    {
        Path p;
        line (p, 0, 0, 0, 20, 1);
        line (p, 0, 20, 16, 20, 1);
        line (p, 6, 8, 14, 8, 1);
        line (p, 10, 4, 10, 12, 1);
        return p;
    }

    /** An axis with a plus sign above and a minus sign below the centre line (16 x 20). */
    Path sheetIconBipolar()
    {
        Path p;
        line (p, 0, 0, 0, 20, 1);
        line (p, 0, 10, 16, 10, 1);
        line (p, 7, 3, 13, 3, 1);
        line (p, 10, 0, 10, 6, 1);
        line (p, 6, 16, 14, 16, 1);
        return p;
    }

    /** Headphones: a band over two ear cups (20 x 20). */
    Path sheetIconHeadphones()
    {
        Path p = sheetIconArcBand (10, 12, 8, -pi / 2, pi / 2, 2.0f);
        p.addRoundedRectangle (0.0f, 11.0f, 5.0f, 9.0f, 1.5f);
        p.addRoundedRectangle (15.0f, 11.0f, 5.0f, 9.0f, 1.5f);
        return p;
    }

    // Filter base curves.
    Path stepCurve()
    {
        Path p;
        // A response that is low on the left and high on the right. It starts and ends at y = 10,
        // so the line that a fill adds to close the shape runs along the baseline and only the
        // area under the curve is painted.
        p.startNewSubPath (0, 10);
        p.lineTo (10, 10);
        p.cubicTo (15, 10, 20, 0, 25, 0);
        p.lineTo (40, 0);
        p.lineTo (40, 10);
        return p;
    }

    Path bumpCurve()
    {
        // A single hump between x = 5 and 35 with its top at x = 20. Both ends lie on the baseline
        // at y = 10, so this one also closes along it when filled.
        Path p;
        p.startNewSubPath (0, 10);
        p.lineTo (5, 10);
        p.cubicTo (10, 10, 15, 0, 20, 0);
        p.cubicTo (25, 0, 30, 10, 35, 10);
        p.lineTo (40, 10);
        return p;
    }

    Path shelfCurve()
    {
        Path p;
        // Level at y = 0 up to x = 18, then a steep change to y = 10 by x = 22. The closing
        // stretch at x = 40 returns to the starting height.
        p.startNewSubPath (0, 0);
        p.lineTo (18, 0);
        p.cubicTo (20, 0, 20, 10, 22, 10);
        p.lineTo (40, 10);
        p.lineTo (40, 0);
        return p;
    }

    Path transformed (Path p, const AffineTransform& t)
    {
        p.applyTransform (t);
        return p;
    }

    // This maps y to 10 - y and thus mirrors a curve within its own height of 10. halfTurn maps x,
    // y to 40 - x, -y, which swaps left and right of the 40-wide curves but also moves them above
    // y = 0; that offset does not change the shape.
    const AffineTransform flipVertically = AffineTransform::verticalFlip (10.0f);
    const AffineTransform halfTurn = AffineTransform::rotation (pi, 20.0f, 0.0f);
}

// Gives the icon members their outlines and colours. textColour, bgColour and widgetColour are
// read from the members, so the method has to run again after the palette changes, as
// setSeedColour does. Since the icons are changed in place, a button that was given a copy earlier
// keeps its old look until it gets a new one.
void StyleSheet::rebuildIcons()
{
    const auto none = Colour (0x00000000);
    const Colour grey (0xff808080), lightGrey (0xffd3d3d3), silver (0xffc0c0c0), white (0xffffffff),
        gold (0xffffd700), goldenrod (0xffdaa520), darkGoldenrod (0xffb8860b), red (0xffff0000),
        darkRed (0xff8b0000), green (0xff008000), darkGreen (0xff006400), lightGreen (0xff90ee90),
        yellowGreen (0xff9acd32), blue (0xff0000ff), darkBlue (0xff00008b), skyBlue (0xff87ceeb),
        lightBlue (0xffadd8e6), lemonChiffon (0xfffffacd), salmon (0xfffa8072), beige (0xfff5f5dc),
        orange (0xffffa500), yellow (0xffffff00);
    // Stands for leaving a paint as it is: setIcon skips an empty optional. The colour none, in
    // contrast, replaces the paint with a transparent one.
    const std::optional<FillType> keep;
    const auto fg = textColour;

    setIcon (powerIcon, powerSign(), none, grey, 1);
    setIcon (powerOnIcon, powerSign(), none, gold, 1);
    setIcon (boltIcon, sheetIconBolt(), lightBlue.withAlpha (0.3f), lightBlue, 2);
    setIcon (recordOffIcon, sheetIconDisc(), darkRed.withAlpha (0.5f), darkRed, 4);
    setIcon (recordOnIcon, sheetIconDisc(), red, darkRed, 4);
    {
        Path p;
        p.addEllipse (0, 0, 45, 45);
        setIcon (discDimIcon, p, blue.withAlpha (0.5f), lightBlue.withAlpha (0.75f), 8);
        setIcon (discBlueIcon, p, blue, lightBlue, 8);
    }
    setIcon (layersIcon, sheetIconLayers(), red.withAlpha (0.5f), darkRed, 2);
    setIcon (playIcon, playTriangle(), darkGreen, green, 3);
    {
        Path p;
        line (p, 5, 0, 5, 20, 2);
        line (p, 15, 0, 15, 20, 2);
        setIcon (pauseIcon, p, none, fg, 5);
    }
    setIcon (playLitIcon, playTriangle(), lightGreen, green, 3);
    setIcon (playDimIcon, playTriangle(), none, lightGrey, 3);
    {
        Path p;
        p.addEllipse (4, 4, 8, 8);
        p.addEllipse (0, 0, 16, 16);
        setIcon (ringIcon, p, goldenrod, darkGoldenrod, 1);
    }
    setIcon (stopIcon, sheetIconSquare(), darkBlue, blue, 3);
    setIcon (deleteIcon, sheetIconCross(), none, red, 3);
    setIcon (nextIcon, sheetIconNext(), none, green, 5);
    setIcon (previousIcon, sheetIconPrevious(), none, green, 5);
    setIcon (stopLightIcon, sheetIconSquare(), blue, skyBlue, 3);
    {
        auto p = tray();
        p.addArrow ({ 5, 7, 5, 0 }, 1, 2, 1.5f);
        setIcon (uploadIcon, p, none, white, 1);
    }
    // Kept outside a block because the two sideways trays below are turned from the same path.
    Path download = tray();
    download.addArrow ({ 5, 0, 5, 7 }, 1, 2, 1.5f);
    setIcon (downloadIcon, download, none, white, 1);
    {
        auto p = folder();
        line (p, 5, 12, 15, 12, 1.5f);
        line (p, 10, 7, 10, 17, 1.5f);
        setIcon (addFolderIcon, p, none, white, 1.5f);
    }
    {
        Path p;
        p.addEllipse (0, 10, 5, 5);
        p.addEllipse (20, 0, 5, 5);
        p.addEllipse (20, 20, 5, 5);
        polygon (p, { { 20, 2.5f }, { 2.5f, 10 }, { 20, 22.5f } }, false);
        setIcon (shareIcon, p, bgColour, fg, 1);
    }
    // A quarter turn anticlockwise about 5, 5, the middle of the 10 x 10 tray, makes the downward
    // arrow point right; a further half turn about the same point makes it point left.
    auto trayRight = transformed (download, AffineTransform::rotation (-pi / 2, 5, 5));
    setIcon (trayRightIcon, trayRight, none, green, 0);
    setIcon (trayLeftIcon, transformed (trayRight, AffineTransform::rotation (pi, 5, 5)), none, yellowGreen, 0);
    {
        Path p;
        polygon (p, { { 0, 0 }, { 25, 25 } }, true);
        polygon (p, { { 0, 25 }, { 25, 0 } }, true);
        setIcon (closeIcon, p, keep, fg, 6);
    }
    setIcon (loopIcon, loopShape(), none, darkGreen, 3);
    setIcon (loopThemeIcon, loopShape(), none, fg, 3);
    setIcon (loopLitIcon, loopShape(), none, yellowGreen, 3);
    setIcon (targetIcon, targetShape(), none, white, 2);
    setIcon (targetThemeIcon, targetShape(), none, fg, 2);
    setIcon (targetLitIcon, targetShape(), none, yellowGreen, 2);
    setIcon (bypassIcon, bypassShape(), none, fg, 4);
    setIcon (bypassOnIcon, bypassShape(), none, red, 3);
    setIcon (rampIcon, rampShape(), keep, widgetColour, 4);
    setIcon (rampLitIcon, rampShape(), keep, goldenrod, 4);
    {
        Path p;
        line (p, 0, 5, 20, 5, 1);
        line (p, 20, 0, 0, 0, 1);
        line (p, 0, 0, 5, -3, 1);
        line (p, 20, 5, 15, 8, 1);
        setIcon (swapIcon, p, keep, ColourGradient (grey.withAlpha (0.8f), 0, 0, grey.withAlpha (0.2f), 0, 20, false), 1);
    }
    setIcon (forwardIcon, chevrons (true), keep, fg, 3);
    setIcon (forwardLitIcon, chevrons (true), keep, lightBlue, 3);
    setIcon (backIcon, chevrons (false), keep, fg, 3);
    setIcon (backLitIcon, chevrons (false), keep, lightBlue, 3);
    {
        Path p;
        p.addRectangle (0, 0, 20, 20);
        p.addRectangle (5, 5, 10, 10);
        setIcon (detachIcon, p, none, fg, 1);
    }
    setIcon (listIcon, listShape(), none, grey, 4);
    setIcon (listLitIcon, listShape(), none, gold, 4);
    {
        Path p;
        for (float y : { 0.0f, 10.0f, 20.0f })
            line (p, 0, y, 25, y, 4);
        setIcon (menuIcon, p, none, lightBlue, 1.5f);
    }
    setIcon (copyIcon, copyShape(), grey.withAlpha (0.33f), grey, 2);
    setIcon (copyLitIcon, copyShape(), lemonChiffon.withAlpha (0.5f), lemonChiffon, 2);
    setIcon (arrowUpIcon, arrowUp(), none, white, 5);
    {
        Path p;
        line (p, 0, 10, 10, 10, 1);
        p.addTriangle (10, 5, 15, 10, 10, 15);
        setIcon (arrowRightIcon, p, none, white, 5);
    }
    setIcon (arrowUpLitIcon, arrowUp(), none, goldenrod, 5);
    setIcon (arrowDownIcon, arrowDown(), none, white, 5);
    setIcon (arrowDownLitIcon, arrowDown(), none, goldenrod, 5);
    setIcon (homeIcon, house(), lightBlue.withAlpha (0.3f), lightBlue, 2);
    setIcon (homeLitIcon, house(), gold.withAlpha (0.3f), gold, 5);
    {
        Path p;
        p.addStar ({ 10, 10 }, 7, 5, 10, 0);
        setIcon (starIcon, p, none, lightBlue, 2);
    }
    setIcon (slicesIcon, sheetIconSlices(), none, lightGreen, 1);
    setIcon (speakerIcon, sheetIconSpeaker(), salmon.withAlpha (0.5f), salmon, 1.5f);
    {
        Path p;
        line (p, 5, 2, 5, 13, 0.5f);
        line (p, 10, 2, 10, 13, 0.5f);
        line (p, 2, 5, 13, 5, 0.5f);
        line (p, 2, 10, 13, 10, 0.5f);
        setIcon (gridIcon, p, none, lightGrey, 1);
    }
    setIcon (plusIcon, sheetIconPlus(), fg, fg, 0);
    {
        Path p;
        line (p, 0, 0, 10, 10, 2);
        line (p, 0, 10, 10, 0, 2);
        setIcon (crossIcon, p, none, lightBlue, 2);
    }
    {
        Path p;
        p.addArrow ({ 20, 0, 0, 20 }, 6, 6, 6);
        line (p, 15, 3, 17, 6, 2);
        setIcon (arrowStrokeIcon, p, none, yellow, 2);
    }
    setIcon (folderIcon, folder(), none, white, 1.5f);
    {
        Path p;
        polygon (p, { { 0, 0 }, { 6, 0 }, { 6, 4 }, { 10, 4 }, { 10, 12 }, { 0, 12 } }, true);
        polygon (p, { { 6, 0 }, { 10, 4 } }, false);
        setIcon (fileIcon, p, none, white, 1);
    }
    {
        Path p;
        polygon (p, { { 10, 0 }, { 13, 2 }, { 16, 20 }, { 13, 22 }, { 7, 22 }, { 4, 20 }, { 7, 2 } }, true);
        polygon (p, { { 10, 16 }, { 2, 2 } }, true);
        setIcon (metronomeIcon, p, gold.withAlpha (0.5f), gold, 1.33f);
    }
    {
        auto& random = Random::getSystemRandom();
        Path p;
        for (float x : { 5.0f, 10.0f, 15.0f, 20.0f })
        {
            // The upper end of the range is exclusive, so a knob lies at a whole number from 2 to
            // 17 on a bar of length 20. The positions are drawn anew on each rebuild, so this icon
            // changes whenever the seed colour is set.
            const auto c = (float) random.nextInt (Range<int> (2, 18));
            line (p, x, 0, x, 20, 1);
            line (p, x - 1.5f, c, x + 1.5f, c, 1);
        }
        setIcon (fadersIcon, p, none, silver, 1.2f);
    }
    setIcon (lockIcon, sheetIconLock(), gold.withAlpha (0.5f), gold, 2);
    {
        Path p;
        GlyphArrangement glyphs;
        // The sign is turned into a glyph outline, so it can be filled, scaled and copied like the
        // other path icons and needs no text drawing later.
        glyphs.addLineOfText (Font (25.0f), "$", 0, 0);
        glyphs.createPath (p);
        setIcon (dollarIcon, p, green, green, 0);
    }
    {
        Path p;
        line (p, 0, 5, 5, 10, 2);
        line (p, 5, 10, 10, 0, 2);
        setIcon (tickIcon, p, green, green, 0);
    }
    setIcon (searchIcon, magnifier(), none, white, 1);
    {
        auto p = magnifier();
        polygon (p, { { 5, 2 }, { 5, 8 } }, false);
        polygon (p, { { 2, 5 }, { 8, 5 } }, false);
        setIcon (zoomInIcon, p, none, white, 1);
    }
    {
        Path p;
        polygon (p, { { 0, 0 }, { 0, 30 }, { 50, 30 }, { 50, 0 }, { 40, 0 }, { 35, -10 }, { 15, -10 }, { 10, 0 }, { 0, 0 } }, true);
        p.addEllipse (15, 5, 20, 20);
        setIcon (cameraIcon, p, Colour (0xff00bfff).withSaturation (0.6f), Colours::black, 0);
    }
    {
        Path p;
        p.startNewSubPath (5, 20);
        // The last argument is false for the three arcs, so each is joined to the point before it
        // and they form one outline with the start point at the bottom. The third arc runs from
        // 2.06 pi to 3 pi, which is from just past 12 o'clock to 6 o'clock with a full turn added.
        p.addArc (0, 11, 7, 9, -pi, 0, false);
        p.addArc (7, 5, 10, 9, -0.6f * pi, pi / 2, false);
        p.addArc (17, 10, 7, 10, 2.06f * pi, 3 * pi, false);
        p.closeSubPath();
        setIcon (cloudIcon, p, beige.withAlpha (0.6f), beige, 2);
    }
    {
        Path p;
        polygon (p, { { 0, 0 }, { 0, 17 }, { 14, 20 }, { 14, 3 } }, true);
        line (p, 3, 0, 18, 3, 1);
        line (p, 18, 3, 18, 17, 1);
        setIcon (bookIcon, p, none, white, 1);
    }
    {
        Path p;
        p.addEllipse (3, 1, 6, 7);
        p.addArc (0, 10, 10, 12, -pi / 2, pi / 2, true);
        setIcon (userIcon, p, grey.withAlpha (0.5f), lightGrey, 1);
    }
    {
        Path p;
        polygon (p, { { 0, 10 }, { 2.5f, 0 }, { 6, 5 }, { 10, 5 }, { 15, 10 } }, false);
        setIcon (envelopeIcon, p, none, orange, 1);
    }
    {
        Path p;
        for (float x : { 5.0f, 12.0f, 19.0f, 26.0f })
            line (p, x, 0, x, 15, 1);
        line (p, 3, 5, 7, 5, 4);
        line (p, 10, 13, 14, 13, 4);
        line (p, 17, 8, 21, 8, 4);
        line (p, 24, 10, 28, 10, 4);
        setIcon (mixerIcon, p, none, lightGrey, 2);
    }
    {
        auto& random = Random::getSystemRandom();
        Path p;
        for (int x = 0; x < 40; ++x)
        {
            // Forty heights from -100 to 100, one per unit of x; the upper end 101 is exclusive.
            // Like the fader positions, they differ after each rebuild.
            const Point<float> pt ((float) x, (float) random.nextInt (Range<int> (-100, 101)));
            if (x == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        p.lineTo (41, 0);
        // The raw trace is 41 wide but up to 200 high. The fit keeps the proportions, so the
        // height decides: at the full 200 the factor is 0.5 and the trace becomes about 20 wide,
        // centred in the 200 x 100 area.
        p.applyTransform (p.getTransformToScaleToFit (0, 0, 200, 100, true, Justification::centred));
        setIcon (noiseIcon, p, keep, keep, 0);
    }
    {
        Path p;
        for (int x = 0; x <= 20; ++x)
        {
            // One full period over 20 units with a height of 10 to either side of zero: x = 5
            // gives 10, x = 10 gives about 0 and x = 15 gives -10. Positive values point down on
            // the screen.
            const Point<float> pt ((float) x, 10.0f * std::sin (2.0f * (float) x * pi / 20.0f));
            if (x == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        // Empty sub-paths pin the height to 24 units.
        p.startNewSubPath (0, 12);
        p.startNewSubPath (0, -12);
        setIcon (sineIcon, p, none, white, 1.5f);
    }
    {
        Path p;
        p.addRectangle (0, 0, 10, 10);
        const ColourGradient gradient (red, 0, 0, blue, 10, 10, false);
        setIcon (gradientIcon, p, gradient, gradient, 2);
    }
    {
        Path p;
        for (int i = 0; i < 10; ++i)
        {
            // Ten arcs of 36 degrees alternate between radius 10 and 7, which makes five teeth and
            // five gaps. Only the first arc starts a sub-path; each later one is joined by a
            // straight line, and these lines form the sides of the teeth.
            const auto r = (i % 2 == 0) ? 10.0f : 7.0f;
            p.addCentredArc (10, 10, r, r, 0, (float) i * 0.2f * pi, (float) (i + 1) * 0.2f * pi, i == 0);
        }
        p.closeSubPath();
        p.addEllipse (7.5f, 7.5f, 5, 5);
        // With the even-odd rule the inner circle counts as a second crossing and stays open as
        // the hole of the wheel, whichever way round the two outlines run.
        p.setUsingNonZeroWinding (false);
        setIcon (settingsIcon, p, grey.withAlpha (0.6f), grey, 1.2f);
    }
    {
        Path p;
        p.addArc (0, 0, 20, 20, 0.8f * pi, 2.5f * pi, true);
        p.addTriangle (17, 10, 20, 16, 23, 10);
        setIcon (refreshIcon, p, none, lightGreen, 4);
    }
    {
        Path p;
        p.addRectangle (0, 5, 2, 5);
        p.addRectangle (2, 2, 2, 8);
        p.addRectangle (4, 3, 2, 7);
        p.addRectangle (6, 6, 2, 4);
        setIcon (stepsIcon, p, green, lightGreen, 1);
    }
    {
        Path p;
        polygon (p, { { 0, 10 }, { 2, 6 }, { 4, 8 }, { 6, 4 }, { 8, 2 }, { 10, 5 }, { 12, 3 }, { 14, 8 }, { 16, 10 } }, false);
        setIcon (followerIcon, p, none, lightGrey.withAlpha (0.8f), 1);
    }
    {
        Path p;
        polygon (p, { { 0, 12 }, { 4, 6 }, { 8, 8 }, { 12, 2 } }, false);
        p.addEllipse (3, 5, 2, 2);
        p.addEllipse (7, 7, 2, 2);
        setIcon (modulationIcon, p, none, lightBlue, 1);
    }

    // Filter icons: one stroke and one fill along x, transparent at both ends.
    ColourGradient stroke (fg.withAlpha (0.0f), 0, 0, fg.withAlpha (0.0f), 40, 0, false);
    // The positions are fractions of the 40 units, so the curve is fully visible from x = 2 to x =
    // 38 and fades out towards both ends. The upright closing lines at x = 40 in the step and
    // shelf curves fall on the transparent end and do not show.
    stroke.addColour (0.05, fg);
    stroke.addColour (0.95, fg);
    ColourGradient faint (fg.withAlpha (0.0f), 0, 0, fg.withAlpha (0.0f), 40, 0, false);
    faint.addColour (0.05, fg.withAlpha (0.33f));
    faint.addColour (0.95, fg.withAlpha (0.33f));

    const auto s = stepCurve();
    const auto b = bumpCurve();
    const auto t = shelfCurve();
    auto shelves = t;
    // The curve and its mirror image about y = 5 share one path, so a shelf icon shows raising and
    // lowering at once. The peak below is built from the bump in the same way.
    shelves.addPath (t, flipVertically);
    auto peak = b;
    peak.addPath (b, flipVertically);

    // Flipping puts the high part at the bottom and the half turn brings it back up on the other
    // side, so the net effect is a swap of left and right. The point 40, 0 at the high end becomes
    // 40, 10 and then 0, -10, while 0, 10 at the low end becomes 40, 0.
    setIcon (lowPassIcon, transformed (s, flipVertically.followedBy (halfTurn)), faint, stroke, 1);
    setIcon (highPassIcon, s, faint, stroke, 1);
    setIcon (bandPassIcon, b, faint, stroke, 1);
    setIcon (notchIcon, transformed (b, flipVertically), faint, stroke, 1);
    setIcon (lowShelfIcon, transformed (shelves, halfTurn), faint, stroke, 1);
    setIcon (highShelfIcon, shelves, faint, stroke, 1);
    setIcon (peakIcon, peak, faint, stroke, 1);

    {
        Path p;
        // Counts down so that the square at the upper right, 8, 0, comes first, followed by those
        // at 4, 4 and 0, 8. Each is 12 wide and covers part of the one before.
        for (int i = 2; i >= 0; --i)
            p.addRectangle ((float) i * 4.0f, (float) (2 - i) * 4.0f, 12.0f, 12.0f);
        setIcon (packIcon, p, fg.withAlpha (0.5f), fg.withAlpha (0.33f), 1);
    }

    setIcon (syncIcon, sheetIconSync(), none, gold, 1.75f);
    setIcon (unipolarIcon, sheetIconUnipolar(), none, Colour (0xff555555), 1.75f);
    setIcon (bipolarIcon, sheetIconBipolar(), none, Colour (0xff555555), 1.75f);
    setIcon (soloIcon, sheetIconHeadphones(), lightBlue.withAlpha (0.3f), lightBlue, 1.5f);
}

// Returns just the outline, without a colour, built by the same functions as the icon members, so
// an edit to one of those functions changes both. The value none, like one outside the list, gives
// an empty path.
Path StyleSheet::getParamIconPath (ParamIcon icon)
{
    switch (icon)
    {
        case ParamIcon::power:    return powerSign();
        case ParamIcon::bolt:     return sheetIconBolt();
        case ParamIcon::record:   return sheetIconDisc();
        case ParamIcon::play:     return playTriangle();
        case ParamIcon::stop:     return sheetIconSquare();
        case ParamIcon::layers:   return sheetIconLayers();
        case ParamIcon::plus:     return sheetIconPlus();
        case ParamIcon::clear:    return sheetIconCross();
        case ParamIcon::next:     return sheetIconNext();
        case ParamIcon::previous: return sheetIconPrevious();
        case ParamIcon::speaker:  return sheetIconSpeaker();
        case ParamIcon::solo:     return sheetIconHeadphones();
        case ParamIcon::slices:   return sheetIconSlices();
        case ParamIcon::lock:     return sheetIconLock();
        case ParamIcon::sync:     return sheetIconSync();
        case ParamIcon::unipolar: return sheetIconUnipolar();
        case ParamIcon::bipolar:  return sheetIconBipolar();
        case ParamIcon::none:     break;
    }
    return {};
}

void StyleSheet::setParamIcons (ParameterValueObject& vo, ParamIcon inactive, ParamIcon active)
{
    // Index 0 holds the picture of the inactive state and index 1 that of the active one. Passing
    // ParamIcon::none for either stores an empty path there.
    vo.setIconPath (0, getParamIconPath (inactive));
    vo.setIconPath (1, getParamIconPath (active));
}

//==============================================================================
// Typefaces and text measuring

Typeface::Ptr StyleSheet::getTypefaceForFont (const Font& font)
{
    // Only the italic flag of the font is looked at: its family name and weight have no effect, so
    // bold text is drawn with the same upright face. Both faces stay alive through this sheet's
    // own share of them.
    return font.isItalic() ? typefaces->italic : typefaces->upright;
}

Rectangle<float> StyleSheet::getTextBounds (const Font& font, const String& text)
{
    AttributedString s;
    s.append (text, font);
    // Goes through the same measuring as styled text, so a plain string and an attributed one with
    // the same font give the same bounds.
    return getAttributedTextBounds (s);
}

Rectangle<float> StyleSheet::getAttributedTextBounds (const AttributedString& text)
{
    TextLayout layout;
    // The width is practically unlimited, so nothing wraps and lines break only at line breaks in
    // the text itself.
    layout.createLayout (text, 3.4028235e38f, 1.0e7f);

    if (layout.getNumLines() == 0)
        return {};

    Rectangle<float> all;
    bool first = true;
    for (auto& l : layout)
    {
        auto r = l.getLineBounds();
        // Lines without an area are left out, since an empty line's position would otherwise pull
        // the union to the side. The flag is needed because a union with the initial empty
        // rectangle is not meant to count either.
        if (r.getWidth() > 0 && r.getHeight() > 0)
        {
            all = first ? r : all.getUnion (r);
            first = false;
        }
    }

    auto& line = layout.getLine (0);
    auto r = line.getLineBounds();
    // Returns the size of the first line alone, with x measured from the leftmost line. If the
    // first line starts at 30 and the leftmost one at 10, x becomes 20. Callers measuring text of
    // several lines therefore do not get its full height.
    return r.withX (r.getX() - all.getX());
}

float StyleSheet::getToggleTextHeight (int buttonHeight) noexcept
{
    // Grows with the button up to a height of 16, where 0.75 x 16 reaches the limit of 12; a
    // button 10 high gets 7.5.
    return jmin (0.75f * (float) buttonHeight, 12.0f);
}

Font StyleSheet::getTextButtonFont (TextButton&, int buttonHeight)
{
    // The limit of 16 takes effect from a button height of 23, as 0.7 x 23 = 16.1. A button 20
    // high gets 14. drawButtonText uses this method too, so text measured with this font matches
    // what is drawn.
    return Font (jmin (0.7f * (float) buttonHeight, 16.0f));
}

//==============================================================================
// Widget drawing

void StyleSheet::drawScrollbar (Graphics& g, ScrollBar& scrollbar, int x, int y, int width, int height,
                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.fillAll (scrollbar.findColour (ScrollBar::backgroundColourId));

    Path slotPath, thumbPath;
    // Fixed indents, whatever the bar's size.
    const float slotIndent = 1.0f, slotIndentx2 = 2.0f, thumbIndent = 2.0f, thumbIndentx2 = 4.0f;
    float gx1 = 0, gy1 = 0, gx2 = 0, gy2 = 0;
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    if (isScrollbarVertical)
    {
        slotPath.addRoundedRectangle (fx + slotIndent, fy + slotIndent, fw - slotIndentx2, fh - slotIndentx2, (fw - slotIndentx2) * 0.5f);
        // Without a thumb the path stays empty, and the fills and the stroke further down then
        // draw nothing, so they need no test of their own.
        if (thumbSize > 0)
            thumbPath.addRoundedRectangle (fx + thumbIndent, (float) thumbStartPosition + thumbIndent, fw - thumbIndentx2,
                                           (float) thumbSize - thumbIndentx2, (fw - thumbIndentx2) * 0.5f);
        // The two points of the gradient span the bar's thickness, not its length, so the shading
        // is the same all along the bar. Only the pair for the current direction is set; the other
        // pair stays 0.
        gx1 = fx;
        gx2 = fx + fw * 0.7f;
    }
    else
    {
        slotPath.addRoundedRectangle (fx + slotIndent, fy + slotIndent, fw - slotIndentx2, fh - slotIndentx2, (fh - slotIndentx2) * 0.5f);
        if (thumbSize > 0)
            thumbPath.addRoundedRectangle ((float) thumbStartPosition + thumbIndent, fy + thumbIndent, (float) thumbSize - thumbIndentx2,
                                           fh - thumbIndentx2, (fh - thumbIndentx2) * 0.5f);
        gy1 = fy;
        gy2 = fy + fh * 0.7f;
    }

    const auto thumbColour = scrollbar.findColour (ScrollBar::thumbColourId);
    Colour track1, track2;
    // A track colour given on the bar or in this sheet is used flat by making both gradient ends
    // equal. Only when neither specifies one are two darkened versions of the thumb colour taken.
    if (scrollbar.isColourSpecified (ScrollBar::trackColourId) || isColourSpecified (ScrollBar::trackColourId))
    {
        track1 = track2 = scrollbar.findColour (ScrollBar::trackColourId);
    }
    else
    {
        track1 = thumbColour.overlaidWith (Colour (0x44000000));
        track2 = thumbColour.overlaidWith (Colour (0x19000000));
    }

    g.setGradientFill (ColourGradient (track1, gx1, gy1, track2, gx2, gy2, false));
    g.fillPath (slotPath);

    if (isScrollbarVertical)
    {
        // The points are moved to the last 40 percent of the thickness, up to the far edge. The
        // darker overlay that follows is clear up to there and adds a soft shadow along that side
        // of the slot.
        gx1 = fx + fw * 0.6f;
        gx2 = fx + fw;
    }
    else
    {
        gy1 = fy + fh * 0.6f;
        gy2 = fy + fh;
    }

    g.setGradientFill (ColourGradient (Colours::transparentBlack, gx1, gy1, Colour (0x19000000), gx2, gy2, false));
    g.fillPath (slotPath);

    g.setColour (thumbColour);
    g.fillPath (thumbPath);

    g.setGradientFill (ColourGradient (Colour (0x10000000), gx1, gy1, Colours::transparentBlack, gx2, gy2, false));
    {
        Graphics::ScopedSaveState ss (g);
        // The thumb is filled a second time with a faint shade, and the clip limits this to its
        // right or lower half. The saved state removes the clip again before the outline is
        // stroked, which would otherwise be cut in half.
        if (isScrollbarVertical)
            g.reduceClipRegion (x + width / 2, y, width, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height);
        g.fillPath (thumbPath);
    }

    g.setColour (Colour (0x4c000000));
    g.strokePath (thumbPath, PathStrokeType (0.4f));
}

void StyleSheet::paintButtonFace (Graphics& g, Button& b, bool highlighted, bool down)
{
    paintButtonFace (g, static_cast<Component&> (b), b.getToggleState(), highlighted, down);
}

namespace
{
    /** A button's face and rim, kept as pictures with the button. */
    struct KeptButtonFace : public ReferenceCountedObject
    {
        // Room for the looks of an enabled button that stays in place: on or off, each plain or
        // lit, which makes four colours. A further colour pushes out a kept picture, and that one
        // is drawn anew when it is needed again.
        PlacedPictures face { 4 }, rim { 4 };
    };

    KeptButtonFace& keptButtonFace (Component& b)
    {
        static const Identifier name ("keptButtonFace");
        auto& properties = b.getProperties();
        // The pictures hang on the component as a property, so they are deleted with it and no
        // table of buttons is needed. On the first call the property is missing, its object is
        // null and the cast fails, which leads to the creation below.
        if (auto* kept = dynamic_cast<KeptButtonFace*> (properties[name].getObject()))
            return *kept;
        auto* made = new KeptButtonFace();
        // The var takes a counted reference, which is what keeps the object alive after this
        // method; the reference returned below holds as long as the property is not removed or
        // replaced.
        properties.set (name, var (made));
        return *made;
    }
}

void StyleSheet::paintButtonFace (Graphics& g, Component& b, bool isOn, bool highlighted, bool down)
{
    const int w = b.getWidth(), h = b.getHeight();
    // Below 10 pixels nothing is drawn. This also keeps the corner radius positive: at a height of
    // 10 it is 10 / 3 - 2 = 1, with whole-number division.
    if (w < 10 || h < 10)
        return;

    static const Identifier alwaysOnId ("alwaysOn"), squareId ("square");
    // The mere presence of the alwaysOn property counts, whatever its value, so storing false
    // there still draws the button as on. The square property below is read by its value.
    const bool useOn = isOn || b.getProperties().contains (alwaysOnId);
    auto c = b.findColour (useOn ? TextButton::buttonOnColourId : TextButton::buttonColourId);
    // The gradient radius covers the height or half the width, whichever is larger, so the shading
    // reaches the far corners only faintly changed: 100 x 24 gives 50, and 30 x 24 gives 24.
    const int r = jmax (h, w / 2);

    if (highlighted || down)
        c = c.withMultipliedBrightness (1.1f);

    if (! b.isEnabled())
    {
        c = c.withMultipliedSaturation (0.33f);
        // Alpha is scaled as a number from 0 to 255: a full 255 becomes 84. The two gradients set
        // alpha themselves for most of their ends, so a disabled button differs there mainly by
        // its lower saturation and brightness.
        c = c.withAlpha ((uint8) roundToInt (c.getAlpha() * 0.33f));
        c = c.withMultipliedBrightness (0.66f);
    }

    // The hue depends on where the button lies in its parent: at 300, 150 it turns by 450 / 15000
    // = 0.03 of a circle, about 11 degrees. drawButtonText applies the same turn, so text and face
    // stay matched.
    c = c.withRotatedHue ((float) (b.getX() + b.getY()) / 15000.0f);

    const auto cx = (float) (w / 2);
    const Rectangle<float> area (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
    const auto corner = (float) (h / 3 - 2);
    const bool square = (bool) b.getProperties().getWithDefault (squareId, false);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Each is one fill over what lies below, so its kept picture blends to the same pixels.
    auto& kept = keptButtonFace (b);
    CachedPicture::Key key;
    // By now the colour carries the on state, the highlight, the disabled look and the turn by
    // position, so none of these needs its own entry. Whatever else the two drawings below come to
    // depend on has to be added here, or a kept picture with the old look would be shown.
    key.add (c).add (square ? 1 : 0);
    kept.face.draw (g, w, h, key, [&] (Graphics& fg) {
        // A radial gradient from the top centre, fading from alpha 102 to 13 at distance r, so the
        // face is brightest at its upper middle.
        fg.setGradientFill (ColourGradient (c.withAlpha ((uint8) 102), cx, 0.0f, c.withAlpha ((uint8) 13), cx, (float) r, true));
        if (square)
            fg.fillRect (area);
        else
            fg.fillRoundedRectangle (area, corner);
    });
    kept.rim.draw (g, w, h, key, [&] (Graphics& rg) {
        // Starts like the face but ends in the same colour at 0.3 of its brightness, with its own
        // alpha, so the rim becomes darker and firmer towards the lower corners.
        rg.setGradientFill (ColourGradient (c.withAlpha ((uint8) 102), cx, 0.0f, c.withMultipliedBrightness (0.3f), cx, (float) r, true));
        if (square)
            rg.drawRect (area, 1.0f);
        else // filling the stroke's outline draws what stroking draws
            rg.fillPath (getButtonRimStroke (area, corner, scale));
    });
}

const Path& StyleSheet::getButtonRimStroke (Rectangle<float> area, float corner, float scale)
{
    // Looks for a stroke made earlier for exactly these numbers. An entry whose stroke is empty
    // has not been filled yet and is passed over, so its initial numbers cannot cause a match.
    for (auto& rim : rimStrokes)
        if (! rim.stroke.isEmpty() && rim.area == area && rim.corner == corner && rim.scale == scale)
            return rim.stroke;
    // On a miss the slots are overwritten in turn, the oldest first, so the list does not grow.
    // The reference returned points into a slot and is good only until a later miss reaches that
    // slot; callers use it at once and do not keep it.
    auto& rim = rimStrokes[nextRimStroke];
    nextRimStroke = (nextRimStroke + 1) % rimStrokes.size();
    rim.area = area;
    rim.corner = corner;
    rim.scale = scale;
    rim.stroke.clear();
    Path outline;
    outline.addRoundedRectangle (area, corner);
    // The scale is passed on as extra accuracy for the curves, so corners stay smooth on a display
    // with several pixels per unit. This is also why the scale belongs to the values compared
    // above.
    PathStrokeType (1.0f).createStrokedPath (rim.stroke, outline, {}, scale);
    return rim.stroke;
}

// The colour handed in by JUCE is ignored. paintButtonFace looks it up on the button, because it
// also has to consider the alwaysOn property, the position and the disabled state.
void StyleSheet::drawButtonBackground (Graphics& g, Button& b, const Colour&, bool highlighted, bool down)
{
    paintButtonFace (g, b, highlighted, down);
}

void StyleSheet::drawButtonText (Graphics& g, TextButton& b, bool, bool)
{
    const int w = b.getWidth(), h = b.getHeight();
    if (w < 12 || h < 12)
        return;

    g.setFont (getTextButtonFont (b, h));

    const bool on = b.getToggleState();
    // Turned by the same amount as the button's face, so the text keeps its relation to the colour
    // behind it wherever the button lies.
    auto c = b.findColour (on ? TextButton::textColourOnId : TextButton::textColourOffId)
                 .withRotatedHue ((float) (b.getX() + b.getY()) / 15000.0f);
    if (! b.isEnabled())
        c = c.withAlpha ((uint8) 84).withMultipliedBrightness (0.5f);
    // Text on a button that is off moves 66 percent towards the button's off colour, which makes
    // it recede. This comes after the disabled step, so it also softens that result.
    if (! on)
        c = c.interpolatedWith (b.findColour (TextButton::buttonColourId), 0.66f);

    g.setColour (c);
    g.drawFittedText (b.getButtonText(), 4, 4, w - 8, h - 8, Justification::centred, 2);
}

// The whole button is one rounded frame with its text inside and has no tick box. The state shows
// in the colour alone: gold when on, a pale and mostly transparent text colour when off. Hovering
// and pressing change nothing here.
void StyleSheet::drawToggleButton (Graphics& g, ToggleButton& b, bool, bool)
{
    auto c = b.findColour (textColourId);
    if (b.getToggleState())
        c = Colour (0xffffd700);
    else
        c = c.withAlpha ((uint8) 84).withMultipliedSaturation (0.5f);

    g.setColour (c);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) b.getWidth() - 2.0f, (float) b.getHeight() - 2.0f, 5.0f, 0.7f);
    g.setFont (g.getCurrentFont().withHeight (getToggleTextHeight (b.getHeight())));
    g.drawFittedText (b.getButtonText(), b.getLocalBounds(), Justification::centred, 10);
}

void StyleSheet::drawDrawableButton (Graphics& g, DrawableButton& b, bool highlighted, bool down)
{
    if (auto* image = dynamic_cast<DrawableShape*> (b.getCurrentImage()))
    {
        const auto stroke = image->getStrokeFill();
        if (stroke.isColour())
        {
            const auto sc = stroke.colour;
            const auto target = b.findColour (textColourId).getBrightness();
            // Moves the icon's brightness halfway to that of the text, keeping hue, saturation and
            // alpha, so a coloured icon stays readable in light and dark themes. With a target of
            // 0.9, a brightness of 0.5 becomes 0.7.
            const Colour moved (sc.getHue(), sc.getSaturation(), (sc.getBrightness() + target) * 0.5f, sc.getAlpha());
            // Setting the stroke asks for another paint, and that one halves the remaining
            // distance again: 0.7, 0.8, 0.85 and so on. The comparison ends the chain once
            // rounding leaves the colour unchanged; without it the button would repaint forever.
            if (moved != sc)
                image->setStrokeFill (moved); // repaints the image
        }
    }
    paintButtonFace (g, b, highlighted, down);
}

// Runs whenever the editor paints, so the password character is set only if it differs. The editor
// is recognised by its parent label, which is why an editor that stands alone is not changed here.
void StyleSheet::fillTextEditorBackground (Graphics& g, int, int, TextEditor& editor)
{
    // An editor opened on a password label never shows the text in clear.
    if (auto* label = dynamic_cast<Label*> (editor.getParentComponent()))
        if (isPasswordLabel (*label) && editor.getPasswordCharacter() != '*')
            editor.setPasswordCharacter ('*');

    g.fillAll (editor.isEnabled() ? editor.findColour (TextEditor::backgroundColourId)
                                  : editor.findColour (surfaceColourId));
}

void StyleSheet::drawTextEditorOutline (Graphics& g, int width, int height, TextEditor& editor)
{
    auto c = editor.findColour (TextEditor::outlineColourId);
    // The order decides: a disabled editor looks faded even if it holds the focus, and a read-only
    // one keeps the plain outline, since the focus colour is meant for a place where typing has an
    // effect.
    if (! editor.isEnabled())
        c = c.withAlpha ((uint8) 128);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        c = editor.findColour (TextEditor::focusedOutlineColourId);

    g.setColour (c);
    g.drawRect (0, 0, width, height, 1);
}

void StyleSheet::drawTreeviewPlusMinusBox (Graphics& g, const Rectangle<float>& area, Colour backgroundColour,
                                           bool isOpen, bool isMouseOver)
{
    // The triangle is made in a 1 x 1 box and scaled afterwards: pointing down for an open branch,
    // to the right for a closed one.
    Path p;
    if (isOpen)
        p.addTriangle (0, 0, 1, 0, 0.5f, 1);
    else
        p.addTriangle (0, 0, 1, 0.5f, 0, 1);

    // The middle half of the height, 2 pixels in from either side: an area of 20 x 20 leaves 16 x
    // 10, and since the proportions are kept, the mark becomes 10 x 10. An area no wider than 4
    // leaves nothing, and scaling a path to an empty target is avoided.
    const Rectangle<float> target (area.getX() + 2.0f, area.getY() + 0.25f * area.getHeight(),
                                   jmax (area.getWidth() - 4.0f, 0.0f), jmax (0.5f * area.getHeight(), 0.0f));
    if (target.isEmpty())
        return;

    g.setColour (backgroundColour.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (p, p.getTransformToScaleToFit (target, true));
}

void StyleSheet::drawPopupMenuBackground (Graphics& g, int width, int height)
{
    // A menu is showing: one click on its items chooses them from now on.
    MenuClickCompleter::listenToShownMenus();
    // Larger menus turn the hue further from corner to corner: 300 x 600 gives 1.1 x 900 / 15000 =
    // 0.066 of a circle. Background and outline use the same amount and so change together.
    const auto s = 1.1f * (float) (width + height) / 15000.0f;
    const auto w = (float) width, h = (float) height;

    g.setGradientFill (ColourGradient (findColour (surfaceColourId), 0, 0,
                                       findColour (backgroundColourId).darker().withRotatedHue (s), w, h, true));
    g.fillRoundedRectangle (0, 0, w, h, 4.0f);

    const auto outline = findColour (outlineColourId);
    g.setGradientFill (ColourGradient (outline, 0, 0, outline.withRotatedHue (s), w, h, true));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (Graphics& g, const Rectangle<int>& area, const String& sectionName)
{
    const auto s = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;
    g.setColour (findColour (surfaceColourId).withRotatedHue (s));
    g.fillRect (area);
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (PopupMenu::headerTextColourId).withRotatedHue (s));
    // The text stands at the bottom of the upper 80 percent of the area: in a header 30 high its
    // box is 24 high, which leaves 6 pixels below it.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) (0.8f * (float) area.getHeight()), Justification::bottomLeft, 1);
}

void drawDropDownArrow (Graphics& g, Component& c)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    // The arrow lives in a square at the right end whose side is the smaller dimension. For 100 x
    // 24 the square starts at x = 76, the upper edge runs from 83.2 to 92.8 at y = 10.8 and the
    // tip lies at 88, 15.6.
    const auto m = jmin (w, h);
    const auto x0 = w - m;
    Path arrow;
    arrow.addTriangle (x0 + 0.5f * m, 0.65f * m, x0 + 0.7f * m, 0.45f * m, x0 + 0.3f * m, 0.45f * m);

    auto colour = c.findColour (StyleSheet::textColourId).withAlpha ((uint8) 38);
    if (! c.isEnabled())
        colour = colour.withMultipliedAlpha (0.3f);
    g.setColour (colour);
    g.fillPath (arrow);
}

void StyleSheet::drawComboBox (Graphics& g, int width, int height, bool, int, int, int, int, ComboBox& box)
{
    // withAlpha replaces the alpha of the box's colour instead of scaling it, so the 168 set in
    // applyWidgetColours, or a value set on the box, does not show here.
    g.fillAll (box.findColour (ComboBox::backgroundColourId).withAlpha ((uint8) 128));

    const auto edge = box.findColour (widgetColourId);
    // The frame uses the gradient as its paint: it is invisible at the top edge, grows stronger
    // down the sides and is strongest along the bottom.
    g.setGradientFill (ColourGradient (edge.withAlpha ((uint8) 0), 0, 0, edge.withAlpha ((uint8) 128), 0, (float) height, false));
    g.drawRect (0, 0, width, height, 1);

    // The text of the box sits in a label that the box creates itself, so its alignment is
    // corrected here while drawing, and only if it is not centred yet.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<Label*> (child))
            if (label->getJustificationType() != Justification::centred)
                label->setJustificationType (Justification::centred);

    drawDropDownArrow (g, box);
}

bool StyleSheet::isPasswordLabel (const Label& label)
{
    // The component's name decides, not its text, and case does not matter: a label named User
    // Password counts. Renaming such a label so that the word is gone makes drawLabel and the
    // editor show its text in clear.
    return label.getName().containsIgnoreCase ("password");
}

void StyleSheet::drawLabel (Graphics& g, Label& label)
{
    const int w = label.getWidth(), h = label.getHeight();
    // While the label is being edited its editor lies on top and draws the text; drawing it here
    // as well would show both.
    if (w < 10 || h < 10 || label.isBeingEdited())
        return;

    auto colour = label.findColour (Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.25f);

    auto text = label.getText();
    if (isPasswordLabel (label))
    {
        // A typed password is never drawn in clear; the placeholder shows only while empty.
        if (text.isEmpty())
            text = label.getProperties()[placeholderProperty].toString();
        else
            text = String::repeatedString ("*", text.length());
    }

    g.setColour (colour);
    g.setFont (label.getFont());
    // The line limit is as large as the height in pixels, so in practice the space and the minimum
    // scale decide how much fits: a height of 20 allows 14 lines. jmax keeps at least one.
    g.drawFittedText (text, 3, 3, w - 6, h - 6, label.getJustificationType(), jmax (1, h - 6),
                      label.getMinimumHorizontalScale());
}

void StyleSheet::drawLinearSlider (Graphics& g, int x, int y, int width, int height, float, float minSliderPos,
                                   float maxSliderPos, const Slider::SliderStyle style, Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // The alpha applies to the slider as a whole, including its children, so the parts drawn below
    // need no faded colours of their own for this.
    slider.setAlpha (enabled ? 1.0f : 0.5f);

    const int w = slider.getWidth(), h = slider.getHeight();

    if (style == Slider::TwoValueHorizontal || style == Slider::TwoValueVertical)
    {
        g.setColour (findColour (deepBackgroundColourId).withAlpha ((uint8) 128));
        g.fillRoundedRectangle ((float) x, (float) (y + h / 4), (float) w, (float) (h / 2), 4.0f);

        auto rangeColour = findColour (textColourId);
        if (! enabled)
            rangeColour = rangeColour.withMultipliedAlpha (0.5f);
        g.setColour (rangeColour);

        const auto span = std::abs (maxSliderPos - minSliderPos);
        if (style == Slider::TwoValueVertical)
            g.fillRoundedRectangle ((float) (x + w / 4), minSliderPos, (float) (w / 2), span, 4.0f);
        else
            g.fillRoundedRectangle (minSliderPos, (float) (y + h / 4), span, (float) (h / 2), 4.0f);

        g.setColour (findColour (textColourId));
        for (auto pos : { minSliderPos, maxSliderPos })
        {
            if (style == Slider::TwoValueVertical)
                g.drawLine ((float) x, pos, (float) (x + w), pos, 3.0f);
            else
                g.drawLine (pos, (float) y, pos, (float) (y + h), 3.0f);
        }
        return;
    }

    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    // A range that crosses zero gets its bar from zero instead of from the start. With a linear
    // range of -10 to 10 and the value 5, p0 is 0.5 and p is 0.75, so the bar covers 0.5 to 0.75;
    // at -5 it covers 0.25 to 0.5.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto p0 = bipolar ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    // Sorted, so the rectangle below has no negative size when the value lies below zero.
    const auto lo = jmin (p0, p), hi = jmax (p0, p);

    const bool vertical = style == Slider::LinearVertical || style == Slider::LinearBarVertical
                       || style == Slider::TwoValueVertical || style == Slider::ThreeValueVertical;

    g.setColour (slider.findColour (Slider::backgroundColourId));
    if (vertical)
        g.fillRect (w / 4, 0, w / 2, h);
    else
        g.fillRect (0, h / 4, w, h / 2);

    g.setColour (slider.findColour (Slider::trackColourId));
    // The y axis points down, so the upper end of the bar is at 1 - hi. For a height of 200 with
    // lo 0.5 and hi 0.75 it starts at y = 50 and is 50 high.
    if (vertical)
        g.fillRect (Rectangle<float> ((float) (w / 4), (1.0f - hi) * (float) h, (float) (w / 2), (hi - lo) * (float) h));
    else
        g.fillRect (Rectangle<float> (lo * (float) w, (float) (h / 4), (hi - lo) * (float) w, (float) (h / 2)));

    // The position passed on comes from the value, not from JUCE's argument, so that a horizontal
    // thumb ends up where the bar does. For upright sliders the thumb method works out its own
    // position and does not use this one.
    drawLinearSliderThumb (g, x, y, width, height, p * (float) (vertical ? h : w), minSliderPos, maxSliderPos, style, slider);
}

void StyleSheet::drawLinearSliderThumb (Graphics& g, int, int y, int, int, float sliderPos, float, float,
                                        const Slider::SliderStyle style, Slider& slider)
{
    const auto shift = 1.1f * (float) slider.getX() / 15000.0f;
    const auto c10000 = slider.findColour (backgroundColourId).withRotatedHue (shift);
    const auto c10020 = slider.findColour (widgetColourId).withRotatedHue (shift);
    const auto c10001 = slider.findColour (surfaceColourId).withRotatedHue (shift);
    const auto c10006 = slider.findColour (textColourId).withRotatedHue (shift);
    const int w = slider.getWidth(), h = slider.getHeight();

    if (style == Slider::LinearBar && h - 2 > y + 2)
    {
        g.setColour (Colours::white.withAlpha ((uint8) 168));
        g.drawVerticalLine ((int) sliderPos, (float) (y + 2), (float) (h - 2));
    }

    if (style == Slider::LinearHorizontal)
    {
        const int capW = h / 2;
        const int q = capW / 2;
        // Keeps the whole cap inside the slider: with a height of 20 the cap is 10 wide, q is 5,
        // and in a width of 100 its centre stays between 5 and 95. The inner jmax keeps the limits
        // in order when the slider is narrower than its cap.
        const int cx = jlimit (q, jmax (q, w - q), (int) sliderPos);

        ColourGradient body (c10020, 0, 0, c10001, 0, (float) h, false);
        // The middle colour is placed at 0.3 and at 0.6, which gives a flat band with shading
        // above and below it, so the cap looks rounded.
        body.addColour (0.3, c10000);
        body.addColour (0.6, c10000);
        g.setGradientFill (body);
        g.fillRoundedRectangle ((float) (cx - q), 0.0f, (float) capW, (float) h, 6.0f);

        const int d = capW / 6;
        Path grip;
        // Five grip lines placed evenly about the centre: a cap 12 wide has d = 2 and lines at -4,
        // -2, 0, 2 and 4. Below a width of 6, d is 0 and they fall on one another.
        for (int k = -2; k <= 2; ++k)
        {
            const auto gx = (float) (cx + k * d);
            grip.addLineSegment ({ gx, 4.0f, gx, (float) h - 4.0f }, 0.7f);
        }
        g.setGradientFill (ColourGradient (c10000, 0, 0, c10020, 0, (float) h, false));
        g.fillPath (grip);

        g.setGradientFill (ColourGradient (c10006, (float) (cx + q), 0.0f, c10000, (float) (cx + q + h), 0.0f, true));
        g.drawRoundedRectangle ((float) (cx - q), 1.0f, (float) capW, (float) h - 2.0f, 6.0f, 0.5f);
        return;
    }

    // The cap is as wide as the slider up to 35, and each of its two halves is a quarter of that
    // high: a width of 40 gives c = 35, r = 8 and a left edge at 20 - 17 = 3.
    const int c = jmin (w, 35);
    const int r = c / 4;
    const int xl = w / 2 - c / 2;
    // A slider no higher than the cap has no room for it. This also keeps the lower limit of the
    // jlimit below smaller than the upper one.
    if (r >= h - r)
        return;

    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    // The seam of the cap follows the value from the bottom up: with a height of 200 and p = 0.75
    // it lies at y = 50. The limits keep both halves inside the slider.
    const int cy = (int) jlimit ((float) r, (float) (h - r), (1.0f - p) * (float) h);

    g.setGradientFill (ColourGradient (c10006, 0, (float) (cy - r), c10000, 0, (float) cy, false));
    // The upper half ends at the seam in the same colour in which the lower half begins, so the
    // two gradients join without an edge.
    g.fillRoundedRectangle ((float) xl, (float) (cy - r), (float) c, (float) r, 4.0f);

    g.setGradientFill (ColourGradient (c10000, 0, (float) cy, c10001, 0, (float) (cy + r), false));
    g.fillRoundedRectangle ((float) xl, (float) cy, (float) c, (float) r, 4.0f);

    g.setColour (c10000);
    g.drawRoundedRectangle ((float) (xl + 3), (float) (cy - r / 2), (float) (c - 6), (float) r, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (Graphics& g, int, int, int, int, float, float rotaryStartAngle,
                                   float rotaryEndAngle, Slider& slider)
{
    // The knob shows its value itself.
    slider.setTextBoxStyle (Slider::NoTextBox, true, 0, 0);

    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    // The stroke is 6 wide and centred on the arc, so the radii leave 3 pixels on each side: a
    // width of 60 gives rx = 27 and cx = 30, and the ring reaches exactly to the edges.
    const auto rx = (w - 6.0f) / 2.0f, ry = (h - 6.0f) / 2.0f;
    const auto cx = rx + 3.0f, cy = ry + 3.0f;
    const PathStrokeType stroke (6.0f, PathStrokeType::mitered, PathStrokeType::butt);

    Path track;
    track.addCentredArc (cx, cy, rx, ry, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (deepBackgroundColourId));
    g.strokePath (track, stroke);

    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    // At the minimum the arc would have no length, so it is left out and only the track shows.
    if (p > 0.0f)
    {
        Path value;
        value.addCentredArc (cx, cy, rx, ry, 0.0f, rotaryStartAngle, rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * p, true);
        g.setColour (slider.findColour (widgetColourId));
        g.strokePath (value, stroke);
    }

    const int iw = slider.getWidth(), ih = slider.getHeight();
    g.setColour (slider.findColour (textColourId).withAlpha ((uint8) 153));
    // The name is centred in the upper half and the value in the whole height, so the name stands
    // above the value and both stay on the middle axis.
    g.drawText (slider.getName(), 0, 0, iw, ih / 2, Justification::centred, true);
    g.setColour (slider.findColour (textColourId));
    g.drawText (slider.getTextFromValue (slider.getValue()), 0, 0, iw, ih, Justification::centred, true);
}

void StyleSheet::drawCornerResizer (Graphics& g, int w, int h, bool, bool)
{
    g.setColour (findColour (textColourId));
    g.drawLine ((float) (w / 2), 0.0f, (float) (w / 2), (float) (h / 2 - 2), 0.5f);
    g.drawLine (0.0f, (float) (h / 2), (float) (w / 2 - 2), (float) (h / 2), 0.5f);
}

void StyleSheet::drawResizableFrame (Graphics& g, int w, int h, const BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const auto content = border.subtractedFrom (Rectangle<int> (0, 0, w, h));
    Graphics::ScopedSaveState ss (g);
    // The content area is taken out of the clip, so nothing drawn here can reach it. The rectangle
    // one pixel larger on each side then leaves a single line directly around the content.
    g.excludeClipRegion (content);
    g.setColour (findColour (backgroundColourId));
    g.drawRect (content.expanded (1), 1);
}

int StyleSheet::getTabButtonBestWidth (TabBarButton& button, int tabDepth)
{
    const auto textWidth = getTextBounds (Font (0.6f * (float) tabDepth), button.getButtonText().trim()).getWidth();
    const auto width = (int) (textWidth + 2.0f * (float) getTabButtonOverlap (tabDepth));
    // The width of the text plus the overlap on both sides is held between 2 and 8 times the
    // depth, and 20 is added afterwards. At a depth of 30 the result thus lies between 80 and 260.
    return jlimit (2 * tabDepth, 8 * tabDepth, width) + 20;
}

void StyleSheet::drawTableHeaderBackground (Graphics& g, TableHeaderComponent& header)
{
    const auto w = (float) header.getWidth(), h = (float) header.getHeight();
    g.setGradientFill (ColourGradient (findColour (surfaceColourId), 0, 0, findColour (widgetColourId), 0, h, false));
    g.fillAll();
    g.setColour (findColour (surfaceColourId));
    g.drawLine (0, h, w, h);
}

void StyleSheet::drawTableHeaderColumn (Graphics& g, TableHeaderComponent&, const String& columnName, int, int width,
                                        int height, bool, bool, int columnFlags)
{
    // Capitalises the first letter and leaves the rest alone, so column names can be stored in
    // lower case. An empty name stays empty.
    auto text = columnName.length() == 1 ? columnName.toUpperCase()
                                         : columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
    if (text == "User_Name")
        text = "User";

    g.setFont (Font (13.0f, Font::italic));
    g.setColour (textColour.withMultipliedAlpha (0.5f));
    g.drawText (text, 4, 4, width - 8, height - 8, Justification::centredLeft, false);

    const auto w = (float) width, h = (float) height;
    if ((columnFlags & (TableHeaderComponent::sortedForwards | TableHeaderComponent::sortedBackwards)) != 0)
    {
        // The marker stands in a square at the right end and takes the left half of it. For 100 x
        // 20 it runs from x = 80 to 90 and from y = 7 to 13, pointing up for ascending and down
        // for descending order.
        const auto x0 = w - h;
        Path tri;
        if ((columnFlags & TableHeaderComponent::sortedForwards) != 0)
            tri.addTriangle (x0, 0.65f * h, x0 + 0.25f * h, 0.35f * h, x0 + 0.5f * h, 0.65f * h);
        else
            tri.addTriangle (x0, 0.35f * h, x0 + 0.25f * h, 0.65f * h, x0 + 0.5f * h, 0.35f * h);
        g.setColour (accentColour);
        g.fillPath (tri);
    }

    // The separator leaves 3 pixels free above and below; in a header no higher than 6 nothing
    // would remain of it.
    if (height - 6 > 0)
    {
        g.setColour (findColour (surfaceColourId));
        g.fillRect (width - 1, 3, 1, height - 6);
    }
}

//==============================================================================
void ensureStyleSheet()
{
    // Comes before the early return, so it is called even if a sheet is already installed.
    XEventWake::start();
    if (dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;

    // If another look-and-feel was made the default in the meantime, the sheet created earlier is
    // still there and is installed again instead of being replaced by a second one.
    if (processSheet == nullptr)
        processSheet = new StyleSheet(); // deleted at shutdown with the other such objects

    LookAndFeel::setDefaultLookAndFeel (processSheet);
}

void releaseStyleSheet()
{
    if (processSheet == nullptr)
        return;
    // The default is taken back before the deletion, so JUCE is not left with a pointer to a
    // deleted object; null brings back its built-in look. If something else is the default by now,
    // that stays in place.
    if (&LookAndFeel::getDefaultLookAndFeel() == processSheet)
        LookAndFeel::setDefaultLookAndFeel (nullptr);
    delete processSheet; // its destructor clears processSheet
}
