/*
 * Draws one MidiParam as a button and turns presses into value changes. bind() connects the two: a
 * ParamValueWatcher repaints on value changes, while a change listener refreshes glow, colours
 * and, for a linked button, the name. mouseDown() opens a gesture around the new value and
 * mouseUp() closes it. paint() lets the StyleSheet draw the face, then places an icon that
 * updatePaintedIcon() rebuilds only when its look has changed. The parameter is held weakly, so
 * code that uses it goes through liveParam() first.
 */
#include "OB_Button.h"
#include "StyleSheet.h"

using namespace juce;

std::unique_ptr<DrawablePath> createParamIconDrawable (const ParameterValueObject& vo, int which)
{
    auto d = std::make_unique<DrawablePath>();
    // The fills lie in pairs, fill then stroke: which = 1 takes path 1 with fills 2 and 3. Values
    // outside 0 and 1 are clamped.
    const auto i = (size_t) jlimit (0, 1, which);
    d->setPath (vo.iconPaths[i]);
    d->setFill (vo.fills[i * 2]);
    d->setStrokeFill (vo.fills[i * 2 + 1]);
    d->setStrokeType (PathStrokeType (1.75f, PathStrokeType::curved));
    return d;
}

OB_Button::OB_Button (MidiParam* p)
    : ParamLinkableComponent ("noname")
{
    jassert (p != nullptr);
    setTooltip (p != nullptr ? p->getName (100) : String());
    bind (p);
    setRepaintsOnMouseActivity (true);
}

OB_Button::~OB_Button()
{
    if (auto* p = liveParam())
        p->removeChangeListener (this);
    // The glow is a member and dies before the Component base does, so the base must not keep a
    // pointer to it.
    setComponentEffect (nullptr);
    attachment.reset();
}

void OB_Button::bind (MidiParam* p)
{
    // The old parameter is let go first, so a rebind never leaves this button listening to two.
    if (auto* old = liveParam())
        old->removeChangeListener (this);
    attachment.reset();
    parameter = p;
    if (p == nullptr)
        return;

    setName (p->getName (100));
    attachment = std::make_unique<ParamValueWatcher> (*p, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();
    p->addChangeListener (this);
    applyGlowAndColours();
    repaint();
}

void OB_Button::setConnectedEdges (int edges)
{
    if (edges != connectedEdges)
    {
        connectedEdges = edges;
        repaint();
    }
    // Written even when the edges are unchanged: connectedEdges starts at 12, so a first call with
    // 12 skips the block above but must still record the property.
    getProperties().set ("square", edges != 0);
}

MidiParam* OB_Button::getMidiParam()
{
    if (auto* p = liveParam())
        return p;

    // Reached only when no parameter is alive. The replacement is bound like any other, so later
    // calls find it through liveParam() and do not create another.
    ownParam = std::make_unique<MidiParam> ("button", NormalisableRange<float> (0.0f, 1.0f));
    bind (ownParam.get());
    return ownParam.get();
}

void OB_Button::changeListenerCallback (ChangeBroadcaster*)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    applyGlowAndColours();
    if (link != nullptr)
        setName (p->getName (100));
    repaint();
}

void OB_Button::applyGlowAndColours()
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    // Learning wins over modulation. While armed, the glow is orange if the parameter already has
    // mappings and green if it has none.
    if (p->isLearning())
    {
        glowRadius = 3.0f;
        glowColour = p->hasMappings() ? Colour (0xffffa500) : Colour (0xff008000);
    }
    else if (p->isModulated())
    {
        glowRadius = 3.0f;
        glowColour = findColour (StyleSheet::outlineColourId).interpolatedWith (Colour (0xff0000ff), 0.5f);
    }
    else
    {
        glowRadius = 0.0f;
        glowColour = Colour (0xff0000ff);
    }
    glow.setGlowProperties (glowRadius, glowColour);
    // With no radius the effect is taken off altogether, because JUCE renders a component with an
    // effect through an extra image.
    setComponentEffect (glowRadius > 0.0f ? &glow : nullptr);

    const auto c = Colour (p->getValueObject()->colour).withAlpha ((uint8) 255);
    // Keeps the on face between 0.1 and 0.66 in brightness and the off face at half of it: a
    // colour of brightness 0.9 gives 0.66 and 0.33, black gives 0.1 and 0.05.
    const auto b = jlimit (0.1f, 0.66f, c.getBrightness());
    setColour (TextButton::buttonOnColourId, Colour (c.getHue(), c.getSaturation(), b, (uint8) 255));
    setColour (TextButton::buttonColourId, Colour (c.getHue(), c.getSaturation(), b * 0.5f, (uint8) 255));
}

