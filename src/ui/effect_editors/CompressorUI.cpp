/*
 * Binds a compressor editor's buttons, meters and side-chain box to the processor and lays them
 * out for the view chosen. A click on a mode, routing or view button changes an atomic or a toggle
 * and then calls refreshControls(), which reads the processor again, sets the toggles silently and
 * ends in resized() and repaint(). Change messages from the processor take the same route, so the
 * screen follows the processor rather than the click. The toggle states of the two view buttons
 * are the one record of the open view: layout, visibility and captions follow from them. The
 * layout is built in order, as later bounds are measured from controls already placed.
 */
#include "CompressorUI.h"
#include "DetectorButtons.h"
#include "DynamicsCurveGraph.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    using CP = CompressorProcessor;

    /** A view-button image: the icon filled and stroked 1 px (no stroke when transparent). */
    std::unique_ptr<DrawablePath> compViewIcon (const DrawablePath& icon, Colour fill, Colour stroke)
    {
        // Works on a new path, so the style sheet's shared icon keeps its own fill and stroke.
        auto d = std::make_unique<DrawablePath>();
        d->setPath (icon.getPath());
        d->setFill (fill);
        d->setStrokeFill (stroke);
        d->setStrokeType (PathStrokeType (stroke.isTransparent() ? 0.0f : 1.0f));
        return d;
    }

    void makeSquare (Component& c) { c.getProperties().set ("square", true); }
}

