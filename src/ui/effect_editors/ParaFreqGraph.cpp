/*
 * Shows an equaliser's bands as handles and curves over frequency and gain, and lets the mouse
 * edit them. A press finds the band under the pointer, binds paramX and paramY to it and opens a
 * gesture on both; drags write to those parameters and the release closes the gestures.
 * graphChanged compares the processor's response generation and a key of the other drawn state
 * with what renderGraph last recorded, and so decides whether the curve image is out of date.
 * Three spectrum views lie over that image; the options panel chooses which of them show and in
 * what colours, and its choices are loaded in the constructor and stored in the destructor.
 */
#include "ParaFreqGraph.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/modulation/ModMixer.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/ParameterMenu.h"
#include "ui/widgets/StyleSheet.h"
#include "core/Constants.h"
#include "core/InternalPlugin.h"

using namespace juce;

namespace
{
    // Subtracting the floor wraps the hue back into 0..1: 0.9 raised by 0.2 gives 1.1 and so 0.1.
    Colour paraGraphHueRaised (Colour c, float by)
    {
        float h = c.getHue() + by;
        h -= std::floor (h);
        return c.withHue (h);
    }

    /** A horizontal gradient across 0..1: transparent at both ends, c at 0.05 and 0.95. */
    ColourGradient paraGraphDimBand (Colour c)
    {
        ColourGradient g (c.withAlpha ((uint8) 0), 0.0f, 0.0f, c.withAlpha ((uint8) 0), 1.0f, 0.0f, false);
        g.addColour (0.05, c);
        g.addColour (0.95, c);
        return g;
    }

    /** The menu with every item id (sub-menus included) raised by offset. */
    PopupMenu paraGraphOffsetMenu (const PopupMenu& source, int offset)
    {
        PopupMenu result;
        for (PopupMenu::MenuItemIterator it (source); it.next();)
        {
            auto item = it.getItem();
            // Id 0 stays 0, because PopupMenu uses it for "nothing chosen".
            if (item.itemID != 0)
                item.itemID += offset;
            // The iterator does not enter sub-menus here, so each one is rebuilt by recursion and
            // the copy gets its own menu.
            if (item.subMenu != nullptr)
                item.subMenu = std::make_unique<PopupMenu> (paraGraphOffsetMenu (*item.subMenu, offset));
            result.addItem (std::move (item));
        }
        return result;
    }

    /** The small spectrum icon of the colour buttons. */
    std::unique_ptr<DrawablePath> paraGraphSpectrumIcon (const FillType& fill)
    {
        // The outline spans x 0 to 13, the same length as the gradients the constructor makes for
        // these icons. Change both together.
        Path p;
        p.startNewSubPath (0.0f, 10.0f);
        for (auto pt : { Point<float> (1, 8), { 3, 0 }, { 5, 8 }, { 6, 8 }, { 7, 3 }, { 8, 8 }, { 12, 8 }, { 13, 10 } })
            p.lineTo (pt);
        auto icon = std::make_unique<DrawablePath>();
        icon->setPath (p);
        icon->setFill (fill);
        return icon;
    }
}

