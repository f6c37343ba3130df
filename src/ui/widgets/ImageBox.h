#pragma once

#include "CachedPicture.h"

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"
#include "web/API_Adaptor.h"

/** The program's image view: a picture from a local file or a web address. A web image is
    taken from the download cache when it is there, else downloaded by the box's own client
    and shown when the download of the current address completes. Drawn tiled, filling or
    stretched, optionally framed and shaded, always finished with the shared glow; animated
    dots show from the request until the picture or the failure arrives (and while the
    client works with no picture there). Ignores the mouse. Message thread. */
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 private juce::Timer
{
public:
    ImageBox();
    ~ImageBox() override;

    /** A local file path or a web address; the same text again does nothing. Empty drops
        the picture. */
    void setImage (const juce::String& fileOrUrl);
    /** Shows the image file at path (no picture when it cannot be read). */
    void loadImageFile (const juce::String& path);

    const juce::String& getSource() const noexcept { return source; }
    const juce::Image& getImage() const noexcept { return image; }
    const juce::Image& getScaledImage() const noexcept { return scaledImage; }
    API_Adaptor& getClient() noexcept { return client; }
    /** True while the client has work that may bring a picture. */
    bool isClientBusy() const;
    /** True from the request of an uncached web picture until its picture or failure. */
    bool isWaitingForPicture() const noexcept { return pendingFile != juce::File(); }

    /** Draw paintGradientFrame over the picture. */
    bool showFrame = false;
    /** Draw a dark radial shade over the picture. */
    bool showShade = false;
    /** 1 tile the scaled image, 0 fill the box (cropping, centred), 3 stretch; others draw no
        picture. */
    int drawMode = 1;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The image file extensions the box shows (compared ignoring case). */
    static bool isShownImageFile (const juce::String& path);

private:
    /** Animates the dots and ends the wait when the client let the request go unanswered. */
    void timerCallback() override;
    /** Takes the answer for the pending file, if one is stored. */
    void takeAnswers();
    /** True while the client still holds a request that may write file. */
    bool clientMayWrite (const juce::File& file) const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor client;
    juce::Image image { juce::Image::ARGB, 400, 80, true };
    juce::Image scaledImage;
    /** False while every pixel of scaledImage is transparent (the empty box): tiling it would
        change nothing. */
    bool scaledImageShows = false;
    /** Every pixel of image is fully opaque (an image with an alpha channel may be so too),
        or fully transparent (the empty box's image: drawing it changes nothing). */
    bool imageIsOpaque = false, imageIsBlank = false;
    /** The shade alone (without the frame), drawn once per size and colour. */
    CachedPicture shade { juce::Image::ARGB };
    CachedPicture::ImageGeneration scannedImageGeneration;
    juce::uint64 scannedGeneration = 0;
    /** The stretched picture with its frame and shade, for an opaque picture filling the box. */
    CachedPicture stretched { juce::Image::RGB };
    CachedPicture::ImageGeneration cachedImageGeneration;
    juce::String source;
    /** The cache file the current web source downloads into; empty for other sources. */
    juce::File pendingFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};

/** A one-pixel outline of c with a radial gradient from a dark to a light shade of its
    10020, brighter while the mouse is over it and brighter still while the keyboard focus is
    inside it. Nothing below 8 x 8 pixels. */
void paintGradientFrame (juce::Graphics& g, juce::Component& c);
/** The frame's two gradient colours for c as it is now. */
std::pair<juce::Colour, juce::Colour> getGradientFrameColours (const juce::Component& c);

/** The same frame under the names other views use. */
inline void paintHoverPanel (juce::Graphics& g, juce::Component& c) { paintGradientFrame (g, c); }
inline void paintHoverFrame (juce::Graphics& g, juce::Component& c) { paintGradientFrame (g, c); }
