/*
 * Presents a dynamics processor as a level history with a transfer curve laid over it, plus a
 * crossover strip, meters and two movable panels. User actions write straight to the processor's
 * parameters and state; its change messages come back to refreshControls, which sets the controls
 * from the processor and then redoes the layout. A bank choice takes a separate path: the morph
 * panel stores it and sends its own message, which only switches the curve view. The strip works
 * without the editor, reading the analyser and moving the two crossover parameters itself.
 */
#include "UmbrechtUI.h"
#include "DetectorButtons.h"
#include "core/Constants.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    using UAP = UmbrechtAP;

    // Copies only the path of the icon, so the style sheet's shared drawable keeps its own colours
    // while each button gets its own.
    std::unique_ptr<DrawablePath> iconImage (const DrawablePath& icon, Colour fill, Colour stroke, float width)
    {
        auto d = std::make_unique<DrawablePath>();
        d->setPath (icon.getPath());
        d->setFill (fill);
        d->setStrokeFill (stroke);
        d->setStrokeType (PathStrokeType (width));
        return d;
    }

    void makeSquare (Component& c) { c.getProperties().set ("square", true); }

    // A parameter that is missing or has no value object reads as 0, which refreshControls takes
    // as "automatic mode off" and so leaves the manual control enabled.
    float realOrZero (MidiParam* p) { return p != nullptr && p->getValueObject() != nullptr ? p->getRealValue() : 0.0f; }

    // Zero and negative input skip the logarithm and give the floor of -100 dB; 0.5 gives about -6
    // dB.
    float toDb (float linear) { return linear > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f; }
}

// ---- spectrum and crossover strip ------------------------------------------------------

UmbrechtUI::FFTBand::FFTBand (UmbrechtAP& p) : processor (p) {}

MidiParam* UmbrechtUI::FFTBand::lo() const { return processor.getParam (UAP::loIndex); }
MidiParam* UmbrechtUI::FFTBand::hi() const { return processor.getParam (UAP::hiIndex); }

void UmbrechtUI::FFTBand::resized()
{
    auto& analyser = processor.getAnalyser();
    auto rate = analyser.getSampleRate();
    // Before the analyser knows its rate the shared one is used; if that is unset too, the FFT
    // size stays as it is.
    if (rate <= 0.0)
        rate = sharedData->sampleRate.load();
    // 6 ms of samples: 288 at 48000 Hz, 264 at 44100 Hz after truncation.
    if (rate > 0.0)
        analyser.setFFTSize ((int) (0.006 * rate));
    // One value for each 6 px, so a strip 636 px wide asks for 106 values.
    values.resize (getWidth() / 6);
}