//==============================================================================
ParaFreqGraph::FFT_Graph_Options::FFT_Graph_Options (TolvaneEQAP* p) : processor (p)
{
    const char* const displayNames[] = { "Out", "In/Out", "Diff" };
    const char* const colourNames[] = { "Spectrum", "Mono", "Highlight" };
    const char* const lengthNames[] = { "S", "M", "L" };

    const auto text = findColour (StyleSheet::textColourId);
    // Starts and ends in red with hues 0.2, 0.4, 0.6 and 0.8 between, one full turn of the hue
    // circle.
    ColourGradient rainbow (Colour (0xffff0000), 0.0f, 0.0f, Colour (0xffff0000), 13.0f, 0.0f, false);
    for (int i = 1; i <= 4; ++i)
        rainbow.addColour (0.2 * i, paraGraphHueRaised (Colour (0xffff0000), 0.2f * (float) i));
    ColourGradient highlight (text, 0.0f, 0.0f, text, 13.0f, 0.0f, false);
    highlight.addColour (0.5, Colour (0xffffa500));
    const FillType fills[] = { FillType (rainbow), FillType (text), FillType (highlight) };

    // The index k is both the button's place in its row and the mode that gets stored. Display and
    // colour clicks are reported through onOptionsChanged, with the new mode already set; a length
    // click goes straight to the processor.
    for (int k = 0; k < 3; ++k)
    {
        displayButtons[(size_t) k] = std::make_unique<TextButton> (displayNames[k]);
        displayButtons[(size_t) k]->onClick = [this, k]
        {
            displayMode = k;
            if (onOptionsChanged)
                onOptionsChanged (displayMode, colourMode);
            refreshButtons();
        };

        colourButtons[(size_t) k] = std::make_unique<DrawableButton> (colourNames[k], DrawableButton::ImageFitted);
        const auto icon = paraGraphSpectrumIcon (fills[k]);
        // setImages keeps its own copy of the drawable, so the local icon may end with this pass
        // of the loop.
        colourButtons[(size_t) k]->setImages (icon.get());
        colourButtons[(size_t) k]->onClick = [this, k]
        {
            colourMode = k;
            if (onOptionsChanged)
                onOptionsChanged (displayMode, colourMode);
            refreshButtons();
        };

        lengthButtons[(size_t) k] = std::make_unique<TextButton> (lengthNames[k]);
        lengthButtons[(size_t) k]->onClick = [this, k]
        {
            lengthMode = k;
            if (processor != nullptr)
                processor->setFFTLength (lengthInMilliseconds (lengthMode));
            refreshButtons();
        };
    }
    for (int k = 0; k < 3; ++k)
        addAndMakeVisible (*displayButtons[(size_t) k]);
    for (int k = 0; k < 3; ++k)
        addAndMakeVisible (*colourButtons[(size_t) k]);
    for (int k = 0; k < 3; ++k)
        addAndMakeVisible (*lengthButtons[(size_t) k]);
    refreshButtons();
}

ParaFreqGraph::FFT_Graph_Options::~FFT_Graph_Options() = default;

// A mode outside 0..2 gives 0.
float ParaFreqGraph::FFT_Graph_Options::lengthInMilliseconds (int mode) noexcept
{
    return mode == 0 ? 50.0f : mode == 1 ? 100.0f : mode == 2 ? 250.0f : 0.0f;
}

// Makes the buttons follow the three modes. Code that writes the modes directly, as
// loadDisplayOptions does, has to call this afterwards. No notification is sent, so bringing the
// buttons in line does not count as a choice.
void ParaFreqGraph::FFT_Graph_Options::refreshButtons()
{
    for (int k = 0; k < 3; ++k)
    {
        displayButtons[(size_t) k]->setToggleState (k == displayMode, dontSendNotification);
        colourButtons[(size_t) k]->setToggleState (k == colourMode, dontSendNotification);
        lengthButtons[(size_t) k]->setToggleState (k == lengthMode, dontSendNotification);
    }
}

void ParaFreqGraph::FFT_Graph_Options::paint (Graphics& g)
{
    refreshShiftedColours();
    paintLitPanel (g, *this);
    const auto text = findColour (StyleSheet::textColourId);
    const int w = getWidth();
    g.setColour (text);
    g.setFont (Font (15.0f, Font::italic));
    g.drawText ("Spectrum", 0, 0, w, 20, Justification::centred, false);

    g.setColour (text.withAlpha ((uint8) 178));
    g.setFont (Font (13.0f, Font::italic));
    // Each caption takes its height from the first button of its row, so it follows whatever
    // resized decided.
    const std::pair<const char*, Component*> rows[] = { { "type", displayButtons[0].get() },
                                                         { "color", colourButtons[0].get() },
                                                         { "length", lengthButtons[0].get() } };
    for (const auto& row : rows)
        g.drawText (row.first, 0, row.second->getY() - 15, w, 15, Justification::centred, false);
}

void ParaFreqGraph::FFT_Graph_Options::resized()
{
    // Three rows of buttons, each with a caption above it. At the 166 x 200 that showOptions
    // gives, b is 27 and d is 52, so the rows start at 47, 105 and 163 and the last one ends at
    // 190.
    const int b = (getHeight() - 36) / 6;
    const int d = (getWidth() - 8) / 3;
    const int displayTop = b + 20;
    const int colourTop = displayTop + b + b + 4;
    const int lengthTop = colourTop + b + b + 4;
    for (int k = 0; k < 3; ++k)
    {
        const int x = k * d + 4;
        displayButtons[(size_t) k]->setBounds (x, displayTop, d, b);
        colourButtons[(size_t) k]->setBounds (x, colourTop, d, b);
        lengthButtons[(size_t) k]->setBounds (x, lengthTop, d, b);
    }
}

