/*
 * Binds one player to a pad that launches it, takes drops for it and paints its state. Mouse and
 * drop handlers act on the player or its launch parameter, both held weakly and looked up again on
 * each event. Painting is layered: the background, frame and icon come from pictures kept by key,
 * while the waveform is rebuilt from fresh levels as the player runs. Generation counters tell the
 * cached masks, strokes and pictures when their source path has changed. hasNewFrame compares the
 * state recorded by the last paint with the present one, so a resting pad asks for no needless
 * frames.
 */
#include "SamplerPad.h"
#include "PadPainters.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

using namespace juce;

namespace
{
    constexpr float padLaunchFraction = 0.55f;
    constexpr int padDragOutDistance = 100;

    Colour padBrighter (Colour c, float factor)
    {
        return c.withBrightness (jmin (1.0f, c.getBrightness() * factor));
    }
}

SamplerPad::SamplerPad (SamplePlayer* p)
{
    setRepaintsOnMouseActivity (true);
    setPlayer (p);
}

SamplerPad::~SamplerPad()
{
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

void SamplerPad::setPlayer (SamplePlayer* newPlayer)
{
    // The old player is left before the new one is joined, so the pad listens to one player at
    // most and rebinding to the same player does not register twice.
    if (auto* old = player.get())
        old->removeChangeListener (this);

    player = newPlayer;
    launchParam = nullptr;
    // An empty path makes the next paintWaveform rebuild, so the former player's waveform is not
    // shown for the new one.
    waveformPath.clear();
    if (newPlayer != nullptr)
    {
        if (newPlayer->getNumParams() > 0)
            launchParam = newPlayer->getParam (SamplePlayer::launchParam);
        newPlayer->addChangeListener (this);
    }
    repaint();
}

SamplePlayer* SamplerPad::getPlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

bool SamplerPad::isInLaunchArea (Point<float> p) const noexcept
{
    // On a 100 x 100 pad this accepts x and y above 0 and below 55; a point exactly on the edge is
    // outside.
    return p.x > 0.0f && p.x < padLaunchFraction * (float) getWidth()
        && p.y > 0.0f && p.y < padLaunchFraction * (float) getHeight();
}

int SamplerPad::getWaveformWindow() const
{
    // A bar of 88200 samples gives a window of 22050.
    return (int) ((double) sharedData->getSamplesPerBar() * 0.25);
}

void SamplerPad::changeListenerCallback (ChangeBroadcaster*)
{
    repaint();
}

//==============================================================================
PopupMenu SamplerPad::buildMenu()
{
    PopupMenu menu;
    auto* p = getPlayer();
    auto* launch = getLaunchParam();
    // Without a launch parameter the menu stays empty, the "Load" entry included.
    if (p == nullptr || launch == nullptr)
        return menu;

    menu.addSubMenu ("Load", p->createLoadMenu());
    menu.addSubMenu ("Midi Learn", launch->getMidiMenu());
    if (sharedData->isAdminUser())
    {
        menu.addSeparator();
        const std::pair<int, String> info[] = {
            { nameMenuId, launch->getParamName() },
            { minMenuId, "min: " + String (launch->getCurrentRangeStart()) },
            { maxMenuId, "max: " + String (launch->getCurrentRangeEnd()) },
            { unitsMenuId, "units: " + launch->getUnits() },
        };
        for (const auto& [id, text] : info)
        {
            PopupMenu::Item item (text);
            item.itemID = id;
            item.colour = Colour (adminItemColour);
            menu.addItem (item);
        }
        menu.addSeparator();
    }
    return menu;
}

// Load, MIDI and information entries all report through this one number, so their ids must not
// overlap. The player is looked up again because the menu closes asynchronously and the player may
// have died while it was open.
void SamplerPad::handleMenuResult (int result)
{
    auto* p = getPlayer();
    if (p == nullptr)
        return;
    p->handleLoadMenuResult (result);

    // Fetched after the load handling, so a parameter that went away during it is seen as null
    // here.
    if (auto* launch = getLaunchParam())
    {
        if (result == MidiLearner::learnMenuId)
            launch->startLearning();
        else if (result == MidiLearner::clearMenuId)
            launch->clearMappings();
    }
}

// Returns a reference to a function-local static, so assigning to the result replaces the shower
// for all pads. An empty function is allowed and shows nothing.
std::function<void (PopupMenu&, SamplerPad&)>& SamplerPad::menuShower()
{
    static std::function<void (PopupMenu&, SamplerPad&)> show = [] (PopupMenu& menu, SamplerPad& pad) {
        // The call returns before the user chooses, so the result is bound through a SafePointer:
        // a pad deleted in the meantime is skipped.
        menu.showMenuAsync (PopupMenu::Options().withMousePosition(),
                            [safe = Component::SafePointer<SamplerPad> (&pad)] (int result) {
                                if (safe != nullptr)
                                    safe->handleMenuResult (result);
                            });
    };
    return show;
}

std::function<void (const String&, SamplerPad&)>& SamplerPad::fileDragStarter()
{
    static std::function<void (const String&, SamplerPad&)> start = [] (const String& path, SamplerPad& pad) {
        DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, &pad);
    };
    return start;
}

