/*
 * Stacks three analyser views over the same full area and shows the one picked in a small combo
 * box, with both the constructor and the box's change handler going through showSelectedView.
 */
#include "AudioVisual_UI.h"
#include "FFTGraphView.h"
#include "OscScope.h"
#include "Spectrogram.h"
#include "effects/dynamics_eq/AudioVisualAP.h"

using namespace juce;

AudioVisual_UI::AudioVisual_UI (AudioVisualAP* p)
    : processor (*p),
      spectrum (std::make_unique<FFTGraphView> (&p->getAnalyser())),
      scope (std::make_unique<OscScope> (*p)),
      spectrogram (std::make_unique<Spectrogram> (&p->getHistory()))
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (*spectrum);
    addAndMakeVisible (*scope);
    addAndMakeVisible (*spectrogram);
    // Added last so that it stays in front of the views, which cover the whole editor.
    addAndMakeVisible (viewBox);

    viewBox.addItem ("Input", 1);
    viewBox.addItem ("FFT", 2);
    viewBox.addItem ("Histogram", 3);
    viewBox.onChange = [this] { showSelectedView(); };
    // The asynchronous notification reaches onChange only later, from the message loop, so
    // showSelectedView is also called directly to leave just one view visible from the start.
    viewBox.setSelectedId (1, sendNotificationAsync);
    showSelectedView();
    setSize (600, 300);
}

AudioVisual_UI::~AudioVisual_UI() = default;

void AudioVisual_UI::showSelectedView()
{
    const int id = viewBox.getSelectedId();
    scope->setVisible (id == 1);
    spectrum->setVisible (id == 2);
    spectrogram->setVisible (id == 3);
}

void AudioVisual_UI::resized()
{
    const int w = getWidth(), h = getHeight();
    viewBox.setBounds (w / 2 - 30, 4, 60, 17);
    for (Component* view : { (Component*) spectrum.get(), (Component*) scope.get(), (Component*) spectrogram.get() })
        view->setBounds (0, 0, w, h);
}
