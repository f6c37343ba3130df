/*
 * Frames a processor's header bar and content, scales them to the window's width and keeps width
 * and colour in the processor's settings between openings. The constructor restores these and the
 * destructor writes them back. Sizes travel both ways: a new frame size rescales the layout in
 * resized(), and a layout that grows calls resized() through childBoundsChanged(), with inResized
 * stopping the loop. Presses anywhere inside drive the Enabled parameter while Live is on. The
 * timer watches the window's screen position, on which the vignette depends.
 */
#include "AP_Editor.h"
#include "StyleSheet.h"
#include "XEventWake.h"
#include "core/InternalPlugin.h"

using namespace juce;

namespace
{
    // Gives the seed colour as ARGB hex text, the form the constructor parses back. A look and
    // feel without that colour yields opaque black, ff000000.
    String seedAsText (LookAndFeel& lf)
    {
        const auto c = lf.isColourSpecified (StyleSheet::seedColourId) ? lf.findColour (StyleSheet::seedColourId)
                                                                        : Colour (0xff000000);
        return String::toHexString ((int) c.getARGB());
    }
}

AP_Editor::AP_Editor (Component* content, AudioPluginInstance* p)
    : AudioProcessorEditor (p), layout (content, p), processor (dynamic_cast<InternalPlugin*> (p))
{
    jassert (processor != nullptr);
    XEventWake::start();
    addAndMakeVisible (layout);
    if (processor->isTopLevel())
        DisplayWindow::editorOpened (*this);

    auto settings = sharedData->getSettingsTree (processor->getName());

    if (processor->isTopLevel())
    {
        if (settings.isValid())
        {
            const auto fallback = String::toHexString ((int) findColour (StyleSheet::seedColourId).getARGB());
            const auto text = settings.getProperty ("UISeedColor", fallback).toString();
            // Empty text leaves the current seed colour as it is. The colour goes into the default
            // look and feel, so other components that use it are affected as well.
            if (text.isNotEmpty())
                if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
                    sheet->setSeedColour (Colour ((uint32) text.getHexValue32()));
            getTopLevelComponent()->sendLookAndFeelChange();
        }

        addChildComponent (d2dButton);
        d2dButton.setButtonText ("D2D");
        d2dButton.setColour (TextButton::buttonColourId, Colour (0xff000000));
        d2dButton.setColour (TextButton::buttonOnColourId, Colour (0xff008000));
        d2dButton.setColour (StyleSheet::widgetColourId, Colour (0xff008000));
        d2dButton.setClickingTogglesState (true);
        d2dButton.setToggleState (false, dontSendNotification);
    }

    // The layout has already sized itself around its content here, so these are the header's full
    // measures, not the content's. The limits, the aspect ratio and the restored height all derive
    // from them.
    naturalW = layout.getWidth();
    naturalH = layout.getHeight();
    const bool miniview = content != nullptr && (bool) content->getProperties().getWithDefault ("miniview", false);
    if (miniview)
        setResizeLimits ((int) (naturalW * 0.25), (int) (naturalH * 0.25), (int) (naturalW * 2.5), (int) (naturalH * 2.5));
    else
        setResizeLimits (naturalW, naturalH, (int) (naturalW * 2.5), (int) (naturalH * 2.5));
    setResizable (true, true);
    // A ratio of 0 tells the constrainer to leave the proportions free, which also avoids dividing
    // by a zero height.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (naturalH > 0 ? (double) naturalW / (double) naturalH : 0.0);

    // Just the width is restored; the height follows from the natural proportions. Without a
    // stored width the layout's natural width is used.
    const int width = settings.getProperty ("width", (int) layout.getNaturalWidth());
    if (width > 0 && naturalH > 0)
    {
        const auto a = (float) naturalW / (float) naturalH;
        setSize (width, (int) ((float) width / a));

        // A stored width may come from a larger screen. With a natural ratio of 2 and a tallest
        // user area of 1000, a frame 1200 high is set back to about 1900 by 950.
        int tallest = 0;
        for (auto& d : Desktop::getInstance().getDisplays().displays)
            tallest = jmax (tallest, d.userArea.getHeight());
        if (tallest > 0 && tallest < getHeight())
            setSize ((int) (a * 0.95f * (float) tallest), (int) ((float) tallest * 0.95f));
        layout.resized();
    }

    // Listening to itself with nested children included brings presses on any control inside the
    // frame to mouseDown() and mouseUp(), which the Live behaviour relies on.
    removeMouseListener (this);
    addMouseListener (this, true);
    startTimer (66);
}

