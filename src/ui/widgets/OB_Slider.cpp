/*
 * Draws and edits one parameter as a rotary knob, a bar, a fader or an on/off switch, chosen at
 * each paint from the parameter's range, the style and the component's shape. setMidiParam binds
 * the parameter; from then on its change messages, a value watcher and a 33 ms timer lead to
 * repaints, while mouse presses and drags write normalised values back between beginGesture and
 * endGesture. The knob face is built from cached layers: state changes only mark layers dirty, and
 * paintRotary renders the dirty ones and composes them into one image that is reused while its key
 * stays the same. paint must settle the colours before any of the painters run, since they read
 * the shared drawBase, midColour and dimColour. Clicks can also open a choice menu or a context
 * menu, whose results come back later through static callbacks.
 */
#include "OB_Slider.h"
#include "AP_Layout.h"
#include "OB_Button.h"
#include "PanelPainters.h"
#include "ParameterEditor.h"
#include "ParameterMenu.h"
#include "Screen.h"
#include "SettingsWindow.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"
#include "core/Quantisation.h"
#include "ui/modulation/ModMixer.h"

using namespace juce;

namespace
{
    /** The knob's angle of a proportion t: 225 degrees (lower left) over the top to 495. */
    float angleOf (float t) noexcept { return t * 1.5f * MathConstants<float>::pi + 1.25f * MathConstants<float>::pi; }

    Colour scaledBrightness (Colour c, float factor)
    {
        // Brightness stops at 1, so a factor above 1 cannot overflow: 0.75 x 1.3 gives 0.975,
        // while 0.9 x 1.3 is held at 1.
        return c.withBrightness (jmin (1.0f, c.getBrightness() * factor));
    }

    /** The outline of a drawing's filled shapes, leaving out its strokes: a stroke's
        outline has so many edges that clipping to it on every paint costs milliseconds. */
    Path filledOutline (const Drawable& d)
    {
        Path outline;
        if (auto* shape = dynamic_cast<const DrawablePath*> (&d))
        {
            // A shape with a visible stroke adds nothing at all, not even its filled part; a
            // stroke of zero width or with an invisible fill does not count as one.
            if (shape->getStrokeType().getStrokeThickness() <= 0.0f || shape->getStrokeFill().isInvisible())
                outline = shape->getPath();
        }
        else if (auto* composite = dynamic_cast<const DrawableComposite*> (&d))
        {
            for (auto* child : composite->getChildren())
                if (auto* childDrawable = dynamic_cast<const Drawable*> (child))
                    outline.addPath (filledOutline (*childDrawable));
        }
        // Applied after the children have been gathered, each already in its own transform, so
        // nested transforms add up from the innermost drawing outwards.
        outline.applyTransform (d.getTransform());
        return outline;
    }

    Path clipOutlineOf (const Drawable& drawing)
    {
        // A drawing made only of stroked shapes yields an empty path here, and clipping to that
        // would hide the whole track, so the full and more expensive outline stands in.
        auto outline = filledOutline (drawing);
        return outline.isEmpty() ? drawing.getOutlineAsPath() : outline;
    }

    /** Scales every pixel of image inside area by the coverage of mask (same size) there, as a
        clip to the shape the mask was filled with would have let it through. */
    void applyCoverageMask (Image& image, const Image& mask, Rectangle<int> area)
    {
        // The two images are read at the same coordinates below, so a mask of another size, or a
        // null one of size 0, would be read out of bounds.
        if (mask.getWidth() != image.getWidth() || mask.getHeight() != image.getHeight())
        {
            image.clear (area); // no coverage known: nothing shows rather than an unclipped fill
            return;
        }
        // The casts below need image to be ARGB and mask to hold one byte per pixel; neither is
        // checked here. The caller must also keep area inside the image.
        const Image::BitmapData pixels (image, Image::BitmapData::readWrite);
        const Image::BitmapData coverage (mask, Image::BitmapData::readOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                auto* pixel = reinterpret_cast<PixelARGB*> (pixels.getPixelPointer (x, y));
                const auto level = *coverage.getPixelPointer (x, y);
                // Full and zero coverage make up the bulk of a filled shape and are handled
                // without multiplying. Only the antialiased rim needs it: a level of 128 leaves
                // the pixel about half as opaque.
                if (level == 0)
                    pixel->setARGB (0, 0, 0, 0);
                else if (level != 255)
                    pixel->multiplyAlpha (level);
            }
    }

    /** Draws the part of image (at the origin) that lies in area, whatever colour the context
        was left with (an image is drawn at the colour's opacity). Only that part is handed to
        the renderer: clipping the whole image to it costs more than the blending. */
    void drawImageArea (Graphics& g, const Image& image, Rectangle<int> area)
    {
        // Trimming first keeps the position passed to drawImageAt in step with the clipped image,
        // whose own origin is the corner of the trimmed area.
        area = area.getIntersection (image.getBounds());
        if (area.isEmpty())
            return;
        Graphics::ScopedSaveState save (g);
        g.setOpacity (1.0f);
        g.drawImageAt (image.getClippedImage (area), area.getX(), area.getY());
    }