// The initialisers use p because compressor is declared after the meters, buttons and graphs and
// has no value while they are built. p is dereferenced at once and must not be null.
CompressorUI::CompressorUI (CompressorProcessor* p)
    : EffectEditor (*p),
      inputMeter (&p->getInputNode(), "In"),
      outputMeter (&p->getOutputNode(), "Out"),
      autoReleaseButton (p->getParamAt (CP::autoReleaseIndex)),
      autoMakeupButton (p->getParamAt (CP::autoMakeupIndex)),
      eqSwitch (p->getParamAt (CP::enableEqIndex)),
      eqGraph (&p->detectorEq),
      eqBands (&p->detectorEq),
      compressor (*p),
      history (p)
{
    createKnobs (7);
    // A knob can be missing, so getKnob() is tested before use here and in the layout.
    for (int i : { CP::mixIndex, CP::attackIndex, CP::releaseIndex })
        if (auto* knob = getKnob (i))
            knob->alwaysRotary = true;
    p->getParamAt (CP::ratioIndex)->setDisplayStyle (":1");

    // Has to exist before the first refreshControls(), which uses curveView without a null test.
    curveView = std::make_unique<DynamicsCurveGraph> (p);
    addAndMakeVisible (*curveView);
    addAndMakeVisible (history);

    addAndMakeVisible (inputMeter);
    inputMeter.setMidiParam (p->getParamAt (CP::preGainIndex), false);
    addAndMakeVisible (outputMeter);
    outputMeter.setMidiParam (p->getParamAt (CP::postGainIndex), false);

    // Under another look-and-feel the two view buttons simply get no images.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        const Colour lightBlue (0xffadd8e6), lightGreen (0xff90ee90);
        auto gear = compViewIcon (sheet->settingsIcon, lightBlue.withAlpha (0.6f), Colours::black);
        auto gearOn = compViewIcon (sheet->settingsIcon, lightBlue, Colour (0xff00008b));
        // setImages() copies the drawables, so the local icons may go at the end of this block.
        // The fifth image is the one for the toggled-on state.
        responseButton.setImages (gear.get(), nullptr, nullptr, nullptr, gearOn.get());
        auto in = compViewIcon (sheet->trayRightIcon, lightGreen.withAlpha (0.6f), Colours::transparentBlack);
        auto inOn = compViewIcon (sheet->trayRightIcon, lightGreen, Colours::transparentBlack);
        inputButton.setImages (in.get(), nullptr, nullptr, nullptr, inOn.get());
    }
    struct ViewButton
    {
        DrawableButton& button;
        Colour colour;
    };
    for (auto v : { ViewButton { responseButton, Colour (0xff0000ff) }, ViewButton { inputButton, Colour (0xff008000) } })
    {
        v.button.setClickingTogglesState (true);
        makeSquare (v.button);
        // The off colour is the on colour at a tenth of its brightness: the blue goes from 1.0 to
        // 0.1, the green from about 0.5 to 0.05.
        v.button.setColour (TextButton::buttonColourId, v.colour.withBrightness (v.colour.getBrightness() * 0.1f));
        v.button.setColour (TextButton::buttonOnColourId, v.colour);
        addAndMakeVisible (v.button);
    }
    // The button has already toggled when onClick runs, so this sees the new state. Switching one
    // view on switches the other off without notification, which keeps the other's onClick from
    // refreshing a second time; switching it off leaves neither view on.
    responseButton.onClick = [this] {
        if (responseButton.getToggleState())
            inputButton.setToggleState (false, dontSendNotification);
        refreshControls();
    };
    inputButton.onClick = [this] {
        if (inputButton.getToggleState())
            responseButton.setToggleState (false, dontSendNotification);
        refreshControls();
    };

    autoReleaseButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    eqSwitch.setTooltip ("Enable EQ in the detector");
    eqSwitch.setColour (StyleSheet::widgetColourId, Colour (0xff9acd32));
    eqSwitch.setColour (TextButton::buttonColourId, Colour (0x00000000));
    // The buttons' own parameter bindings do the writing; the editor only re-lays out.
    autoReleaseButton.onClick = [this] { refreshControls(); };
    autoMakeupButton.onClick = [this] { refreshControls(); };
    for (Component* c : { (Component*) &autoReleaseButton, (Component*) &autoMakeupButton, (Component*) &eqSwitch })
        addAndMakeVisible (c);

    setUpDetectorButtons (peakButton, rmsButton, [this] { return compressor.getParamAt (CP::usePeakIndex); },
                          [this] { refreshControls(); });
    addAndMakeVisible (peakButton);
    addAndMakeVisible (rmsButton);

    struct Mode
    {
        TextButton& button;
        Colour on;
    };
    for (auto m : { Mode { compressButton, Colour (0xff008000) }, Mode { expandButton, Colour (0xff008080) },
                    Mode { upButton, Colour (0xffffa500) }, Mode { downButton, Colour (0xffa52a2a) } })
    {
        makeSquare (m.button);
        m.button.setColour (TextButton::buttonOnColourId, m.on);
        addAndMakeVisible (m.button);
    }
    // Compress/Expand keep the up/down choice, Up/Down keep the compress/expand choice.
    compressButton.onClick = [this] { compressor.compressorMode = downButton.getToggleState() ? 0 : 1; refreshControls(); };
    // The mode is 0 for compress down, 1 for compress up, 2 for expand down and 3 for expand up.
    // These four buttons don't toggle on a click, so the other pair still shows the mode that
    // refreshControls() last read. In mode 1, for example, a click on Expand finds Down unlit and
    // writes 3.
    expandButton.onClick = [this] { compressor.compressorMode = downButton.getToggleState() ? 2 : 3; refreshControls(); };
    upButton.onClick = [this] { compressor.compressorMode = compressButton.getToggleState() ? 1 : 3; refreshControls(); };
    downButton.onClick = [this] { compressor.compressorMode = compressButton.getToggleState() ? 0 : 2; refreshControls(); };

    struct Routing
    {
        TextButton& button;
        std::atomic<int>& choice;
        int detector;
        bool midRow;
        const char* tip;
    };
    for (auto r : { Routing { midByMidButton, compressor.midCompBy, 0, true, "Use Mid to compress Mid" },
                    Routing { midBySideButton, compressor.midCompBy, 1, true, "Use Side to compress Mid" },
                    Routing { sideByMidButton, compressor.sideCompBy, 0, false, "Use Mid to compress Side" },
                    Routing { sideBySideButton, compressor.sideCompBy, 1, false, "Use Side to compress Side" } })
    {
        // The click flips the toggle before onClick, which tells the handler whether the button
        // was lit or put out.
        r.button.setClickingTogglesState (true);
        r.button.setConnectedEdges (r.midRow ? Button::ConnectedOnBottom : Button::ConnectedOnTop);
        r.button.setTooltip (r.tip);
        // A lit button turns its row off (2); the other button of the row takes the choice.
        r.button.onClick = [this, &button = r.button, &choice = r.choice, detector = r.detector] {
            // button and choice refer to the editor's member and the processor's atomic, so they
            // stay valid after r is gone. With midCompBy at 0, a click on the mid row's S writes 1
            // and the refresh puts M out; a second click on S writes 2 and neither is lit.
            choice = button.getToggleState() ? detector : 2;
            refreshControls();
        };
        addAndMakeVisible (r.button);
    }

    stereoButton.setClickingTogglesState (true);
    makeSquare (stereoButton);
    stereoButton.getProperties().set ("alwaysOn", true);
    stereoButton.setColour (TextButton::buttonOnColourId, Colour (0xff00008b));
    // The refresh swaps the button's text and shows either the routing buttons or the stereo link
    // knob.
    stereoButton.onClick = [this] { compressor.useMidSideMode = stereoButton.getToggleState(); refreshControls(); };
    addAndMakeVisible (stereoButton);

    auditionButton.setClickingTogglesState (true);
    // No refresh is needed, as no other control's state or place depends on audition.
    auditionButton.onClick = [this] { compressor.audition = auditionButton.getToggleState(); };
    auditionButton.setToggleState (compressor.audition.load(), dontSendNotification);
    addAndMakeVisible (auditionButton);

    // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected". The code works with
    // the indices 0 and 1, which match the parameter's off and on.
    sidechainBox.addItem ("Main (1 & 2)", 1);
    sidechainBox.addItem ("Sidechain (3 & 4)", 2);
    // Set silently, so that opening the editor does not count as a host edit.
    sidechainBox.setSelectedItemIndex (p->getParamAt (CP::sidechainIndex)->getRealValue() != 0.0f ? 1 : 0, dontSendNotification);
    sidechainBox.onChange = [this] {
        applySwitch (*compressor.getParamAt (CP::sidechainIndex), sidechainBox.getSelectedItemIndex() != 0);
    };
    addAndMakeVisible (sidechainBox);

    addAndMakeVisible (eqGraph);
    addAndMakeVisible (eqBands);

    getProperties().set ("miniview", true);
    // The stored view is restored before the first refreshControls(), which derives visibility
    // from these toggles. If both were stored as on, the response view wins.
    responseButton.setToggleState ((bool) p->getSettingsProperty ("viewRespOpts", false), dontSendNotification);
    inputButton.setToggleState ((bool) p->getSettingsProperty ("viewInOpts", false), dontSendNotification);
    if (isResponseView() && isInputView()) // never both, whatever the settings say
        inputButton.setToggleState (false, dontSendNotification);
    if (auto* link = getKnob (CP::stereoLinkIndex))
        link->setVisible (! compressor.useMidSideMode.load());

    // Threshold is listened to separately because its changes also call for a redraw of the
    // history.
    compressor.getParamAt (CP::thresholdIndex)->addChangeListener (this);
    compressor.addChangeListener (this);
    refreshControls();
    // 715 x 520 is the smallest size that isCompact() does not count as compact, so the editor
    // opens in its full layout.
    setSize (715, 520);
}