//==============================================================================
ParaFreqGraph::ParaFreqGraph (TolvaneEQAP* p)
    : XY_Graph (p, 1, 2),
      inputView (p != nullptr ? &p->inputAnalyser : nullptr),
      outputView (p != nullptr ? &p->outputAnalyser : nullptr),
      differenceView (p != nullptr ? &p->differenceAnalyser : nullptr),
      options (p),
      processor (p)
{
    showMarker = false;
    keepsWholePicture = true;
    setMouseCursor (MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);

    for (auto* button : { &gridButton, &fftButton })
    {
        button->setTooltip ("info");
        button->setClickingTogglesState (true);
        button->setColour (TextButton::buttonOnColourId, Colour (0xffd3d3d3));
    }
    gridButton.setToggleState (true, dontSendNotification);
    fftButton.setToggleState (false, dontSendNotification);
    gridButton.onClick = [this] {
        refreshFftButton();
        repaint();
    };
    fftButton.onClick = [this] { showOptions (fftButton.getToggleState()); };

    differenceView.outlineMode = true;
    addAndMakeVisible (gridButton);
    for (auto* view : { &inputView, &outputView, &differenceView })
    {
        // The spectra lie over the curves; the graph takes every press.
        view->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*view);
    }
    // Added after the spectra so that the button and the panel lie in front of them. The panel
    // starts hidden.
    addAndMakeVisible (fftButton);
    addChildComponent (options);
    options.onOptionsChanged = [this] (int displayMode, int colourMode) { applyDisplayOptions (displayMode, colourMode); };

    // Comes last because it sets up the views and the panel.
    loadDisplayOptions();
}

// The choices are written to the processor here, so the processor has to outlive the graph.
ParaFreqGraph::~ParaFreqGraph()
{
    saveDisplayOptions();
}

void ParaFreqGraph::loadDisplayOptions()
{
    if (processor == nullptr)
        return;
    // A stored choice outside 0..2 reads as the default.
    const auto read = [this] (const char* key, int fallback)
    {
        const int v = (int) processor->getSettingsProperty (key, fallback);
        return isPositiveAndBelow (v, 3) ? v : fallback;
    };
    // Written straight into the panel, without its click handlers. The steps those would have done
    // follow by hand: the buttons, the FFT length and the display options.
    options.displayMode = read (displayKey, defaultDisplayMode);
    options.colourMode = read (colourKey, defaultColourMode);
    options.lengthMode = read (lengthKey, defaultLengthMode);
    options.refreshButtons();
    processor->setFFTLength (FFT_Graph_Options::lengthInMilliseconds (options.lengthMode));
    applyDisplayOptions (options.displayMode, options.colourMode);
}

void ParaFreqGraph::saveDisplayOptions()
{
    if (processor == nullptr)
        return;
    processor->setSettingsProperty (displayKey, options.displayMode);
    processor->setSettingsProperty (colourKey, options.colourMode);
    processor->setSettingsProperty (lengthKey, options.lengthMode);
}

void ParaFreqGraph::showOptions (bool shouldShow)
{
    // Places the panel to the left of the button with a gap of 4: its right edge is at x - 170 +
    // 166.
    options.setBounds (fftButton.getX() - 170, fftButton.getY(), 166, 200);
    options.setVisible (shouldShow);
    if (shouldShow)
        options.toFront (false);
}

// Sets visibility and trails from the first mode and gradients from the second. A value outside
// 0..2 leaves its half unchanged. Both modes are passed on each call, even if just one of them
// changed.
void ParaFreqGraph::applyDisplayOptions (int displayMode, int colourMode)
{
    switch (displayMode)
    {
        case 0:
            inputView.setVisible (false);
            outputView.setVisible (true);
            outputView.setTrailPersistence (0.9f);
            differenceView.setVisible (false);
            break;
        case 1:
            inputView.setVisible (true);
            inputView.setTrailPersistence (0.0f);
            outputView.setVisible (true);
            outputView.setTrailPersistence (0.5f);
            differenceView.setVisible (false);
            break;
        case 2:
            inputView.setVisible (false);
            outputView.setVisible (false);
            differenceView.setVisible (true);
            differenceView.setTrailPersistence (0.85f);
            break;
        default:
            break;
    }

    const auto u = spectrumColour();
    const auto dimU = u.withBrightness (u.getBrightness() * 0.5f);
    switch (colourMode)
    {
        case 0:
        {
            const auto v = Colour (0xff800080).withSaturation (0.7f).withBrightness (0.45f);
            ColourGradient rainbow (v.withAlpha ((uint8) 0), 0.0f, 0.0f, paraGraphHueRaised (v, 0.95f), 1.0f, 0.0f, false);
            for (int i = 1; i <= 4; ++i)
                rainbow.addColour (0.2 * i, paraGraphHueRaised (v, 0.2f * (float) i));
            outputView.setFillGradient (rainbow);
            differenceView.setFillGradient (rainbow);
            highlightMode = false;
            break;
        }
        case 1:
            inputView.setFillGradient (paraGraphDimBand (dimU));
            differenceView.setFillGradient (paraGraphDimBand (dimU));
            outputView.setFillGradient (paraGraphDimBand (u));
            highlightMode = false;
            break;
        // The dim gradient is the starting point here. With highlightMode set, renderGraph
        // replaces it on the visible output and difference views by one centred on the selected
        // band.
        case 2:
            for (auto* view : { &inputView, &outputView, &differenceView })
                view->setFillGradient (paraGraphDimBand (dimU));
            highlightMode = true;
            break;
        default:
            break;
    }
}