    /** Blends a layer's upright picture, turned by angle about centre and resampled
        bilinearly, over an ARGB image. A loop of its own: the renderer's transformed image
        fill costs four times as much for these few pixels. */
    void blendTurned (Image& target, const KnobLayer::Upright& upright, float angle, Point<float> centre)
    {
        if (! upright.image.isValid() || target.getFormat() != Image::ARGB || upright.image.getFormat() != Image::ARGB)
            return;
        // The steps run from picture to target: undo the picture's enlargement, move it to where
        // it lay upright, then turn it about the knob's centre. Another order would turn it about
        // the wrong point or shift it by a scaled distance.
        const auto toTarget = AffineTransform::scale (1.0f / upright.scale).translated (upright.origin).rotated (angle, centre.x, centre.y);
        // The box around the turned picture grows by one pixel because bilinear sampling lets edge
        // pixels spread slightly beyond it.
        const auto area = upright.image.getBounds().toFloat().transformedBy (toTarget).getSmallestIntegerContainer()
                              .expanded (1).getIntersection (target.getBounds());
        if (area.isEmpty())
            return;

        const Image::BitmapData source (upright.image, Image::BitmapData::readOnly);
        const Image::BitmapData dest (target, Image::BitmapData::readWrite);
        // Each target pixel is traced back to a place in the picture rather than the reverse, so
        // turning leaves no holes.
        const auto toSource = toTarget.inverted();
        const int w = source.width, h = source.height;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            // Pixel centres map to pixel centres; the picture's transparent margin stands in
            // for everything outside it.
            auto sx = (float) area.getX() + 0.5f, sy = (float) y + 0.5f;
            toSource.transformPoint (sx, sy);
            sx -= 0.5f;
            sy -= 0.5f;
            auto* out = reinterpret_cast<PixelARGB*> (dest.getPixelPointer (area.getX(), y));
            // One step right in the target moves the source position by the first column of the
            // inverse matrix, which saves a full transform for each pixel.
            for (int x = area.getX(); x < area.getRight(); ++x, ++out, sx += toSource.mat00, sy += toSource.mat10)
            {
                // In 1/256 pixels, offset so that truncation rounds down near the edges too.
                const auto hx = (int) ((sx + 16.0f) * 256.0f) - 16 * 256, hy = (int) ((sy + 16.0f) * 256.0f) - 16 * 256;
                const auto ix = hx >> 8, iy = hy >> 8;
                // The blend also reads the pixels to the right and below, so the last column and
                // row cannot serve as the upper left one of the four.
                if (ix < 0 || iy < 0 || ix >= w - 1 || iy >= h - 1)
                    continue;
                const auto wx = (uint32) (hx & 255), wy = (uint32) (hy & 255);
                const auto* row0 = source.getPixelPointer (ix, iy);
                const auto* p00 = reinterpret_cast<const PixelARGB*> (row0);
                const auto* p10 = reinterpret_cast<const PixelARGB*> (row0 + source.pixelStride);
                const auto* p01 = reinterpret_cast<const PixelARGB*> (row0 + source.lineStride);
                const auto* p11 = reinterpret_cast<const PixelARGB*> (row0 + source.lineStride + source.pixelStride);
                // The four weights add up to 65536, which the shift by 16 divides out again after
                // adding a half for rounding. A quarter pixel to the right gives wx = 64 and wy =
                // 0, hence 49152 for the left pixel, 16384 for the right one and 0 for the lower
                // two.
                const uint32 w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy), w01 = (256 - wx) * wy, w11 = wx * wy;
                const auto mix = [&] (auto channel) {
                    return (uint8) ((channel (*p00) * w00 + channel (*p10) * w10 + channel (*p01) * w01 + channel (*p11) * w11 + 0x8000) >> 16);
                };
                const auto a = mix ([] (const PixelARGB& p) { return (uint32) p.getAlpha(); });
                if (a == 0)
                    continue;
                // PixelARGB holds colours premultiplied by alpha, so the channels can be mixed
                // separately and passed to blend without dividing by alpha; transparent neighbours
                // add no dark fringe.
                PixelARGB pixel (a, mix ([] (const PixelARGB& p) { return (uint32) p.getRed(); }),
                                 mix ([] (const PixelARGB& p) { return (uint32) p.getGreen(); }),
                                 mix ([] (const PixelARGB& p) { return (uint32) p.getBlue(); }));
                out->blend (pixel);
            }
        }
    }

    void fillPie (Graphics& g, Rectangle<float> r, float from, float to, float inner)
    {
        Path p;
        p.addPieSegment (r, from, to, inner);
        if (! p.isEmpty())
            g.fillPath (p);
    }
}

// Returns a reference to one function shared by all knobs, so assigning to it replaces the way
// mouseUp puts the pointer back. Until then it moves the real mouse pointer, rounded to whole
// pixels.
std::function<void (Point<float>)>& OB_Slider::pointerMover()
{
    static std::function<void (Point<float>)> mover = [] (Point<float> screen) {
        Desktop::setMousePosition (screen.roundToInt());
    };
    return mover;
}

// One flag for all knobs, handed out by reference so that it can be set. While it is true,
// paintRotary draws the turning layers at the exact angle with renderLayer instead of turning
// upright pictures. The flag feeds the face key, so a change shows at the next paint.
bool& OB_Slider::drawsTurnedLayersExactly()
{
    static bool exactly = false;
    return exactly;
}

//==============================================================================
OB_Slider::OB_Slider (MidiParam* p)
    : ParamLinkableComponent ("noname"), label (this, "name")
{
    // A null parameter is allowed: the knob then keeps its placeholder name, and paint only fills
    // the background until setMidiParam binds one.
    if (p != nullptr)
    {
        setName (getShortParamName (*p));
        label.setName (getName());
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (false);
    glow.setGlowProperties (0.0f, Colour (0xffadd8e6));

    addAndMakeVisible (label);
    label.setJustificationType (Justification::centred);
    label.setWantsKeyboardFocus (false);
    label.addListener (this);

    setMidiParam (p);
    if (p != nullptr)
        refreshFromParam();
    // About 30 ticks a second, used by timerCallback to notice moving modulation.
    startTimer (33);
}

OB_Slider::~OB_Slider()
{
    // Everything that could still call into the knob is cut off before its members go: the timer,
    // the parameter's listener list, the label's listener list and the watcher, whose callback
    // captures this. The effect is cleared because the component holds only a plain pointer to the
    // glow member.
    stopTimer();
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
    label.removeListener (this);
    setComponentEffect (nullptr);
    attachment.reset();
}

// Rebinds the knob; null unbinds it, and the second argument is ignored. The old parameter must
// lose its listener before the pointer is overwritten, or it would go on notifying this knob.
// Passing the parameter already bound skips all of that and only brings the name and caption up to
// date.
void OB_Slider::setMidiParam (MidiParam* p, bool)
{
    if (p != parameter.get())
    {
        if (auto* old = parameter.get())
            old->removeChangeListener (this);
        parameter = p;

        attachment.reset();
        if (p != nullptr)
        {
            // The watcher's value is not used: it only asks for a repaint, and the painters read
            // the current value from the parameter themselves.
            attachment = std::make_unique<ParamValueWatcher> (*p, [this] (float) { repaint(); });
            attachment->sendInitialUpdate();
            p->addChangeListener (this);
            refreshFromParam();
            setEnabled (p->getValueObject()->isEnabled());
        }
        refreshFromParam();
    }

    if (auto* bound = parameter.get())
    {
        setDisplayName (getShortParamName (*bound));
        // setDisplayName refreshes the caption only when the name differs, so this call covers a
        // rebinding that leaves the name the same.
        refreshNameLabel();
    }
}

// Brings glow, name, enablement and picture in line with the parameter. It runs on each change
// message and does nothing while no parameter is bound.
void OB_Slider::refreshFromParam()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    if (p->isLearning())
    {
        // While the parameter is learning, the glow is orange if it already has mappings and green
        // if it has none; paint tints the knob towards the same two colours. Outside learning the
        // effect is removed altogether, not just set to radius 0.
        glow.setGlowProperties (3.0f, p->hasMappings() ? Colour (0xffffa500) : Colour (0xff008000));
        setComponentEffect (&glow);
    }
    else
    {
        glow.setGlowProperties (0.0f, Colour (0xff0000ff));
        setComponentEffect (nullptr);
    }

    if (link != nullptr)
    {
        setDisplayName (getShortParamName (*p));
        refreshNameLabel();
    }

    // During a press the state is left alone, because mouseDown may have enabled the knob for that
    // press and a change message caused by the drag would switch it off midway. mouseUp applies
    // the parameter's own state afterwards.
    if (! isMouseButtonDown())
        setEnabled (p->isEnabled());
    repaint();
}

