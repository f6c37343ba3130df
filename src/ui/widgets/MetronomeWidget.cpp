/*
 * Shows the shared play head's tempo and beat, and lets the user change the tempo by tapping or
 * typing. Both components poll the play head every 50 ms and touch the screen only when the polled
 * state differs from what they last showed. Taps and typed text both end in setTempo, which only
 * files a request; getShownSharedTempo prefers that request, so the label follows before the play
 * head does.
 */
#include "MetronomeWidget.h"
#include "StyleSheet.h"

using namespace juce;

// ---- MetronomeDisplay ----------------------------------------------------------------

MetronomeDisplay::MetronomeDisplay() { startTimer (50); }

// Truncates towards zero before taking the remainder: with 4 beats, position 5.7 gives 5 % 4 + 1 =
// 2, and -1.5 gives -1 + 1 = 0.
int MetronomeDisplay::beatOf (double ppq, int numerator) noexcept
{
    return (int) (float) ppq % usableNumerator (numerator) + 1;
}

std::pair<int, int> MetronomeDisplay::cellsNow() const
{
    const auto pos = sharedData->playHead.getPosition();
    if (! pos.hasValue())
        return { 0, 0 };
    // A reported tempo of exactly 0 hides the cells, whereas a position without any tempo still
    // shows them.
    if (auto bpm = pos->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return { 0, 0 };

    const auto ts = pos->getTimeSignature();
    const int n = usableNumerator (ts.hasValue() ? ts->numerator : 4);
    return { beatOf (pos->getPpqPosition().orFallback (0.0), n), n };
}

void MetronomeDisplay::timerCallback()
{
    // The initial { -1, -1 } equals no result of cellsNow, so an early tick repaints even if
    // nothing was painted yet.
    if (cellsNow() != paintedCells)
        repaint();
}

void MetronomeDisplay::paint (Graphics& g)
{
    // Recorded before the early return; otherwise an empty display would count as changed on each
    // tick.
    paintedCells = cellsNow();
    const auto [b, n] = paintedCells;
    if (n == 0)
        return;
    const auto c = (float) getWidth() / (float) n;
    const bool light = getLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;

    auto colour = findColour (StyleSheet::indicatorColourId);
    for (int k = 0; k < b; ++k)
    {
        // The change builds up from cell to cell: the fourth has 0.95^4, about 0.81, of the
        // starting brightness.
        colour = colour.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const Rectangle<float> cell ((float) k * c, 0.0f, c - 1.0f, (float) getHeight());
        g.setColour (colour);
        g.fillRect (cell);
        if (light)
        {
            g.setColour (colour.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

// ---- MetronomeWidget -----------------------------------------------------------------

MetronomeWidget::MetronomeWidget()
{
    tempoLabel.setText ("120", dontSendNotification);
    // One click opens the editor, and losing the focus keeps the typed text.
    tempoLabel.setEditable (true, false, false);
    tapButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    resetTapColours (true);

    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (tapButton);
    addAndMakeVisible (beatDisplay);
    tapButton.addListener (this);
    tempoLabel.addListener (this);
    startTimer (50);
}

MetronomeWidget::~MetronomeWidget()
{
    tapButton.removeListener (this);
    tempoLabel.removeListener (this);
}

void MetronomeWidget::resetTapColours (bool initial)
{
    tapButton.setColour (TextButton::buttonColourId,
                         findColour (initial ? StyleSheet::backgroundColourId : StyleSheet::surfaceColourId));
    tapButton.setColour (TextButton::textColourOffId, findColour (StyleSheet::textColourId));
}

void MetronomeWidget::resized()
{
    const int w = getWidth(), h = getHeight();
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    const int x = tempoLabel.getRight();
    beatDisplay.setBounds (x, 4, w - x - 3, h - 8);
}

void MetronomeWidget::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (11.0f, Font::italic));
    g.drawText ("BPM", 3, 0, 25, getHeight(), Justification::centredLeft, true);
}

void MetronomeWidget::setTempo (double bpm)
{
    sharedData->playHead.requestBpm ((float) jlimit (20.0, 300.0, bpm));
}

// A firstTapTime of 0 means that no tap is pending. The second tap turns the gap into a tempo, for
// example 500 ms into 60000 / 500 = 120, and the next tap starts a new pair.
void MetronomeWidget::buttonClicked (Button*)
{
    const auto t = clock();
    if (firstTapTime == 0.0)
    {
        firstTapTime = t;
        tapButton.setColour (TextButton::buttonColourId, Colour (0xffffd700));
        tapButton.setColour (TextButton::textColourOffId, Colour (0xff000000));
        return;
    }

    const auto interval = t - firstTapTime;
    firstTapTime = 0.0;
    // Guards the division; two taps at the same clock reading ask for the highest tempo.
    if (interval > 0.0)
        setTempo (60000.0 / interval);
    else
        setTempo (300.0);
    resetTapColours (false);
}

void MetronomeWidget::labelTextChanged (Label*)
{
    // Text without a leading number reads as 0, which setTempo raises to 20.
    setTempo ((double) (float) tempoLabel.getText().getDoubleValue());
}

double MetronomeWidget::getShownSharedTempo() const
{
    if (const auto requested = sharedData->playHead.getRequestedBpm(); requested > 0.0f)
        return requested;
    const auto pos = sharedData->playHead.getPosition();
    return pos.hasValue() ? pos->getBpm().orFallback (120.0) : 120.0;
}

void MetronomeWidget::timerCallback()
{
    const auto tempo = getShownSharedTempo();
    // Setting a label's text closes its editor, so doing this on each tick would interrupt typing.
    // The number is cut, not rounded: 128.9 shows as 128.
    if (tempo != shownTempo)
    {
        shownTempo = tempo;
        tempoLabel.setText (String ((int) tempo), dontSendNotification);
    }

    // Drops a lone tap after two seconds, so tapping reaches down to about 30 BPM.
    if (firstTapTime != 0.0 && clock() - firstTapTime > 2000.0)
    {
        firstTapTime = 0.0;
        resetTapColours (false);
    }
}
