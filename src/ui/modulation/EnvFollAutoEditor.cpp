/*
 * Shows and edits an EnvFollAutomator: a two-thumb slider sets its dB window, a scrolling chart
 * plots its input and output, and six knobs are bound to its parameters. The slider takes its
 * thumbs from the follower once, at construction; after that the user's drags write the window
 * back through windowForThumbs and storeThumbs. Slider and chart read the follower's current
 * levels each time they paint, and the chart keeps its past only as pixels in an image.
 */
#include "EnvFollAutoEditor.h"
#include "modulation/EnvFollAutomator.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    /** dB of a linear level: -100 for 0 or less, never below -100. */
    float levelDb (float level)
    {
        // The logarithm needs a level above zero; a level of 0.5 gives about -6 dB.
        return level > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    }
}

// ---- RangeTrigger ---------------------------------------------------------------------------

EnvFollAutoEditor::RangeTrigger::RangeTrigger (EnvFollAutomator* f)
    : Slider (Slider::TwoValueVertical, Slider::NoTextBox), follower (f)
{
    setRange (-60.0, 0.0, 0.0);
    // The follower is read right here, so it must not be null. The thumbs are set silently, and
    // before onValueChange exists, so that opening the editor does not write the window back.
    const auto window = follower->getRange();
    setMinAndMaxValues (window.minimum, window.maximum, dontSendNotification);
    onValueChange = [this] { thumbsMoved(); };
    startTimer (50);
}

EnvFollAutoEditor::RangeTrigger::~RangeTrigger()
{
    stopTimer();
}

std::pair<float, float> EnvFollAutoEditor::RangeTrigger::windowForThumbs (float lo, float hi)
{
    // The result has lo below hi. Crossed thumbs first collapse onto the lower one, and equal
    // values are then spread by 1 dB: -20 and -20 become -20 and -19, 0 and 0 become -1 and 0, and
    // -60 and -60 become -60 and -59.
    hi = jmax (hi, lo);
    if (lo == hi)
    {
        if (hi == 0.0f)
            lo = -1.0f;
        else
            hi = hi == -60.0f ? -59.0f : lo + 1.0f;
    }
    return { lo, hi };
}

void EnvFollAutoEditor::RangeTrigger::thumbsMoved()
{
    // Only the user's drags write the window: setting up the thumbs leaves it alone.
    if (pressed || isMouseButtonDown (true))
        storeThumbs();
}

void EnvFollAutoEditor::RangeTrigger::storeThumbs()
{
    // Only the follower receives the widened window; the thumbs keep the values the user gave
    // them.
    const auto [lo, hi] = windowForThumbs ((float) getMinValue(), (float) getMaxValue());
    follower->setRange (lo, hi);
    repaint();
}

void EnvFollAutoEditor::RangeTrigger::mouseDown (const MouseEvent& e)
{
    // Set before the base class runs, because its mouseDown can already move a thumb and report a
    // change.
    pressed = true;
    Slider::mouseDown (e);
}

void EnvFollAutoEditor::RangeTrigger::mouseUp (const MouseEvent& e)
{
    // Two-thumb drags notify asynchronously: the last move may arrive after the release,
    // so the thumbs are taken up here as well.
    Slider::mouseUp (e);
    storeThumbs();
    // Cleared last; a change report that arrives later is ignored by thumbsMoved, but its values
    // have already been stored above.
    pressed = false;
}

float EnvFollAutoEditor::RangeTrigger::levelFraction (float peak)
{
    // Maps -60 to 0 dB onto 0 to 1: a peak of 0.1 is -20 dB and gives about 0.67, silence gives 0
    // and peaks above 1 stay at 1.
    return jlimit (0.0f, 1.0f, (levelDb (peak) + 60.0f) / 60.0f);
}

void EnvFollAutoEditor::RangeTrigger::paint (Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));

    const auto f = levelFraction (follower->getPeak());
    if (f > 0.0f)
    {
        g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((uint8) 0xa8));
        g.fillRect (Rectangle<float> (0.0f, (1.0f - f) * h, w, f * h));
    }

    g.setColour (findColour (StyleSheet::textColourId));
    for (auto value : { getMinValue(), getMaxValue() })
    {
        const auto p = (float) valueToProportionOfLength (value);
        // The 2 px inset keeps the thick lines visible at both ends: with h = 100, 0 dB is drawn
        // at y = 2, -30 dB at 50 and -60 dB at 98.
        const auto y = (1.0f - p) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }

    paintGlowBackground (g, *this);
}

// ---- HistGraph -------------------------------------------------------------------------------

EnvFollAutoEditor::HistGraph::HistGraph() : SyncRepaintProxy (this)
{
}

void EnvFollAutoEditor::HistGraph::resized()
{
    // An image needs at least one pixel each way, even before the component has a size. Replacing
    // it discards the history drawn so far.
    const auto w = jmax (1, getWidth()), h = jmax (1, getHeight());
    chart = Image (Image::RGB, w, h, false);
    chart.clear (chart.getBounds(), findColour (StyleSheet::deepBackgroundColourId));
}

