/*
 * Builds the controls of one player, lays them out by fractions of the component's size and lays
 * them out again on each change message. The child controls are bound to the player once, in the
 * constructor, so showing another player takes a new component. The play, stop, record and stack
 * buttons live on the heap and must exist before the first resized, which uses them unchecked.
 */
#include "ui/pads/SamplePlayerUI.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

SamplePlayerUI::SamplePlayerUI (SamplePlayer* p)
    : player (p),
      waveform (p),
      modeToggle (p),
      launchButton (p)
{
    setName ("Transport");
    addAndMakeVisible (waveform);
    addAndMakeVisible (launchButton);
    launchButton.getMidiParam()->setButtonMode (true);
    launchButton.setTooltip ("Launch the current default action on the player");

    stopButton = std::make_unique<StopButton> (p);
    stopButton->getMidiParam()->setButtonMode (true);
    playButton = std::make_unique<PlayButton> (p);
    recordButton = std::make_unique<OB_Button> (p->getParam (SamplePlayer::recordParam));
    stackButton = std::make_unique<OB_Button> (p->getParam (SamplePlayer::stackParam));
    struct Tip { juce::Component* button; const char* text; };
    for (const auto& t : { Tip { stopButton.get(), "Stop" }, Tip { playButton.get(), "Play" }, Tip { recordButton.get(), "Record" },
                           Tip { stackButton.get(), "Stack - record new audio layer" } })
    {
        addAndMakeVisible (t.button);
        // The cast result is used unchecked, so a button added to this list must derive from
        // OB_Button.
        dynamic_cast<OB_Button*> (t.button)->setTooltip (t.text);
    }
    modeToggle.setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    addAndMakeVisible (modeToggle);
    p->addChangeListener (this);
    // Comes last because it calls resized, which needs all the buttons.
    setSize (defaultWidth, defaultHeight);
}

SamplePlayerUI::~SamplePlayerUI()
{
    // Null when the player died first; then there is nothing left to unregister from.
    if (auto* pad = player.get())
        pad->removeChangeListener (this);
    stackButton.reset();
    recordButton.reset();
    stopButton.reset();
    playButton.reset();
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks";
}

void SamplePlayerUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    recordButton->repaint();
    stackButton->repaint();
    resized();
}

void SamplePlayerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // At the default 300 x 180, r is 144 - 10 = 134: the launch button takes 60 x 60 from y 120,
    // play and stop start at y 134, record and stack at y 154, ending at 174.
    const int r = (4 * h) / 5 - 10;
    if (w >= 100)
    {
        waveform.setBounds (0, 0, w, h / 2 + 10);
        waveform.setVisible (true);
        modeToggle.setBounds ((3 * w) / 4, r, w / 4, h / 5);
    }
    else
    {
        waveform.setVisible (false);
    }
    launchButton.setBounds (0, (2 * h) / 3, h / 3, h / 3);
    launchButton.setVisible (true);
    playButton->setBounds (launchButton.getRight(), r, 20, 20);
    stopButton->setBounds (playButton->getRight(), r, 20, 20);
    recordButton->setBounds (launchButton.getRight(), r + 20, 20, 20);
    stackButton->setBounds (recordButton->getRight(), r + 20, 20, 20);
}

void SamplePlayerUI::paint (juce::Graphics& g)
{
    refreshShiftedColours();
    const auto toggle = modeToggle.getBounds();
    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    // The caption follows the switch's bounds, in the 12 pixels directly above it.
    g.drawText ("mode", toggle.getX(), toggle.getY() - 12, toggle.getWidth(), 12, juce::Justification::centred);
}