void ParaFreqGraph::resized()
{
    XY_Graph::resized();
    const int w = getWidth(), h = getHeight();
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->setBounds (0, 0, w, h);
    gridButton.setBounds (w - 24, 4, 20, 20);
    fftButton.setBounds (w - 24, 24, 20, 20);
    refreshFftButton();
    // The panel's place is derived from fftButton, so an open panel has to be placed again once
    // the button has moved.
    if (options.isVisible())
        showOptions (true);
}

// The top edge is +36 dB and the bottom edge -36 dB: at a height of 200, y = 50 gives 36 - 18 = 18
// dB. Positions outside the graph give gains beyond that range, so the caller has to limit them.
float ParaFreqGraph::gainAt (float y) const noexcept
{
    return 36.0f - 72.0f * y / (float) jmax (1, getHeight());
}

// The inverse of gainAt: 18 dB at a height of 200 gives 18 / 72 * 200 = 50.
float ParaFreqGraph::yForGain (float gainDb) const noexcept
{
    return (36.0f - gainDb) / 72.0f * (float) getHeight();
}

// Chooses what the two drag directions change. Both axes are cleared first, so an invalid band
// such as -1 leaves none bound and a drag has nothing to write to.
void ParaFreqGraph::bindAxes (int band)
{
    paramX = nullptr;
    paramY = nullptr;
    if (processor == nullptr || ! isPositiveAndBelow (band, TolvaneEQAP::numBands))
        return;
    paramX = processor->getFrequencyParam (band);
    auto* gain = processor->getGainParam (band);
    // A band without a usable gain is dragged vertically by its Q; getHandleY makes the same
    // choice, so the handle shows the value being dragged.
    paramY = gain != nullptr && gain->isEnabled() ? gain : processor->getQParam (band);
}

void ParaFreqGraph::setSelectedBand (int band)
{
    // The axes follow even an unchanged selection: a band whose type lost or gained its
    // gain drags its Q or its gain from the next call on.
    bindAxes (band);
    if (band == selectedBand)
        return;
    // Stored before anyone is told, so a listener that asks for the selection already sees the new
    // band. The processor hears first, then onBandSelected, then the change listeners.
    selectedBand = band;
    if (processor != nullptr)
        processor->selectBand (band);
    if (onBandSelected)
        onBandSelected();
    sendChangeMessage();
}

// Height of the handle for the current value. A gain is placed on the dB scale; a Q is placed by
// its normalised value plus modulation, so 0.25 + 0.25 at a height of 200 gives 100. With neither,
// the handle sits in the middle. The limit keeps it inside the graph even if the modulation goes
// beyond the range.
float ParaFreqGraph::getHandleY (int band) const
{
    if (processor == nullptr || ! isPositiveAndBelow (band, TolvaneEQAP::numBands))
        return 0.0f;
    const float h = (float) getHeight();
    auto* gain = processor->getGainParam (band);
    auto* q = processor->getQParam (band);
    float y = h * 0.5f;
    if (gain != nullptr && gain->isEnabled())
        y = yForGain (gain->getRealValue());
    else if (q != nullptr)
        y = h * (1.0f - (q->getValue() + q->getModOffset()));
    return jlimit (0.0f, h, y);
}