void EnvFollAutoEditor::HistGraph::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto w = chart.getWidth(), h = chart.getHeight();
    // Value 1 lies 4 px below the top and value 0 lies 4 px above the bottom; with h = 108, 0.5 is
    // drawn at y = 54.
    const auto y = [h] (float v) { return (1.0f - v) * (float) (h - 8) + 4.0f; };

    // Like every level history, the chart stands still while the follower's transport is stopped.
    const auto position = follower != nullptr ? follower->playHead.getPosition() : juce::Optional<AudioPlayHead::PositionInfo>();
    // A missing follower or an unknown position counts as stopped.
    const bool running = position.hasValue() && position->getIsPlaying();

    const auto output = follower != nullptr ? follower->getFollowerValue() : 0.0f;
    const auto input = follower != nullptr ? follower->getHeldLevel() : 0.0f;
    if (running)
    {
        // History moves by 2 px per paint, not by elapsed time, so additional repaints while
        // running also advance it.
        chart.moveImageSection (0, 0, 2, 0, w - 2, h);
        const auto cleared = jmin (w, 3);
        chart.clear ({ w - cleared, 0, cleared, h }, findColour (StyleSheet::deepBackgroundColourId));

        Graphics ig (chart);
        ig.setColour (findColour (StyleSheet::indicatorColourId));
        // The previous point was drawn at w - 1 and the scroll has moved it to w - 3, so starting
        // there joins the segments without a gap.
        ig.drawLine ((float) (w - 3), y (previousOutput), (float) (w - 1), y (output), 1.0f);
        ig.setColour (findColour (StyleSheet::widgetColourId));
        ig.drawLine ((float) (w - 3), y (previousInput), (float) (w - 1), y (input), 1.0f);
        // Updated only while running, so after a stop the curves continue from the last point
        // drawn.
        previousInput = input;
        previousOutput = output;
    }

    g.drawImage (chart, getLocalBounds().toFloat());

    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);
}

// ---- EnvFollAutoEditor -----------------------------------------------------------------------

namespace
{
    // These values index knobs and must follow the order of the params array in the constructor;
    // otherwise a knob would sit in the wrong place for its parameter.
    enum FollowerKnob { followerAttackKnob, followerReleaseKnob, followerAttackSlopeKnob, followerReleaseSlopeKnob, followerSyncKnob, followerHoldKnob };
}

EnvFollAutoEditor::EnvFollAutoEditor (EnvFollAutomator* f) : AutoModEditor (f), follower (f), rangeSlider (f)
{
    MidiParam* params[] = { &follower->getAttackParam(), &follower->getReleaseParam(), &follower->getAttackSlopeParam(),
                            &follower->getReleaseSlopeParam(), &follower->getSyncParam(), &follower->getHoldParam() };
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<OB_Slider> (params[i]);
    chart.follower = follower;

    addAndMakeVisible (chart);
    for (auto k : { followerAttackKnob, followerReleaseKnob, followerAttackSlopeKnob, followerReleaseSlopeKnob, followerHoldKnob })
        addAndMakeVisible (*knobs[(size_t) k]);
    addAndMakeVisible (rangeSlider);
    addAndMakeVisible (*knobs[followerSyncKnob]);
}

EnvFollAutoEditor::~EnvFollAutoEditor() = default;

void EnvFollAutoEditor::paint (Graphics& g)
{
    refreshShiftedColours();
    // findColour does not search parent components by default, so the slider needs its own copy of
    // the shifted colours. A parent paints before its children, so they are in place when the
    // slider draws.
    copyAllExplicitColoursTo (rangeSlider);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (10.0f, Font::italic));
    const auto r = rangeSlider.getBounds();
    g.drawText ("Range", r.getX() - 5, 0, r.getWidth() + 10, 20, Justification::centred, true);
}

void EnvFollAutoEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    rangeSlider.setBounds (5, 22, 20, h - 40);
    const auto column = rangeSlider.getRight() + 10;
    chart.setBounds (column + 10, 0, w - (column + 10), h / 2);
    knobs[followerAttackKnob]->setBounds (column, h / 2 + 4, 50, 50);
    knobs[followerReleaseKnob]->setBounds (column + 54, h / 2 + 4, 50, 50);
    knobs[followerHoldKnob]->setBounds (column + 108, h / 2 + 4, 50, 50);
    // The 13 px offset centres a 24 px slope knob under its 50 px time knob: (50 - 24) / 2.
    knobs[followerAttackSlopeKnob]->setBounds (knobs[followerAttackKnob]->getX() + 13, knobs[followerAttackKnob]->getBottom() + 4, 24, 24);
    knobs[followerReleaseSlopeKnob]->setBounds (knobs[followerReleaseKnob]->getX() + 13, knobs[followerReleaseKnob]->getBottom() + 4, 24, 24);
    // Placed by the editor's size, not by the knob columns: at 320 x 210 it sits at (240, 137).
    knobs[followerSyncKnob]->setBounds (3 * w / 4, 3 * h / 4 - 20, 40, 40);
}