// Paints in layers whose order matters: spectrum, downward fade, grid and labels, then the shading
// outside the band, which therefore dims the grid as well, and last the band's outline.
void UmbrechtUI::FFTBand::paint (Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    g.fillAll (deep.withAlpha ((uint8) 64));

    if (! values.isEmpty())
    {
        const auto& spectrum = processor.getAnalyser().getSpectrum (values.size());
        // Where the spectrum is shorter than the strip needs, -1 marks "no value"; the gradient
        // loop below gives such a place no colour stop, so the colour runs on between its
        // neighbours.
        for (int i = 0; i < values.size(); ++i)
            values.set (i, i < spectrum.size() ? spectrum[i] : -1.0f);
    }
    ColourGradient band (Colours::transparentBlack, 0.0f, 0.0f, Colours::transparentBlack, W, 0.0f, false);
    for (int x = 0; x < getWidth(); x += 6)
    {
        const int i = x / 6;
        const float v = i < values.size() ? values[i] : 0.0f;
        if (v == -1.0f)
            continue;
        const float level = i < values.size() ? toDb (v) : -100.0f;
        // Maps -48..0 dB to an opacity of 0..1: a value of 0.25 is about -12 dB and gives 0.75.
        // Louder values stay at 1, and the -100 dB floor is fully transparent.
        const float opacity = jlimit (0.0f, 1.0f, (level + 48.0f) / 48.0f);
        band.addColour ((double) x / W, Colour (0xff800080).withRotatedHue ((float) x / W).withAlpha (opacity));
    }
    g.setGradientFill (band);
    g.fillAll();

    // The fade starts at a quarter of the height and is opaque from three quarters down, so the
    // labels at the bottom stand on a plain ground.
    g.setGradientFill (ColourGradient (deep.withAlpha (0.0f), 0.0f, H / 4.0f, deep, 0.0f, 3.0f * H / 4.0f, false));
    g.fillAll();

    const auto text = findColour (StyleSheet::textColourId);
    const float freqs[] = { 20, 40, 100, 200, 300, 400, 500, 600, 700, 800, 1000, 2000, 3000,
                            4000, 5000, 6000, 7000, 8000, 10000, 15000, 20000 };
    g.setFont (Font (9.0f, Font::italic));
    for (float f : freqs)
    {
        const float x = W * convertSpectrumNormalized_Mel (20.0f, 20000.0f, f);
        const bool labelled = f == 100.0f || f == 1000.0f || f == 10000.0f;
        if (! labelled)
        {
            g.setColour (text.withAlpha ((uint8) 0x1a));
            if (H - 2.0f > 2.0f)
                g.fillRect ((float) (int) x, 2.0f, 1.0f, H - 4.0f);
            continue;
        }
        g.setColour (text.withAlpha ((uint8) 0x4c));
        // The line ends at H - 12, where the 12 px label begins; the height test keeps a very low
        // strip from getting a rectangle of negative height.
        if (H - 12.0f > 2.0f)
            g.fillRect ((float) (int) x, 2.0f, 1.0f, H - 14.0f);
        const String label = f < 1000.0f ? String ((int) f) : String ((int) (f / 1000.0f)) + "k";
        g.drawText (label, (int) (x - 20.0f), (int) (H - 12.0f), 40, 12, Justification::centred, true);
    }

    // With crossovers at 0.25 and 0.75 on a 636 px strip, the shading covers 0 to 159 and 477
    // onwards, and the outline is 318 px wide. The right-hand fill is a full W wide and relies on
    // clipping at the component's edge.
    const float v = lo() != nullptr ? lo()->getNormalisedValue() : 0.0f;
    const float w = hi() != nullptr ? hi()->getNormalisedValue() : 0.0f;
    const auto edge = findColour (StyleSheet::indicatorColourId).withAlpha ((uint8) 128);
    if (v > 0.0f)
    {
        g.setColour (deep.withAlpha ((uint8) 191));
        g.fillRect (0.0f, 0.0f, W * v, H);
        g.setColour (edge);
        g.fillRect ((float) (int) (W * v), 0.0f, 1.0f, H);
    }
    if (w < 1.0f)
    {
        g.setColour (deep.withAlpha ((uint8) 191));
        g.fillRect (W * w, 0.0f, W, H);
        g.setColour (edge);
        g.fillRect ((float) (int) (W * w), 0.0f, 1.0f, H);
    }
    if (w > v)
    {
        g.setColour (edge);
        g.drawRect (W * v, 0.0f, (w - v) * W, H, 1.0f);
    }
    paintGlowBackground (g, *this);
}

// The low edge is tested first, so it wins where both are in reach: with edges at 100 and 110, x =
// 106 takes the low one although the high one is nearer. A missing parameter makes the strip
// impossible to grab.
UmbrechtUI::FFTBand::Grab UmbrechtUI::FFTBand::grabAt (float x) const
{
    if (lo() == nullptr || hi() == nullptr)
        return Grab::none;
    const auto W = (float) getWidth();
    const float l = lo()->getNormalisedValue() * W, h = hi()->getNormalisedValue() * W;
    if (std::abs (x - l) <= 10.0f)
        return Grab::low;
    if (std::abs (x - h) <= 10.0f)
        return Grab::high;
    if (l < x && x < h)
        return Grab::band;
    return Grab::none;
}

void UmbrechtUI::FFTBand::mouseMove (const MouseEvent& e)
{
    switch (grabAt (e.position.x))
    {
        case Grab::low: setMouseCursor (MouseCursor::LeftEdgeResizeCursor); break;
        case Grab::high: setMouseCursor (MouseCursor::RightEdgeResizeCursor); break;
        case Grab::band: setMouseCursor (MouseCursor::DraggingHandCursor); break;
        case Grab::none: setMouseCursor (MouseCursor::NormalCursor); break;
    }
}