// Gives one of a band's two dots. With base set, it comes from the parameters' own values;
// otherwise frequency and gain come from getRealValue and the Q includes its modulation offset.
// The two differ while a band is modulated, and renderGraph joins them by a line.
Point<float> ParaFreqGraph::getHandlePosition (int band, bool base) const
{
    if (processor == nullptr || ! isPositiveAndBelow (band, TolvaneEQAP::numBands))
        return {};
    auto* freq = processor->getFrequencyParam (band);
    auto* gain = processor->getGainParam (band);
    auto* q = processor->getQParam (band);
    const float w = (float) getWidth(), h = (float) getHeight();
    // The frequency is limited before the conversion, so the mel range is not asked about values
    // outside 20..20000 Hz, and the result once more so that the dot stays within the width.
    const auto xFor = [w] (float hz) { return w * jlimit (0.0f, 1.0f, melSpectrumRange.convertTo0to1 (jlimit (20.0f, 20000.0f, hz))); };
    if (! base)
        return { freq != nullptr ? xFor (freq->getRealValue()) : 0.0f, getHandleY (band) };

    // Turns the normalised value into real units, snapped to the parameter's legal steps.
    const auto userValue = [] (const MidiParam& p)
    {
        const auto& range = p.getNormalisableRange();
        return range.snapToLegalValue (range.convertFrom0to1 (jlimit (0.0f, 1.0f, p.getValue())));
    };
    const float x = freq != nullptr ? xFor (userValue (*freq)) : 0.0f;
    float y = h * 0.5f;
    if (gain != nullptr && gain->isEnabled())
        y = yForGain (userValue (*gain));
    else if (q != nullptr)
        y = h * (1.0f - q->getValue());
    return { x, y };
}

// Either dot of a band counts as a hit. Where handles overlap, the band with the lowest index
// wins; bands not in use are passed over, and -1 means no hit.
int ParaFreqGraph::getBandAt (Point<float> position) const
{
    if (processor == nullptr)
        return -1;
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        if (processor->getBand (b).inUse.load()
            && (getHandlePosition (b, true).getDistanceFrom (position) <= hitRadius
                || getHandlePosition (b, false).getDistanceFrom (position) <= hitRadius))
            return b;
    return -1;
}

AffineTransform ParaFreqGraph::curveTransform (int numPoints, int w, int h)
{
    // (first index, +36 dB) to the top left, (last index, -36 dB) to the bottom right.
    const float last = (float) jmax (1, numPoints - 1);
    // Shifting by -36 puts +36 dB at zero, and the negative scale turns the axis downwards. With
    // 101 points in 200 x 144, index 50 at 0 dB becomes x = 100 and y = -36 * -2 = 72. The jmax
    // above avoids a division by zero for fewer than two points.
    return AffineTransform::translation (0.0f, -36.0f)
        .scaled ((float) w / last, -(float) h / 72.0f);
}

Colour ParaFreqGraph::spectrumColour() const
{
    return findColour (StyleSheet::widgetColourId).withMultipliedSaturation (0.66f).withBrightness (0.6f);
}

// Expects a processor; renderGraph has checked for one before it calls this.
ColourGradient ParaFreqGraph::highlightGradient (int band, Colour bandColour) const
{
    const auto u = spectrumColour();
    auto g = paraGraphDimBand (u);

    auto* gain = processor->getGainParam (band);
    auto* q = processor->getQParam (band);
    const float qNorm = q != nullptr ? q->getValue() : 0.5f;
    const float p = getHandlePosition (band, false).x / (float) jmax (1, getWidth());
    // Half the width of the coloured part, narrower for a higher Q: 0.3 at a normalised Q of 0,
    // 0.165 at 0.5 and 0.03 at 1.
    const float r = 0.3f - 0.27f * qNorm;
    const bool withGain = gain != nullptr && gain->isEnabled();
    // The further the gain is from its normalised centre of 0.5, the stronger the colour: 0.5 at
    // the centre, 0.95 at either end. Without a gain, the Q takes over the same range.
    const auto c = bandColour.withSaturation (withGain ? std::abs (gain->getValue() - 0.5f) * 0.9f + 0.5f
                                                       : qNorm * 0.45f + 0.5f);
    // Stops stay between the outer ones at 0.05 and 0.95, so the fade at the edges is untouched.
    // For p = 0.1 and r = 0.165 the left stop at -0.065 is dropped, and those at 0.1 and 0.265
    // remain.
    const auto inside = [] (float x) { return x > 0.06f && x < 0.94f; };
    if (inside (p - r))
        g.addColour (p - r, u);
    if (inside (p))
        g.addColour (p, c);
    if (inside (p + r))
        g.addColour (p + r, u);
    return g;
}

