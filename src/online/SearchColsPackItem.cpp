/*
 * Draws one pack and runs its buttons on a tree node shared with the result tree. Changes to the
 * node are copied into the shown texts on the message thread, and a generation number tells
 * paint() when they differ. Artwork is looked up in the local cache from paint() until it has
 * loaded. Download state is not stored here: the library manager is asked each time, and a timer
 * polls it after the download button is pressed.
 */
#include "online/SearchColsPackItem.h"

#include "core/MySharedData.h"
#include "core/SafeImageDecoder.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PackDownloader.h"
#include "ui/widgets/ImageBox.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include "web/API_Adaptor.h"
#include "web/WebCache.h"

using namespace juce;

namespace
{
    // Null when the default look and feel is not a StyleSheet; the buttons then get no images.
    StyleSheet* tileStyleSheet() { return dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()); }

    // Brightness stops at 1: 0.4 times 1.25 gives 0.5, while 0.9 times 1.25 would give 1.125 and
    // becomes 1.
    Colour tileBrightened (Colour c, float factor) { return c.withBrightness (jmin (1.0f, c.getBrightness() * factor)); }
}

using PackItem = SearchCols::PackColumn::PackItem;

PackItem::PackItem (ValueTree pack)
    : tree (std::move (pack)),
      webClient (sharedData->getLibraryManager().getWebClient())
{
    if (auto* sheet = tileStyleSheet())
    {
        viewButton.setImages (&sheet->zoomInIcon, nullptr, nullptr, nullptr, &sheet->searchIcon);
        downloadButton.setImages (&sheet->downloadIcon, nullptr, nullptr, nullptr, &sheet->stopIcon);
    }
    viewButton.setTooltip ("Explore");
    viewButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    viewButton.setColour (TextButton::buttonColourId, Colour (0xffb8860b));
    viewButton.setColour (TextButton::buttonOnColourId, Colour (0xffffd700));
    viewButton.setColour (StyleSheet::widgetColourId, Colour (0xffffd700));
    downloadButton.setTooltip ("Download");

    addAndMakeVisible (viewButton);
    addAndMakeVisible (downloadButton);
    viewButton.onClick = [this] { explore(); };
    downloadButton.onClick = [this] { toggleDownload(); };
    readTexts();
    tree.addListener (this);
    refresh();
}

PackItem::~PackItem()
{
    tree.removeListener (this);
    stopTimer();
}

void PackItem::readTexts()
{
    auto name = getPackName();
    const bool localGroup = isLocalGroup();
    auto count = localGroup ? String() : String (getPresetCount()) + " presets";
    // Leaving early keeps the generation as it is, so a change to a property that is not shown
    // causes neither a repaint nor a new cached picture.
    if (name == shownName && count == shownCount && localGroup == shownLocalGroup && textsGeneration > 0)
        return;
    shownName = std::move (name);
    shownCount = std::move (count);
    shownLocalGroup = localGroup;
    ++textsGeneration;
}

void PackItem::packChanged()
{
    if (! MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Only the change that turns the flag from false to true posts a message. The SafePointer
        // is null if the tile is deleted before the message runs.
        if (! changePosted.exchange (true))
            MessageManager::callAsync ([safe = Component::SafePointer<PackItem> (this)] {
                if (safe != nullptr)
                {
                    // Cleared before the texts are read, so a change arriving during the read
                    // posts a new message and is not lost.
                    safe->changePosted = false;
                    safe->packChanged();
                }
            });
        return;
    }
    const auto before = textsGeneration;
    readTexts();
    if (textsGeneration != before)
        repaint();
}

String PackItem::getPackName() const
{
    const auto name = tree["name"].toString();
    return name.isNotEmpty() ? name : tree["pack_name"].toString();
}

bool PackItem::isLocalGroup() const
{
    const auto name = tree["name"].toString();
    return name == "All" || name == "User";
}

int PackItem::getPresetCount() const
{
    const auto count = (int) tree.getProperty ("preset_count", 0);
    // A stored count of 0 is treated like a missing one: with 12 children under "presets" the tile
    // still shows 12.
    return count != 0 ? count : tree.getChildWithName ("presets").getNumChildren();
}

bool PackItem::isDownloading() const
{
    return sharedData->getLibraryManager().isPackDownloading ((int) tree.getProperty ("id", -1));
}

String PackItem::artworkLink() const
{
    const auto link = tree["image_link"].toString();
    return link.isNotEmpty() ? link : tree["artwork_link"].toString();
}

