#include "ParaFreqGraph.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "modulation/ModMixer.h"
#include "ui/widgets/ParameterMenu.h"
#include "ui/widgets/StyleSheet.h"
#include "core/Constants.h"

using namespace juce;

ParaFreqGraph::ParaFreqGraph (TolvaneEQAP* p) : XY_Graph (p, 1, 2), processor (p)
{
    showMarker = false;
    setMouseCursor (MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);
}

ParaFreqGraph::~ParaFreqGraph() = default;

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
    const int band = getBandAt (e.position);
    dragging = false;
    if (band < 0)
        return;

    if (e.mods.isPopupMenu())
    {
        auto* freq = processor->getFrequencyParam (band);
        if (freq == nullptr)
            return;
        const auto screen = e.getScreenPosition();
        SafePointer<ParaFreqGraph> safe (this);
        createParameterMenu (freq, false).showMenuAsync (PopupMenu::Options(), [safe, band, screen] (int result)
        {
            if (safe != nullptr)
                safe->bandMenuResult (result, band, screen);
        });
        return;
    }

    if (band != selectedBand)
    {
        setSelectedBand (band);
        processor->selectedBand = band;
        sendChangeMessage();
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

void ParaFreqGraph::bandMenuResult (int result, int band, Point<int> screenPosition)
{
    if (processor == nullptr || result == 0 || ! isPositiveAndBelow (band, TolvaneEQAP::numBands))
        return;
    auto* freq = processor->getFrequencyParam (band);
    if (freq == nullptr)
        return;
    if (result == ParameterMenuIds::mixMods)
    {
        const int index = processor->getParams().indexOf (freq);
        if (index < 0)
            return;
        auto* mixer = new ModMixer (processor, index);
        mixer->setVisible (true);
        mixer->setTopLeftPosition (screenPosition.x, screenPosition.y + 2);
        mixer->addToDesktop (ComponentPeer::windowIsTemporary);
        return;
    }
    if (result == ParameterMenuIds::invert)
        freq->setInverted (! freq->isInverted());
}