// The caption is the component's name or, if that is empty, the parameter's short name. Colours
// are copied here too, so the label follows the knob's explicit ones.
void OB_Slider::refreshNameLabel()
{
    auto caption = getName();
    if (caption.isEmpty())
        if (auto* p = parameter.get())
            caption = getShortParamName (*p);

    label.setName (caption);
    label.refreshSliderLink (this);
    // A running timer means the label is showing something other than its caption for a while, as
    // after editorHidden, so the text is not overwritten then.
    if (! label.isTimerRunning())
        label.setText (caption, dontSendNotification);
    label.setVisible (showLabel);
    copyAllExplicitColoursTo (label);
}

void OB_Slider::setDisplayName (const String& name)
{
    if (name != getName())
    {
        setName (name);
        refreshNameLabel();
    }
}

void OB_Slider::setDefaultValue (double realValue)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    auto& vo = *p->getValueObject();
    const auto& full = vo.getDefaultRange();
    // A range of zero width has no proportions and would divide by zero below.
    if (full.end == full.start)
        return;
    // The default is stored as a linear share of the full range, without skew: in a range of 20 to
    // 220, a real value of 70 gives 50 / 200 = 0.25.
    vo.setDefault ((float) ((realValue - full.start) / (full.end - full.start)), true);
}

// A whole-number parameter whose current range is exactly 0 to 1 counts as a switch. This decides
// both the picture in paint and the behaviour in mouseDown and mouseDrag, so the two stay in step.
bool OB_Slider::isSwitch() const
{
    auto* p = parameter.get();
    if (p == nullptr)
        return false;
    const auto& vo = *p->getValueObject();
    const auto& r = vo.getCurrentRange();
    return r.start == 0.0f && r.end == 1.0f && vo.integerValues.load();
}

float OB_Slider::getFullRangeStart() const
{
    auto* p = parameter.get();
    return p != nullptr ? p->getDefaultRange().start : 0.0f;
}

float OB_Slider::getFullRangeEnd() const
{
    auto* p = parameter.get();
    return p != nullptr ? p->getDefaultRange().end : 1.0f;
}

String OB_Slider::getUnits() const
{
    auto* p = parameter.get();
    return p != nullptr ? p->getUnits() : String();
}

String OB_Slider::getDisplayStyle() const
{
    auto* p = parameter.get();
    return p != nullptr ? p->displayStyle : String();
}

void OB_Slider::setSkew (double skew)
{
    if (auto* p = parameter.get())
        p->getValueObject()->setDefaultSkew ((float) skew);
}

double OB_Slider::proportionOfValue (double realValue) const
{
    auto* p = parameter.get();
    if (p == nullptr)
        return 0.0;
    const auto& h = p->getNormalisableRange();
    // The value is snapped to the range's legal steps first, so the proportion returned is one the
    // parameter can actually take. Without a parameter the answer is 0.
    return h.convertTo0to1 (h.snapToLegalValue ((float) realValue));
}

void OB_Slider::hideLabel()
{
    // The flag matters more than the call below: refreshNameLabel and setVisible both consult it
    // and would otherwise bring the label back.
    showLabel = false;
    label.setVisible (false);
}

void OB_Slider::setValueObject (ParameterValueObject* vo)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    if (vo == nullptr)
    {
        // Null does not clear the parameter's value object. It only drops the knob's own name,
        // after which the caption falls back to the parameter's short name.
        setDisplayName ({});
        return;
    }
    p->setValueObject (vo);
    refreshFromParam();
    setEnabled (vo->isEnabled());
}

// Tells resized whether the label belongs under a round knob or over the whole component. A size
// of 60 x 40 has a ratio of 1.5 and counts as a knob, 100 x 40 with 2.5 does not, and heights up
// to 35 never do unless alwaysRotary is set.
bool OB_Slider::hasKnobLayout() const
{
    const auto w = getWidth(), h = getHeight();
    if (alwaysRotary)
        return true;
    if (h <= 35 || w <= 0)
        return false;
    const auto ratio = (float) w / (float) h;
    return ratio > 0.5f && ratio < 2.0f;
}

bool OB_Slider::isKnobOrParentDisabled() const
{
    return ! isEnabled() || (getParentComponent() != nullptr && ! getParentComponent()->isEnabled());
}

//==============================================================================
// Mouse.

void OB_Slider::mouseEnter (const MouseEvent&)
{
    label.showValue();
}

void OB_Slider::mouseDown (const MouseEvent& e)
{
    // Cleared first, so that the early returns below (text entry, menu, learning) leave a press
    // that mouseDrag and mouseUp do not take for a value edit.
    valuePress = false;
    // A press enables a disabled knob until mouseUp restores the parameter's state.
    // Component::isEnabled also looks at the parents, so under a disabled parent the check that
    // follows still ends the press.
    if (isKnobOrParentDisabled())
        setEnabled (true);

    auto* p = parameter.get();
    if (p == nullptr || isKnobOrParentDisabled())
        return;

    sharedData->lastTouchedParam = p;

    // Ctrl at the moment of the press opens the text editor, filled with the current value;
    // editorHidden takes the result. With a hidden label it falls through and acts as a fine-drag
    // key.
    if (e.mods.isCtrlDown() && label.isVisible())
    {
        label.setText (String (p->getValueObject()->getValue()), dontSendNotification);
        label.showEditor();
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        // The menu is asynchronous, so the knob may be gone when it closes. forComponent watches
        // the component and passes null to the callback in that case.
        buildParameterMenu().showMenuAsync (PopupMenu::Options(), ModalCallbackFunction::forComponent (parameterMenuResult, this));
        return;
    }

    if (p->isLearning())
    {
        p->startLearning();
        return;
    }

    valuePress = true;
    if (isSwitch())
    {
        // A switch flips on the press itself, with no gesture and no drag: any value above 0
        // becomes 0, and 0 becomes 1.
        p->applyValue (p->getValue() > 0.0f ? 0.0f : 1.0f, true);
        return;
    }

    p->beginGesture();
    // The start value must be stored before the first setValueFromDrag, which measures from it. A
    // round knob does not move on the press, as the distance is still 0, while bars and faders
    // jump towards the pointer at once.
    dragStartValue = p->getValue();
    setValueFromDrag (e);
}

void OB_Slider::mouseDrag (const MouseEvent& e)
{
    if (parameter.get() == nullptr || isKnobOrParentDisabled() || isSwitch() || ! valuePress)
        return;
    setValueFromDrag (e);
}

