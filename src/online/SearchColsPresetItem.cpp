/*
 * Draws one list item as a row, previews it on a press and offers it for dragging. Changes of the
 * item's node arrive through the tree listener, are moved to the message thread and turned into a
 * stored look with a generation number. Painting combines that look with live checks of the disk
 * and the player, and draws its picture anew only when the resulting key differs. A timer runs the
 * fade of the hover highlight by counting up and repainting.
 */
#include "online/SearchColsPresetItem.h"

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "engine/AudioPlayer.h"
#include "online/CellComponent.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

using namespace juce;

namespace
{
    StyleSheet* rowStyleSheet() { return dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()); }

    Colour rowBrightened (Colour c, float factor) { return c.withBrightness (jmin (1.0f, c.getBrightness() * factor)); }

    /** A path text as a file; empty unless absolute. */
    File rowFileOf (const String& path) { return File::isAbsolutePath (path) ? File (path) : File(); }

    /** The extension as the audio list spells it: from the last "." after the last separator. */
    String rowExtensionOf (const String& path)
    {
        // A dot inside a folder name does not count: in "/a.b/kick" the last separator at 4 lies
        // after the dot at 2, so the result is empty, while "/a.b/kick.wav" gives ".wav".
        const auto dot = path.lastIndexOfChar ('.');
        const auto separator = jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
        return dot > separator ? path.substring (dot) : String();
    }

    bool isPlayableRowFile (const File& file)
    {
        return file != File() && file.existsAsFile() && audioFileExtensions.contains (rowExtensionOf (file.getFullPathName()), false);
    }
}

using PresetItem = SearchCols::PresetColumn::PresetItem;

PresetItem::PresetItem (ValueTree item) : tree (std::move (item))
{
    // The fill covers the whole row.
    setOpaque (true);
    updateLook();
    tree.addListener (this);
}

PresetItem::~PresetItem()
{
    tree.removeListener (this);
    stopTimer();
}

void PresetItem::itemChanged()
{
    // Tree callbacks run on whichever thread changed the item, while repaint belongs to the
    // message thread. The safe pointer covers a row that is deleted before the posted call runs.
    if (! MessageManager::getInstance()->isThisTheMessageThread())
    {
        MessageManager::callAsync ([safe = Component::SafePointer<PresetItem> (this)] {
            if (safe != nullptr)
                safe->itemChanged();
        });
        return;
    }
    // The generation only moves when something shown differs, so a change of an unrelated property
    // costs no repaint.
    const auto before = look.generation;
    updateLook();
    if (look.generation != before)
        repaint();
}

void PresetItem::updateLook() const
{
    Look next;
    next.text = getText();
    const auto url = getItemURL (tree);
    next.hasUrl = ! url.isEmpty();
    if (next.hasUrl)
    {
        next.urlText = url.toString (true);
        next.cacheFile = getLocalFileForURL (url);
        next.cachePath = next.cacheFile.getFullPathName();
    }
    if (const auto own = rowFileOf (tree["path"].toString()); own != File())
        next.ownPath = own.getFullPathName();

    const auto product = tree["product_name"].toString(), pack = tree["pack"].toString();
    // Product, pack and text are all needed to name the preset: "P", "K" and "Deep" give
    // P/K/Deep.fx under userPresetsFolder.
    if (product.isNotEmpty() && pack.isNotEmpty() && next.text.isNotEmpty())
        if (const auto preset = safeChildFile (safeChildFile (safeChildFile (userPresetsFolder, product), pack), next.text + ".fx");
            preset != File() && preset.isAChildOf (userPresetsFolder))
            next.presetFile = preset;

    // The item's own path or preview wins over the preview of its "asset" child, so the icon is 1
    // when both exist.
    if (tree.hasProperty ("path") || tree.hasProperty ("preview_link"))
        next.icon = 1;
    else if (tree.getChildWithName ("asset").hasProperty ("preview_link"))
        next.icon = 2;

    lookStale = false;
    const bool same = next.text == look.text && next.urlText == look.urlText && next.cachePath == look.cachePath
                      && next.ownPath == look.ownPath && next.presetFile == look.presetFile && next.hasUrl == look.hasUrl
                      && next.icon == look.icon;
    // The number goes into the picture's key, so an unchanged look keeps the stored picture valid.
    next.generation = look.generation + (same ? 0 : 1);
    look = std::move (next);
}

