#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <memory>

class ParameterValueObject;

/** The program's one look and feel. It keeps a table of numbered theme colours (ids 10000 to
    10034, read by every view through findColour), derives them from one seed colour, owns the
    vector icon set and draws JUCE's widgets in the program's style. Message thread only,
    except where a member says otherwise. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    /** Theme colour ids. Ids of the range not listed here are never set and read as black. */
    enum ColourIds
    {
        backgroundColourId = 10000,
        surfaceColourId = 10001,
        outlineColourId = 10002,
        indicatorColourId = 10005,
        textColourId = 10006,
        overlayColourId = 10007,
        secondTextColourId = 10008,
        textAccentBlend50ColourId = 10009,
        textAccentBlend75ColourId = 10010,
        surfaceShadeColourId = 10017,
        widgetColourId = 10020,
        seedColourId = 10021,
        linkColourId = 10023,
        paletteRedColourId = 10024,
        paletteGreenColourId = 10025,
        paletteBlueColourId = 10026,
        paletteGreyColourId = 10027,
        paletteYellowColourId = 10028,
        paletteLightBlueColourId = 10029,
        paletteOrangeRedColourId = 10030,
        mutedIndicatorColourId = 10031,
        indicatorContrastColourId = 10032,
        whiteColourId = 10033,
        deepBackgroundColourId = 10034
    };

    /** The two faces every text of the program is drawn in, shared by all live sheets. */
    struct Typefaces
    {
        juce::Typeface::Ptr upright, italic;
    };

    /** The shared typefaces, created from the embedded font files when none are alive.
        Any thread. */
    static std::shared_ptr<Typefaces> obtainTypefaces();

    /** The default seed: sky blue at brightness 0.1, then saturation 0.25. */
    static juce::Colour getDefaultSeed();

    StyleSheet();
    ~StyleSheet() override;

    /** Recomputes the whole theme (colour table, JUCE widget colours, icons) from a seed.
        Repaints nothing. Message thread. */
    void setSeedColour (juce::Colour seed);

    /** Builds the 90 icons from the cached theme colours. Message thread. */
    void rebuildIcons();

    /** Stored with the editor frame's settings; always 0. */
    float contrast = 0.0f;
    /** Saturation of the last seed clamped to 0.1 .. 0.66 (0 before the first seed). */
    float sat = 0.0f;

    const std::shared_ptr<Typefaces>& getTypefaces() const noexcept { return typefaces; }

    /** The cached accent colour of the current theme (no id of its own). */
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    // ---- text measuring ----------------------------------------------------------------

    /** Bounds of the first line of text laid out in font without a width limit; (0, 0, 0, 0)
        for no line. Message thread. */
    static juce::Rectangle<float> getTextBounds (const juce::Font& font, const juce::String& text);
    /** Bounds of the first line of an attributed string laid out without a width limit,
        shifted so the layout starts at x = 0; (0, 0, 0, 0) when there is no line. */
    static juce::Rectangle<float> getAttributedTextBounds (const juce::AttributedString& text);

    /** Text height of a toggle button of that height, pixels. */
    static float getToggleTextHeight (int buttonHeight) noexcept;

    /** Name of the label property holding the text a password label shows while empty. */
    static const juce::Identifier placeholderProperty;
    /** True for labels whose name contains "password" in any case: their text is masked. */
    static bool isPasswordLabel (const juce::Label& label);

    // ---- icons, in table order ---------------------------------------------------------

    static constexpr int numIcons = 90;
    /** Icon by table index 0 .. 89. */
    juce::DrawablePath& getIcon (int index) noexcept { return *iconTable[(size_t) index]; }

    juce::DrawablePath powerIcon, powerOnIcon, boltIcon, recordOffIcon, recordOnIcon, discDimIcon,
        discBlueIcon, layersIcon, playIcon, pauseIcon, playLitIcon, playDimIcon, ringIcon, stopIcon,
        deleteIcon, nextIcon, previousIcon, stopLightIcon, uploadIcon, downloadIcon, addFolderIcon,
        shareIcon, trayRightIcon, trayLeftIcon, closeIcon, loopIcon, loopThemeIcon, loopLitIcon,
        targetIcon, targetThemeIcon, targetLitIcon, bypassIcon, bypassOnIcon, rampIcon, rampLitIcon,
        swapIcon, forwardIcon, forwardLitIcon, backIcon, backLitIcon, detachIcon, listIcon,
        listLitIcon, menuIcon, copyIcon, copyLitIcon, arrowUpIcon, arrowRightIcon, arrowUpLitIcon,
        arrowDownIcon, arrowDownLitIcon, homeIcon, homeLitIcon, starIcon, slicesIcon, speakerIcon,
        gridIcon, plusIcon, crossIcon, arrowStrokeIcon, folderIcon, fileIcon, metronomeIcon,
        fadersIcon, lockIcon, dollarIcon, tickIcon, searchIcon, zoomInIcon, cameraIcon, cloudIcon,
        bookIcon, userIcon, envelopeIcon, mixerIcon, noiseIcon, sineIcon, gradientIcon, settingsIcon,
        refreshIcon, stepsIcon, followerIcon, modulationIcon, lowPassIcon, highPassIcon, bandPassIcon,
        notchIcon, lowShelfIcon, highShelfIcon, peakIcon;
    /** A pack of presets: three stacked squares, filled, with a faint outline (not in the table). */
    juce::DrawablePath packIcon;
    /** Parameter artwork outside the table: sync (two arrows chasing round a circle), unipolar
        and bipolar range (an axis with a plus sign, and with a plus and a minus sign) and solo
        (headphones). Their outlines are those of getParamIconPath. */
    juce::DrawablePath syncIcon, unipolarIcon, bipolarIcon, soloIcon;

    /** The outlines that button parameters copy as their inactive and active icons. */
    enum class ParamIcon
    {
        none, power, bolt, record, play, stop, layers, plus, clear, next, previous,
        speaker, solo, slices, lock, sync, unipolar, bipolar
    };

    /** A fresh copy of the outline of the icon member that shows the same drawing (empty for
        none). Reads no sheet, so processors built on any thread can take their icons. */
    static juce::Path getParamIconPath (ParamIcon icon);
    /** Gives a value object its inactive and active icon outlines (none leaves one empty).
        Call before views show the value object. */
    static void setParamIcons (ParameterValueObject& vo, ParamIcon inactive, ParamIcon active);

    /** The button face of drawButtonBackground for a component that is not a JUCE button
        (the parameter buttons): "square" and "alwaysOn" properties, hover, enabled state. */
    void paintButtonFace (juce::Graphics&, juce::Component&, bool isOn, bool highlighted, bool down);

    // ---- JUCE overrides ----------------------------------------------------------------

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void playAlertSound() override {}

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    void applyWidgetColours();
    void paintButtonFace (juce::Graphics&, juce::Button&, bool highlighted, bool down);
    /** The outline a 1-pixel stroke of a rounded rectangle makes at a pixel scale. */
    const juce::Path& getButtonRimStroke (juce::Rectangle<float> area, float corner, float scale);

    /** Button rims of the last few sizes: buttons of one size share their stroke. */
    struct RimStroke
    {
        juce::Rectangle<float> area;
        float corner = 0.0f, scale = 0.0f;
        juce::Path stroke;
    };
    std::array<RimStroke, 8> rimStrokes;
    size_t nextRimStroke = 0;

    std::shared_ptr<Typefaces> typefaces;
    std::array<juce::DrawablePath*, numIcons> iconTable;

    // Cached theme colours, in derivation order.
    juce::Colour bgColour, deepColour, surfaceColour, widgetColour, outlineColour, accentColour,
        textColour, overlayColour, secondTextColour, blend50Colour, blend75Colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

/** The combo box's drop-down arrow in the right-most square of c: colour 10006 of c at alpha 38,
    a third of that while c is disabled. */
void drawDropDownArrow (juce::Graphics& g, juce::Component& c);

/** Installs the process's StyleSheet as JUCE's default look and feel unless the default
    already is a StyleSheet. One sheet per process: a sheet that is alive is reinstalled, a new
    one is made only when none is. Message thread. */
void ensureStyleSheet();

/** Uninstalls and deletes the process's StyleSheet (nothing when there is none). Message thread. */
void releaseStyleSheet();