void AP_Editor::parentHierarchyChanged()
{
    AudioProcessorEditor::parentHierarchyChanged();
    // Notices made while no editor was open in a host show once this one has a window.
    if (processor->isTopLevel() && getPeer() != nullptr)
        DisplayWindow::showWaitingIn (*this);
}

AP_Editor::~AP_Editor()
{
    DisplayWindow::editorGone (*this);
    stopTimer();
    removeMouseListener (this);

    auto settings = sharedData->getSettingsTree (processor->getName());
    auto& lf = LookAndFeel::getDefaultLookAndFeel();
    auto* sheet = dynamic_cast<StyleSheet*> (&lf);
    {
        // A ValueTree has no locking of its own, so the writes are made as one block under the
        // lock meant for the settings tree.
        const ScopedLock sl (MidiLearner::settingsTreeLock());
        settings.setProperty ("UISeedColor", seedAsText (lf), nullptr);
        settings.setProperty ("contrast", sheet != nullptr ? (double) sheet->contrast : 0.0, nullptr);
        settings.setProperty ("sat", sheet != nullptr ? (double) sheet->sat : 0.0, nullptr);
        settings.setProperty ("width", getWidth(), nullptr);
        settings.setProperty ("height", getHeight(), nullptr);
    }
}

// The strength rises linearly between 500 and 800 pixels: a width of 650 gives 150 x 0.5 / 300 =
// 0.25, an alpha of 64.
uint8 AP_Editor::vignetteAlpha (int width) noexcept
{
    const float f = width >= 800 ? 0.5f : width >= 500 ? (float) (width - 500) * 0.5f / 300.0f : 0.0f;
    if (f <= 0.0f)
        return 0;
    if (f >= 1.0f)
        return 255;
    return (uint8) roundToInt (f * 255.0f);
}

void AP_Editor::resized()
{
    // setSize() and the layout's own resizing call back into this method before they return. The
    // guard drops those nested calls, so one pass settles the size.
    if (inResized)
        return;
    const ScopedValueSetter<bool> guard (inResized, true);

    if (auto* c = getConstrainer(); c != nullptr && layout.getHeight() > 0)
        c->setFixedAspectRatio ((double) layout.getWidth() / (double) layout.getHeight());

    // Twelve pixels of the width are kept out of the scale, and the lower bound of 1 prevents a
    // division by zero. A natural width of 600 in a frame of 1212 gives s = 2.
    const auto c0 = jmax (1.0f, layout.getNaturalWidth());
    const auto s = (float) (getWidth() - 12) / c0;

    if (s >= 1.0f)
    {
        layout.setFullContentMode (false);
        layout.setTransform (AffineTransform::scale (s, s));
        layout.resized();
        // The height follows the scaled layout: 300 pixels high at y = 0 with s = 2 gives 604. The
        // frame therefore grows when a tool strip opens in the header.
        const auto e = (float) (layout.getHeight() + layout.getY()) * s + 4.0f;
        if (getHeight() != (int) e)
            setSize (getWidth(), (int) e);
    }
    else
    {
        // The layout is not scaled below its natural size. A miniview hands the whole frame to the
        // content instead; otherwise the frame takes the layout's own size.
        auto* content = layout.getContent();
        const bool miniview = content != nullptr && (bool) content->getProperties().getWithDefault ("miniview", false);
        layout.setTransform ({});
        if (miniview)
        {
            layout.setFullContentMode (true);
            layout.setBounds (getLocalBounds());
            layout.resized();
        }
        else
        {
            layout.setFullContentMode (false);
            layout.resized();
            setSize (layout.getWidth(), layout.getHeight());
        }
    }

    if (sharedData->debugDisplay.load() && processor->isTopLevel())
    {
        d2dButton.setVisible (true);
        d2dButton.setBounds (15, 40, 60, 30);
        d2dButton.toFront (false);
    }
}

