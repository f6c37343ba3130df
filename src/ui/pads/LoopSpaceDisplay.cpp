/*
 * Arranges the loop pads on an ellipse and turns it so that the focused pad comes to the front.
 * layOutPads() does one step of the glide and answers whether more are needed: timerCallback()
 * stops on a false answer, while resized() and change messages can start the timer again. loopPads
 * and positions run in parallel, so code that adds or removes a pad must do the same to positions.
 */
#include "LoopSpaceDisplay.h"
#include "core/TavrinProcessor.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"

using namespace juce;

namespace
{
    MidiParam* loopStepParam (TavrinProcessor* p, int index) { return p != nullptr ? p->getParam (index) : nullptr; }
}

LoopSpaceDisplay::LoopSpaceDisplay (TavrinProcessor* p)
    : processor (p),
      nextButton (loopStepParam (p, 17)),
      previousButton (loopStepParam (p, 18))
{
    const int count = processor->getNumPads();
    for (int i = 0; i < count; ++i)
    {
        auto* pad = loopPads.add (new LooperSpacePad (processor->getPad (i)));
        addAndMakeVisible (pad);
        positions.emplace_back();
    }

    // A missing parameter gives the button one of its own.
    nextButton.getMidiParam();
    previousButton.getMidiParam();
    addAndMakeVisible (nextButton);
    nextButton.setAlwaysOnTop (true);
    // JUCE's edge flags add up: 9 is left plus bottom, and 10 below is right plus bottom, which
    // fits two buttons side by side.
    nextButton.setConnectedEdges (9);
    addAndMakeVisible (previousButton);
    previousButton.setAlwaysOnTop (true);
    previousButton.setConnectedEdges (10);

    processor->addChangeListener (this);
    startTimer (50);
}

LoopSpaceDisplay::~LoopSpaceDisplay()
{
    stopTimer();
    processor->removeChangeListener (this);
}

Point<float> LoopSpaceDisplay::getPadCentre (int index) const
{
    return isPositiveAndBelow (index, (int) positions.size()) ? positions[(size_t) index] : Point<float>();
}

void LoopSpaceDisplay::paint (Graphics&)
{
    refreshShiftedColours();
}

void LoopSpaceDisplay::timerCallback()
{
    if (! layOutPads())
        stopTimer();
}

void LoopSpaceDisplay::resized()
{
    if (layOutPads() && ! isTimerRunning())
        startTimer (50);
}

bool LoopSpaceDisplay::layOutPads()
{
    const int W = getWidth(), H = getHeight();
    previousButton.setBounds (0, H - 60, 30, 20);
    nextButton.setBounds (30, H - 60, 30, 20);

    const int players = processor->getNumPads();
    if (players > loopPads.size())
        return false; // the change callback adds the missing pads first

    auto* focusedChain = processor->getFocusedChain();
    int focused = -1;
    for (int i = 0; i < players; ++i)
        if (auto* pad = processor->getPad (i))
            if (auto* chain = pad->getEffectsHost(); chain != nullptr && chain == focusedChain)
                focused = i;
    // A positive size keeps the divisions by W and H valid, and a focused index proves there is at
    // least one pad for the % n below.
    if (focused < 0 || focusedChain == nullptr || W <= 0 || H <= 0)
        return false;

    loopPads[focused]->toFront (false);
    bool moving = false;

    const int n = loopPads.size();
    const bool landscape = W > H;
    const float aspect = (float) W / (float) H;
    const int side = jmin (H / 5, W / 5);
    for (int j = 0; j < n; ++j)
    {
        auto* pad = loopPads[j];
        // The focused pad gets angle 0 and the rest follow in order: with four pads and focus 2,
        // pads 2, 3, 0 and 1 are at 0, 90, 180 and 270 degrees.
        const float a = (float) ((n - focused + j) % n) / (float) n * 6.2831855f;
        float rx = 0.0f, ry = 0.0f;
        if (landscape)
        {
            ry = (float) (H / 3);
            pad->angle = -1.5707964f;
        }
        else
        {
            rx = (float) (W / 3);
        }

        // At 800 by 400, ry is 133 and aspect is 2, so the focused pad heads for (400, 199.5) and
        // the one opposite for (400, 66.5).
        const float xt = (rx * std::cos (a) - ry * std::sin (a)) * aspect + (float) (landscape ? W / 2 : W / 3);
        const float yt = (rx * std::sin (a) + ry * std::cos (a)) / aspect + (float) (landscape ? H / 3 : H / 2);

        auto& stored = positions[(size_t) j];
        // A pad at 0 bound for 400 goes to 40, then 76. Steps of a tenth never quite close the
        // gap, so within 0.1 pixel it jumps to the target; that exact match is what lets moving
        // stay false.
        double x = 0.9 * stored.x + 0.1 * xt, y = 0.9 * stored.y + 0.1 * yt;
        if (std::abs (x - xt) < 0.1)
            x = xt;
        if (std::abs (y - yt) < 0.1)
            y = yt;
        moving = moving || x != xt || y != yt;
        stored = { (float) x, (float) y };

        pad->setCentrePosition ((int) stored.x, (int) stored.y);
        // Size follows position: at 800 by 400 side is 80, so y = 199.5 gives 239 pixels and y =
        // 66.5 gives 133.
        const float k = landscape ? stored.y * 4.0f / (float) H + 1.0f : stored.x * 4.0f / (float) W + 1.0f;
        const int size = (int) ((float) side * k);
        pad->setBounds (pad->getX(), pad->getY(), size, size);
    }
    return moving;
}

void LoopSpaceDisplay::changeListenerCallback (ChangeBroadcaster*)
{
    // The layout follows at the next tick (a new focus, a pad more or less).
    if (! isTimerRunning())
        startTimer (50);
    const int players = processor->getNumPads();
    if (players == loopPads.size())
        return;

    if (players < loopPads.size())
    {
        // Going down keeps the indices still to be visited valid after a removal.
        for (int i = loopPads.size(); --i >= 0;)
        {
            if (i < players)
            {
                loopPads[i]->setSamplePlayer (processor->getPad (i));
            }
            else
            {
                loopPads.remove (i);
                if (i < (int) positions.size())
                    positions.erase (positions.begin() + i);
            }
        }
        return;
    }

    for (int i = 0; i < players; ++i)
    {
        if (i == loopPads.size())
            addAndMakeVisible (loopPads.add (new LooperSpacePad (processor->getPad (i))));
        loopPads[i]->setSamplePlayer (processor->getPad (i));
        if (i == (int) positions.size())
            positions.emplace_back();
    }
}