// Turns the pointer position into a normalised value. Style 1 and bars use the absolute position,
// so x = 50 on a 200 wide bar means 0.25. A round knob uses the distance from the press, with
// right and up both counting as more.
void OB_Slider::setValueFromDrag (const MouseEvent& e)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto pos = e.getPosition();
    float b;
    if (sliderStyle == 1)
        b = (h - (float) pos.y) / h;
    else if (w >= 2.0f * h && ! alwaysRotary)
        b = (float) pos.x / w;
    else if (h >= 2.0f * w && ! alwaysRotary)
        b = (h - (float) pos.y) / h;
    else
    {
        const auto dx = (float) roundToInt (e.position.x - e.mouseDownPosition.x);
        const auto dy = (float) roundToInt (e.position.y - e.mouseDownPosition.y);
        // 300 pixels cover the full range: 30 right and 30 up (dy = -30) add 60 / 300 = 0.2 to the
        // start value.
        b = (dx - dy) / 300.0f + dragStartValue;
    }
    // Clamping comes before the fine scaling, so a fine drag covers at most a tenth of the way to
    // either end: from 0.5 it reaches 0.45 to 0.55. The result stays within 0 to 1, as it lies
    // between two values that do.
    b = jlimit (0.0f, 1.0f, b);

    // The event's modifiers first: synthetic events and keys pressed mid-drag both count.
    const auto fineKeys = ModifierKeys::shiftModifier | ModifierKeys::ctrlModifier | ModifierKeys::altModifier;
    // testFlags is true if at least one of the keys is down, so Shift, Ctrl or Alt each give the
    // tenfold finer movement and holding several makes it no finer.
    if (e.mods.testFlags (fineKeys) || ModifierKeys::getCurrentModifiersRealtime().testFlags (fineKeys))
        b = (b - dragStartValue) / 10.0f + dragStartValue;

    p->applyValue (b, true);
    setMouseCursor (MouseCursor::NoCursor);
    repaint();
}

void OB_Slider::mouseUp (const MouseEvent& e)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    const bool dragged = e.mouseWasDraggedSinceMouseDown();
    // The list of choices opens only for a click without movement, so that a drag can still sweep
    // through the values.
    if (! dragged && valuePress && ! p->choiceNames.isEmpty())
        buildChoiceMenu().showMenuAsync (PopupMenu::Options().withTargetComponent (this),
                                         ModalCallbackFunction::forComponent (choiceMenuCallback, this));

    p->endGesture();
    setEnabled (p->isEnabled());

    // The pointer was hidden during the drag and may have wandered far off; it returns to where
    // the press began before it becomes visible again.
    if (dragged && valuePress)
        pointerMover() (localPointToGlobal (e.mouseDownPosition));
    valuePress = false;
    setMouseCursor (MouseCursor::NormalCursor);
}

void OB_Slider::mouseDoubleClick (const MouseEvent&)
{
    auto* p = parameter.get();
    if (p == nullptr || isKnobOrParentDisabled())
        return;
    const auto v = p->applySkew (p->getDefaultValue());
    // The reset is an edit of its own, so it gets its own begin and end around the single value
    // change.
    p->beginGesture();
    p->applyValue (v, true);
    p->endGesture();
    repaint();
}

PopupMenu OB_Slider::buildChoiceMenu() const
{
    PopupMenu menu;
    if (auto* p = parameter.get())
        for (int i = 0; i < p->choiceNames.size(); ++i)
            menu.addItem (i + 1, p->choiceNames[i]);
    return menu;
}

void OB_Slider::choiceMenuCallback (int result, OB_Slider* knob)
{
    if (knob != nullptr)
        knob->choiceMenuResult (result);
}

void OB_Slider::choiceMenuResult (int result)
{
    auto* p = parameter.get();
    if (result <= 0 || p == nullptr || p->choiceNames.isEmpty())
        return;

    const auto n = p->choiceNames.size();
    // One name leaves nothing to divide by: it stands for the start.
    const auto g = n > 1 ? jlimit (0.0f, 1.0f, (float) (result - 1) / (float) (n - 1)) : 0.0f;
    const auto name = p->choiceNames[(int) ((float) (n - 1) * g)];

    if (p->choiceNamesNotText)
    {
        // Names that stand for numbers are set as real values: "1/16" becomes 0.0625 and "8"
        // becomes 8. A fraction whose lower part is zero or not a number gives infinity, which the
        // check below drops.
        const auto number = name.startsWith ("1/") ? 1.0 / name.substring (2).getDoubleValue() : name.getDoubleValue();
        if (std::isfinite (number))
            p->setRealValue ((float) number);
        return;
    }
    p->applyValue (g, true);
}

//==============================================================================
// The context menu.

PopupMenu OB_Slider::buildParameterMenu()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return {};

    auto menu = createParameterMenu (p, sharedData->isAdminUser());
    if (link != nullptr)
    {
        PopupMenu params;
        ObjectWithParamArray::fillParamMenu (params, link, p);
        bool hasItem = false;
        // fillParamMenu may add nothing but separators, and a submenu without a selectable entry
        // is left out.
        for (PopupMenu::MenuItemIterator it (params); it.next();)
            hasItem = hasItem || ! it.getItem().isSeparator;
        if (hasItem)
        {
            std::unique_ptr<Drawable> icon;
            // The default look and feel need not be a StyleSheet; the icon then stays null and the
            // entry appears without one.
            if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
                icon = sheet->settingsIcon.createCopy();
            menu.addSubMenu ("Parameter", params, true, std::move (icon));
        }
    }
    return menu;
}

void OB_Slider::parameterMenuResult (int result, OB_Slider* knob)
{
    if (result <= 0 || knob == nullptr)
        return;
    auto* p = knob->getMidiParam();
    if (p == nullptr)
        return;

    // Ids in this block of 10000 carry a parameter number as their distance from the base, so base
    // + 12 links to parameter 12. The handlers here share one id space, and their blocks must not
    // overlap.
    if (result >= ParameterMenuIds::paramLinkBase && result < ParameterMenuIds::paramLinkBase + 10000)
    {
        if (knob->link == nullptr)
            return;
        if (auto* other = knob->link->getOrCreateParam (result - ParameterMenuIds::paramLinkBase))
        {
            p->linkTo (other, ! getShortParamName (*p).startsWith ("Mod"));
            knob->refreshFromParam();
        }
    }
    else if (result == ParameterMenuIds::mixMods)
    {
        // Under the knob, centred, rather than at the mouse.
        if (auto* mixer = createModMixerFor (*p, knob))
        {
            mixer->setVisible (true);
            const auto screen = knob->getScreenBounds();
            mixer->setTopLeftPosition (screen.getX() + knob->getWidth() / 2 - mixer->getWidth() / 2, screen.getBottom() + 2);
            mixer->addToDesktop (ComponentPeer::windowIsTemporary);
        }
    }
    else if (result == ParameterMenuIds::editParameter)
    {
        auto* window = new SettingsWindow ("Parameter", new ParameterEditor (p), 1.25f);
        new Screen (window, [] (Component*) {});
    }
    else
    {
        // The remaining ids go to the shared handler. Afterwards the knob is brought up to date
        // only as far as needed: fully after a beat or pitch entry, with a plain repaint after
        // inverting.
        handleParameterMenuResult (result, p, knob);
        const bool quantisation = (result >= beatMenuIdBase && result < beatMenuIdBase + 10000)
                                  || (result >= pitchMenuIdBase && result < pitchMenuIdBase + 10000);
        if (quantisation)
            knob->refreshFromParam();
        else if (result == ParameterMenuIds::invert)
            knob->repaint();
    }
}