void OB_Button::mouseDown (const MouseEvent& e)
{
    auto* p = liveParam();
    if (! isEnabled() || p == nullptr)
        return;

    // When the menu takes the click, no gesture is opened and neither the value nor the
    // last-touched parameter changes.
    if (p->showMidiMenu (this, e.mods.isRightButtonDown()))
        return;

    sharedData->lastTouchedParam = p;

    const auto v = p->getValueObject()->getValue();
    p->beginGesture();
    if (p->buttonMode == 2 && v == 0.0f)
        p->applyValue (1.0f, true);
    else
        p->applyValue (v == 0.0f ? 1.0f : 0.0f, true); // any value but 0 counts as on

    if (onClick)
        onClick();
    repaint();
}

void OB_Button::mouseUp (const MouseEvent& e)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    // The release of the right click that opened the menu changes nothing.
    if (e.mods.isRightButtonDown() || p->showMidiMenu (this, false))
        return;

    // A momentary parameter (buttonMode 2) drops to 0 before the gesture closes, so its on and off
    // belong to one gesture. In other modes the value set by the press stays.
    if (p->buttonMode == 2 && p->getValueObject()->getValue() != 0.0f)
        p->applyValue (0.0f, true);
    p->endGesture();
    repaint();
}

void OB_Button::updatePaintedIcon (const ParameterValueObject& vo, bool on, bool lightTheme, bool highlightWhenOff)
{
    // A parameter without an on icon shows its off icon in both states.
    const int which = on && ! vo.iconPaths[1].isEmpty() ? 1 : 0;
    const auto& path = vo.iconPaths[(size_t) which];
    const auto& fill = vo.fills[(size_t) which * 2];
    const auto& strokeFill = vo.fills[(size_t) which * 2 + 1];
    CachedPicture::Key key;
    key.add (on ? 1 : 0).add (lightTheme ? 1 : 0).add (highlightWhenOff ? 1 : 0).add ((juce::uint64) vo.colour);
    // Path and fills are compared in full beside the key, so an icon edited in place is noticed as
    // well. Returning here leaves the generation alone, and with it the key of the pictures
    // paint() keeps.
    if (painted.drawable != nullptr && key == painted.key && path == painted.source && fill == painted.fill
        && strokeFill == painted.strokeFill)
        return;

    painted.key = key;
    painted.source = path;
    painted.fill = fill;
    painted.strokeFill = strokeFill;

    auto base = Colour (vo.colour).withAlpha ((uint8) 255);
    const auto k = base.getBrightness();
    // Pushes the colour away from the theme's brightness: 0.5 becomes 0.25 on a light theme and
    // 0.75 on a dark one.
    base = base.withBrightness (lightTheme ? jlimit (0.0f, 0.25f, k) : jlimit (0.75f, 1.0f, k));

    // A path of no length counts as no icon. paint() then writes the name instead, tinted with
    // this base, whose saturation is held to 0.33.
    painted.hasIcon = path.getLength (AffineTransform(), 0.6f) > 0.0f;
    if (! painted.hasIcon && base.getSaturation() > 0.33f)
        base = base.withSaturation (0.33f);
    // Comes after the theme's limits and overrides them: the hue turns by a tenth of the circle
    // and the brightness becomes 0.8.
    if (highlightWhenOff && ! on)
        base = base.withRotatedHue (0.1f).withBrightness (0.8f);
    painted.base = base;

    // Stroking the icon is the costly part: it is done here, once per look, not per paint.
    auto icon = std::make_unique<IconDrawable>();
    icon->setPath (path);
    icon->setFill (fill);
    auto stroke = base.interpolatedWith (strokeFill.colour, 0.5f);
    if (stroke.getLightness() > 0.66f)
        stroke = Colour::fromHSL (stroke.getHue(), stroke.getSaturationHSL(), 0.66f, stroke.getFloatAlpha());
    icon->setStrokeFill (stroke);
    // A transparent fill is left as it is, so an icon drawn only in outline does not become solid.
    if (! fill.colour.isTransparent())
        icon->setFill (base.interpolatedWith (fill.colour, 0.5f));
    icon->setStrokeType (PathStrokeType (1.0f, PathStrokeType::curved, PathStrokeType::butt));
    // paint() uses this number as the key of both kept pictures, so each rebuilt drawable must
    // raise it or the old pictures would still match.
    ++painted.generation;
    painted.drawable = std::move (icon);
}