void UmbrechtUI::FFTBand::mouseDown (const MouseEvent& e)
{
    grab = grabAt (e.position.x);
    // Drags are measured from these starting values, not from the previous step, so rounding and
    // clamping do not add up along the way.
    loAtDown = lo() != nullptr ? lo()->getNormalisedValue() : 0.0f;
    hiAtDown = hi() != nullptr ? hi()->getNormalisedValue() : 0.0f;
}

void UmbrechtUI::FFTBand::mouseDrag (const MouseEvent& e)
{
    if (grab == Grab::none || lo() == nullptr || hi() == nullptr)
        return;
    const auto W = (float) jmax (1, getWidth());
    // Sideways movement shifts by its share of the width, vertical movement by 1/400 per pixel
    // with opposite signs for the two edges. On a 636 px strip, dragging the band 159 px right and
    // 40 px down takes 0.2 and 0.5 to 0.35 and 0.85.
    const auto dx = (float) roundToInt (e.position.x - e.mouseDownPosition.x);
    const auto dy = (float) roundToInt (e.position.y - e.mouseDownPosition.y);
    if (grab == Grab::low || grab == Grab::band)
    {
        // The low edge is clamped against the high edge before this event moves the latter, so in
        // a band drag the order of the two blocks affects the result. The inner jmax keeps the
        // upper limit from falling below 0, since jlimit needs ordered limits.
        const float L = jlimit (0.0f, jmax (0.0f, hi()->getNormalisedValue() - 0.01f), dx / W + loAtDown - dy / 400.0f);
        // The gesture opens on the first movement rather than on the press, so a plain click
        // leaves none in the host, and the flag keeps later moves in the same one.
        if (! loInGesture)
            lo()->beginGesture();
        loInGesture = true;
        lo()->applyValue (L, true);
    }
    if (grab == Grab::high || grab == Grab::band)
    {
        const float Hi = jlimit (jmin (1.0f, lo()->getNormalisedValue() + 0.01f), 1.0f, dx / W + hiAtDown + dy / 400.0f);
        if (! hiInGesture)
            hi()->beginGesture();
        hiInGesture = true;
        hi()->applyValue (Hi, true);
    }
    repaint();
}

void UmbrechtUI::FFTBand::mouseUp (const MouseEvent&)
{
    // Only gestures that mouseDrag opened are closed, which keeps begin and end paired when just
    // one edge was moved.
    if (loInGesture && lo() != nullptr)
        lo()->endGesture();
    if (hiInGesture && hi() != nullptr)
        hi()->endGesture();
    loInGesture = hiInGesture = false;
    grab = Grab::none;
}

// ---- floating panels -------------------------------------------------------------------

UmbrechtUI::FloatingPanel::FloatingPanel (const String& t) : title (t)
{
    setAlwaysOnTop (true);
    setMouseCursor (MouseCursor::DraggingHandCursor);
}

void UmbrechtUI::FloatingPanel::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto W = (float) getWidth(), H = (float) getHeight();
    paintSectionHeader (g, *this, title, { 0.0f, 0.0f, W, jmin (H, (float) headerHeight) });
    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha ((uint8) 191));
    g.fillAll();
    paintGlowBackground (g, *this);
}

void UmbrechtUI::FloatingPanel::mouseDown (const MouseEvent& e)
{
    // Panels overlap, so the one pressed comes to the front before the drag starts.
    toFront (true);
    dragger.startDraggingComponent (this, e);
}

void UmbrechtUI::FloatingPanel::mouseDrag (const MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
    // The header stays inside the editor, so the panel can always be grabbed again.
    if (auto* parent = getParentComponent())
    {
        // Sideways the whole panel stays inside, downwards only the header: a panel 200 px wide in
        // a 700 x 450 editor can reach x 500 and y 433. The inner jmax pins it to 0 when the
        // parent is smaller than the panel.
        const int x = jlimit (0, jmax (0, parent->getWidth() - getWidth()), getX());
        const int y = jlimit (0, jmax (0, parent->getHeight() - headerHeight), getY());
        setTopLeftPosition (x, y);
    }
}