void SamplerPad::showMenu (PopupMenu menu)
{
    if (auto& show = menuShower())
        show (menu, *this);
}

//==============================================================================
void SamplerPad::mouseDown (const MouseEvent& e)
{
    auto* p = getPlayer();
    if (p == nullptr)
        return;
    // Cleared on each press, so one press can start one file drag at most.
    fileDragStarted = false;

    if (e.mods.isPopupMenu())
    {
        if (getLaunchParam() != nullptr)
            showMenu (buildMenu());
        return;
    }

    if (auto* launch = getLaunchParam(); launch != nullptr && isInLaunchArea (e.position))
    {
        // Opened before the value changes, so the launch lies inside the gesture; mouseUp sets the
        // value back and then ends it.
        launch->beginGesture();
        // A player armed to record is launched even without audio; only an empty, unarmed one gets
        // the load menu instead.
        if (p->hasAudio() || p->armToRecord)
            launch->applyValue (1.0f, true);
        else
            showMenu (p->createLoadMenu());
    }
    p->grabFocus();
}

void SamplerPad::mouseUp (const MouseEvent&)
{
    if (auto* launch = getLaunchParam())
    {
        // The value returns to 0 only if the press had raised it, and before endGesture, so that
        // the release still belongs to the gesture. A press outside the launch area leaves a value
        // of 0 alone.
        if (launch->getValue() > 0.0f)
            launch->applyValue (0.0f, true);
        launch->endGesture();
    }
}

void SamplerPad::mouseExit (const MouseEvent&)
{
    if (auto* launch = getLaunchParam())
        launch->endGesture();
    setMouseCursor (MouseCursor::NormalCursor);
    setDragOver (false);
}

void SamplerPad::mouseDrag (const MouseEvent& e)
{
    auto* p = getPlayer();
    if (p == nullptr || fileDragStarted || ! p->isAvailable())
        return;
    // Both conditions must be met: the pointer has left the pad and is more than 100 pixels from
    // the press. At exactly 100 it still waits, and on a pad wider than that the distance alone
    // does not start a drag.
    if (contains (e.getPosition()) || roundToInt (e.getDistanceFromDragStart()) <= padDragOutDistance)
        return;

    const auto file = p->getClip().getAudioFile();
    if (file == File())
        return;
    // Set before the drag starts, because further mouseDrag events of the same press would
    // otherwise start it again.
    fileDragStarted = true;
    if (auto& start = fileDragStarter())
        start (file.getFullPathName(), *this);
}

//==============================================================================
void SamplerPad::setDragOver (bool over)
{
    // Repaints only on a real change, so callers may set the same state repeatedly without cost.
    if (dragOver != over)
    {
        dragOver = over;
        repaint();
    }
}

void SamplerPad::itemDragEnter (const SourceDetails&)
{
    setDragOver (true);
}

void SamplerPad::itemDragExit (const SourceDetails&)
{
    setDragOver (false);
}

