/*
 * Connects the ring modulator's parameters to a scope, a waveform graph and three switchable
 * sections, and keeps the widgets current when values change elsewhere. User actions go from
 * widget to processor through buttonClicked and setCarrierWave. The other direction uses two
 * routes: change messages refresh the wave box and the sections, while a 100 ms timer refreshes
 * the sections alone. Both directions skip values that already match or suppress notification, so
 * an update does not echo back as a new edit.
 */
#include "RingModUI.h"
#include "effects/time_colour/RingModProcessor.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    /** Colour of each section's button. */
    const std::array<Colour, 3> sectionColours { Colour (0xff8b0000), Colour (0xff006400), Colour (0xff00008b) };

    // Pairs a knob's index with its short caption. Indices 11 and 15 are absent because those are
    // section switches, shown as buttons.
    struct Caption { int index; const char* text; };
    const Caption captions[] {
        { 8, "Mix" }, { 9, "Freq" }, { 10, "Feedback" },
        { 12, "Mix" }, { 13, "Freq" }, { 14, "Depth" },
        { 16, "Mix" }, { 17, "Freq" }, { 18, "Res" }
    };

    // Any section number other than 0 and 1 yields the filter, so callers must stay within 0 to 2.
    InternalPlugin& sectionOf (RingModProcessor& ring, int section)
    {
        switch (section)
        {
            case 0: return ring.getFlanger();
            case 1: return ring.getChorus();
            default: return ring.getFilter();
        }
    }
}

RingModUI::RingModUI (RingModProcessor* p)
    : EffectEditor (*p), ring (p), waveGraph (p->getCarrier().getGenerator()), scope (p)
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (waveGraph);
    waveGraph.paramX = ring->getParam (2);
    waveGraph.paramY = ring->getParam (1);
    addAndMakeVisible (scope);

    for (size_t s = 0; s < buttons.size(); ++s)
    {
        auto& b = *buttons[s];
        addAndMakeVisible (b);
        b.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
        // The button flips its own state before listeners are called, so buttonClicked reads the
        // new state, not the old one.
        b.setClickingTogglesState (true);
        b.setColour (TextButton::buttonColourId, sectionColours[s]);
        b.setColour (TextButton::buttonOnColourId, sectionColours[s]);
        b.setColour (StyleSheet::widgetColourId, sectionColours[s]);
        b.addListener (this);
    }

    createKnobs (7);
    for (auto& c : captions)
        setKnobCaption (c.index, c.text);
    // Runs after the captions are set, so the labels are refreshed with the final texts.
    for (auto* k : knobs)
        if (k != nullptr)
            k->refreshNameLabel();

    ring->getCarrier().addChangeListener (this);
    // Taken at once: a render message of the generator arriving before the box's own would
    // put the box back to the old type.
    waveGraph.getWaveBox().onChange = [this] (int type) { setCarrierWave (type); };
    waveGraph.getWaveBox().addChangeListener (this);
    ring->addChangeListener (this);

    refreshFromProcessor();
    setWantsKeyboardFocus (false);
    setSize (620, 400);
    startTimer (100);
}

RingModUI::~RingModUI()
{
    // Undoes the constructor's registrations while all members still exist. The carrier and the
    // ring outlive the editor, so they must not keep a pointer to it.
    stopTimer();
    ring->removeChangeListener (this);
    waveGraph.getWaveBox().removeChangeListener (this);
    waveGraph.getWaveBox().onChange = nullptr;
    ring->getCarrier().removeChangeListener (this);
    for (auto* b : buttons)
        b->removeListener (this);
}

void RingModUI::setSectionKnobsEnabled (int section, bool on)
{
    // The knobs follow their switch directly: section 1 has its switch at 11 and its knobs at 12,
    // 13 and 14.
    for (int k = 1; k <= 3; ++k)
        if (auto* knob = getKnob (sectionEnableIndex[(size_t) section] + k))
            knob->setEnabled (on);
}