// The processor holds the settings and both listener lists, so it must still be alive here.
// Without the removals it would go on calling a destroyed editor.
CompressorUI::~CompressorUI()
{
    compressor.setSettingsProperty ("viewRespOpts", responseButton.getToggleState());
    compressor.setSettingsProperty ("viewInOpts", inputButton.getToggleState());
    compressor.removeChangeListener (this);
    compressor.getParamAt (CP::thresholdIndex)->removeChangeListener (this);
}

void CompressorUI::applySwitch (MidiParam& parameter, bool on) { applySwitchAsHostEdit (&parameter, on); }

// Change messages may be merged, so nothing is assumed about what changed beyond the source; the
// refresh reads the whole state again.
void CompressorUI::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == compressor.getParamAt (CP::thresholdIndex))
        history.requestRedraw();
    refreshControls();
}

// Toggles are set with dontSendNotification because several of the onClick handlers call this
// method and would otherwise recurse. Visibility is decided before resized(), which overrides some
// of it, such as the curve view in the compact layout.
void CompressorUI::refreshControls()
{
    const bool R = isResponseView(), I = isInputView();
    const bool ms = compressor.useMidSideMode.load();
    const int mode = compressor.compressorMode.load();

    // Release by hand, like the output fader below, is open to the user while its automatic
    // counterpart is exactly 0.
    if (auto* release = getKnob (CP::releaseIndex))
        release->setEnabled (compressor.getParamAt (CP::autoReleaseIndex)->getRealValue() == 0.0f);
    if (auto* fader = outputMeter.getFader())
        fader->setEnabled (compressor.getParamAt (CP::autoMakeupIndex)->getRealValue() == 0.0f);

    for (auto* b : { &compressButton, &expandButton, &upButton, &downButton })
        b->setVisible (R);
    sidechainBox.setVisible (I);

    // One button of each pair is lit whatever the number: a mode other than 0 or 1 shows as
    // Expand, and one other than 1 or 3 as Down.
    compressButton.setToggleState (mode == 0 || mode == 1, dontSendNotification);
    expandButton.setToggleState (! (mode == 0 || mode == 1), dontSendNotification);
    upButton.setToggleState (mode == 1 || mode == 3, dontSendNotification);
    downButton.setToggleState (! (mode == 1 || mode == 3), dontSendNotification);

    stereoButton.setVisible (I);
    stereoButton.setToggleState (ms, dontSendNotification);
    // The routing buttons and the stereo link knob share one place in the layout, so their
    // conditions exclude each other.
    for (auto* b : { &midByMidButton, &midBySideButton, &sideByMidButton, &sideBySideButton })
        b->setVisible (ms && I);
    // A choice of 2 matches neither button, which leaves the row dark.
    midByMidButton.setToggleState (compressor.midCompBy.load() == 0, dontSendNotification);
    midBySideButton.setToggleState (compressor.midCompBy.load() == 1, dontSendNotification);
    sideByMidButton.setToggleState (compressor.sideCompBy.load() == 0, dontSendNotification);
    sideBySideButton.setToggleState (compressor.sideCompBy.load() == 1, dontSendNotification);
    if (auto* link = getKnob (CP::stereoLinkIndex))
        link->setVisible (I && ! ms);

    // The text holds bytes above 127, which String's plain char constructor does not accept, hence
    // CharPointer_UTF8.
    stereoButton.setButtonText (ms ? String (CharPointer_UTF8 ("Mid \xe2\x80\xa2 Side")) : String (CharPointer_UTF8 ("Left \xe2\x80\xa2 Right")));

    history.setVisible (true);
    eqGraph.setVisible (I);
    eqBands.setVisible (I);
    eqSwitch.setVisible (I);
    curveView->setVisible (R);

    const bool peak = compressor.getParamAt (CP::usePeakIndex)->getRealValue() != 0.0f;
    peakButton.setToggleState (peak, dontSendNotification);
    rmsButton.setToggleState (! peak, dontSendNotification);

    auditionButton.setVisible (I);
    auditionButton.setToggleState (compressor.audition.load(), dontSendNotification);
    peakButton.setVisible (R);
    rmsButton.setVisible (R);
    for (int i : { CP::kneeIndex, CP::lookaheadIndex })
        if (auto* knob = getKnob (i))
            knob->setVisible (R);

    // Called directly because a change of view leaves the size as it was, and JUCE would not call
    // resized() by itself.
    resized();
    repaint();
}

void CompressorUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // Also covers a refresh that comes before the editor has a size.
    if (W < 150 || H < 100)
        return;

    if (isCompact())
    {
        // The history starts 17 px left of the editor and is 17 px wider, so its right edge still
        // meets W. The other children are not hidden here; the history is raised to cover them.
        history.setBounds (-17, 0, W + 17, H);
        history.toFront (false);
        const int y0 = (int) history.levelToY (0.0f);
        curveView->setBounds (0, y0, W, H - y0);
        curveView->setVisible (true);
        // Raised after the history, or the history would hide it. The false keeps the keyboard
        // focus where it is.
        curveView->toFront (false);
        return;
    }
    layOutFullSize();
}

void CompressorUI::layOutFullSize()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const bool R = isResponseView(), I = isInputView();
    // The width is split into twelve columns of c. At W = 715, c is 59.6, a meter is e = 39.7 wide
    // and the margin P is 9.9, so P + e + P fills one outer column.
    const float c = W / 12.0f, d = 2.0f * c, e = d / 3.0f, P = (c - e) / 2.0f;
    const int halfH = getHeight() / 2;

    beginKnobLayout();
    // Takes back the forced visibility that the compact layout may have left behind.
    curveView->setVisible (R);
    inputMeter.setBounds ((int) P, 4, (int) e, halfH);
    const float ox = W - e - P;
    outputMeter.setBounds ((int) ox, 4, (int) e, halfH);
    responseButton.setBounds ((int) (c / 3.0f + 10.0f), (int) (H - 44.0f), (int) (e - 15.0f), 20);
    inputButton.setBounds ((int) (c / 3.0f + 10.0f), (int) (H - 24.0f), (int) (e - 15.0f), 20);
    autoReleaseButton.setVisible (! I);
    // Stacked from the meter down: Mix reads this button's bottom edge, so the three must be
    // placed in this order.
    autoMakeupButton.setBounds ((int) ox, outputMeter.getBottom() + 4, (int) e, 15);
    placeKnob (CP::mixIndex, { (int) ox, autoMakeupButton.getBottom() + 4, (int) e, 50 });

    // An empty rectangle stands in for a missing knob, so what is placed next to it still gets
    // bounds.
    auto knobBounds = [this] (int i) { return getKnob (i) != nullptr ? getKnob (i)->getBounds() : Rectangle<int>(); };
    const int gx = (int) c, gw = (int) (W - d);

    if (I)
    {
        history.setBounds (gx, 0, gw, (int) (2.0f * H / 3.0f));
        history.toBack();
        // The 18 px below the history leave room for the 12 px caption that paint() draws over the
        // equaliser graph.
        const float u = 2.0f * H / 3.0f + 18.0f;
        eqGraph.setBounds ((int) (3.0f * c + 4.0f), (int) u, (int) (8.0f * c - 8.0f), (int) (H - u - 15.0f));
        eqBands.setBounds ((int) (3.0f * c + 4.0f), (int) (H - 19.0f), (int) (8.0f * c - 4.0f), 15);
        eqSwitch.setBounds (eqGraph.getX() + 5, eqGraph.getY() + 5, 15, 15);
        // The switch lies inside the graph's corner, so it has to be above the graph to be seen
        // and clicked.
        eqSwitch.toFront (false);
        const float x = c + 4.0f, w = d - 8.0f, f = w / 3.0f;
        sidechainBox.setBounds ((int) x, eqGraph.getY(), (int) w, 15);
        auditionButton.setBounds ((int) x, sidechainBox.getBottom(), (int) w, 15);
        stereoButton.setBounds ((int) x, auditionButton.getBottom() + 23, (int) w, 15);
        const int sb = stereoButton.getBottom();
        placeKnob (CP::stereoLinkIndex, { (int) x, sb, (int) w, 15 });
        // The row is cut into thirds and the first is left free for the "M ->" and "S ->" labels
        // that paint() draws.
        midByMidButton.setBounds ((int) (x + f), sb, (int) f, 15);
        midBySideButton.setBounds ((int) (x + 2.0f * w / 3.0f), sb, (int) f, 15);
        sideByMidButton.setBounds ((int) (x + f), sb + 15, (int) f, 15);
        sideBySideButton.setBounds ((int) (x + 2.0f * w / 3.0f), sb + 15, (int) f, 15);
    }
    else if (R)
    {
        history.setBounds (gx, 0, gw, (int) (H - 84.0f));
        history.toBack();
        const auto g = history.getBounds();
        // levelToY() counts from the history's own top, so it is asked after setBounds() and
        // g.getY() is added. The curve view then spans 0 to -60 dB of the history's scale.
        const float top = history.levelToY (0.0f), bottom = history.levelToY (-60.0f);
        curveView->setBounds ((int) ((float) g.getX() + 20.0f), (int) ((float) g.getY() + top),
                              (int) (0.66f * (float) g.getWidth()), (int) (bottom - top));
        const int cb = curveView->getBottom();
        // The knob size grows with the history: at 715 x 520 it is (436 + 595) / 15 = 68.
        const int u = (g.getHeight() + g.getWidth()) / 15;
        const auto fu = (float) u;
        placeKnob (CP::lookaheadIndex, { (int) (c + 16.0f), cb + 16, u, u - 10 });
        placeKnob (CP::kneeIndex, { (int) (c + 16.0f + 0.8f * fu), cb + 16, u, u - 10 });
        // Read back from the placed knob, so Knee has to come before Threshold, and Ratio likewise
        // before Attack.
        const int x1 = knobBounds (CP::kneeIndex).getRight() + 8;
        placeKnob (CP::thresholdIndex, { x1, cb + 8, u, u });
        placeKnob (CP::ratioIndex, { (int) ((float) x1 + 0.9f * fu), cb + 8, u, u });
        const int x2 = knobBounds (CP::ratioIndex).getRight() + 8;
        placeKnob (CP::attackIndex, { x2, cb + 16, u, u - 10 });
        placeKnob (CP::releaseIndex, { (int) ((float) x2 + 0.75f * fu), cb + 16, u, u - 10 });

        const float b = (d - 8.0f) / 2.0f;
        const int q = 3 * getWidth() / 4, y = cb + 20;
        compressButton.setBounds (q, y, (int) b, 15);
        expandButton.setBounds ((int) ((float) q + b), y, (int) b, 15);
        downButton.setBounds (q, y + 15, (int) b, 15);
        upButton.setBounds ((int) ((float) q + b), y + 15, (int) b, 15);
        // The 16 px gap holds the 12 px "Detector" caption.
        peakButton.setBounds (q, downButton.getBottom() + 16, (int) b, 15);
        rmsButton.setBounds ((int) ((float) q + b), downButton.getBottom() + 16, (int) b, 15);
    }
    else
    {
        history.setBounds (gx, 0, gw, getHeight());
        history.toBack();
        const auto g = history.getBounds();
        // At 715 x 520 this gives (595 + 520) / 12 = 92, so the knobs start at y = 520 - 92 - 4 =
        // 424, with Threshold at x = 173 and Attack at the centre, 357.
        const int u = (g.getWidth() + g.getHeight()) / 12;
        const int y = g.getBottom() - u - 4, v = getWidth() / 2;
        placeKnob (CP::thresholdIndex, { v - 2 * u, y, u, u });
        placeKnob (CP::ratioIndex, { v - u, y, u, u });
        placeKnob (CP::attackIndex, { v, y, u, u - 10 });
        placeKnob (CP::releaseIndex, { (int) ((float) v + 0.8f * (float) u), y, u, u - 10 });
    }

    if (! I)
    {
        // Needs the Release knob where the branch above put it. The button is half as wide and
        // centred: under a 68 px knob it starts 17 px in and is 34 px wide.
        const auto r = knobBounds (CP::releaseIndex);
        autoReleaseButton.setBounds ((int) ((float) r.getX() + (float) r.getWidth() / 4.0f), r.getBottom() - 3,
                                     r.getWidth() / 2, 15);
    }
    endKnobLayout();

    // Placing shows a knob; these two show only where their view wants them.
    if (auto* link = getKnob (CP::stereoLinkIndex))
        link->setVisible (I && ! compressor.useMidSideMode.load());
    for (int i : { CP::kneeIndex, CP::lookaheadIndex })
        if (auto* knob = getKnob (i))
            knob->setVisible (R);
}

