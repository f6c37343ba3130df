/*
 * Shows one pad's cue points with a cue and a clear button for each, and can move to another pad
 * while it is open. The constructor, the timer and outside callers all switch pads through
 * setSamplePlayer, which moves the listener registration, rebinds the waveform and rebuilds the
 * buttons.
 */
#include "CueControl.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"

using namespace juce;

CueControl::CueControl (SamplePlayer* p)
{
    setName ("Sampler Cues");
    // Has to exist before setSize, because resized() uses it; setSamplePlayer gives it its pad
    // later.
    waveform = std::make_unique<CueWaveform> (nullptr);
    addAndMakeVisible (waveform.get());
    startTimer (100);
    setSize (350, 150);
    setSamplePlayer (p);
}

CueControl::~CueControl()
{
    stopTimer();
    if (auto* pad = getSamplePlayer())
        pad->removeChangeListener (this);
    waveform.reset();
    cueButtons.clear();
    clearButtons.clear();
}

SamplePlayer* CueControl::getSamplePlayer() const
{
    // The cast holds because setSamplePlayer is the only place that assigns player.
    return static_cast<SamplePlayer*> (player.get());
}

void CueControl::setSamplePlayer (SamplePlayer* p)
{
    // Null keeps the current pad. The equality test also stops the timer from rebuilding the
    // buttons on every tick.
    if (p == nullptr || p == getSamplePlayer())
        return;

    if (auto* old = getSamplePlayer())
        old->removeChangeListener (this);
    player = p;
    p->addChangeListener (this);

    waveform->setSamplePlayer (p);

    cueButtons.clear();
    clearButtons.clear();
    for (int n = 0; n < SamplePlayer::numCues; ++n)
    {
        for (auto [list, first] : { std::pair { &cueButtons, (int) SamplePlayer::firstCueParam },
                                    { &clearButtons, (int) SamplePlayer::firstClearCueParam } })
        {
            auto* b = list->add (new OB_Button (p->getParam (first + n)));
            b->setConnectedEdges (3);
            b->getProperties().set ("square", true);
            addAndMakeVisible (b);
        }
    }
    resized();
}

void CueControl::paint (Graphics&)
{
    refreshShiftedColours();
}

void CueControl::resized()
{
    // At 350 x 150 the waveform is 100 high and a column 43.75 wide; the second column's cue
    // button starts at 43 and its clear button at 65, both at y = 104.
    const int w = getWidth(), h = getHeight();
    waveform->setBounds (0, 0, w, 2 * h / 3);
    const double c = w * 0.125;
    const int top = 2 * h / 3 + 4;
    const int bw = (int) (c * 0.5), bh = (int) (h / 3.0 - 4.0);
    for (int i = 0; i < cueButtons.size(); ++i)
    {
        cueButtons[i]->setBounds ((int) (i * c), top, bw, bh);
        clearButtons[i]->setBounds ((int) (c * 0.5 + i * c), top, bw, bh);
    }
}

String CueControl::getTooltip()
{
    return "Sampler Cues \nHot cues for this sampler, for beat juggling";
}

void CueControl::timerCallback()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return;
    if (pad->getFocusedChain() == pad->getEffectsHost())
        return;
    if (auto* current = pad->getLastLaunchedPad())
        setSamplePlayer (current);
}