UmbrechtUI::ControlContainer::ControlContainer (UmbrechtAP& p) : FloatingPanel ("Controls")
{
    for (int i : { UAP::driveIndex, UAP::attackIndex, UAP::releaseIndex, UAP::smoothIndex })
        addAndMakeVisible (knobs.add (new OB_Slider (p.getParam (i))));
    setBounds (10, 10, 200, 75);
}

void UmbrechtUI::ControlContainer::resized()
{
    const float q = (float) getWidth() / 4.0f, H = (float) getHeight();
    // At 200 x 75 each quarter is 50 px, so the knobs sit at x 4, 54, 104 and 154, each 42 wide
    // and 51 high.
    for (int k = 0; k < knobs.size(); ++k)
        knobs[k]->setBounds ((int) ((float) k * q + 4.0f), 20, (int) (q - 8.0f), (int) (H - 24.0f));
}

UmbrechtUI::MorphContainer::MorphContainer (UmbrechtAP& p)
    : FloatingPanel ("Morph"), morphKnob (p.getParam (UAP::morphIndex)), processor (p)
{
    addAndMakeVisible (morphKnob);

    const bool b = (bool) processor.getStateValue ("bankB", false);
    for (auto* button : { &aButton, &bButton })
    {
        button->setColour (TextButton::textColourOnId, Colours::black);
        button->setColour (TextButton::textColourOffId, Colours::white);
        button->setColour (TextButton::buttonOnColourId, Colours::white);
        addAndMakeVisible (button);
    }
    // Set without notification: the buttons only mirror the stored bank here, and building the
    // panel must not count as a choice.
    aButton.setToggleState (! b, dontSendNotification);
    bButton.setToggleState (b, dontSendNotification);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        auto off = iconImage (sheet->powerIcon, Colour (0xff808080), Colours::transparentBlack, 0.0f);
        auto on = iconImage (sheet->powerIcon, Colour (0xffffd700), Colours::transparentBlack, 0.0f);
        // setImages keeps copies, so the local drawables may go out of scope. The fifth image is
        // the one for the "on" state; the null ones fall back to the normal image.
        powerButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    powerButton.setClickingTogglesState (true);
    powerButton.setToggleState ((bool) processor.getStateValue ("morphEnabled", false), dontSendNotification);
    powerButton.setColour (TextButton::buttonColourId, Colours::transparentBlack);
    powerButton.setColour (TextButton::buttonOnColourId, Colours::transparentBlack);
    addAndMakeVisible (powerButton);

    aButton.onClick = [this] { chooseBank (false); };
    bButton.onClick = [this] { chooseBank (true); };
    powerButton.onClick = [this] {
        // The button has already toggled when onClick runs, so this is the new state. Switching
        // off does not select bank A here; refreshControls does that.
        const bool e = powerButton.getToggleState();
        processor.setMorphEnabled (e);
        for (Component* c : { (Component*) &aButton, (Component*) &bButton, (Component*) &morphKnob })
            c->setEnabled (e);
    };
    setBounds (10, 10, 120, 75);
}

void UmbrechtUI::MorphContainer::chooseBank (bool b)
{
    // Both buttons are set by hand, as they do not toggle on clicks, which keeps exactly one lit.
    aButton.setToggleState (! b, dontSendNotification);
    bButton.setToggleState (b, dontSendNotification);
    processor.setBankB (b);
    // Delivered later on the message thread, with repeated calls merged, so the listener must read
    // the buttons as they stand then; the state is already stored by that time.
    sendChangeMessage();
}

void UmbrechtUI::MorphContainer::resized()
{
    const int W = getWidth(), H = getHeight();
    powerButton.setBounds (2, 2, 18, 18);
    // At 120 x 75 the knob spans x 35 to 85, with A at 6 to 26 and B at 89 to 109.
    morphKnob.setBounds (W / 2 - 25, 20, 50, H - 28);
    aButton.setBounds (morphKnob.getX() - 29, H / 2, 20, 20);
    bButton.setBounds (morphKnob.getRight() + 4, H / 2, 20, 20);
}

// ---- the editor ------------------------------------------------------------------------