void CompressorUI::paintCaption (Graphics& g, const String& title, const Component& control, int widths)
{
    // Tying the caption to the control's visibility lets paint() list the captions without testing
    // the view.
    if (! control.isVisible())
        return;
    const auto b = control.getBounds().toFloat();
    // A width of 2 makes one caption span a pair of equally wide buttons that stand side by side.
    paintTitledPanel (g, *this, title, { b.getX(), b.getY() - 12.0f, b.getWidth() * (float) widths, 12.0f });
}

void CompressorUI::paint (Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 299 || H <= 299)
        return;
    const float c = (float) W / 12.0f, d = 2.0f * c;
    const auto ry = (float) responseButton.getY();

    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.fillRoundedRectangle (c / 3.0f, ry - 24.0f, d / 3.0f + 20.0f, 68.0f, 4.0f);
    g.fillRect (c, 0.0f, (float) W - d, (float) H);
    paintTitledPanel (g, *this, "Views", { c / 3.0f, ry - 20.0f, d / 3.0f, 15.0f });

    if (const String title = isInputView() ? "Input" : (isResponseView() ? "Response" : ""); title.isNotEmpty())
    {
        // Restores the transform at the end of the block; otherwise the captions below would be
        // rotated too.
        Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about a point near the lower left corner. The text box
        // starts 2.5 px right of that point, so after the turn the title starts 2.5 px above it
        // and reads upwards.
        g.addTransform (AffineTransform::rotation (-MathConstants<float>::halfPi, 11.5f, (float) H - 11.5f));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 128));
        g.setFont (Font (15.0f, Font::italic));
        g.drawText (title, Rectangle<float> (14.0f, (float) H - 19.0f, 68.0f, 15.0f), Justification::centredLeft, true);
    }

    paintCaption (g, "Mode", compressButton, 2);
    paintCaption (g, "Trigger", sidechainBox);
    paintCaption (g, "Input Filter", eqGraph);
    paintCaption (g, "Stereo", stereoButton);
    paintCaption (g, "Detector", peakButton, 2);

    if (midByMidButton.isVisible())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        // Each label is as wide as a button and ends at the left edge of its row's first button.
        const auto m = midByMidButton.getBounds(), s = sideByMidButton.getBounds();
        g.drawText ("M -> ", m.getX() - m.getWidth(), m.getY(), m.getWidth(), 15, Justification::centred, true);
        g.drawText ("S  -> ", s.getX() - m.getWidth(), s.getY(), m.getWidth(), 15, Justification::centred, true);
    }
}
