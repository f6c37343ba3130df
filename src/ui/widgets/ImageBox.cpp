/*
 * Turns a file path or web address into a picture and draws it with an optional frame and shade.
 * Local and already cached files load at once; for an uncached address the client downloads, and
 * pendingFile marks the one file still wanted. The client's change message and a 100 ms timer both
 * lead to takeAnswers, and clearing pendingFile ends the wait. Code that replaces image calls
 * resized before the next paint, because paint relies on the scaled copy and opacity flags
 * computed there.
 */
#include "ImageBox.h"
#include "PanelPainters.h"
#include "StyleSheet.h"
#include "core/SafeImageDecoder.h"
#include "web/WebCache.h"

using namespace juce;

ImageBox::ImageBox()
{
    setInterceptsMouseClicks (false, false);
    client.addChangeListener (this);
}

// The client is a member, so it is still alive while this body runs and the listener can be taken
// off it.
ImageBox::~ImageBox() { client.removeChangeListener (this); }

bool ImageBox::isShownImageFile (const String& path)
{
    // The text may come from a client's answer and need not be an absolute path, so the File is
    // made without that check; only its extension is used.
    const auto ext = File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

bool ImageBox::isClientBusy() const
{
    // Read in the order a request passes through (queued, sent, downloading): one that moves
    // on between two reads is still seen by the later one.
    return client.getNumQueued() > 0 || client.isBusy() || client.isDownloading ({});
}

bool ImageBox::clientMayWrite (const File& file) const
{
    // Only the download test is about this file. A queued or running request counts whatever its
    // address, so the answer can stay true for longer than this file needs, but the wait is not
    // ended early.
    return client.getNumQueued() > 0 || client.isBusy() || client.isDownloading (file.getFullPathName());
}

void ImageBox::setImage (const String& s)
{
    if (s == source)
        return;
    source = s;
    // Ends any earlier wait before the new source is looked at: a late answer for the old file
    // then no longer matches in takeAnswers, and a timer still running stops itself at its next
    // tick.
    pendingFile = File();

    if (s.isEmpty())
    {
        image = Image();
    }
    else if (URL::isProbablyAWebsiteURL (s))
    {
        const auto f = getLocalFileForURL (URL (s));
        if (f.getFullPathName().isNotEmpty() && f.existsAsFile())
        {
            image = SafeImageDecoder::loadFrom (f);
        }
        else
        {
            // Completions of earlier addresses may still arrive: only this file is shown.
            pendingFile = f;
            client.downloadToCache (URL (s));
            image = Image();
            // The ticks move the dots and also notice a request that ends without a change
            // message.
            startTimer (100);
        }
    }
    else if (File::isAbsolutePath (s))
    {
        image = SafeImageDecoder::loadFrom (File (s));
    }
    else
    {
        // Text that is neither an address nor an absolute path leaves the picture as it is, so
        // there is nothing to scale again.
        return;
    }
    resized();
    repaint();
}

void ImageBox::loadImageFile (const String& path)
{
    image = File::isAbsolutePath (path) ? SafeImageDecoder::loadFrom (File (path)) : Image();
    resized();
    repaint();
}

void ImageBox::takeAnswers()
{
    for (auto& r : client.getResponses())
    {
        if (! r.url.toString (false).startsWith ("file"))
            continue;
        const File f (r.text);
        // The empty test comes first so that, with no wait going on, an answer with empty text
        // cannot match the empty pendingFile.
        if (pendingFile == File() || f != pendingFile)
            continue;
        // Answered, picture or not: the wait is over.
        pendingFile = File();
        if (! isShownImageFile (r.text))
            continue;   // left for the client to expire
        image = SafeImageDecoder::loadFrom (f);
        client.removeResponse (r);
    }
}

void ImageBox::changeListenerCallback (ChangeBroadcaster*)
{
    if (client.getResponseCount() > 9)
        client.expireResponses();

    takeAnswers();
    resized();
    repaint();
}

void ImageBox::timerCallback()
{
    // Once the client holds nothing that could still write the file, no later answer is worth
    // waiting for. Stored answers are tried first, and the file itself only if none of them
    // matched.
    if (pendingFile != File() && ! clientMayWrite (pendingFile))
    {
        takeAnswers();
        if (pendingFile != File())
        {
            // Refused or dropped without an answer, or ended with its answer still on the
            // way: a picture that did arrive is shown, else the wait ends without one.
            if (isShownImageFile (pendingFile.getFullPathName()) && pendingFile.existsAsFile())
                image = SafeImageDecoder::loadFrom (pendingFile);
            pendingFile = File();
        }
        resized();
    }
    // Also reached when the change callback took the answer or setImage dropped the wait since the
    // last tick; neither stops the timer itself.
    if (pendingFile == File())
        stopTimer();
    repaint();
}

void ImageBox::resized()
{
    if (image.isValid() && getWidth() >= 1 && getHeight() >= 1)
    {
        // Scales the picture's shorter side to the box's shorter side, keeping its proportions. A
        // 400 x 80 picture in a 200 x 100 box gets k = 100 / 80 = 1.25 and becomes 500 x 100.
        const auto k = (float) jmin (getWidth(), getHeight()) / (float) jmin (image.getWidth(), image.getHeight());
        scaledImage = image.rescaled ((int) ((float) image.getWidth() * k), (int) ((float) image.getHeight() * k));
    }
    else
    {
        scaledImage = Image();
    }
    if (const auto generation = scannedImageGeneration (image); generation != scannedGeneration)
    {
        // Once per picture: a decoded PNG keeps its alpha channel even when nothing shows through.
        scannedGeneration = generation;
        imageIsOpaque = image.isValid() && ! image.hasAlphaChannel();
        imageIsBlank = false;
        if (image.isValid() && image.hasAlphaChannel())
        {
            const Image::BitmapData pixels (image, Image::BitmapData::readOnly);
            // Both start true and each pixel can only clear them; a half-transparent pixel clears
            // both at once. The scan ends after the row in which the second one falls.
            imageIsOpaque = imageIsBlank = true;
            for (int y = 0; y < pixels.height && (imageIsOpaque || imageIsBlank); ++y)
                for (int x = 0; x < pixels.width; ++x)
                {
                    const auto alpha = pixels.getPixelColour (x, y).getAlpha();
                    imageIsOpaque = imageIsOpaque && alpha == 255;
                    imageIsBlank = imageIsBlank && alpha == 0;
                }
        }
    }
    scaledImageShows = scaledImage.isValid() && ! scaledImage.hasAlphaChannel();
    if (scaledImage.isValid() && scaledImage.hasAlphaChannel())
    {
        // Looks for the first pixel that is not fully transparent; the break leaves the row and
        // the outer condition then ends the scan.
        const Image::BitmapData pixels (scaledImage, Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height && ! scaledImageShows; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                {
                    scaledImageShows = true;
                    break;
                }
    }
}

void ImageBox::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto paintFrameAndShade = [this, w, h] (Graphics& fg) {
        if (showFrame)
            paintGradientFrame (fg, *this);

        if (showShade)
        {
            const auto text = findColour (StyleSheet::textColourId);
            const auto paintShade = [&] (Graphics& sg) {
                const auto a = text.withRotatedHue (0.5f);
                const auto b = Colour (a.getHue(), a.getSaturation(), 0.1f, a.getFloatAlpha());
                // Radial from the box's centre, at alpha 64 of 255, to the text colour's own alpha
                // at seven eighths of each side. In a 160 x 80 box it runs from (80, 40) to (140,
                // 70), a radius of about 67 pixels, and the colour stays at its outer value beyond
                // that.
                sg.setGradientFill (ColourGradient (b.withAlpha ((uint8) 64), (float) (w / 2), (float) (h / 2),
                                                    b, (float) ((7 * w) / 8), (float) ((7 * h) / 8), true));
                sg.fillAll();
            };
            // One translucent fill blended from an image gives the pixels of filling directly.
            if (showFrame || ! getLocalBounds().contains (fg.getClipBounds()))
                return paintShade (fg);
            // The kept picture covers just w x h, whereas fillAll covers the whole clip, so this
            // path needs a clip inside the box. Size and text colour are all that the shade's
            // pixels depend on.
            CachedPicture::Key key;
            key.add (w).add (h).add (text);
            shade.draw (fg, w, h, key, paintShade);
        }
    };

    if (! scaledImage.isValid())
    {
        if (isWaitingForPicture() || isClientBusy())
        {
            // Gives 0, 1 or 2 for the thirds of each second, hence two to four dots. At 700 ms, n
            // is 2: four dots at about 0.83 of the text colour's brightness, against 0.7 when n is
            // 0.
            const int n = (int) (Time::getCurrentTime().toMilliseconds() % 1000) / 334;
            const auto c = findColour (StyleSheet::textColourId);
            g.setColour (c.withBrightness (jmin (1.0f, c.getBrightness() * (0.7f + (float) n * 0.2f / 3.0f))));
            g.setFont (Font (20.0f, Font::plain));
            g.drawText (".." + String::repeatedString (".", n), 0, 0, w, 2 * h / 3, Justification::centred, true);
        }
        paintFrameAndShade (g);
    }
    else if (drawMode == 1)
    {
        if (scaledImageShows)
        {
            g.setTiledImageFill (scaledImage, 0, 0, 1.0f);
            g.fillAll();
        }
        paintFrameAndShade (g);
    }
    else if (drawMode == 0 && imageIsOpaque)
    {
        // An opaque picture filling the box hides what lies below: its stretched drawing with
        // the frame and shade over it is kept and copied.
        CachedPicture::Key key;
        key.add (cachedImageGeneration (image));
        key.add (w).add (h).add (showFrame ? 1 : 0).add (showShade ? 1 : 0).add (findColour (StyleSheet::textColourId));
        key.add (findColour (StyleSheet::widgetColourId));
        stretched.draw (g, w, h, key, [&] (Graphics& ig) {
            ig.drawImage (image, Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), RectanglePlacement::fillDestination);
            paintFrameAndShade (ig);
        });
    }
    else if (drawMode == 0 || drawMode == 3)
    {
        if (! imageIsBlank)
        {
            // drawImage uses the context's current opacity, which an earlier colour may have
            // lowered.
            g.setOpacity (1.0f);
            g.drawImage (image, Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                         drawMode == 0 ? RectanglePlacement::fillDestination : RectanglePlacement::stretchToFit);
        }
        paintFrameAndShade (g);
    }
    else
    {
        paintFrameAndShade (g);
    }

    paintGlowBackground (g, *this);
}