void SamplerPad::itemDropped (const SourceDetails& details)
{
    dropDescription (details.description.toString());
    setMouseCursor (MouseCursor::NormalCursor);
    // Cleared here because JUCE may not call itemDragExit after a drop.
    setDragOver (false);
}

// Tries the kinds in a fixed order, web address, then absolute path, then plug-in identifier, and
// stops at the first that matches. Text that fits none of them finds no description and changes
// nothing.
void SamplerPad::dropDescription (const String& text)
{
    auto* p = getPlayer();
    if (p == nullptr || text.isEmpty())
        return;

    if (URL::isProbablyAWebsiteURL (text))
    {
        const URL address (text);
        const auto cached = getLocalFileForURL (address);
        if (cached.existsAsFile())
            p->loadFile (cached.getFullPathName());
        else
            p->getWebClient().downloadToCache (address);
        return;
    }

    if (File::isAbsolutePath (text))
    {
        p->loadFile (text);
        return;
    }

    // The list takes its own lock for the look-up.
    if (auto description = sharedData->knownPlugins.getTypeForIdentifierString (text))
        if (auto* chain = p->getEffectsHost())
            chain->addPlugin (description.release());
}

bool SamplerPad::isInterestedInFileDrag (const StringArray& files)
{
    if (files.size() != 1)
        return false;
    // The highlight and the cursor are set in this query because fileDragEnter is empty. Several
    // files at once are refused before either changes.
    setDragOver (true);
    setMouseCursor (MouseCursor::CopyingCursor);
    return true;
}

void SamplerPad::fileDragExit (const StringArray&)
{
    setDragOver (false);
}

void SamplerPad::filesDropped (const StringArray& files, int, int)
{
    if (auto* p = getPlayer(); p != nullptr && files.size() == 1)
        p->loadFile (File (files[0]).getFullPathName());
    setMouseCursor (MouseCursor::NormalCursor);
    setDragOver (false);
}

//==============================================================================
void SamplerPad::rebuildWaveform (SamplePlayer& p)
{
    auto& clip = p.getClip();
    const int w = getWidth(), h = getHeight();
    readPadWaveformLevels (nextWaveformLevels, (float) w, (float) h, p.getPosition(), getWaveformWindow(), clip.getNumSamples(),
                           p.getPlayMode() == SamplePlayer::loopMode,
                           [&p] (int start, int count) { return p.getWaveformLevel (start, count, -1); });
    // The same levels on the same size make the same path.
    if (! waveformPath.isEmpty() && nextWaveformLevels == waveformLevels && w == waveformWidth && h == waveformHeight)
        return;
    // Swapping keeps both buffers allocated: the old levels become the scratch list of the next
    // call.
    std::swap (waveformLevels, nextWaveformLevels);
    waveformWidth = w;
    waveformHeight = h;
    waveformPath = makePadWaveformPath ((float) w, (float) h, waveformLevels);
    ++waveformGeneration;
}

// Gathers what a resting pad's look depends on into one comparable key; without a player the key
// stays empty. If paint comes to depend on a further value, add it here too, or hasNewFrame will
// not notice when that value alone changes.
CachedPicture::Key SamplerPad::restingKey()
{
    CachedPicture::Key key;
    auto* p = getPlayer();
    if (p == nullptr)
        return key;
    const bool over = isMouseOver (true);
    key.add (p->getStateColour()).add (over ? 1 : 0).add (dragOver ? 1 : 0).add (p->hasFocus() ? 1 : 0);
    key.add (over && isInLaunchArea (getMouseXYRelative().toFloat()) ? 1 : 0);
    key.add (p->hasAudio() ? 1 : 0).add (p->getOutputNode().getRmsLevel (-1)).add (showsAdminMarker (*p) ? 1 : 0);
    // Screen bounds rather than size, so moving the pad also counts as a change.
    key.add (getScreenBounds()).add (findColour (StyleSheet::indicatorColourId));
    key.add (getLookAndFeel().findColour (StyleSheet::seedColourId)).add (p->getMissingClipName().hashCode64());
    return key;
}