void ParaFreqGraph::renderGraph()
{
    if (processor == nullptr)
        return;
    const int w = graphImage.getWidth(), h = graphImage.getHeight();
    Graphics g (graphImage);
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    // The curves are refreshed before the generation is read. The other way round, the recorded
    // number could already be old and graphChanged would ask for another render.
    processor->refreshResponseCurves (w);
    renderedGeneration = processor->getResponseGeneration();
    renderedKey = graphKey();
    rendered = true;

    // Index -1 stands for the overall curve. It is stroked after the loop, so it lies over the
    // bands.
    auto total = processor->getResponsePath (-1);
    const auto toImage = curveTransform (processor->getResponseFrequencies().size(), w, h);
    // The handles sit in the component's coordinates; the image is the component's size.
    const auto scale = AffineTransform::scale ((float) w / (float) jmax (1, getWidth()), (float) h / (float) jmax (1, getHeight()));

    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        if (! band.inUse.load())
            continue;
        const bool enabled = band.enabled.load();
        const bool selected = b == selectedBand;
        const auto base = getHandlePosition (b, true).transformedBy (scale);
        const auto current = getHandlePosition (b, false).transformedBy (scale);

        // A disabled band turns grey and a band that is not selected turns paler; both effects can
        // apply to the same band.
        auto col = band.colour;
        if (! enabled)
            col = col.withSaturation (0.0f).withAlpha ((uint8) 168);
        const auto ownColour = col;
        if (! selected)
            col = col.withMultipliedAlpha (0.3f).withMultipliedSaturation (0.5f);

        if (selected && highlightMode)
        {
            const auto gradient = highlightGradient (b, ownColour);
            // Hidden views are passed over. graphKey includes their visibility, so showing one of
            // them leads to a new render that colours it.
            for (auto* view : { &outputView, &differenceView })
                if (view->isVisible())
                    view->setFillGradient (gradient);
        }

        const Rectangle<float> currentDot (current.x - 6.0f, current.y - 6.0f, 12.0f, 12.0f);
        g.setColour (col);
        g.drawEllipse (currentDot, 1.6f);
        g.setColour (col.withMultipliedAlpha (0.5f));
        g.fillEllipse (currentDot);

        const auto col2 = paraGraphHueRaised (col, 0.07f).withMultipliedAlpha (0.5f);
        const Rectangle<float> baseDot (base.x - 4.0f, base.y - 4.0f, 8.0f, 8.0f);
        g.setColour (col2);
        g.drawEllipse (baseDot, 1.2f);
        const auto baseFill = col2.withMultipliedAlpha (0.66f);
        g.setColour (baseFill);
        g.fillEllipse (baseDot);

        const Line<float> join (current, base);
        const float d = join.getLength();
        // Dots that coincide give no line. For a distance of 30 the line runs from 6, the rim of
        // the current dot, to 16, which leaves a gap before the base dot.
        if (d > 0.001f)
            g.drawLine (Line<float> (join.getPointAlongLine (6.0f), join.getPointAlongLine (d - 14.0f)), 1.0f);

        // A disabled band keeps its dots, so it can still be found and dragged, but shows no curve
        // of its own.
        if (enabled)
        {
            const auto bc = selected ? col2
                                     : col2.withMultipliedAlpha (0.33f).withBrightness (jmin (1.0f, col2.getBrightness() * 0.66f));
            // A copy, because the transform below changes the path in place.
            auto path = processor->getResponsePath (b);
            if (! path.isEmpty())
            {
                path.applyTransform (toImage);
                if (selected)
                {
                    g.setColour (bc.withAlpha (0.5f));
                    g.strokePath (path, PathStrokeType (1.0f));
                }
                g.setColour (bc.withAlpha ((uint8) 26));
                g.fillPath (path);
            }
        }
    }

    if (! total.isEmpty())
    {
        total.applyTransform (toImage);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 168));
        g.strokePath (total, PathStrokeType (1.3f));
    }
}

// The options button needs the grid to be on and a height above 100; exactly 100 still hides it.
void ParaFreqGraph::refreshFftButton()
{
    fftButton.setVisible (gridButton.getToggleState() && getHeight() > 100);
}

