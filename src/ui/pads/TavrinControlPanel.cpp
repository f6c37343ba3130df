/*
 * Builds the loop command panel from two lists of parameter numbers and finds its controls again
 * by those numbers. Construction pairs each number with a control, and layout and painting then
 * fetch controls through getButton and getSlider. The titles, separator lines and tempo text take
 * their positions from the button bounds and the master button's visibility, so resized has to run
 * before paint for them to land correctly. Separately, a 100 ms poll copies the play head's tempo
 * into shownTempo and asks for a repaint only when it differs.
 */
#include "TavrinControlPanel.h"
#include "core/TavrinProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    struct ControlPanelButtonLook
    {
        // Sum of the Button edge flags, 1 left, 2 right, 4 top: 6 starts a row, 3 sits inside it
        // and 5 ends it.
        int edges;
        const char* tooltip;
    };

    // In the order of TavrinControlPanel::buttonParams.
    const ControlPanelButtonLook controlPanelButtonLooks[] = {
        { 6, "Record\nRecord to a new loop" },
        { 3, "Stack New\nStack to a new loop" },
        { 5, "Add New\nAdd a new loop" },
        { 6, "Record\nRecord to the selected loop" },
        { 3, "Play\nPlay or loop the current sample" },
        { 3, "Stop\nStop the current sample" },
        { 3, "Stack\nLayer new audio overtop the current loop" },
        { 5, "Clear Current Loop" },
        { 3, "Resync" },
        { 3, "Sync Loop" },
        { 5, "Master Lock\nLock to DAW tempo" },
    };

    // Turns a parameter number into its position in the list, or -1 when it is absent; number 11
    // in buttonParams gives 8.
    template <size_t N>
    int indexOfParam (const std::array<int, N>& list, int parameterIndex)
    {
        for (size_t i = 0; i < N; ++i)
            if (list[i] == parameterIndex)
                return (int) i;
        return -1;
    }
}

TavrinControlPanel::TavrinControlPanel (TavrinProcessor* p) : processor (p)
{
    for (size_t i = 0; i < buttonParams.size(); ++i)
    {
        // One index serves buttonParams, buttons and the look table, so a new button needs an
        // entry at the same position in both lists.
        auto& b = buttons[i];
        b = std::make_unique<OB_Button> (processor->getParam (buttonParams[i]));
        b->getMidiParam(); // a missing parameter gives the button one of its own
        addAndMakeVisible (b.get());
        b->setConnectedEdges (controlPanelButtonLooks[i].edges);
        b->setTooltip (controlPanelButtonLooks[i].tooltip);
    }
    getButton (13)->setAlwaysOnTop (true);

    for (size_t i = 0; i < sliderParams.size(); ++i)
    {
        sliders[i] = std::make_unique<OB_Slider> (processor->getParam (sliderParams[i]));
        addAndMakeVisible (sliders[i].get());
    }
    getSlider (14)->setTooltip ("Stack Decay\nAmount to decay when stacking");

    thruMeter = std::make_unique<AudioLevelIndicator> (&processor->getThruNode(), "thru");
    loopsMeter = std::make_unique<AudioLevelIndicator> (&processor->getLoopsNode(), "loops");
    addAndMakeVisible (thruMeter.get());
    addAndMakeVisible (loopsMeter.get());

    // Polled once now so the first paint shows the tempo rather than the -1 placeholder.
    timerCallback();
    // Started last, once the controls a repaint needs exist.
    startTimer (100);
}

TavrinControlPanel::~TavrinControlPanel()
{
    // Polling ends before the controls are destroyed, since a tick could otherwise ask for a
    // repaint of a half-emptied panel.
    stopTimer();
    thruMeter.reset();
    loopsMeter.reset();
    for (auto& s : sliders)
        s.reset();
    for (auto& b : buttons)
        b.reset();
}

OB_Button* TavrinControlPanel::getButton (int parameterIndex) const
{
    // Numbers outside the list give null. The layout code uses the result unchecked, so the
    // numbers written there must stay in buttonParams.
    const int i = indexOfParam (buttonParams, parameterIndex);
    return i >= 0 ? buttons[(size_t) i].get() : nullptr;
}

OB_Slider* TavrinControlPanel::getSlider (int parameterIndex) const
{
    const int i = indexOfParam (sliderParams, parameterIndex);
    return i >= 0 ? sliders[(size_t) i].get() : nullptr;
}

void TavrinControlPanel::timerCallback()
{
    const auto position = sharedData->playHead.getPosition();
    // A missing position and a position without a tempo both count as 120 bpm.
    const auto bpm = position.hasValue() ? position->getBpm().orFallback (120.0) : 120.0;
    // Compared as float because shownTempo is one: a double such as 120.1 would differ from its
    // stored copy on every tick and repaint each time.
    if ((float) bpm != shownTempo)
    {
        shownTempo = (float) bpm;
        repaint();
    }
}

void TavrinControlPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The layout unit is an eighth of the width left after the 8 pixel margin. A panel of 250 by
    // 366 gives u = 30.25 and d = 30.
    const float u = (float) (W - 8) * 0.125f;
    const int d = (int) u;

    auto* master = getButton (13);
    master->setBounds (W / 2, 20, (int) (3.0f * u), 25);
    master->setVisible (processor->wrapperType != AudioProcessor::wrapperType_Standalone);

    int x = 8;
    for (int param : { 0, 1, 2 })
    {
        getButton (param)->setBounds (x, 80, d, d);
        // Each button starts where the last one ended, so rounding down to d leaves no gaps: x
        // runs 8, 38, 68.
        x = getButton (param)->getRight();
    }
    x = 8;
    for (int param : { 3, 4, 5, 6, 7 })
    {
        getButton (param)->setBounds (x, 130, d, d);
        x = getButton (param)->getRight();
    }

    // At 250 by 366, top is 190, f about 160 and h 139. The three short sliders end at 329 and the
    // 21 pixel buttons below them at 350, level with the foot of the taller slider 14.
    const int top = (int) (2.0f * u + 130.0f);
    const float f = (float) H - (2.0f * u + 130.0f) - 0.5f * u;
    const int h = (int) (f - 0.7f * u);
    getSlider (8)->setBounds (8, top, d, h);
    getSlider (10)->setBounds ((int) (u + 8.0f), top, d, h);
    getSlider (9)->setBounds ((int) (2.0f * u + 8.0f), top, d, h);
    getSlider (14)->setBounds ((int) (4.0f * u + 8.0f), top, d, (int) f);

    const int below = getSlider (9)->getBottom();
    getButton (11)->setBounds (8, below, (int) (2.0f * u), (int) (0.7f * u));
    getButton (12)->setBounds ((int) (2.0f * u + 8.0f), below, d, (int) (0.7f * u));

    // The meters are anchored to the bottom edge, five units tall with about 4 pixels below.
    const int meterY = (int) ((float) H - 5.0f * u - 4.0f);
    thruMeter->setBounds ((int) ((float) W - 8.0f - 2.0f * u), meterY, d, (int) (5.0f * u));
    loopsMeter->setBounds ((int) ((float) W - u - 4.0f), meterY, d, (int) (5.0f * u));

    repaint();
}

Rectangle<int> TavrinControlPanel::getTempoTextArea()
{
    const int W = getWidth();
    // Inside a host "Master Sync" takes the right half of the row: the tempo moves to its left.
    if (auto* master = getButton (13); master != nullptr && master->isVisible())
    {
        const int left = getButton (0)->getX() + 4;
        // The width is held at zero or more, as a very narrow panel can put the master button left
        // of the text start.
        return { left, 22, jmax (0, master->getX() - 4 - left), 20 };
    }
    return { W / 2, 22, W - W / 2, 20 };
}

void TavrinControlPanel::paint (Graphics& g)
{
    refreshShiftedColours();
    paintTwoTonePanel (g, *this);

    const int W = getWidth(), H = getHeight();
    const int x0 = getButton (0)->getX() - 4;
    const auto text = findColour (StyleSheet::secondTextColourId);
    const Font small (12.0f, Font::italic);

    g.setColour (text);
    g.setFont (small);
    g.drawText ("Master", x0, 2, W - x0 - 8, 16, Justification::centredLeft);

    const auto fadeFrom = findColour (StyleSheet::widgetColourId), fadeTo = findColour (StyleSheet::backgroundColourId);
    const auto reach = (float) (W - x0 - 8);
    // Draws a section's horizontal line and a vertical one down from its left end, both fading
    // with distance from the title's top left, because the gradient is radial.
    auto separator = [&] (int titleTop, int lineY, int tickLength)
    {
        g.setGradientFill (ColourGradient (fadeFrom, 0.0f, (float) titleTop, fadeTo, reach, (float) titleTop, true));
        g.fillRect (x0, lineY, W - 16 - x0, 1);
        g.fillRect (x0, lineY, 1, tickLength);
    };

    const int newRowY = getButton (0)->getY(), selectedRowY = getButton (3)->getY();
    separator (2, 16, 30);
    separator (newRowY - 18, newRowY - 18 + 14, getButton (0)->getHeight());
    // The last vertical line runs to 4 pixels above the bottom; jmax stops a panel shorter than
    // that from giving a negative height.
    separator (selectedRowY - 18, selectedRowY - 18 + 14, jmax (0, H - 4 - (selectedRowY - 18 + 14)));

    g.setColour (text);
    g.setFont (Font (17.0f, Font::italic));
    // The cast drops the fraction, so 127.9 reads as 127.
    g.drawFittedText ("bpm " + String ((int) shownTempo), getTempoTextArea(), Justification::centredLeft, 1, 0.7f);

    g.setFont (small);
    g.drawText ("New Loop", x0, newRowY - 18, W - x0 - 8, 16, Justification::centredLeft);
    g.drawText ("Selected Loop", x0, selectedRowY - 18, W - x0 - 8, 16, Justification::centredLeft);
}