bool SamplerPad::isAnimated (SamplePlayer& p) const
{
    return p.isPlaying() || p.isRecording() || p.isStacking() || p.isDownloading();
}

bool SamplerPad::hasNewFrame()
{
    auto* p = getPlayer();
    if (p == nullptr)
        return false;
    // paintedAnimated brings one more frame after the player stops: that paint finds it at rest,
    // clears the flag and records the resting key, and from then on the keys decide.
    if (isAnimated (*p) || paintedAnimated)
        return true;
    return restingKey() != paintedKey;
}

void SamplerPad::paint (Graphics& g)
{
    auto* p = getPlayer();
    if (p == nullptr)
        return;
    refreshShiftedColours();
    paintedAnimated = isAnimated (*p);
    // Recorded at the start of a resting paint; an animated one leaves the old key, which
    // hasNewFrame does not consult while paintedAnimated is set.
    if (! paintedAnimated)
        paintedKey = restingKey();

    const int iw = getWidth(), ih = getHeight();
    const float w = (float) iw, h = (float) ih;
    const auto accent = findColour (StyleSheet::indicatorColourId);
    const auto state = p->getStateColour();

    auto base = state.interpolatedWith (accent, 0.5f);
    if (isMouseOver (true))
        base = padBrighter (base, 1.3f);

    const auto light = getPadLightCentre (*this);
    auto frame = base;
    if (dragOver)
        frame = frame.interpolatedWith (accent, 0.6f);
    // Applied on top of the drag tint: a focused pad under a drag keeps 0.4 * 0.4 = 0.16 of its
    // base colour and takes 0.84 of the accent.
    if (p->hasFocus())
        frame = frame.interpolatedWith (accent, 0.6f);

    // Must run before the frame and the icon are drawn, since both use the paths made here and put
    // strokes.generation into their keys.
    updateStrokes (g.getInternalContext().getPhysicalPixelScaleFactor(), p->getStateIcon());
    CachedPicture::Key backgroundKey;
    backgroundKey.add (base).add (light);
    background.draw (g, iw, ih, backgroundKey, [&] (Graphics& lg) {
        lg.setGradientFill (ColourGradient (base, light, base.withMultipliedBrightness (0.1f).withRotatedHue (0.1f),
                                            light + Point<float> (w * 0.5f, h * 0.5f), true));
        lg.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    });
    CachedPicture::Key frameKey;
    frameKey.add (frame).add (strokes.generation);
    framePictures.draw (g, iw, ih, frameKey, [&] (Graphics& lg) {
        lg.setGradientFill (ColourGradient (frame, w * 0.5f, h * 0.5f,
                                            padBrighter (frame, 1.5f).withRotatedHue (0.1f), w, h, true));
        lg.fillPath (strokes.frame);
    });

    const float percent = p->getDownloadProgress() * 100.0f;
    // A download that has made no progress yet draws no ring and falls through to the waveform or
    // the missing clip's name.
    if (p->isDownloading() && percent > 0.0f)
        paintDownloadRing (g, percent, frame);
    else if (p->hasAudio())
        paintWaveform (g, *p, state, frame);
    else
    {
        // Dropped so that audio arriving later starts with a rebuild.
        waveformPath.clear();
        // An empty pad whose clip is missing names the file it waits for.
        if (const auto missing = p->getMissingClipName(); missing.isNotEmpty())
        {
            g.setColour (padBrighter (frame, 1.5f));
            g.setFont (Font (11.0f, Font::italic));
            g.drawFittedText (missing, Rectangle<int> (4, getHeight() / 2, getWidth() - 8, getHeight() / 2 - 4),
                              Justification::centred, 2, 0.8f);
        }
    }

    paintStateIcon (g, *p, frame);

    if (showsAdminMarker (*p))
    {
        g.setColour (Colour (0xffff0000));
        g.setFont (Font (15.0f));
        g.drawText ("!", Rectangle<float> (w - 20.0f, 5.0f, 15.0f, 15.0f), Justification::centred, false);
    }

    // Called last, so whatever it draws lies over the layers above.
    paintGlowBackground (g, *this);
}