void PackItem::refresh()
{
    const bool downloading = isDownloading();
    viewButton.setVisible (! downloading);
    downloadButton.setToggleState (downloading, dontSendNotification);

    if (const auto link = artworkLink(); link.isNotEmpty())
        if (const auto local = getLocalFileForURL (URL (link)); local == File() || ! local.existsAsFile())
            webClient.downloadToCache (URL (link));
    // Has to come after setVisible() above, because resized() hides both buttons of a local group
    // again and places the download button according to the download state.
    resized();
}

void PackItem::explore()
{
    const auto id = (int) tree.getProperty ("id", -1);
    // A pack with neither "producer" nor "id" sends no request.
    if (tree.hasProperty ("producer"))
        webClient.getPackClips (id);
    else if (tree.hasProperty ("id"))
        webClient.getPackPresets (id);
}

void PackItem::toggleDownload()
{
    auto& library = sharedData->getLibraryManager();
    const auto id = (int) tree.getProperty ("id", -1);
    if (! library.isPackDownloading (id))
    {
        // A pack the service lists without its product belongs to the product being browsed.
        auto plugin = tree["plugin"].toString();
        if (plugin.isEmpty())
            plugin = webClient.getCurrentQuery().productName;
        library.startPackDownload (plugin, id);
    }
    else
    {
        // The call names no pack, so it is reached only when the library reports this very pack as
        // downloading.
        library.stopPackDownload();
    }
    startTimer (100);
}

void PackItem::timerCallback()
{
    // The tick that finds the download over still refreshes and repaints, which brings the view
    // button back and removes the progress bar.
    if (! isDownloading())
        stopTimer();
    refresh();
    repaint();
}

void PackItem::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto s = w / 6;
    // Measured from the W x W square centred on the tile, 4 pixels above its lower edge. At width
    // 240 a selected tile puts the buttons at y = 120 + 120 - 40 - 4 = 196; a strip 120 high gets
    // 136, below its own edge, so they are clipped away.
    const auto y = (h / 2 + w / 2) - s - 4;
    viewButton.setBounds (w / 2 - s - 2, y, s, s);
    if (isDownloading())
        downloadButton.setBounds (w / 2 - 10, y, 20, 20);
    else
        downloadButton.setBounds (w / 2 + 2, y, s, s);

    if (isLocalGroup())
    {
        viewButton.setVisible (false);
        downloadButton.setVisible (false);
    }
}

void PackItem::loadArtwork()
{
    // A non-empty path marks the artwork as loaded, so later paints do no file work.
    if (loadedImagePath.isNotEmpty())
        return;
    const auto link = artworkLink();
    if (link.isEmpty())
        return;

    const auto local = getLocalFileForURL (URL (link));
    if (local == File() || ! local.existsAsFile())
    {
        // Nothing waits for the file here; a later paint finds it in the cache and loads it.
        webClient.downloadToCache (URL (link));
        return;
    }
    if (ImageFileFormat::findImageFormatForFileExtension (local) == nullptr)
        return;

    loadedImagePath = local.getFullPathName();
    image = SafeImageDecoder::loadFrom (local);
    if (! image.isValid())
        loadedImagePath = {};   // tried again at the next paint
}