//==============================================================================
// State changes.

void OB_Slider::setVisible (bool shouldBeVisible)
{
    Component::setVisible (shouldBeVisible);
    // The label has its own visibility flag, so it is shown only if both the knob is visible and
    // hideLabel has not been called.
    label.setVisible (shouldBeVisible && showLabel);
}

void OB_Slider::lookAndFeelChanged()
{
    copyAllExplicitColoursTo (label);
    // Both the exact and the upright pictures are marked, because the next paint decides which
    // kind it needs from the display scale and drawsTurnedLayersExactly.
    for (auto& l : layers)
        l.dirty = l.upright.dirty = true;
    repaint();
}

void OB_Slider::enablementChanged()
{
    setAlpha (isKnobOrParentDisabled() ? 0.5f : 1.0f);
}

void OB_Slider::focusLost (FocusChangeType)
{
    if (auto* p = parameter.get())
        p->endGesture();
}

void OB_Slider::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w == 0 || h == 0)
        return;

    if (sliderStyle == 7)
    {
        for (auto& l : layers)
            l.dirty = l.upright.dirty = true;
        // The label goes just under the face, whose side paintRotary works out in the same way. At
        // 60 x 70 that side is min(53, 52) = 52, so the label starts at (int) (52 x 0.97 + 2) =
        // 52. Changing one formula means changing the other.
        if (hasKnobLayout())
            label.setBounds (0, (int) ((float) jmin (h - 12 - 5, w - 8) * 0.97f + 2.0f), w, 20);
        else
            label.setBounds (getLocalBounds());
        label.setJustificationType (Justification::centred);
    }
    else
    {
        // The fader styles keep a strip 15 high at the top; paintFader reads the label's height to
        // start its track below it.
        label.setBounds (0, 0, w, 15);
    }
}

void OB_Slider::moved()
{
    // The light on the knob depends on its horizontal place on the screen, which paintRotary
    // compares with the last one it saw.
    repaint();
}

void OB_Slider::changeListenerCallback (ChangeBroadcaster*)
{
    refreshFromParam();
}

void OB_Slider::timerCallback()
{
    // Only a modulation that moved since the last tick changes the picture.
    if (auto* p = parameter.get())
        if (const auto m = p->isModulated() ? offsetOf (*p->getValueObject()) : 0.0f; m != lastTickOffset)
        {
            lastTickOffset = m;
            repaint();
        }
}

void OB_Slider::editorHidden (Label*, TextEditor& editor)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    // Text that cannot be read as a value leaves the parameter as it was.
    if (const auto v = NameAndValueLabel::parseValueText (*p, editor.getText()))
        p->setRealValue (*v);
    // Whatever was typed gives way to the caption (a changed value shows itself first).
    label.startTimer (1000);
}

//==============================================================================
// Painting.

float OB_Slider::offsetOf (const ParameterValueObject& vo) const
{
    auto* p = parameter.get();
    return vo.modOffset.load (std::memory_order_relaxed) + (p != nullptr ? p->getRampOffset() : 0.0f);
}

void OB_Slider::paint (Graphics& g)
{
    auto* p = parameter.get();
    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::deepBackgroundColourId).withAlpha ((uint8) 191));
        return;
    }

    refreshShiftedColours();
    copyAllExplicitColoursTo (label);

    const auto w = getWidth(), h = getHeight();
    if (w < 5 || h < 5)
        return;

    const auto& vo = *p->getValueObject();
    const bool disabled = isKnobOrParentDisabled();
    const bool hover = isMouseOver (true) && ! disabled;

    // A value object's colour with zero alpha means none was chosen, and the theme's colour is
    // used. Any other alpha is raised to opaque.
    auto c = (vo.colour >> 24) != 0 ? Colour (vo.colour).withAlpha ((uint8) 255)
                                    : findColour (StyleSheet::backgroundColourId, false);
    // A fixed brightness puts all knobs on the same level and leaves room for the hover: 0.75 x
    // 1.3 = 0.975 stays below the limit.
    c = c.withBrightness (0.75f);
    if (disabled)
        c = c.withSaturation (jmin (1.0f, c.getSaturation() * 0.5f));

    // Creating the drawings is expensive, so it happens only when the base colour really changes.
    // The hover and learning tints are applied after this point and so do not trigger it, while
    // disabling does if it alters the saturation.
    if (c != baseColour)
    {
        baseColour = c;
        rebuildLayers();
    }

    // Starting again from baseColour on each paint keeps the tints from piling up. The three
    // shades have brightness 0.75, 0.375 and 0.1875, and a hover raises each by 1.3.
    drawBase = baseColour;
    midColour = scaledBrightness (drawBase, 0.5f);
    dimColour = scaledBrightness (drawBase, 0.25f);
    if (hover)
    {
        drawBase = scaledBrightness (drawBase, 1.3f);
        midColour = scaledBrightness (midColour, 1.3f);
        dimColour = scaledBrightness (dimColour, 1.3f);
    }
    if (p->isLearning())
    {
        const auto towards = p->hasMappings() ? Colour (0xffffa500) : Colour (0xff008000);
        drawBase = drawBase.interpolatedWith (towards, 0.3f);
        midColour = midColour.interpolatedWith (towards, 0.3f);
        dimColour = dimColour.interpolatedWith (towards, 0.3f);
    }

    // The order matters: a switch is drawn as one whatever its style or shape, and the length
    // tests apply only to style 7.
    if (isSwitch())
        paintSwitch (g);
    else if (sliderStyle != 7)
        paintFader (g);
    else if (w >= 2 * h && ! alwaysRotary)
        paintBar (g, (float) w, (float) h);
    else if (h > 2 * w && ! alwaysRotary)
    {
        Graphics::ScopedSaveState save (g);
        // Turns the horizontal bar upright: a point (x, y) of the bar lands at (y, h - x), so the
        // bar's start lies at the bottom and it fills upwards, as setValueFromDrag expects. Length
        // and cross are swapped in the call for the same reason.
        g.addTransform (AffineTransform::rotation (-MathConstants<float>::halfPi).translated (0.0f, (float) h));
        paintBar (g, (float) h, (float) w);
    }
    else
        paintRotary (g);
}

