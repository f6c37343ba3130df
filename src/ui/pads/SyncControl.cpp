/*
 * Lays out a pad's speed, pitch and sync controls and passes list picks to the player. Knobs and
 * buttons are built directly on the player's parameters, while the two lists work through
 * comboBoxChanged, where an item's id carries the value: bars, or semitones plus 13. A watcher on
 * the sync lock parameter switches the tempo knob on and off. Its callback reaches into this
 * object, so the destructor drops it first.
 */
#include "SyncControl.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // ComboBox reserves id 0 for no selection, so semitones -12..12 are stored as ids 1..25;
    // comboBoxChanged subtracts the same offset.
    constexpr int syncKeyOffset = 13;
    // Dereferences p unchecked, so the constructor needs a non-null player.
    MidiParam* syncParam (SamplePlayer* p, int index) { return p->getParam (index); }
}

SyncControl::SyncControl (SamplePlayer* p)
    : player (p),
      tempoKnob (syncParam (p, SamplePlayer::tempoParam)),
      pitchKnob (syncParam (p, SamplePlayer::pitchSemisParam)),
      freqKnob (syncParam (p, SamplePlayer::speedParam)),
      resyncButton (syncParam (p, SamplePlayer::resyncParam)),
      syncPositionButton (syncParam (p, SamplePlayer::syncPositionParam)),
      syncLockButton (syncParam (p, SamplePlayer::syncLockParam))
{
    setName ("Tempo & Key");

    addAndMakeVisible (freqKnob);
    freqKnob.setDisplayName ("Freq");
    addAndMakeVisible (pitchKnob);
    pitchKnob.setDisplayName ("Pitch");
    pitchKnob.setDefaultValue (0.0);
    addAndMakeVisible (tempoKnob);
    tempoKnob.setDefaultValue (1.0);

    // OB_ComboBox names itself; the lists keep the names they are known by.
    lengthList.setName ("length");
    keyList.setName ("key");

    addAndMakeVisible (lengthList);
    for (auto bars : { 1, 2, 3, 4, 6, 8, 12, 16 })
        lengthList.addItem (String (bars), bars);
    lengthList.addListener (this);
    // With id 0 selected the box shows this text, so a length that is not in the list, such as
    // 0.5, can still be displayed.
    lengthList.setTextWhenNothingSelected (formatValue (syncParam (p, SamplePlayer::measureLengthParam)->getRealValue()));
    lengthList.setSelectedId (0, dontSendNotification);

    addAndMakeVisible (keyList);
    // Highest key first: id 25 reads +12, 14 reads +1, 13 reads 0 and 1 reads -12.
    for (int n = 25; n >= 1; --n)
        keyList.addItem ((n >= 14 ? " +" : " ") + String (n - syncKeyOffset), n);
    keyList.addListener (this);
    keyList.setTextWhenNothingSelected (formatValue (syncParam (p, SamplePlayer::pitchSemisParam)->getRealValue()));
    keyList.setSelectedId (0, dontSendNotification);

    addAndMakeVisible (applyButton);
    applyButton.addListener (this);
    applyButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);

    addAndMakeVisible (resyncButton);
    resyncButton.setConnectedEdges (2);
    resyncButton.setTooltip ("Resync to master");
    addAndMakeVisible (syncLockButton);
    syncLockButton.setConnectedEdges (1);
    syncLockButton.setTooltip ("Always sync to master");
    addAndMakeVisible (syncPositionButton);
    syncPositionButton.setConnectedEdges (3);
    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (keyLabel);

    // The tempo follows the host while the pad is sync-locked.
    syncLockWatcher = std::make_unique<ParamValueWatcher> (*syncParam (p, SamplePlayer::syncLockParam),
                                                           [this] (float locked) { tempoKnob.setEnabled (locked == 0.0f); });
    syncLockWatcher->sendInitialUpdate();

    setSize (180, 150);
}

SyncControl::~SyncControl()
{
    syncLockWatcher.reset();
    lengthList.removeListener (this);
    keyList.removeListener (this);
    applyButton.removeListener (this);
}

String SyncControl::formatValue (float value)
{
    // Six decimals, then the padding is cut: 0.500000 becomes 0.5 and 10.000000 becomes 10. The
    // test for a point keeps a whole number's own zeros, and a tiny negative that ends as -0 loses
    // its sign.
    auto text = String (value, 6);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? String ("0") : text;
}

String SyncControl::getTooltip()
{
    return "Speed & Pitch \nChange the tempo and pitch properties of the object here. You can also sync to master tempo and key";
}

void SyncControl::comboBoxChanged (ComboBox* box)
{
    const int id = box->getSelectedId();
    // Without the test for 0, an empty selection in the key list would send -13 semitones.
    if (id == 0 || player == nullptr)
        return;
    if (box == &lengthList)
        player->setMeasureLengthBase ((float) id);
    else if (box == &keyList)
        player->getParam (SamplePlayer::pitchSemisParam)->setRealValue ((float) (id - syncKeyOffset));
}

void SyncControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const int a = w / 2, c = w / 3;

    resyncButton.setBounds (0, 0, (int) ((float) a * 0.7f), 20);
    syncLockButton.setBounds (resyncButton.getRight(), 0, (int) ((float) a * 0.3f), 20);
    applyButton.setBounds (a, 0, a, 20);
    applyButton.setVisible (false);
    // Shares its place with the resync and lock buttons and would overlap them if shown.
    syncPositionButton.setBounds (0, 0, w / 2, 20);
    syncPositionButton.setVisible (false);

    // The 62 is 22 above the knobs, a 20 pixel gap for the captions and 20 for the lists: at
    // height 150 the knobs end at 110 and the lists fill 130 to 150.
    tempoKnob.setBounds (0, 22, c, h - 62);
    pitchKnob.setBounds (c, 22, c, h - 62);
    freqKnob.setBounds (2 * c, 22, c, h - 62);
    lengthList.setBounds (0, tempoKnob.getBottom() + 20, c, 20);
    keyList.setBounds (c, pitchKnob.getBottom() + 20, c, 20);
    repaint();
}

void SyncControl::paint (Graphics& g)
{
    g.setFont (Font (13.0f, Font::italic));
    g.setColour (findColour (StyleSheet::widgetColourId));
    for (auto [list, text] : { std::pair<ComboBox*, const char*> { &lengthList, "measures" }, { &keyList, "key" } })
        g.drawText (text, Rectangle<int> (list->getX(), list->getY() - 15, list->getWidth(), 15), Justification::centred, false);
}