void OB_Button::IconDrawable::paint (Graphics& g)
{
    if (part == both)
        return DrawablePath::paint (g);
    // DrawablePath::paint() does these two steps itself. The separate parts bypass it and have to
    // repeat them to land in the same place.
    transformContextToCorrectOrigin (g);
    applyDrawableClipPath (g);
    if (part == fillPart)
    {
        g.setFillType (getFill());
        g.fillPath (getPath());
    }
    else if (isStrokeVisible())
    {
        g.setFillType (getStrokeFill());
        g.fillPath (getStrokePath());
    }
}

void OB_Button::paint (Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    auto& vo = *p->getValueObject();

    const bool on = vo.getValue() > 0.0f;
    const bool highlighted = isMouseOver (true);
    const bool down = isMouseButtonDown();
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->paintButtonFace (g, *this, on, highlighted, down);

    const bool lightTheme = getLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    updatePaintedIcon (vo, on, lightTheme, p->highlightWhenOff);

    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    // The margin is a fifth of the shorter side: a 60 x 30 button gets m = 6 and an icon area of
    // 48 x 18.
    const int m = jmin (w / 5, h / 5);

    if (painted.hasIcon)
    {
        const Rectangle<float> area ((float) m, (float) m, (float) (w - 2 * m), (float) (h - 2 * m));
        CachedPicture::Key key;
        key.add (painted.generation);
        // The cast holds because updatePaintedIcon(), which has just run, stores nothing but an
        // IconDrawable.
        auto& icon = static_cast<IconDrawable&> (*painted.drawable);
        const auto drawPart = [&] (PlacedPictures& pictures, IconDrawable::Part part) {
            pictures.draw (g, w, h, key, [&] (Graphics& ig) {
                // The part is chosen just for this rendering and put back to both afterwards, so
                // the shared drawable does not stay on half an icon.
                icon.part = part;
                icon.drawWithin (ig, area, RectanglePlacement::centred, 1.0f);
                icon.part = IconDrawable::both;
            });
        };
        // The fill goes first so that the stroke lies on top of it.
        drawPart (painted.fillPictures, IconDrawable::fillPart);
        drawPart (painted.strokePictures, IconDrawable::strokePart);
    }
    else
    {
        const auto base = painted.base;
        // Hue and saturation come from the parameter's colour, but the lightness is the theme text
        // colour's brightness, so the name follows the theme.
        const auto text = Colour::fromHSL (base.getHue(), base.getSaturationHSL(),
                                           findColour (StyleSheet::textColourId).getBrightness(), base.getFloatAlpha());
        g.setColour (text);
        g.setFont (Font (getNameFontHeight (h)));
        g.drawText (p->getName (100), m / 2, m / 2, w - m, h - m, Justification::centred, true);
    }
}