std::pair<Colour, Colour> getGradientFrameColours (const Component& c)
{
    const auto w = (float) c.getWidth();
    const auto base = c.findColour (StyleSheet::widgetColourId);
    auto a = Colour (base.getHue(), base.getSaturation(), jmin (base.getBrightness() * 0.5f, 1.0f), base.getFloatAlpha());
    // The hue drifts with the width: a component 1500 pixels wide is shifted by a tenth of the
    // colour circle.
    auto b = Colour (base.getHue() + w / 15000.0f, base.getSaturation(), base.getBrightness(), base.getFloatAlpha());

    for (auto& source : Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();
        // A mouse counts while merely hovering, a touch only while it drags. Children of c count
        // as c.
        if (under != nullptr && (under == &c || c.isParentOf (under))
            && (source.isDragging() || ! source.isTouch()))
        {
            a = a.withMultipliedBrightness (1.2f);
            b = b.withMultipliedBrightness (1.25f);
            // One pointer is enough; a second one over c must not brighten the colours again.
            break;
        }
    }

    // Multiplies on top of the mouse's factors. With a base brightness of 0.4, a goes from 0.2 to
    // 0.24 to about 0.34, and b from 0.4 to 0.5 to 0.75.
    if (auto* focused = Component::getCurrentlyFocusedComponent(); focused != nullptr && (focused == &c || c.isParentOf (focused)))
    {
        b = b.withMultipliedBrightness (1.5f);
        a = a.withMultipliedBrightness (1.4f);
    }
    return { a, b };
}

void paintGradientFrame (Graphics& g, Component& c)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    if (w < 8.0f || h < 8.0f)
        return;

    const auto [a, b] = getGradientFrameColours (c);
    // Radial from the top left corner, reaching b at the right edge two thirds of the way down. At
    // 300 x 150 the radius is about 316 pixels, so the bottom right corner, 335 away, already has
    // b in full.
    g.setGradientFill (ColourGradient (a, 0.0f, 0.0f, b, w, 2.0f * h / 3.0f, true));
    g.drawRect (Rectangle<float> (0.5f, 0.5f, w - 1.0f, h - 1.0f), 1.0f);
}