const PresetItem::Look& PresetItem::currentLook() const
{
    if (lookStale)
        updateLook();
    return look;
}

// Reads look directly, so the caller must have brought it up to date: paint calls currentLook
// first.
bool PresetItem::showsOnlineMark() const
{
    // The files of the item's own path only count for an item without a media address,
    // which shows no mark whatever they are.
    if (! look.hasUrl)
        return false;
    if (look.presetFile != File() && look.presetFile.existsAsFile())
        return false;
    return look.cacheFile == File() || ! look.cacheFile.existsAsFile();
}

String PresetItem::getText() const
{
    return tree.hasProperty ("title") ? tree["title"].toString() : tree["name"].toString();
}

File PresetItem::getLocalFile() const
{
    const auto url = getItemURL (tree);
    auto local = url.isEmpty() ? File() : getLocalFileForURL (url);

    // The loop goes through all three keys, so the last one that names an existing file decides.
    if (url.isEmpty() && tree.hasProperty ("path"))
        for (auto* key : { "path", "source", "originalFile" })
            if (const auto file = rowFileOf (tree[key].toString()); file != File() && file.existsAsFile())
                local = file;

    // A downloaded preset lies in its product's pack folder; every part comes from an answer.
    const auto product = tree["product_name"].toString(), pack = tree["pack"].toString(), text = getText();
    if (product.isNotEmpty() && pack.isNotEmpty() && text.isNotEmpty())
    {
        const auto preset = safeChildFile (safeChildFile (safeChildFile (userPresetsFolder, product), pack), text + ".fx");
        if (preset != File() && preset.isAChildOf (userPresetsFolder) && preset.existsAsFile())
            local = preset;
    }
    return local;
}

bool PresetItem::isPlayingThisItem() const
{
    auto* player = sharedData->getPreviewPlayerIfCreated();
    if (player == nullptr || ! player->isPlaying())
        return false;

    // The player reports what it loaded as one string, either a web address or an absolute path,
    // and each kind is compared with its own part of the look.
    const auto loaded = player->getLoadedFile();
    if (loaded.isEmpty())
        return false;
    const auto& current = currentLook();
    if (URL::isProbablyAWebsiteURL (loaded))
        return current.hasUrl && loaded == look.urlText;
    if (! File::isAbsolutePath (loaded))
        return false;
    // A local item plays its own file.
    if (current.ownPath.isNotEmpty() && current.ownPath == loaded)
        return true;
    return current.hasUrl && current.cachePath == loaded;
}