void SamplerPad::paintDownloadRing (Graphics& g, float percent, Colour frame)
{
    // A sixth of the width is left free on every side: a 120 x 120 pad gets an 80 x 80 ring. At 25
    // percent it covers a quarter turn clockwise from the top, with its hue shifted by 0.2 * 0.25
    // + 0.1 = 0.15.
    const int r = getWidth() / 6;
    Path ring;
    ring.addPieSegment ((float) r, (float) r, (float) (getWidth() - 2 * r), (float) (getHeight() - 2 * r), 0.0f,
                        percent / 100.0f * MathConstants<float>::twoPi, 0.75f);
    g.setColour (frame.withRotatedHue (0.2f * percent / 100.0f + 0.1f));
    g.fillPath (ring);
}

void SamplerPad::paintWaveform (Graphics& g, SamplePlayer& p, Colour state, Colour frame)
{
    // At rest the existing path is kept, so the levels are read again only while the player plays
    // or records, or when there is no path yet.
    if (p.isPlaying() || p.isRecording() || waveformPath.isEmpty())
        rebuildWaveform (p);

    const int iw = getWidth(), ih = getHeight();
    const float w = (float) iw, h = (float) ih;
    const float level = p.getOutputNode().getRmsLevel (-1);
    auto wave = state.interpolatedWith (state.withBrightness (1.0f), 0.5f)
                    .interpolatedWith (Colour (0xff008000), level / 3.0f);
    // Brightness runs from 0.8 in silence to 1.0 at level 1; the limit catches louder levels.
    wave = wave.withBrightness (jlimit (0.0f, 1.0f, 0.2f * level + 0.8f));

    // The order of these choices matters: a bright look replaces the focus colour, and recording
    // or stacking then tints whichever was chosen 90 percent towards red.
    auto fill = p.hasFocus() ? frame.withMultipliedBrightness (0.6f) : wave.withMultipliedBrightness (0.4f);
    if (getLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f)
        fill = padBrighter (wave, 1.3f);
    if (p.isRecording() || p.isStacking())
        fill = fill.interpolatedWith (Colour (0xffff0000), 0.9f);

    ColourGradient gradient (fill.withBrightness (0.05f).withAlpha ((uint8) 38), w * 0.5f, h * 0.5f,
                             fill.withBrightness (jlimit (0.0f, 1.0f, 0.25f * level + 0.1f)), w, h * 0.5f, true);
    waveformFill.fill (g, waveformPath, waveformGeneration, gradient, iw, ih);

    auto outline = [] (Colour c) {
        return padBrighter (c, 1.5f).withRotatedHue (0.1f).withSaturation (jmin (1.0f, c.getSaturation() * 1.3f));
    };
    // The same gradient is recoloured for the outline, so this has to follow the fill above.
    gradient.setColour (0, outline (gradient.getColour (0)));
    gradient.setColour (1, outline (gradient.getColour (1)).withAlpha ((uint8) 13));
    constexpr float outlineWidth = 1.2f;
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale == 1.0f)
    {
        // One pixel per mask pixel: the outline's coverage straight from its distance to the
        // levels' lines, made again only for a new path.
        if (outlineMask.getWidth() != iw || outlineMask.getHeight() != ih)
        {
            outlineMask = Image (Image::SingleChannel, iw, ih, true, SoftwareImageType());
            // waveformGeneration is at least 1 once a path has been built, so 0 never matches it
            // and the new, blank mask is drawn below.
            maskedGeneration = 0;
        }
        if (maskedGeneration != waveformGeneration)
        {
            outlineShaded = drawPadOutlineCoverage (waveformPath, outlineWidth, outlineMask);
            maskedGeneration = waveformGeneration;
        }
        return waveformStrokeFill.fillMask (g, outlineMask, outlineShaded, gradient, iw, ih);
    }
    // Scaled, the stroke is traced at the device's resolution; it is made again only for a new path.
    if (waveformGeneration != strokedGeneration || scale != waveformStrokeScale || strokeGeneration == 0)
    {
        strokedGeneration = waveformGeneration;
        waveformStrokeScale = scale;
        waveformStroke.clear();
        PathStrokeType (outlineWidth, PathStrokeType::curved).createStrokedPath (waveformStroke, waveformPath, {}, scale);
        // The stroke has its own counter because a new scale changes it while waveformGeneration
        // stays the same.
        ++strokeGeneration;
    }
    waveformStrokeFill.fill (g, waveformStroke, strokeGeneration, gradient, iw, ih);
}