UmbrechtUI::UmbrechtUI (UmbrechtAP* p)
    : EffectEditor (*p),
      umbrecht (*p),
      curveView (p),
      historyView (p),
      inputMeter (&p->getInputNode(), "In"),
      outputMeter (&p->getOutputNode(), "Out"),
      autoReleaseButton (p->getParam (UAP::autoReleaseIndex)),
      autoMakeupButton (p->getParam (UAP::autoMakeupIndex)),
      limiterPanel (&p->getLimiter()),
      controlsPanel (*p),
      morphPanel (*p),
      spectrumStrip (*p)
{
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");

    getProperties().set ("miniview", true);
    addAndMakeVisible (spectrumStrip);

    createKnobs (7);
    for (int i : { UAP::mixIndex, UAP::attackIndex, UAP::releaseIndex })
        if (auto* knob = getKnob (i))
            knob->alwaysRotary = true;

    addAndMakeVisible (inputMeter);
    inputMeter.setMidiParam (p->getParam (UAP::preGainIndex), false);
    addAndMakeVisible (outputMeter);
    outputMeter.setMidiParam (p->getParam (UAP::postGainIndex), false);
    addAndMakeVisible (limiterPanel);

    for (auto* b : { &autoReleaseButton, &autoMakeupButton })
    {
        b->setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
        // Each of these modes decides whether a manual control is enabled, the Release knob or the
        // output fader, so a click must refresh them at once.
        b->onClick = [this] { refreshControls(); };
        addAndMakeVisible (b);
    }

    // The parameter is passed as a function and looked up when needed, not captured once.
    setUpDetectorButtons (peakButton, rmsButton, [this] { return umbrecht.getParam (UAP::usePeakIndex); },
                          [this] { refreshControls(); });
    addAndMakeVisible (peakButton);
    addAndMakeVisible (rmsButton);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        auto normal = iconImage (sheet->speakerIcon, Colour (0xff808080), Colours::transparentBlack, 1.5f);
        auto on = iconImage (sheet->speakerIcon, Colour (0xffffd700), Colour (0xffdaa520), 1.5f);
        auditionButton.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    }
    auditionButton.setClickingTogglesState (true);
    auditionButton.setToggleState (umbrecht.bandOnly.load(), dontSendNotification);
    // Written straight to the processor's flag, not through a parameter; refreshControls reads it
    // back from there.
    auditionButton.onClick = [this] { umbrecht.bandOnly = auditionButton.getToggleState(); };
    makeSquare (auditionButton);
    auditionButton.setTooltip ("Mute unselected audio");
    addAndMakeVisible (auditionButton);

    for (Component* c : { (Component*) &curveView, (Component*) &historyView, (Component*) &controlsPanel, (Component*) &morphPanel })
        addAndMakeVisible (c);

    umbrecht.addChangeListener (this);
    // Registered before refreshControls, which with morphing off calls chooseBank: a change
    // message sent without a listener is dropped, and the curve view would not be told to show
    // bank A.
    morphPanel.addChangeListener (this);
    refreshControls();

    // Places the panels once, with bottoms at 446 and an 8 px gap around the middle of the 700 px
    // width: Morph at x 226, Controls at x 354. Since resized does not touch them, positions the
    // user drags them to survive a new layout.
    morphPanel.setBounds (346 - morphPanel.getWidth(), 446 - morphPanel.getHeight(), morphPanel.getWidth(), morphPanel.getHeight());
    controlsPanel.setBounds (354, 446 - controlsPanel.getHeight(), controlsPanel.getWidth(), controlsPanel.getHeight());
    // Gives the first real layout; the resized call inside refreshControls above returned early
    // because the editor had no size yet.
    setSize (700, 450);
}

UmbrechtUI::~UmbrechtUI()
{
    umbrecht.removeChangeListener (this);
    morphPanel.removeChangeListener (this);
}

void UmbrechtUI::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == &morphPanel)
    {
        curveView.setBank (morphPanel.aButton.getToggleState() ? 0 : (morphPanel.bButton.getToggleState() ? 1 : 0));
        // Must not fall through to refreshControls: with morphing off that calls chooseBank, which
        // sends this message again, and the two would keep triggering each other.
        return;
    }
    refreshControls();
}

