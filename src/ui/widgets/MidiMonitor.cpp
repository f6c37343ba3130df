/*
 * Lists recent messages from a shared ring buffer that is read afresh on each repaint. A click
 * copies the row's message into the selection, so the highlight follows that controller or note
 * even after the message has left the list.
 */
#include "MidiMonitor.h"
#include "StyleSheet.h"

using namespace juce;

MidiMonitor::MidiMonitor()
{
    setName ("MidiMonitor");
    startTimer (100);
}

MidiMonitor::~MidiMonitor() { stopTimer(); }

MidiMessage MidiMonitor::getRowMessage (int row) const
{
    constexpr int n = MySharedData::numRecentMidi;
    const int write = sharedData->recentMidiIndex.load (std::memory_order_acquire);
    // The newest message sits just before the write index. Adding n keeps the remainder from going
    // negative: index 0 and row 0 give -1, which wraps to n - 1.
    return sharedData->getRecentMidi (((write - 1 - row) % n + n) % n);
}

bool MidiMonitor::sameControl (const MidiMessage& a, const MidiMessage& b)
{
    if (a.isController() && b.isController())
        return a.getChannel() == b.getChannel() && a.getControllerNumber() == b.getControllerNumber();
    if (a.isNoteOnOrOff() && b.isNoteOnOrOff())
        return a.getChannel() == b.getChannel() && a.getNoteNumber() == b.getNoteNumber();
    return false;
}

void MidiMonitor::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    g.setFont (13.0f);
    for (int r = 0; r < numRows; ++r)
    {
        const auto m = getRowMessage (r);
        g.setColour (findColour (sameControl (m, selected) ? StyleSheet::indicatorColourId : StyleSheet::textColourId));
        g.drawText (m.getDescription(), 4, 20 * r, getWidth() - 8, 22, Justification::centredLeft, true);
    }
}

void MidiMonitor::mouseDown (const MouseEvent& e)
{
    // Has to match the 20 pixel row pitch used in paint.
    const int row = roundToInt (e.position.y) / 20;
    if (isPositiveAndBelow (row, numRows))
        selected = getRowMessage (row);
}