void SamplerPad::paintStateIcon (Graphics& g, SamplePlayer& p, Colour frame)
{
    auto k = frame;
    if (isMouseOver (true) && isInLaunchArea (getMouseXYRelative().toFloat()))
        k = Colour::fromHSV (k.getHue() + 0.05f, jmin (1.0f, k.getSaturation() * 1.6f), jmin (1.0f, k.getBrightness() * 1.6f),
                             k.getFloatAlpha());

    juce::ignoreUnused (p);
    if (strokes.icon.isEmpty())
        return;
    // The dark outline goes under the fill, so the small icon keeps its shape.
    CachedPicture::Key key;
    // One key serves both pictures, since colour and outlines determine each of them; they do not
    // clash because each layer has its own store.
    key.add (k).add (strokes.generation);
    iconOutlinePictures.draw (g, getWidth(), getHeight(), key, [&] (Graphics& lg) {
        lg.setColour (k.withMultipliedBrightness (0.6f));
        lg.fillPath (strokes.iconOutline);
    });
    iconPictures.draw (g, getWidth(), getHeight(), key, [&] (Graphics& lg) {
        lg.setColour (padBrighter (k, 1.5f));
        lg.fillPath (strokes.icon);
    });
}

// Refreshes the cached outlines in two steps: a new size or scale remakes the frame and drops the
// icon, then a dropped or changed icon is fitted again. Each step raises the generation, so
// pictures keyed with the old one are not reused.
void SamplerPad::updateStrokes (float scale, const Path& stateIcon)
{
    const int w = getWidth(), h = getHeight();
    if (scale != strokes.scale || w != strokes.width || h != strokes.height)
    {
        ++strokes.generation;
        strokes.scale = scale;
        strokes.width = w;
        strokes.height = h;
        Path outline;
        // Inset by 1 pixel, so the 1.5-pixel line covers 0.25 to 1.75 pixels from the edge and is
        // not clipped.
        outline.addRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);
        strokes.frame.clear();
        PathStrokeType (1.5f).createStrokedPath (strokes.frame, outline, {}, scale);
        strokes.iconSource.clear(); // made again below at this size
        strokes.icon.clear();
    }
    if (stateIcon == strokes.iconSource && (! strokes.icon.isEmpty() || stateIcon.isEmpty()))
        return;
    ++strokes.generation;
    // Keeps the icon as it was passed in, because strokes.icon is transformed below and would no
    // longer compare equal to the next one.
    strokes.iconSource = stateIcon;
    strokes.icon = stateIcon;
    strokes.iconOutline.clear();
    if (stateIcon.isEmpty())
        return;
    // On a 100 x 80 pad the icon is stretched to 40 x 32 at (4, 4); the false below gives up its
    // proportions to fill the area.
    const Rectangle<float> area (4.0f, 4.0f, (float) ((4 * w) / 10), (float) ((4 * h) / 10));
    strokes.icon.applyTransform (strokes.icon.getTransformToScaleToFit (area, false));
    PathStrokeType (4.0f, PathStrokeType::curved, PathStrokeType::rounded).createStrokedPath (strokes.iconOutline, strokes.icon, {}, scale);
}

bool SamplerPad::showsAdminMarker (SamplePlayer& p)
{
    if (! p.hasAudio() || ! sharedData->isAdminUser())
        return false;
    // A preset without an "asset" child also counts as having no id, since an invalid ValueTree
    // has no properties.
    return ! p.getPresetMeta().getChildWithName ("asset").hasProperty ("id");
}