// Toggle states are set without notification, so that mirroring the processor does not run the
// click handlers and write the same values back. Visibility is settled before the layout at the
// end.
void UmbrechtUI::refreshControls()
{
    if (auto* release = getKnob (UAP::releaseIndex))
        release->setEnabled (realOrZero (umbrecht.getParam (UAP::autoReleaseIndex)) == 0.0f);
    if (auto* fader = outputMeter.getFader())
        fader->setEnabled (realOrZero (umbrecht.getParam (UAP::autoMakeupIndex)) == 0.0f);

    historyView.setVisible (true);
    curveView.setVisible (true);
    auditionButton.setToggleState (umbrecht.bandOnly.load(), dontSendNotification);

    auto* usePeak = umbrecht.getParam (UAP::usePeakIndex);
    // Without the parameter the detector counts as RMS.
    const bool peak = usePeak != nullptr && usePeak->getNormalisedValue() != 0.0f;
    rmsButton.setToggleState (! peak, dontSendNotification);
    peakButton.setToggleState (peak, dontSendNotification);
    // The detector is chosen through its parameter only: these stay hidden.
    rmsButton.setVisible (false);
    peakButton.setVisible (false);
    autoReleaseButton.setVisible (true);

    const bool morphEnabled = (bool) umbrecht.getStateValue ("morphEnabled", false);
    morphPanel.powerButton.setToggleState (morphEnabled, dontSendNotification);
    morphPanel.aButton.setEnabled (morphEnabled);
    morphPanel.bButton.setEnabled (morphEnabled);
    // Synchronous, so bank A is stored before anything reads the state again.
    if (! morphEnabled)
        morphPanel.chooseBank (false);

    resized();
    repaint();
}

void UmbrechtUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // Too small to lay out: the children keep their previous bounds.
    if (W < 150 || H < 100)
        return;

    if (isCompact())
    {
        // Moved 17 px out on the left and widened by as much, so the right edge still meets W.
        historyView.setBounds (-17, 0, W + 17, H);
        historyView.toFront (false);
        // Asked after historyView has its new bounds. The curve view covers everything from the 0
        // dB level down, and is raised last so that it lies over the history.
        const int y0 = (int) historyView.levelToY (0.0f);
        curveView.setBounds (0, y0, W, H - y0);
        curveView.setVisible (true);
        curveView.toFront (false);
        return;
    }

    // The right column is 60 px wide. At 700 x 450, c is 640: the meters run from y 42 to 247,
    // Auto Makeup from 251 to 266, Mix from 270 to 320, and the limiter gets the rest from 324
    // down.
    const int c = W - 60;
    beginKnobLayout();
    spectrumStrip.setBounds (0, 0, c - 4, 30);
    spectrumStrip.toFront (false);
    auditionButton.setBounds (c + 20, 5, 20, 20);
    historyView.setBounds (0, 38, c - 4, H - 34);
    historyView.toBack();
    inputMeter.setBounds (c, historyView.getY() + 4, 30, H / 2 - 20);
    outputMeter.setBounds (c + 30, historyView.getY() + 4, 30, H / 2 - 20);
    autoMakeupButton.setBounds (c + 30, outputMeter.getBottom() + 4, 30, 15);
    placeKnob (UAP::mixIndex, { c, autoMakeupButton.getBottom() + 4, 60, 50 });
    const int limiterTop = autoMakeupButton.getBottom() + 4 + 50 + 4;
    limiterPanel.setBounds (c, limiterTop, W - c, H - limiterTop);
    endKnobLayout();

    // Ties the curve view to the history's scale: it spans the 0 to -60 dB levels and two thirds
    // of the width, 424 of 636 px, so it has to follow the history's setBounds.
    const float y0 = historyView.levelToY (0.0f), y60 = historyView.levelToY (-60.0f);
    curveView.setBounds (historyView.getX() + 20, (int) ((float) historyView.getY() + y0),
                         (int) (2.0f * (float) historyView.getWidth() / 3.0f), (int) (y60 - y0));
}

void UmbrechtUI::paint (Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 300 || H < 300)
        return;
    g.setColour (findColour (StyleSheet::surfaceColourId));
    // The line lies in the gap between the strip and the history: at y 34, with the strip ending
    // at 30 and the history starting at 38.
    g.fillRect (0, spectrumStrip.getBottom() + 4, W, 1);
    if (curveView.isVisible())
        paintTitledPanel (g, *this, "Response",
                          { (float) curveView.getX(), (float) curveView.getY() - 12.0f, (float) curveView.getWidth(), 12.0f });
}