// Gathers what renderGraph draws from, apart from the response curves, which the generation number
// covers. Anything new that renderGraph reads has to be added here too, or the image stays as it
// was when that value changes.
CachedPicture::Key ParaFreqGraph::graphKey() const
{
    CachedPicture::Key key;
    key.add (selectedBand).add (highlightMode ? 1 : 0).add (gridButton.getToggleState() ? 1 : 0);
    key.add (outputView.isVisible() ? 1 : 0).add (differenceView.isVisible() ? 1 : 0);
    key.add (getWidth()).add (getHeight()).add (graphImage.getWidth()).add (graphImage.getHeight());
    for (auto id : { StyleSheet::deepBackgroundColourId, StyleSheet::textColourId, StyleSheet::widgetColourId })
        key.add (findColour (id));
    if (processor == nullptr)
        return key;
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        key.add (band.inUse.load() ? 1 : 0).add (band.enabled.load() ? 1 : 0).add (band.colour);
        // An unused band counts with just its flags and colour, so changes to its parameters do
        // not cause a render.
        if (! band.inUse.load())
            continue;
        key.add (getHandlePosition (b, true)).add (getHandlePosition (b, false));
        auto* gain = processor->getGainParam (b);
        auto* q = processor->getQParam (b);
        // -1 lies outside the normalised range, so a missing or disabled gain cannot be confused
        // with a gain at its minimum of 0.
        key.add (gain != nullptr && gain->isEnabled() ? gain->getValue() : -1.0f).add (q != nullptr ? q->getValue() : -1.0f);
    }
    return key;
}

bool ParaFreqGraph::graphChanged()
{
    if (processor == nullptr)
        return ! rendered;
    // The refresh only brings the processor's cached responses up to date (a gliding or
    // redesigned band); it counts a generation when one of them changed.
    if (graphImage.getWidth() > 0)
        processor->refreshResponseCurves (graphImage.getWidth());
    // The cheap tests come first; the key, which walks through the bands, is built only if they
    // find no difference.
    return ! rendered || processor->getResponseGeneration() != renderedGeneration || graphKey() != renderedKey;
}

void ParaFreqGraph::paintOverlay (Graphics& g)
{
    if (! gridButton.getToggleState())
        return;
    const int w = getWidth(), h = getHeight();
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (Font (12.0f));
    for (const int f : gridFrequencies)
    {
        // Uses the same mel range as the handles, so a band at a labelled frequency sits on that
        // line.
        const int x = (int) ((float) w * melSpectrumRange.convertTo0to1 ((float) f));
        if (h > 0)
        {
            g.setColour (text.withAlpha ((uint8) 38));
            g.drawVerticalLine (x, 0.0f, (float) h);
        }
        g.setColour (text.withAlpha ((uint8) 115));
        g.drawText (String (f), x + 2, h - 14, 30, 12, Justification::centredLeft, false);
    }
    for (const int gain : gridGains)
    {
        // Uses the handles' dB scale: at a height of 200, a gain of 12 gives 66.7 and the line
        // lies in row 66.
        const int y = (int) yForGain ((float) gain);
        // The line runs from 10 to w - 2, so it needs a width above 12.
        if (w - 2 > 10)
        {
            g.setColour (text.withAlpha ((uint8) 38));
            g.drawHorizontalLine (y, 10.0f, (float) (w - 2));
        }
        g.setColour (text.withAlpha ((uint8) 115));
        g.drawText (String (gain), 2, y - 14, 30, 12, Justification::centredRight, false);
    }
}

// Closes the gestures opened by mouseDown and forgets their parameters. Clearing the pointers
// means a second call does nothing, so mouseDown can call it before each new press.
void ParaFreqGraph::endDrag()
{
    for (auto* p : { dragX.get(), dragY.get() })
        if (p != nullptr)
            p->endGesture();
    dragX = nullptr;
    dragY = nullptr;
}

void ParaFreqGraph::mouseDown (const MouseEvent& e)
{
    showOptions (false);
    fftButton.setToggleState (false, dontSendNotification);
    // A press that was never released (a lost mouse-up) must not leave a gesture open.
    endDrag();

    // Cleared so that pressing the band already selected still counts as a change in
    // setSelectedBand and is announced again. A press on empty ground leaves nothing selected.
    selectedBand = -1;
    const int band = getBandAt (e.position);
    if (band < 0)
        return;

    // Also binds the axes, so it has to come before the menu and the drag, which both read paramX
    // and paramY.
    setSelectedBand (band);
    if (e.mods.isPopupMenu())
    {
        // The menu takes the release: no drag and no gesture for a right press.
        SafePointer<ParaFreqGraph> safe (this);
        // The answer arrives later, when the graph may be gone; safe is null then and the result
        // is dropped.
        createBandMenu().showMenuAsync (PopupMenu::Options(), [safe] (int result)
        {
            if (safe != nullptr)
                safe->menuFinished (result);
        });
    }
    else
    {
        // The drag belongs to this press: the band it hit, in this press's gestures.
        dragX = paramX.get();
        dragY = paramY.get();
        for (auto* p : { dragX.get(), dragY.get() })
            if (p != nullptr)
                p->beginGesture();
    }
    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const MouseEvent& e)
{
    auto* x = dragX.get();
    auto* y = dragY.get();
    // After a right press or a press on empty ground there is no drag, and the movement is
    // ignored.
    if (x == nullptr || y == nullptr)
        return;
    setMouseCursor (MouseCursor::NoCursor);
    // The position becomes a normalised value, with y turned round so that up means more. In a
    // graph of 400 x 200, the point (100, 50) writes 0.25 and 0.75. A pointer outside the graph
    // holds the value at the limit.
    x->applyValue (jlimit (0.0f, 1.0f, e.position.x / (float) jmax (1, getWidth())), true);
    y->applyValue (jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) jmax (1, getHeight())), true);
    sendChangeMessage();
}