void OB_Slider::paintSwitch (Graphics& g)
{
    // The name is drawn here directly, in 10 pixels at the top, and only from a height of 25 on;
    // the label would otherwise cover the icon.
    label.setVisible (false);
    auto* p = parameter.get();
    const auto& vo = *p->getValueObject();
    const auto w = getWidth(), h = getHeight();

    int top = 0;
    if (h >= 25)
    {
        g.setFont (Font (10.0f));
        const auto text = findColour (StyleSheet::textColourId);
        g.setColour (text.withAlpha ((uint8) jmin (255, (int) ((float) text.getAlpha() * 0.7f))));
        g.drawText (getName(), 0, 0, w, 10, Justification::centred, true);
        top = 12;
    }
    const auto areaH = h - top;
    auto icon = createParamIconDrawable (vo, p->getValue() == 1.0f ? 1 : 0);
    // Two pixels stay free on each side, and a remainder under 5 counts as no room. At 40 x 40 the
    // caption takes 12, leaving an icon area of 36 x 24.
    const auto iw = w - 4 >= 5 ? w - 4 : 0;
    const auto ih = areaH - 4 >= 5 ? areaH - 4 : 0;
    icon->drawWithin (g, Rectangle<float> (2.0f, (float) top + 2.0f, (float) iw, (float) ih),
                      RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
}

void OB_Slider::paintFader (Graphics& g)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return; // paint draws the empty look
    const auto& vo = *p->getValueObject();
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto v = p->getValue();
    // Inversion mirrors only the picture: a value of 0.2 puts the thumb at 0.8, and the parameter
    // is not changed.
    if (p->isInverted())
        v = 1.0f - v;
    const auto m = offsetOf (vo);
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto bg = findColour (StyleSheet::backgroundColourId);
    const auto widget = findColour (StyleSheet::widgetColourId);

    if (h < w)
    {
        const Rectangle<float> track (2.0f, h / 2.0f - 5.0f, w - 4.0f, 10.0f);
        g.setColour (deep.withAlpha ((uint8) 191));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (ColourGradient::vertical (bg, track.getY(), findColour (StyleSheet::surfaceColourId), track.getBottom()));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // The thumb is 12 wide, so its centre is kept 6 away from both ends. At a width of 100, v
        // = 0.02 asks for 2, is held at 6, and the thumb starts at x = 0.
        const auto x = jlimit (6.0f, w - 6.0f, w * v) - 6.0f;
        const Rectangle<float> thumb (x, 1.0f, 12.0f, h - 2.0f);
        g.setColour (bg);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (ColourGradient::vertical (widget, thumb.getY(), deep, thumb.getBottom()));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        const Rectangle<float> inner (x + 1.0f, 2.0f, 10.0f, h - 4.0f);
        g.setGradientFill (ColourGradient::vertical (deep, inner.getY(), widget, inner.getBottom()));
        g.drawRoundedRectangle (inner, 4.0f, 1.0f);
        return;
    }

    const auto labelH = (float) label.getHeight();
    // With the usual label of 15, a vertical fader below a height of 39 has less than 20 left for
    // its track and draws nothing.
    if (h - 4.0f - labelH < 20.0f || h - 4.0f < 24.0f)
        return;
    const auto top = labelH + 2.0f;
    const auto length = h - 4.0f - labelH;

    const Rectangle<float> track (w / 2.0f - 3.0f, top, 6.0f, length);
    g.setColour (deep.withAlpha ((uint8) 168));
    g.fillRoundedRectangle (track, 3.0f);
    const auto lit = [&] (float add) {
        // The brightness wraps round instead of stopping at 1, so a light theme gets a dark edge:
        // 0.8 + 0.3 becomes 0.1.
        return Colour (deep.getHue(), deep.getSaturation(), std::fmod (deep.getBrightness() + add, 1.0f), deep.getFloatAlpha());
    };
    g.setGradientFill (ColourGradient::vertical (lit (0.3f), track.getY(), lit (0.5f), track.getBottom()));
    g.drawRoundedRectangle (track, 3.0f, 1.25f);

    const auto t = (float) (getHeight() / 20 >= 11 ? getHeight() / 20 : 10);
    // Larger values lie higher up. With a height of 119 and a label of 15, the track is 100 long
    // from 17, so v = 0.25 puts the thumb's centre at 75 + 17 = 92. The limits keep the thumb
    // clear of the label and the lower edge.
    const auto y = jlimit (labelH + t / 2.0f + 1.0f, h - t / 2.0f - 1.0f, (1.0f - v) * length + top);

    if (m != 0.0f)
    {
        // The modulation span runs from the thumb to the modulated value and grows from
        // transparent to half opaque, so its strong end shows where the value is heading in either
        // direction.
        const auto y2 = (1.0f - jlimit (0.0f, 1.0f, m + v)) * length + top;
        const Rectangle<float> span (w / 2.0f - 2.0f, jmin (y, y2), 4.0f, std::abs (y2 - y));
        const auto vc = vo.getColour();
        g.setGradientFill (ColourGradient (vc.withAlpha ((uint8) 0), 0.0f, y, vc.withAlpha ((uint8) 128), 0.0f, y2, false));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    const Rectangle<float> thumb (0.0f, y - t / 2.0f, w - 2.0f, t);
    ColourGradient fill (dimColour.withAlpha ((uint8) 230), 0.0f, y + 0.1f * t, bg.withAlpha ((uint8) 153), 0.0f, y + 0.8f * t, false);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (thumb, h / 3.0f);
    // The rim reuses the thumb's gradient and swaps only its first colour, so both fade at the
    // same heights.
    auto rim = fill;
    rim.setColour (0, scaledBrightness (widget, 1.25f));
    g.setGradientFill (rim);
    g.drawRoundedRectangle (thumb, h / 3.0f, 1.25f);
}

// Draws along length and across cross without knowing the direction; paint turns the context for
// an upright bar. It must therefore use these two arguments and not the component's width and
// height.
void OB_Slider::paintBar (Graphics& g, float length, float cross)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return; // paint draws the empty look
    const auto& vo = *p->getValueObject();
    const auto v = p->getValue();
    const auto m = offsetOf (vo);
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);

    g.setColour (deep);
    g.fillRect (0.5f, 0.5f, length - 1.0f, cross - 1.0f);

    // The inner jmax calls keep the width from going negative near 0. A length of 101 at v = 0.5
    // gives 50 - 1 = 49.
    const auto filled = jmax (0.0f, jmax (0.0f, (length - 1.0f) * v) - 1.0f);
    const Rectangle<float> valueArea (0.5f, 0.5f, filled, cross - 1.0f);
    g.setColour (scaledBrightness (midColour, 0.9f));
    g.fillRect (valueArea);

    // A timeStamped value is marked red over its filled part, and this takes the place of the
    // modulation span.
    if (vo.timeStamped.load())
    {
        g.setColour (Colours::red.withAlpha ((uint8) 128));
        g.fillRect (valueArea);
    }
    else if (m != 0.0f)
    {
        const auto n = v * length;
        const auto mm = jlimit (0.0f, 1.0f, v + m) * length;
        const Rectangle<float> span (jmin (n, mm), 0.0f, std::abs (mm - n), cross);
        const auto vc = vo.getColour();
        g.setGradientFill (ColourGradient (vc.withAlpha ((uint8) 0), n, 0.0f, vc.withAlpha ((uint8) 84), mm, 0.0f, false));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    g.setColour (deep.withAlpha ((uint8) 84));
    g.drawRect (Rectangle<float> (0.0f, 0.0f, length, cross), 3.0f);
}

