#include "ParaFreqGraph.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "modulation/ModMixer.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/ParameterMenu.h"
#include "ui/widgets/StyleSheet.h"
#include "core/Constants.h"
#include "core/InternalPlugin.h"

using namespace juce;

namespace
{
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
            if (item.itemID != 0)
                item.itemID += offset;
            if (item.subMenu != nullptr)
                item.subMenu = std::make_unique<PopupMenu> (paraGraphOffsetMenu (*item.subMenu, offset));
            result.addItem (std::move (item));
        }
        return result;
    }

    /** The small spectrum icon of the colour buttons. */
    std::unique_ptr<DrawablePath> paraGraphSpectrumIcon (const FillType& fill)
    {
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
    ColourGradient rainbow (Colour (0xffff0000), 0.0f, 0.0f, Colour (0xffff0000), 13.0f, 0.0f, false);
    for (int i = 1; i <= 4; ++i)
        rainbow.addColour (0.2 * i, paraGraphHueRaised (Colour (0xffff0000), 0.2f * (float) i));
    ColourGradient highlight (text, 0.0f, 0.0f, text, 13.0f, 0.0f, false);
    highlight.addColour (0.5, Colour (0xffffa500));
    const FillType fills[] = { FillType (rainbow), FillType (text), FillType (highlight) };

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

float ParaFreqGraph::FFT_Graph_Options::lengthInMilliseconds (int mode) noexcept
{
    return mode == 0 ? 50.0f : mode == 1 ? 100.0f : mode == 2 ? 250.0f : 0.0f;
}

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
    const std::pair<const char*, Component*> rows[] = { { "type", displayButtons[0].get() },
                                                         { "color", colourButtons[0].get() },
                                                         { "length", lengthButtons[0].get() } };
    for (const auto& row : rows)
        g.drawText (row.first, 0, row.second->getY() - 15, w, 15, Justification::centred, false);
}

void ParaFreqGraph::FFT_Graph_Options::resized()
{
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
    setMouseCursor (MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);

    differenceView.outlineMode = true;
    for (auto* view : { &inputView, &outputView, &differenceView })
        addAndMakeVisible (*view);

    fftButton.setTooltip ("info");
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (TextButton::buttonOnColourId, Colour (0xffd3d3d3));
    fftButton.setToggleState (false, dontSendNotification);
    fftButton.onClick = [this] { showOptions (fftButton.getToggleState()); };
    addAndMakeVisible (fftButton);
    addChildComponent (options);
    options.onOptionsChanged = [this] (int displayMode, int colourMode) { applyDisplayOptions (displayMode, colourMode); };

    loadDisplayOptions();
}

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
    options.setBounds (fftButton.getX() - 170, fftButton.getY(), 166, 200);
    options.setVisible (shouldShow);
    if (shouldShow)
        options.toFront (false);
}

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

    const auto u = findColour (StyleSheet::widgetColourId).withMultipliedSaturation (0.66f).withBrightness (0.6f);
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
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->setBounds (getLocalBounds());
    fftButton.setBounds (getWidth() - 24, 24, 20, 20);
    fftButton.setVisible (getHeight() > 100);
    if (options.isVisible())
        showOptions (true);
}

float ParaFreqGraph::gainAt (float y) const noexcept
{
    return 36.0f - 72.0f * y / (float) jmax (1, getHeight());
}

float ParaFreqGraph::yForGain (float gainDb) const noexcept
{
    return (36.0f - gainDb) / 72.0f * (float) getHeight();
}

void ParaFreqGraph::setSelectedBand (int band)
{
    selectedBand = band;
    paramX = nullptr;
    paramY = nullptr;
    if (processor == nullptr || ! isPositiveAndBelow (band, TolvaneEQAP::numBands))
        return;
    paramX = processor->getFrequencyParam (band);
    auto* gain = processor->getGainParam (band);
    paramY = gain != nullptr && gain->isEnabled() ? gain : processor->getQParam (band);
}