// Keeps the frame in step when the header changes its own size, for instance as a strip opens.
// Changes made from within resized() are ignored there.
void AP_Editor::childBoundsChanged (Component* child)
{
    if (child == &layout)
        resized();
}

bool AP_Editor::isLiveOn() const
{
    auto* live = processor->getLiveParam();
    return live != nullptr && live->getValueObject()->getValue() == 1.0f;
}

// With Live on, Enabled is 1 while the mouse is held and returns to 0 in mouseUp(). The gesture
// opened here spans the press.
void AP_Editor::mouseDown (const MouseEvent&)
{
    if (! isLiveOn())
        return;
    if (auto* enabled = processor->getEnabledParam())
    {
        enabled->beginGesture();
        enabled->setValue (1.0f);
    }
}

void AP_Editor::mouseUp (const MouseEvent&)
{
    if (! isLiveOn())
        return;
    if (auto* enabled = processor->getEnabledParam())
    {
        enabled->endGesture();
        enabled->setValue (0.0f);
    }
}

// Moving the window changes the light's offset without changing any bounds inside it, so the
// position is polled and a repaint asked for when it differs.
void AP_Editor::timerCallback()
{
    auto* top = getTopLevelComponent();
    const auto p = top->localPointToGlobal (Point<int>());
    if (p != lastTopLevelPosition)
    {
        lastTopLevelPosition = p;
        repaint();
    }
}

void AP_Editor::paintOverChildren (Graphics& g)
{
    const auto b = getBounds();
    const Point<int> c (b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2);

    // The light sits halfway between the window's centre and the screen's, so it moves with the window.
    Point<float> d;
    // A screen centre at x = 960 and a window centre at 560 give an offset of 200. Without a
    // display the offset stays zero.
    const auto s = getScreenBounds();
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (s))
    {
        const auto& u = display->userArea;
        d = Point<float> ((float) ((u.getX() + u.getWidth() / 2) - (s.getX() + s.getWidth() / 2)),
                          (float) ((u.getY() + u.getHeight() / 2) - (s.getY() + s.getHeight() / 2)))
            * 0.5f;
    }
    const auto p1 = c.toFloat() + d;
    const auto p2 = c.toFloat() + p1;

    const auto base = findColour (StyleSheet::backgroundColourId);
    const auto alpha = vignetteAlpha (getWidth());
    const auto a = Colour (base.getHue(), base.getSaturation(), jmin (base.getBrightness() * 0.75f, 1.0f), alpha);
    const auto bColour = Colour (a.getHue() + 0.05f, a.getSaturation(), a.getBrightness(), a.getAlpha());

    // The key holds the values the lambda draws with. Anything new used in there must be added
    // here too, or a stored picture could be shown for outdated input.
    CachedPicture::Key key;
    key.add (p1).add (p2).add (base).add (bColour).add (getWidth()).add (getHeight());
    vignette.draw (g, getWidth(), getHeight(), key, [&] (Graphics& vg) {
        // White fades out by 0.3 and the theme hue starts from zero alpha at 0.33, so the change
        // of hue happens where nothing is visible.
        ColourGradient grad (Colour (0xffffffff).withAlpha ((uint8) 18), p1, bColour, p2, true);
        grad.addColour (0.3, Colour (0xffffffff).withAlpha ((uint8) 0));
        grad.addColour (0.33, Colour (base.getHue() + 0.05f, base.getSaturation(), base.getBrightness(), (uint8) 0));
        vg.setGradientFill (grad);
        vg.fillAll();
    });
}