void PresetItem::paint (Graphics& g)
{
    currentLook();
    refreshShiftedColours();
    const auto w = getWidth(), h = getHeight();

    const auto base = rowBrightened (findColour (StyleSheet::surfaceColourId), 0.75f);
    auto fill = base;
    if (selected)
    {
        fill = rowBrightened (base, 2.0f);
    }
    else if (isMouseOver (false))
    {
        // While the row is hovered, painting resets the count and the timer repaints every 10 ms,
        // so the fade starts near 0 once the mouse leaves.
        fadeCount = 0;
        startTimer (10);
        fill = rowBrightened (base, 1.5f);
    }
    else if (fadeCount < 50)
    {
        // Falls from 1.5 to 1.0 times the base brightness: a count of 25 gives 1.5 - 25 * 0.5 / 50
        // = 1.25. A new row starts at 100 and so shows no fade.
        fill = rowBrightened (base, 1.5f - (float) fadeCount * 0.5f / 50.0f);
    }

    auto* sheet = rowStyleSheet();
    const bool onlineMark = showsOnlineMark();
    const bool playing = look.icon == 1 && isPlayingThisItem();
    const auto text = findColour (StyleSheet::textColourId);
    const auto font = g.getCurrentFont();

    const auto paintRow = [&] (Graphics& rg) {
        rg.fillAll (fill);
        const auto fitted = RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize;
        if (onlineMark && sheet != nullptr)
            sheet->cloudIcon.drawWithin (rg, Rectangle<float> ((float) (w - h), 0.1f * (float) h, 0.8f * (float) h, 0.8f * (float) h),
                                         fitted, 0.5f);

        const auto iconBox = Rectangle<float> (4.0f, 4.0f, (float) (h - 8), (float) (h - 8));
        Rectangle<int> textArea (2, 0, w - 25, h);
        if (look.icon == 1)
        {
            if (sheet != nullptr)
                (playing ? sheet->stopIcon : sheet->playIcon).drawWithin (rg, iconBox, fitted, 0.75f);
            textArea = { h, 0, w - 29, h };
        }
        else if (look.icon == 2)
        {
            if (sheet != nullptr)
                sheet->playIcon.drawWithin (rg, iconBox, fitted, 0.5f);
            textArea = { h, 0, w - 25 - h, h };
        }

        rg.setColour (text);
        rg.drawText (look.text, textArea, Justification::centredLeft, true);
    };

    // An opaque fill (the theme's colours are) makes the picture independent of what lies below.
    if (! fill.isOpaque())
        return paintRow (g);
    // The font comes from the graphics context and not from the item, so a different one raises
    // the generation to make the stored picture outdated.
    if (! (font == pictureFont))
    {
        pictureFont = font;
        ++look.generation;
    }
    CachedPicture::Key key;
    // Whatever paintRow draws from has to be part of the key, or the row would keep showing an old
    // picture. The style sheet's address stands for its icons.
    key.add (w).add (h).add (fill).add (text).add (look.generation).add (onlineMark ? 1 : 0).add (playing ? 1 : 0);
    key.add ((juce::uint64) (pointer_sized_int) sheet);
    picture.draw (g, w, h, key, paintRow);
}

void PresetItem::timerCallback()
{
    if (fadeCount >= 50)
    {
        stopTimer();
        return;
    }
    ++fadeCount;
    repaint();
}

void PresetItem::mouseDown (const MouseEvent& event)
{
    if (roundToInt (event.position.x) < 20)
    {
        auto file = rowFileOf (tree["path"].toString());
        const auto url = getItemURL (tree);
        // The item's own file comes first. When it is not a playable audio file the cache file of
        // the address is tried, and the address itself is loaded only when that cannot be played
        // either.
        if (! isPlayableRowFile (file))
            file = url.isEmpty() ? File() : getLocalFileForURL (url);

        auto& player = sharedData->getPreviewPlayer();
        if (isPlayableRowFile (file))
            player.loadPath (file.getFullPathName());
        else if (! url.isEmpty())
            player.loadUrl (url);
    }
    repaint();
}

String PresetItem::getDragDescription() const
{
    for (auto* key : { "path", "download_link", "preview_link" })
        if (const auto text = tree[key].toString(); text.isNotEmpty())
            return text;
    return {};
}

Image PresetItem::makeDragImage() const
{
    return CellComponent::makeDragImage (*this, getText());
}

std::function<void (PresetItem&, const String&, const Image&)>& PresetItem::dragStarter()
{
    // A function-local static holds the one starter that the rows share, so replacing it affects
    // all of them.
    static std::function<void (PresetItem&, const String&, const Image&)> start =
        [] (PresetItem& row, const String& description, const Image& image)
    {
        // The last argument lets the drag leave this window for other windows of the program.
        row.startDragging (var (description), &row, ScaledImage (image), true);
    };
    return start;
}

void PresetItem::mouseDrag (const MouseEvent& event)
{
    // mouseDrag keeps arriving while a drag is under way, so an active drag must not be started a
    // second time.
    if (isDragAndDropActive() || roundToInt (event.getDistanceFromDragStart()) < 10)
        return;
    if (auto& start = dragStarter())
        start (*this, getDragDescription(), makeDragImage());
}
