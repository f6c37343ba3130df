#pragma once

#include "FFTGraphView.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/XY_Graph.h"
#include <array>
#include <functional>

class TolvaneEQAP;

/** The response of a parametric equaliser over the mel axis (20 Hz to 20 kHz across) and
    +36 dB (top) to -36 dB (bottom): every band's curve in its colour, the whole curve, and
    a handle per band in use at its frequency and gain (at its Q for bands without gain),
    over the spectra of the equaliser's input, output and their difference. A press on a
    handle selects that band (telling listeners) and dragging moves its frequency and gain
    (or Q), in that press's gestures; a press elsewhere drags nothing. A double click on an
    empty spot puts a free band there. A right click on a handle opens one menu with a
    sub-menu for each of the two.
    The "fft" button opens the spectrum options, which the processor's settings keep.
    Message thread; the equaliser must outlive the graph. */
class ParaFreqGraph : public XY_Graph,
                      public juce::ChangeBroadcaster
{
public:
    /** The spectrum options: which spectra show ("Out", "In/Out", "Diff"), their colouring
        ("Spectrum", "Mono", "Highlight") and the analysis length ("S" 50 ms, "M" 100 ms,
        "L" 250 ms). Each row acts as a radio group. Message thread. */
    class FFT_Graph_Options : public ColorShiftingComponent
    {
    public:
        explicit FFT_Graph_Options (TolvaneEQAP* processor);
        ~FFT_Graph_Options() override;

        /** Ticks exactly the chosen button of each row, without notification. */
        void refreshButtons();

        void paint (juce::Graphics&) override;
        void resized() override;

        /** Analysis length of a length choice in milliseconds: 50, 100, 250; 0 otherwise. */
        static float lengthInMilliseconds (int lengthMode) noexcept;

        TolvaneEQAP* processor;
        /** Called with the display and the colour mode after either row is clicked. */
        std::function<void (int displayMode, int colourMode)> onOptionsChanged;
        std::array<std::unique_ptr<juce::TextButton>, 3> displayButtons;
        int displayMode = 0, colourMode = 0, lengthMode = 0;
        std::array<std::unique_ptr<juce::DrawableButton>, 3> colourButtons;
        std::array<std::unique_ptr<juce::TextButton>, 3> lengthButtons;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_Graph_Options)
    };

    /** Settings keys and defaults of the three options. */
    static constexpr const char* displayKey = "fft_display";
    static constexpr const char* colourKey = "fft_color";
    static constexpr const char* lengthKey = "fft_length";
    static constexpr int defaultDisplayMode = 1, defaultColourMode = 2, defaultLengthMode = 1;

    /** Item id offsets of the X and Y sub-menus of a band's menu. */
    static constexpr int xMenuOffset = 100000, yMenuOffset = 200000;

    /** Pixels from either handle of a band within which a press takes it. */
    static constexpr float hitRadius = 16.0f;
    /** The grid's frequencies (Hz) and gains (dB). */
    static constexpr int gridFrequencies[] = { 50, 200, 500, 1000, 2000, 5000, 10000, 15000 };
    static constexpr int gridGains[] = { -24, -18, -12, -6, 0, 6, 12, 18, 24 };

    explicit ParaFreqGraph (TolvaneEQAP* processor);
    /** Stores the three options in the processor's settings. */
    ~ParaFreqGraph() override;

    /** Selects a band (-1 none) in the graph and the processor, runs onBandSelected and
        announces it; binds the menu's axes to its frequency and its gain (or Q, for a type
        without gain), even when the band was already selected; -1 binds none. */
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    /** The band's handle height: its gain on the +-36 dB scale, or for a type without gain
        h x (1 - its Q's normalised value and modulation), clamped to the graph. */
    float getHandleY (int band) const;
    /** The band's handle in local pixels: its current values (modulation included), or with
        base its values as the user set them. */
    juce::Point<float> getHandlePosition (int band, bool base = false) const;
    /** The first band in use with either handle within hitRadius of the point, or -1. */
    int getBandAt (juce::Point<float> position) const;

    /** Gain in dB at a local y, and back. */
    float gainAt (float y) const noexcept;
    float yForGain (float gainDb) const noexcept;

    /** Maps a response path (x = point index of numPoints, y = dB) onto w x h pixels with
        +36 dB at the top and -36 dB at the bottom. */
    static juce::AffineTransform curveTransform (int numPoints, int w, int h);

    /** Shows the spectra of a display mode (0 "Out", 1 "In/Out", 2 "Diff") with their trails
        and colours them by a colour mode (0 "Spectrum", 1 "Mono", 2 "Highlight"); other
        values leave that side as it is. */
    void applyDisplayOptions (int displayMode, int colourMode);

    /** The menu of the bound X and Y parameters: a sub-menu for each (titled with its name,
        item ids 1 and 2), their items offset by xMenuOffset and yMenuOffset. Empty while no
        band is bound. */
    juce::PopupMenu createBandMenu();
    /** A band menu's result, routed by its id range to the X or Y parameter with the offset
        removed (handleParameterMenuResult, the graph as source); other ids do nothing. */
    void menuFinished (int result);

    void renderGraph() override;
    /** True when a band, the selection, the grid or a response changed since the last
        render; refreshes the processor's responses to tell. */
    bool graphChanged() override;
    void paintOverlay (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Set by the "Highlight" colouring. */
    bool highlightMode = false;
    /** Run when setSelectedBand changes the selection; empty unless an owner sets it. */
    std::function<void()> onBandSelected;

    FFTGraphView inputView, outputView, differenceView;
    /** "i": shows the grid, its labels and the "fft" button. */
    juce::TextButton gridButton { "i" };
    juce::TextButton fftButton { "fft" };
    FFT_Graph_Options options;

private:
    void loadDisplayOptions();
    void saveDisplayOptions();
    void showOptions (bool shouldShow);
    void bindAxes (int band);
    /** What the rendered image and the grid overlay depend on, besides the responses. */
    CachedPicture::Key graphKey() const;
    /** The "fft" button shows with the grid on a graph taller than 100 pixels. */
    void refreshFftButton();
    /** Ends the gestures of the press that owns the drag, and forgets it. */
    void endDrag();
    /** The spectra's base colour: the widget colour, less saturated, at brightness 0.6. */
    juce::Colour spectrumColour() const;
    /** The output spectrum's fill swelling in the band's colour around its frequency. */
    juce::ColourGradient highlightGradient (int band, juce::Colour bandColour) const;

    TolvaneEQAP* processor;
    int selectedBand = 0;
    CachedPicture::Key renderedKey;
    juce::uint64 renderedGeneration = 0;
    bool rendered = false;
    /** The parameters the current press took; null while no press holds a band. */
    juce::WeakReference<MidiParam> dragX, dragY;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