void ParaFreqGraph::mouseUp (const MouseEvent&)
{
    setMouseCursor (MouseCursor::DraggingHandCursor);
    endDrag();
}

// Selects the band near the pointer or, if there is none, puts the first unused band there. With
// the bands all in use, nothing is added and the selection stays empty.
void ParaFreqGraph::mouseDoubleClick (const MouseEvent& e)
{
    if (processor == nullptr)
        return;
    const float w = (float) jmax (1, getWidth());
    const float xn = jlimit (0.0f, 1.0f, e.position.x / w);
    const float gain = gainAt (e.position.y);
    selectedBand = -1;

    // This search has its own tolerance instead of getBandAt's radius: 5 % of the width sideways,
    // which is 20 pixels at a width of 400, and 10 pixels up or down from the current handle.
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto* freq = processor->getFrequencyParam (b);
        if (processor->getBand (b).inUse.load() && freq != nullptr && std::abs (freq->getValue() - xn) < 0.05f
            && std::abs (e.position.y - getHandleY (b)) < 10.0f)
        {
            selectedBand = b;
            sendChangeMessage();
            return;
        }
    }

    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        if (band.inUse.load())
            continue;
        band.inUse = true;
        band.enabled = true;
        // Marks the band's response as out of date after its flags have changed.
        band.responseDirty = true;
        if (auto* freq = processor->getFrequencyParam (b))
            freq->applyValue (xn, true);
        if (auto* g = processor->getGainParam (b))
        {
            const auto& range = g->getNormalisableRange();
            // The graph reaches to 36 dB at its edges, so the gain is first limited to the
            // parameter's own range and then snapped and normalised. If that range ended at 24, a
            // double click at the very top would give 24.
            g->applyValue (range.convertTo0to1 (range.snapToLegalValue (jlimit (range.start, range.end, gain))), true);
        }
        selectedBand = b;
        // Done by hand because selectedBand is already b: setSelectedBand would bind the axes and
        // then return before telling the processor.
        bindAxes (b);
        processor->selectBand (b);
        sendChangeMessage();
        return;
    }
}

// Builds one sub-menu for each bound axis, named after its parameter; the second is for the gain
// or the Q, whichever bindAxes chose. Without both axes the menu is empty. The ids are shifted so
// that menuFinished can tell from the number alone which parameter was meant.
PopupMenu ParaFreqGraph::createBandMenu()
{
    PopupMenu menu;
    auto* x = paramX.get();
    auto* y = paramY.get();
    if (x == nullptr || y == nullptr)
        return menu;
    menu.addSubMenu (x->getName (100), paraGraphOffsetMenu (createParameterMenu (x, false, ParameterMenuStyle::band), xMenuOffset),
                     true, nullptr, false, 1);
    menu.addSubMenu (y->getName (100), paraGraphOffsetMenu (createParameterMenu (y, false, ParameterMenuStyle::band), yMenuOffset),
                     true, nullptr, false, 2);
    return menu;
}

// Takes the offset off again and passes the plain id to the parameter it belongs to. Were the
// offsets 1000 and 2000, a result of 2005 would be item 5 of the vertical parameter. A result
// outside both blocks is ignored. The parameters are read when the answer arrives, not when the
// menu opened.
void ParaFreqGraph::menuFinished (int result)
{
    // Each sub-menu owns a whole block of ids: its own items never reach the other's.
    if (result >= yMenuOffset && result < yMenuOffset + xMenuOffset)
        handleParameterMenuResult (result - yMenuOffset, paramY.get(), this);
    else if (result >= xMenuOffset && result < yMenuOffset)
        handleParameterMenuResult (result - xMenuOffset, paramX.get(), this);
}