void OB_Slider::paintRotary (Graphics& g)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return; // paint draws the empty look
    const auto& vo = *p->getValueObject();
    const auto w = getWidth(), h = getHeight();
    const auto v = p->getValue();
    // A NaN value has no angle; it would also differ from lastAngle on each paint and spread into
    // the colours and arcs.
    if (w <= 25 || h <= 25 || std::isnan (v))
        return;

    const auto mv = jlimit (0.0f, 1.0f, v + offsetOf (vo));

    if (const auto sx = (float) getScreenX(); sx != lastScreenX)
    {
        lastScreenX = sx;
        // Layer 2 is turned by the light angle, which follows the knob's place on the screen, so a
        // horizontal move makes it stale.
        layers[2].dirty = true;
    }
    if (const auto a = angleOf (v); a != lastAngle)
    {
        lastAngle = a;
        // Only the exact pictures of the two turning layers become stale here. Their upright
        // pictures stay valid at any angle, which is what makes turning the knob cheap.
        layers[1].dirty = layers[3].dirty = true;
    }

    // The arc brightens with the value, from 0.35 at 0 through 0.675 at the middle to 1 at the
    // top.
    const auto valueColour = Colour (drawBase.getHue(), drawBase.getSaturation(), v * 0.65f + 0.35f, drawBase.getAlpha());

    // The side of the square left after the margins and the room for the label: 60 x 70 gives
    // min(57, 52) = 52, starting at x = 4.
    const auto s = jmin (h - 8 - 5, w - 8);
    const auto x0 = w / 2 - s / 2;
    if (s < 10)
        return;
    const auto square = Rectangle<int> (x0, 4, s, s).toFloat();

    // The track is rendered before anything else, because both ways of painting below need its
    // outline, and the unscaled one its mask too.
    if (layers[0].dirty)
    {
        renderLayer (0, square, lastAngle);
        layers[0].dirty = false;
    }

    // A scaled context draws the face itself, so that nothing is stretched; otherwise the
    // body and the pointer glow are drawn once upright and turned to the pointer at each paint.
    const bool scaled = g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f;
    const bool turnsUpright = ! scaled && ! drawsTurnedLayersExactly();
    // The body takes the middle three quarters of the square: a side of 52 gives a margin of 6.5
    // and a body of 39.
    const auto inner = Rectangle<float> ((float) x0 + (float) s / 8.0f, 4.0f + (float) s / 8.0f, 0.75f * (float) s, 0.75f * (float) s);
    for (int i = 1; i < KnobLayer::numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        if (turnsUpright && isTurnedLayer (i))
        {
            // renderUpright clears its own flag, while renderLayer leaves that to its caller. A
            // layer's other picture stays dirty until a paint needs it.
            if (layer.upright.dirty)
                renderUpright (i, inner);
        }
        else if (layer.dirty)
        {
            renderLayer (i, inner, lastAngle);
            layer.dirty = false;
        }
    }

    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto& host = p->getNormalisableRange();
    const auto& current = p->getCurrentRange();
    // Compares the range in use with the full one; the yellow arc then marks the part of the full
    // circle that can still be reached.
    const bool narrowed = current.start != host.start || current.end != host.end;
    const bool recorded = vo.timeStamped.load();

    // The track's fill and arcs, drawn unclipped: the caller limits them to the track.
    const auto paintTrack = [&] (Graphics& tg) {
        tg.setColour (recorded ? Colours::red.withAlpha ((uint8) 128) : valueColour);
        fillPie (tg, square, angleOf (0.0f), angleOf (v), 0.8f);
        if (narrowed)
        {
            tg.setColour (Colours::yellow.withAlpha ((uint8) 76));
            fillPie (tg, square, angleOf (host.convertTo0to1 (current.start)), angleOf (host.convertTo0to1 (current.end)), 0.8f);
        }
        // Comparing after the clamp means that a modulation pushing beyond an end the value has
        // already reached draws no empty arc.
        if (mv != v)
        {
            Path arc;
            arc.addPieSegment (square, angleOf (jmin (v, mv)), angleOf (jmax (v, mv)), 0.6f);
            const auto vc = vo.getColour();
            tg.setColour (vc.withAlpha ((uint8) 128));
            tg.fillPath (arc);
            tg.setColour (vc.withAlpha ((uint8) 255));
            tg.strokePath (arc, PathStrokeType (1.0f));
        }
    };

    if (scaled)
    {
        if (layers[0].drawing != nullptr)
        {
            Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (layers[0].outline);
            g.setColour (deep);
            g.fillAll();
            paintTrack (g);
        }
        for (int i = 1; i < KnobLayer::numLayers; ++i)
            if (const auto& layer = layers[(size_t) i]; layer.drawing != nullptr)
                drawImageArea (g, layer.image, layer.area);
        return;
    }

    // Otherwise the whole face is composed once per change into one image: the track masked
    // by its outline's coverage (no path clip on every paint), the layers over it.
    CachedPicture::Key key;
    // Whatever can change the composed face must be added to this key, or the old picture would
    // stay on screen. Things that are drawn into layers are covered by their render counts.
    key.add (w).add (h).add (deep).add (valueColour).add (vo.getColour()).add (v).add (mv).add (recorded ? 1 : 0);
    // Positions within the range run from 0 to 1, so -1 can stand for a range that is not
    // narrowed.
    key.add (narrowed ? host.convertTo0to1 (current.start) : -1.0f).add (narrowed ? host.convertTo0to1 (current.end) : -1.0f);
    key.add (lastAngle).add (turnsUpright ? 1 : 0);
    for (auto& layer : layers)
        key.add (layer.drawing != nullptr ? layer.renderCount : -1);

    if (! faceValid || key != faceKey || face.getWidth() != w || face.getHeight() != h)
    {
        if (face.getWidth() != w || face.getHeight() != h)
            face = Image (Image::ARGB, w, h, true, SoftwareImageType());
        else
            face.clear (face.getBounds());

        Graphics fg (face);
        if (layers[0].drawing != nullptr)
        {
            const auto& mask = layers[0].mask;
            const auto track = layers[0].outline.getBounds().getSmallestIntegerContainer();
            fg.setColour (deep);
            fg.fillRect (track);
            // The track is painted unclipped and then cut to shape by the mask. This must happen
            // before the layers are drawn into the face, as the mask would cut them away as well.
            // A software image lets the direct pixel access and the Graphics object work on the
            // same memory.
            paintTrack (fg);
            // The arcs reach past the track's own bounds (their square ends at its round caps).
            applyCoverageMask (face, mask, track.getUnion (square.getSmallestIntegerContainer().expanded (2)).getIntersection (face.getBounds()));
        }
        for (int i = 1; i < KnobLayer::numLayers; ++i)
            if (const auto& layer = layers[(size_t) i]; layer.drawing != nullptr)
            {
                // The picture is turned about the centre of the same rectangle that renderLayer
                // uses, so both ways put the pointer in the same place.
                if (turnsUpright && isTurnedLayer (i))
                    blendTurned (face, layer.upright, lastAngle, inner.getCentre());
                else
                    drawImageArea (fg, layer.image, layer.area);
            }
        faceKey = key;
        faceValid = true;
    }
    // The two extra pixels keep the arcs' outlines and soft edges, which reach a little beyond the
    // square.
    drawImageArea (g, face, square.getSmallestIntegerContainer().expanded (2));
}

