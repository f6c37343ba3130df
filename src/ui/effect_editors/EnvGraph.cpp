#include "EnvGraph.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    /** Reads and drops every value waiting in q. */
    void discardWaitingEnvValues (LockFreeQueue* q)
    {
        if (q == nullptr)
            return;
        float scratch[64];
        while (q->read (scratch, (int) std::size (scratch)) > 0)
        {
        }
    }
}

EnvGraph::EnvGraph (EnvFollowerProcessor* p) : processor (*p)
{
    // An empty history lies on the floor: zeros would draw a full-scale level until the
    // first few seconds of real values have pushed them out.
    levelHistory.insertMultiple (0, -floorDb, historyLength);
    envelopeHistory.insertMultiple (0, 0.0f, historyLength);
    setInterceptsMouseClicks (false, false);
    // A queue nobody read while the editor was closed holds stale values from back then.
    discardWaitingEnvValues (processor.getLevelQueue());
    discardWaitingEnvValues (processor.getEnvelopeQueue());
    startTimer (40);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

void EnvGraph::buildPaths()
{
    levelPath.clear();
    levelPath.startNewSubPath (0.0f, 0.0f);
    levelPath.startNewSubPath (0.0f, floorDb);
    for (int i = 0; i < historyLength; ++i)
    {
        const int k = (levelPos + i) % historyLength; // the write position holds the oldest
        // A level above full scale stays at the top so the scale does not move.
        levelPath.lineTo ((float) i, jlimit (0.0f, floorDb, -levelHistory.getUnchecked (k)));
    }
    levelPath.lineTo ((float) (historyLength - 1), floorDb);
    levelPath.closeSubPath();

    envelopePath.clear();
    envelopePath.startNewSubPath (0.0f, 0.0f);
    envelopePath.startNewSubPath (0.0f, 1.0f);
    for (int i = 0; i < historyLength; ++i)
    {
        const int k = (envelopePos + i) % historyLength;
        envelopePath.lineTo ((float) i, envelopeHistory.getUnchecked (k));
    }
    envelopePath.lineTo ((float) (historyLength - 1), 1.0f);
}

std::pair<Path, Path> EnvGraph::getDrawnPaths() const
{
    const int w = getWidth(), h = getHeight();
    auto level = levelPath;
    auto envelope = envelopePath;
    const float third = (float) (h / 3);
    level.scaleToFit (4.0f, third, (float) w - 8.0f, (float) (2 * h / 3) - 8.0f, false);
    envelope.scaleToFit (4.0f, 8.0f, (float) w - 8.0f, third, false);
    // The envelope rises upwards: its value 1 at the top of its band.
    envelope.applyTransform (AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 16.0f + third));
    return { level, envelope };
}

void EnvGraph::paint (Graphics& g)
{
    refreshShiftedColours();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));

    auto* levels = processor.getLevelQueue();
    auto* envelopes = processor.getEnvelopeQueue();
    if (levels == nullptr || envelopes == nullptr)
        return;

    if (levels->getNumReady() > 0)
        levelPos = (levelPos + levels->readLatest (levelHistory, levelPos)) % historyLength;
    if (envelopes->getNumReady() > 0)
        envelopePos = (envelopePos + envelopes->readLatest (envelopeHistory, envelopePos)) % historyLength;

    buildPaths();

    if (levelPath.getBounds().getHeight() >= 0.01f && envelopePath.getBounds().getHeight() >= 0.01f)
    {
        const auto [level, envelope] = getDrawnPaths();
        g.setColour (findColour (StyleSheet::textColourId).withBrightness (0.4f));
        g.strokePath (level, PathStrokeType (0.7f, PathStrokeType::curved));
        g.setColour (findColour (StyleSheet::indicatorColourId).withBrightness (0.4f));
        g.strokePath (envelope, PathStrokeType (1.1f, PathStrokeType::curved));
    }

    paintShadedFrame (g, *this);
    paintGlowBackground (g, *this);
}