void RingModUI::setCarrierWave (int type)
{
    // A negative type means no selection and is ignored. Skipping an unchanged type also ends the
    // round trip when the box merely reports what the generator already uses.
    if (auto generator = ring->getCarrier().getGenerator(); generator != nullptr && type >= 0 && type != generator->getWaveType())
        generator->setWaveType (type); // wakes the renderer for the new table
}

void RingModUI::refreshFromProcessor()
{
    if (auto generator = ring->getCarrier().getGenerator())
        waveGraph.getWaveBox().setSelectedId (generator->getWaveType());
    refreshSections();
}

void RingModUI::refreshSections()
{
    for (int s = 0; s < (int) buttons.size(); ++s)
    {
        const bool on = sectionOf (*ring, s).getEnabledParam()->getRealValue() != 0.0f;
        // Without notification, a switch moved by automation only updates the button; it does not
        // run buttonClicked and write the parameter again.
        if (buttons[(size_t) s]->getToggleState() != on)
            buttons[(size_t) s]->setToggleState (on, dontSendNotification);
        setSectionKnobsEnabled (s, on);
    }
}

void RingModUI::buttonClicked (Button* b)
{
    for (int s = 0; s < (int) buttons.size(); ++s)
        if (b == buttons[(size_t) s])
        {
            const bool on = b->getToggleState();
            // The editor's own parameter shares the section's value and tells the host.
            if (auto* enable = ring->getParam (sectionEnableIndex[(size_t) s]))
                enable->setRealValue (on ? 1.0f : 0.0f);
            setSectionKnobsEnabled (s, on);
        }
}

void RingModUI::changeListenerCallback (ChangeBroadcaster* source)
{
    // The pick must reach the generator before the refresh below, which copies the generator's
    // type back into the box and would otherwise revert it.
    if (source == &waveGraph.getWaveBox())
        setCarrierWave (waveGraph.getWaveBox().getSelectedIndex());
    refreshFromProcessor();
}

void RingModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Falling short in either dimension is enough. The other children keep their earlier bounds,
    // so the scope is raised to cover them, without taking keyboard focus.
    if (w < 620 || h < 400)
    {
        scope.setBounds (0, 0, w, h);
        scope.toFront (false);
        return;
    }

    beginKnobLayout();
    placeKnob (1, { 0, 0, 13, h - 13 });
    scope.setBounds (13, 0, (2 * w) / 3, h - 13);
    placeKnob (2, { 13, h - 13, scope.getWidth(), 13 });

    const int x0 = scope.getRight() + 4;
    waveGraph.setBounds (x0, 0, w - x0, h / 4);

    // At 620 x 400 the scope ends at x = 426, so half is 93: the shape bars start at x = 430 and
    // 523, in rows at y = 100 and 122.
    const float half = (float) (w - scope.getRight() - 8) * 0.5f;
    const int y0 = waveGraph.getBottom();
    const int hw = (int) half;
    placeKnob (3, { x0, y0, hw, 20 });
    placeKnob (4, { (int) ((float) x0 + half), y0, hw, 20 });
    placeKnob (5, { x0, y0 + 22, hw, 20 });
    placeKnob (6, { (int) ((float) x0 + half), y0 + 22, hw, 20 });

    const int col = (w - x0) / 3;
    const int by = y0 + 22 + 20 + 8;
    for (int s = 0; s < 3; ++s)
        buttons[(size_t) s]->setBounds (x0 + s * col, by, col, 20);

    const int top = by + 20;
    // At 620 x 400, top is 170 and each row is 76 high, so the last knob ends at y = 398; integer
    // division leaves the remainder unused at the bottom.
    const int row = (h - top) / 3;
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k)
            placeKnob (sectionEnableIndex[(size_t) s] + 1 + k, { x0 + s * col, top + k * row, col, row });
    endKnobLayout();
}