void PackItem::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto w = getWidth(), h = getHeight();
    const bool downloading = isDownloading();
    // A download started or ended elsewhere shows in the buttons as well.
    if (downloadButton.getToggleState() != downloading)
        refresh();

    auto background = findColour (StyleSheet::surfaceColourId);
    // Selected tiles are brightened whether hovered or not. For the others, isMouseOver (true)
    // also counts the child buttons, so moving onto a button does not darken the tile.
    if (selected)
        background = tileBrightened (background, 1.25f);
    else if (! isMouseOver (true))
        background = tileBrightened (background, 0.66f);
    // Needs to run before the key is built below, since the key includes the image's validity and
    // generation.
    loadArtwork();
    const auto shade = findColour (StyleSheet::deepBackgroundColourId);
    const auto paintTile = [&] (Graphics& tg) {
        tg.fillAll (background);
        // The image member starts as a valid blank picture, so this is false only after a failed
        // decode.
        if (image.isValid())
        {
            tg.setOpacity (1.0f);
            // The square is centred on the tile's height: a strip 240 x 120 starts it at y = -60
            // and shows its middle half.
            tg.drawImageWithin (image, 0, (h - w) / 2, w, w, RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize);
        }
        tg.setGradientFill (ColourGradient (shade.withAlpha ((uint8) 204), 0.52f * (float) w, 0.52f * (float) h,
                                            shade.withAlpha ((uint8) 102), 0.85f * (float) w, 0.85f * (float) h, true));
        tg.fillAll();
    };
    const auto text = findColour (StyleSheet::textColourId);
    const auto paintTexts = [&] (Graphics& tg) {
        tg.setColour (text);
        tg.setFont (Font (20.0f, Font::bold));
        tg.drawFittedText (shownName, getLocalBounds(), Justification::centred, 1);
        if (! shownLocalGroup)
        {
            tg.setFont (Font (14.0f));
            // Placed at the top of the same centred square: y = 4 on a selected tile, but 60 - 120
            // + 4 = -56 on a 240 x 120 strip, where the count is out of sight.
            tg.drawText (shownCount, Rectangle<int> (4, (h / 2 - w / 2) + 4, w / 2, 10), Justification::centredLeft, true);
        }
    };
    const auto paintFrames = [&] (Graphics& tg) {
        paintHoverFrame (tg, *this);
        paintGlowBackground (tg, *this);
        if (selected)
        {
            tg.setColour (text.withAlpha ((uint8) 84));
            tg.drawRect (Rectangle<float> (1.0f, 1.0f, (float) jmax (0, w - 2), (float) jmax (0, h - 2)), 2.0f);
        }
    };

    // On an opaque background every layer blends onto pixels that no longer depend on what
    // lies below, so the whole tile, texts and glow included, can be kept and copied.
    if (background.isOpaque() && ! downloading && keepsWholePicture)
    {
        const auto [frameDark, frameLight] = getGradientFrameColours (*this);
        const auto glow = getGlowLayout (*this);
        // Whatever the three painters use must be in the key; a value left out would leave an old
        // picture on screen when it changes.
        CachedPicture::Key key;
        key.add (background).add (shade).add (w).add (h).add (image.isValid() ? 1 : 0);
        key.add (cachedImageGeneration (image)).add (textsGeneration).add (text);
        key.add (frameDark).add (frameLight).add (glow.inner).add (glow.centre).add (glow.edge).add (selected ? 1 : 0);
        tile.draw (g, w, h, key, [&] (Graphics& tg) {
            paintTile (tg);
            paintTexts (tg);
            paintFrames (tg);
        });
        return;
    }

    paintTile (g);
    paintTexts (g);

    // The veil and bar go over artwork and texts but under the frames. This state bypasses the
    // cached picture because the progress keeps changing.
    if (downloading)
    {
        g.setColour (shade.withAlpha ((uint8) 217));
        g.fillAll();
        g.setColour (text);
        g.setFont (Font (14.0f, Font::italic));
        g.drawText ("downloading", getLocalBounds(), Justification::centred, false);

        const auto* downloader = sharedData->getLibraryManager().getPackDownloader();
        const auto p = downloader != nullptr ? downloader->getProgress() : 0.0f;
        g.setColour (text.withBrightness (jlimit (0.0f, 1.0f, 0.3f + 0.6f * p)));
        g.drawRect (Rectangle<float> (10.0f, (float) (h / 2 + 10), (float) (w - 20), 15.0f), 1.5f);
        // The bar sits 3 pixels inside its frame. At width 240, half progress gives 110 - 6 = 104
        // and full progress 214; near zero the difference would be negative, so it is held at 0.
        const auto barWidth = jmax (0.0f, jmax (0.0f, (float) (w - 20) * p) - 6.0f);
        g.fillRect (Rectangle<float> (13.0f, (float) (h / 2 + 13), barWidth, 9.0f));
    }

    paintFrames (g);
}

bool PackItem::isInterestedInFileDrag (const StringArray&)
{
    return sharedData->isAdminUser();
}

void PackItem::filesDropped (const StringArray& files, int, int)
{
    if (! sharedData->isAdminUser() || files.isEmpty())
        return;
    const auto& path = files[0];
    // Only the first dropped file is considered, and the suffix test is case-sensitive.
    if (! (path.endsWith ("png") || path.endsWith ("jpeg") || path.endsWith ("jpg")))
        return;

    const bool clipPack = tree.hasProperty ("producer");
    const auto id = (int) tree.getProperty ("id", -1);
    const auto url = API_Adaptor::endpoint (clipPack ? "clips/pack/update/" : "presets/pack/update/");
    // juce::File expects an absolute path, so others are turned away before one is built.
    if (url.isEmpty() || ! File::isAbsolutePath (path))
        return;

    webClient.addRequest (url.withParameter ("id", String (id)).withFileToUpload ("pack_image", File (path), "image"), 1, {});
    // The pack's information is requested after the upload has been handed over, using the same
    // "producer" test that chose the endpoint.
    if (clipPack)
        webClient.getClipPackInfo (id);
    else
        webClient.getPresetPack (id);
}