// The colours are built into the drawings, so a new base colour needs new drawings, and then both
// kinds of picture of each layer must be rendered again. The pictures themselves are left to the
// next paintRotary.
void OB_Slider::rebuildLayers()
{
    const auto white = findColour (StyleSheet::backgroundColourId).withBrightness (1.0f);
    for (int i = 0; i < KnobLayer::numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        layer.drawing = KnobLayer::createDrawing (i, baseColour, white, layer.drawingText);
        layer.dirty = layer.upright.dirty = true;
    }
}

bool OB_Slider::isTurnedLayer (int index) noexcept
{
    // Layers 1 and 3 follow the value's angle. Layer 0 stands still and layer 2 turns with the
    // light instead, so neither can use an upright picture.
    return index == 1 || index == 3;
}

void OB_Slider::renderUpright (int index, Rectangle<float> r)
{
    auto& layer = layers[(size_t) index];
    auto& upright = layer.upright;
    // Cleared before the early return, so a layer without a drawing is not tried again on each
    // paint.
    upright.dirty = false;
    if (layer.drawing == nullptr || ! isTurnedLayer (index))
    {
        upright.image = {};
        return;
    }

    // The transforms of renderLayer at angle 0: the body fitted into r, the glow scaled as the body.
    auto& drawing = *layer.drawing;
    const auto b = drawing.getDrawableBounds();
    // Layer 3 is scaled by the body's bounds, not its own, because its drawing is laid out in the
    // body's coordinates and would otherwise be stretched to the body's size.
    const auto bodyBounds = layers[1].drawing != nullptr ? layers[1].drawing->getDrawableBounds() : b;
    const auto t = index == 1
                     ? RectanglePlacement (RectanglePlacement::centred | RectanglePlacement::fillDestination).getTransformToFit (b, r)
                     : AffineTransform::scale (r.getWidth() / bodyBounds.getWidth(), r.getHeight() / bodyBounds.getHeight())
                           .translated (r.getX(), r.getY());
    // A transparent margin, so that resampling at the picture's edges blends into nothing.
    const auto area = b.transformedBy (t).getSmallestIntegerContainer().expanded (2);
    // The corner is kept because the image starts at 0, 0: blendTurned needs it to put the picture
    // back in place, along with upright.scale, the number of image pixels per component pixel.
    upright.origin = area.getPosition().toFloat();
    upright.image = Image (Image::ARGB, jmax (1, roundToInt ((float) area.getWidth() * upright.scale)),
                           jmax (1, roundToInt ((float) area.getHeight() * upright.scale)), true, SoftwareImageType());
    Graphics ug (upright.image);
    drawing.draw (ug, 1.0f, t.translated (-upright.origin).scaled (upright.scale));
    // Changes the face key in paintRotary, so the composed image is made anew with this picture.
    ++layer.renderCount;
}

void OB_Slider::renderLayer (int index, Rectangle<float> r, float angle)
{
    auto& layer = layers[(size_t) index];
    if (layer.drawing == nullptr)
        return;

    // The drawings are round and stay inside their target, turned or not (the pointer's glow
    // a little beyond): only that area is cleared and copied.
    const auto area = r.expanded (0.05f * r.getWidth() + 2.0f).getSmallestIntegerContainer();
    if (layer.image.getWidth() != getWidth() || layer.image.getHeight() != getHeight())
        layer.image = Image (Image::ARGB, jmax (1, getWidth()), jmax (1, getHeight()), true);
    else
        layer.image.clear (layer.area.getUnion (area).getIntersection (layer.image.getBounds()));
    layer.area = area.getIntersection (layer.image.getBounds());

    Graphics lg (layer.image);
    auto& drawing = *layer.drawing;
    const auto bodyBounds = layers[1].drawing != nullptr ? layers[1].drawing->getDrawableBounds() : drawing.getDrawableBounds();
    const auto fill = RectanglePlacement (RectanglePlacement::centred | RectanglePlacement::fillDestination);

    switch (index)
    {
        case 0:
        {
            auto outline = clipOutlineOf (drawing);
            // The fit is taken from the filled outline and used for both the drawing and the clip
            // path, so that the arcs line up with the visible track. It is aligned to the top
            // because an open ring is less high than the square.
            const auto t = RectanglePlacement (RectanglePlacement::xMid | RectanglePlacement::yTop).getTransformToFit (outline.getBounds(), r);
            drawing.draw (lg, 1.0f, t);
            outline.applyTransform (t);
            layer.outline = outline;
            // Filling the outline in opaque white stores its antialiased coverage, one byte per
            // pixel. The mask has the component's size, which applyCoverageMask needs to match it
            // with the face.
            layer.mask = Image (Image::SingleChannel, jmax (1, getWidth()), jmax (1, getHeight()), true, SoftwareImageType());
            Graphics mg (layer.mask);
            mg.setColour (Colours::white);
            mg.fillPath (outline);
            break;
        }
        case 1:
        {
            const auto b = drawing.getDrawableBounds();
            // The turn happens in the drawing's own coordinates before the fit, and the fit uses
            // the unturned bounds. Fitting the turned shape instead would make the body change
            // size with the angle.
            drawing.draw (lg, 1.0f, AffineTransform::rotation (angle, b.getCentreX(), b.getCentreY()).followedBy (fill.getTransformToFit (b, r)));
            break;
        }
        case 2:
        {
            const auto b = drawing.getDrawableBounds();
            // Turned about the body's centre rather than its own, so that an off-centre highlight
            // travels round the body.
            drawing.draw (lg, 1.0f, AffineTransform::rotation (getLightAngle (*this), bodyBounds.getCentreX(), bodyBounds.getCentreY())
                                        .followedBy (fill.getTransformToFit (b, r)));
            break;
        }
        default:
        {
            // The same scaling as in renderUpright, with the turn about the target's centre added
            // last. The two must agree, or the layer would shift when the display scale changes
            // the way of drawing.
            const auto t = AffineTransform::scale (r.getWidth() / bodyBounds.getWidth(), r.getHeight() / bodyBounds.getHeight())
                               .translated (r.getX(), r.getY())
                               .rotated (angle, r.getCentreX(), r.getCentreY());
            drawing.draw (lg, 1.0f, t);
            break;
        }
    }
    ++layer.renderCount;
}