Point<float> ParaFreqGraph::getHandlePosition (int band) const
{
    if (processor == nullptr || ! isPositiveAndBelow (band, TolvaneEQAP::numBands))
        return {};
    auto* freq = processor->getFrequencyParam (band);
    auto* gain = processor->getGainParam (band);
    auto* q = processor->getQParam (band);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float x = freq != nullptr ? w * melSpectrumRange.convertTo0to1 (jlimit (20.0f, 20000.0f, freq->getRealValue())) : 0.0f;
    float y = h * 0.5f;
    if (gain != nullptr && gain->isEnabled())
        y = yForGain (gain->getRealValue());
    else if (q != nullptr)
        y = h * (1.0f - (q->getValue() + q->getModOffset()));
    return { x, jlimit (0.0f, h, y) };
}

int ParaFreqGraph::getBandAt (Point<float> position) const
{
    if (processor == nullptr)
        return -1;
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        if (processor->getBand (b).inUse.load() && getHandlePosition (b).getDistanceFrom (position) <= 8.0f)
            return b;
    return -1;
}

void ParaFreqGraph::renderGraph()
{
    if (processor == nullptr)
        return;
    const int w = graphImage.getWidth(), h = graphImage.getHeight();
    processor->refreshResponseCurves (w);

    Graphics g (graphImage);
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 0x30));
    g.drawHorizontalLine (h / 2, 0.0f, (float) w);

    // Path points are (index, dB); the image is w points wide.
    const auto toImage = AffineTransform::scale (1.0f, -(float) h / 72.0f).translated (0.0f, (float) h * 0.5f);
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        if (! band.inUse.load() || ! band.enabled.load())
            continue;
        auto path = processor->getResponsePath (b);
        path.applyTransform (toImage);
        g.setColour (band.colour.withAlpha (b == selectedBand ? 0.9f : 0.45f));
        g.strokePath (path, PathStrokeType (1.0f));
    }
    auto total = processor->getResponsePath (-1);
    total.applyTransform (toImage);
    g.setColour (findColour (StyleSheet::textColourId));
    g.strokePath (total, PathStrokeType (1.6f));
}

void ParaFreqGraph::paintOverlay (Graphics& g)
{
    if (processor == nullptr)
        return;
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        if (! band.inUse.load())
            continue;
        const auto p = getHandlePosition (b);
        const auto c = band.enabled.load() ? band.colour : band.colour.withSaturation (0.0f);
        g.setColour (c.withAlpha ((uint8) 0x99));
        g.fillEllipse (p.x - 5.0f, p.y - 5.0f, 10.0f, 10.0f);
        g.setColour (b == selectedBand ? Colours::white : c);
        g.drawEllipse (p.x - 5.0f, p.y - 5.0f, 10.0f, 10.0f, 1.0f);
    }
}

void ParaFreqGraph::mouseDown (const MouseEvent& e)
{
    // Any press closes the spectrum options.
    options.setVisible (false);
    fftButton.setToggleState (false, dontSendNotification);

    const int band = getBandAt (e.position);
    dragging = false;
    if (band < 0)
        return;

    // Always rebinds: the graph starts bound to the processor's first two parameters.
    setSelectedBand (band);
    processor->selectedBand = band;
    sendChangeMessage();

    if (e.mods.isPopupMenu())
    {
        SafePointer<ParaFreqGraph> safe (this);
        createBandMenu().showMenuAsync (PopupMenu::Options(), [safe] (int result)
        {
            if (safe != nullptr)
                safe->menuFinished (result);
        });
        return;
    }

    dragging = true;
    XY_Graph::mouseDown (e);
}

void ParaFreqGraph::mouseDrag (const MouseEvent& e)
{
    if (dragging)
        XY_Graph::mouseDrag (e);
}

void ParaFreqGraph::mouseUp (const MouseEvent& e)
{
    if (dragging)
        XY_Graph::mouseUp (e);
    dragging = false;
}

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

void ParaFreqGraph::menuFinished (int result)
{
    // Each sub-menu owns a whole block of ids: its own items never reach the other's.
    if (result >= yMenuOffset && result < yMenuOffset + xMenuOffset)
        handleParameterMenuResult (result - yMenuOffset, paramY.get(), this);
    else if (result >= xMenuOffset && result < yMenuOffset)
        handleParameterMenuResult (result - xMenuOffset, paramX.get(), this);
}
