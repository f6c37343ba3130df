/*
 * Runs a small panel that edits recording state held by an InternalPlugin. The record button
 * writes the processor's flag through setRecording, then reads it back in paint, together with the
 * play head of the first type 4 modulator, as a 100 ms timer repaints it. The clear button calls
 * removeRecordings, which walks the modulator slots and drops the marked sequences. The processor
 * is held weakly, so the code fetches the pointer at each use and does nothing once it is gone.
 */
#include "AutomationRecorder.h"
#include "modulation/SeqAutomator.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

// ---- record button -------------------------------------------------------------------------

AutomationRecorder::RecButton::RecButton (InternalPlugin* p)
    : DrawableButton ("Rec", ImageOnButtonBackground), processor (p)
{
    setClickingTogglesState (true);
    if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
        setImages (&sheet->recordOffIcon, nullptr, nullptr, nullptr, &sheet->recordOnIcon);
    setColour (TextButton::buttonColourId, Colours::transparentBlack);
    setColour (TextButton::buttonOnColourId, Colours::transparentBlack);
    setColour (DrawableButton::backgroundColourId, Colours::transparentBlack);
    setColour (DrawableButton::backgroundOnColourId, Colours::transparentBlack);
    // Recording may already be armed when the button is built, so the toggle adopts the flag
    // without notifying anyone.
    if (p != nullptr)
        setToggleState (p->automationRecord.load(), dontSendNotification);
    onClick = [this] {
        if (auto* q = processor.get())
            q->setRecording (getToggleState());
    };
    startTimer (100);
}

AutomationRecorder::RecButton::~RecButton() { stopTimer(); }

float AutomationRecorder::RecButton::barFraction (double ppq) noexcept
{
    // fmod keeps the sign of ppq, so positions before zero need a whole bar added: ppq 5 gives
    // 0.25, while ppq -1 gives -0.25 and then 0.75.
    const auto f = std::fmod (ppq * 0.25, 1.0);
    return (float) (f < 0.0 ? f + 1.0 : f);
}

void AutomationRecorder::RecButton::paint (Graphics& g)
{
    DrawableButton::paint (g);

    auto* p = processor.get();
    if (p == nullptr)
        return;
    AutoMod::Ptr seq;
    // The seq == nullptr test ends the search at the first match, so later type 4 modulators have
    // no effect on the ring.
    for (int i = 0; i < p->getNumModulators() && seq == nullptr; ++i)
        if (auto mod = p->getModulator (i); mod != nullptr && mod->type.load() == 4)
            seq = mod;
    if (seq == nullptr)
        return;

    const auto pos = seq->playHead.getPosition();
    if (! pos.hasValue())
        return;
    const auto f = barFraction (pos->getPpqPosition().orFallback (0.0));
    // While armed, the brightness climbs from 0.4 to 0.8 across the bar and falls back at the next
    // one; halfway through it is 0.6.
    const auto colour = p->automationRecord.load() ? Colour (0xffffa500).withBrightness (0.4f + 0.4f * f)
                                                   : Colour (0xff808080).withBrightness (0.4f);
    Path ring;
    ring.addPieSegment (getLocalBounds().toFloat(), 0.0f, f * MathConstants<float>::twoPi, 0.66f);
    g.setColour (colour);
    g.fillPath (ring);
}

// ---- panel ---------------------------------------------------------------------------------

AutomationRecorder::AutomationRecorder (InternalPlugin* p)
    : processor (p),
      lengthKnob (p != nullptr ? p->getRecordLengthParam() : nullptr),
      syncKnob (p != nullptr ? p->getRecordSyncParam() : nullptr),
      recordButton (p)
{
    setName ("Recorder");
    clearButton.setColour (TextButton::buttonColourId, Colours::transparentBlack);
    clearButton.onClick = [this] { removeRecordings(); };
    lengthKnob.setDisplayName ("Len");
    syncKnob.setDisplayName ("sync");
    for (Component* c : { (Component*) &clearButton, (Component*) &lengthKnob, (Component*) &syncKnob,
                          (Component*) &recordButton })
        addAndMakeVisible (c);
    setAlwaysOnTop (true);
}

AutomationRecorder::~AutomationRecorder() = default;

void AutomationRecorder::removeRecordings()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    // Counting down keeps the indices still to visit valid if the slots above close up after a
    // removal.
    for (int i = p->getNumModulators(); --i >= 0;)
    {
        // The counted reference in mod keeps the object behind seq alive for the whole pass, even
        // when its slot is removed.
        auto mod = p->getModulator (i);
        auto* seq = dynamic_cast<SeqAutomator*> (mod.get());
        if (seq == nullptr || mod->type.load() != 4)
            continue;
        if (seq->hasRecordChange())
            p->removeModulator (i);
        p->sendChangeMessage();
    }
}

void AutomationRecorder::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w >= h)
    {
        // With h = 30 the cells are 28 px wide and start at 12, 40, 69 and 98; the row ends at
        // 126, so it needs a width of 4 * h + 6.
        const int c = h - 2;
        recordButton.setBounds (12, 1, c, c);
        clearButton.setBounds (recordButton.getRight(), 1, c, c);
        lengthKnob.setBounds (clearButton.getRight() + 1, 1, c, c);
        syncKnob.setBounds (lengthKnob.getRight() + 1, 1, c, c);
    }
    else
    {
        const int b = h / 2;
        recordButton.setBounds (0, 0, b, b);
        clearButton.setBounds (b, 0, b, b);
        lengthKnob.setBounds (0, b, b, b);
        syncKnob.setBounds (b, b, b, b);
    }
}
