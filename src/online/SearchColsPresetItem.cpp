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
}

PresetItem::~PresetItem()
{
    stopTimer();
}

String PresetItem::getText() const
{
    return tree.hasProperty ("title") ? tree["title"].toString() : tree["name"].toString();
}

File PresetItem::getLocalFile() const
{
    const auto url = getItemURL (tree);
    auto local = url.isEmpty() ? File() : getLocalFileForURL (url);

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

    const auto loaded = player->getLoadedFile();
    if (loaded.isEmpty())
        return false;
    const auto url = getItemURL (tree);
    if (URL::isProbablyAWebsiteURL (loaded))
        return ! url.isEmpty() && loaded == url.toString (true);
    if (! File::isAbsolutePath (loaded))
        return false;
    // A local item plays its own file.
    if (const auto own = rowFileOf (tree["path"].toString()); own != File() && own.getFullPathName() == loaded)
        return true;
    return ! url.isEmpty() && getLocalFileForURL (url).getFullPathName() == loaded;
}

void PresetItem::paint (Graphics& g)
{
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
        fadeCount = 0;
        startTimer (10);
        fill = rowBrightened (base, 1.5f);
    }
    else if (fadeCount < 50)
    {
        fill = rowBrightened (base, 1.5f - (float) fadeCount * 0.5f / 50.0f);
    }
    g.fillAll (fill);

    const auto url = getItemURL (tree);
    const auto local = getLocalFile();
    auto* sheet = rowStyleSheet();
    const auto fitted = RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize;

    if ((local == File() || ! local.existsAsFile()) && ! url.isEmpty() && sheet != nullptr)
        sheet->cloudIcon.drawWithin (g, Rectangle<float> ((float) (w - h), 0.1f * (float) h, 0.8f * (float) h, 0.8f * (float) h),
                                     fitted, 0.5f);

    const auto iconBox = Rectangle<float> (4.0f, 4.0f, (float) (h - 8), (float) (h - 8));
    Rectangle<int> textArea (2, 0, w - 25, h);
    if (tree.hasProperty ("path") || tree.hasProperty ("preview_link"))
    {
        if (sheet != nullptr)
            (isPlayingThisItem() ? sheet->stopIcon : sheet->playIcon).drawWithin (g, iconBox, fitted, 0.75f);
        textArea = { h, 0, w - 29, h };
    }
    else if (tree.getChildWithName ("asset").hasProperty ("preview_link"))
    {
        if (sheet != nullptr)
            sheet->playIcon.drawWithin (g, iconBox, fitted, 0.5f);
        textArea = { h, 0, w - 25 - h, h };
    }

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (getText(), textArea, Justification::centredLeft, true);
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
    static std::function<void (PresetItem&, const String&, const Image&)> start =
        [] (PresetItem& row, const String& description, const Image& image)
    {
        row.startDragging (var (description), &row, ScaledImage (image), true);
    };
    return start;
}

void PresetItem::mouseDrag (const MouseEvent& event)
{
    if (isDragAndDropActive() || roundToInt (event.getDistanceFromDragStart()) < 10)
        return;
    if (auto& start = dragStarter())
        start (*this, getDragDescription(), makeDragImage());
}
