/*
 * Shows one cell of a results table and handles its preview, drag, purchase and admin menu.
 * updateLook gathers the text, links and disk checks into a cached look, and paint draws from
 * that, so repainting does not look at the disk. The look is rebuilt when the item or one of its
 * properties changes, when the pointer enters or leaves, and after a press. The row's value tree
 * is shared data: a property written through one cell is seen by other holders of the same row.
 */
#include "online/CellComponent.h"

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "engine/AudioPlayer.h"
#include "online/PurchaseConfirmation.h"
#include "online/ValueTreeTable.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include "web/API_Adaptor.h"
#include "web/WebCache.h"

using namespace juce;

namespace
{
    /** The first of names that item has, as a var; void when none. */
    var firstPresent (const ValueTree& item, std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            if (item.hasProperty (name))
                return item.getProperty (name);
        return {};
    }

    String twoDigits (int value) { return String (value).paddedLeft ('0', 2); }

    // Null when the default look and feel is of another class; callers then go without icons.
    StyleSheet* cellStyleSheet() { return dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()); }

    /** The path fitted into the square from (7, 7) with side size - 14. */
    Path cellIconPath (const DrawablePath& icon, int size)
    {
        // A size of 24 gives a square of side 10, from 7 to 17. The lower limit of 1 keeps small
        // cells from producing an empty or negative square, and the proportions are not preserved.
        auto path = icon.getPath();
        const auto side = (float) jmax (1, size - 14);
        path.applyTransform (path.getTransformToScaleToFit ({ 7.0f, 7.0f, side, side }, false));
        return path;
    }

    Colour brightenedBy (Colour c, float factor) { return c.withBrightness (jmin (1.0f, c.getBrightness() * factor)); }
}

CellComponent::CellComponent (ValueTreeTable& ownerTable, ValueTree rowItem, const String& key)
    : table (ownerTable),
      item (std::move (rowItem)),
      columnKey (key)
{
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, true);

    // The button is made visible only in the price column, so its visibility later serves as the
    // test for that column in updateLook and paint.
    if (isPriceColumn())
    {
        addAndMakeVisible (buyButton);
        if (auto* sheet = cellStyleSheet())
            buyButton.setImages (&sheet->lockIcon, &sheet->dollarIcon, nullptr, &sheet->tickIcon, &sheet->lockIcon);
        buyButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
        buyButton.setColour (StyleSheet::widgetColourId, Colour (0x00000000));
        buyButton.setColour (TextButton::buttonColourId, Colour (0x00000000));
        buyButton.addListener (this);
    }
    // Runs before the listener is attached, so a "path" written here does not call back into this
    // cell; updateLook below picks it up.
    lookUpLocalFile (item);
    item.addListener (this);
    updateLook();
}

CellComponent::~CellComponent()
{
    item.removeListener (this);
    buyButton.removeListener (this);
}

void CellComponent::setItem (ValueTree newItem)
{
    // The listener is off during the swap and the file lookup, so the look is rebuilt once, by the
    // explicit call below.
    item.removeListener (this);
    item = std::move (newItem);
    lookUpLocalFile (item);
    item.addListener (this);
    updateLook();
    repaint();
}

void CellComponent::valueTreePropertyChanged (ValueTree&, const Identifier&)
{
    updateLook();
    repaint();
}

void CellComponent::updateLook()
{
    look.text = getShownText (item, columnKey);
    look.previewUrl = getPreviewUrl();
    look.hasDownloadLink = item.hasProperty ("download_link");
    const auto media = getMediaLink();
    // A link holding the text "null" counts as no media, the same as an empty one.
    look.noMedia = media.isEmpty() || media == "null";
    look.webMedia = ! look.noMedia && URL::isProbablyAWebsiteURL (media);
    look.playIcon = showsPlayIcon();
    const auto local = getLocalFileForURL (URL (look.previewUrl));
    look.previewCached = local != File() && local.existsAsFile();
    if (buyButton.isVisible())
        buyButton.setEnabled (canBuy (item));
}

// Stores the local file of a finished download as the row's "path". target is a copy of the handle
// only, so the write lands in the shared row. getMediaLink prefers "path", so the cell is then no
// longer drawn as web media.
void CellComponent::lookUpLocalFile (ValueTree target)
{
    const auto link = target["download_link"].toString();
    if (! URL::isProbablyAWebsiteURL (link))
        return;

    const auto local = getLocalFileForURL (URL (link));
    // A file found outside the downloads folder is ignored, and so is one that is not on disk.
    if (local != File() && local.isAChildOf (userDownloadsFolder) && local.existsAsFile())
        target.setProperty ("path", local.getFullPathName(), nullptr);
}

// Looks for a property named like the column, then for a child of that name, whose first property
// is taken, and otherwise keeps "-". The branches below treat that dash as "nothing found" and try
// other names or format the value.
String CellComponent::getCellText (const ValueTree& item, const String& column)
{
    auto key = column.equalsIgnoreCase ("user") ? String ("user_name") : column;
    var value ("-");

    if (item.hasProperty (key))
        value = item.getProperty (key);
    else if (auto child = item.getChildWithName (key); child.isValid())
        value = child.getNumProperties() > 0 ? child.getProperty (child.getPropertyName (0)) : var ("-");

    const auto isDash = [&value] { return value.toString() == "-"; };

    if (key.equalsIgnoreCase ("name"))
    {
        if (isDash())
            value = item.getProperty ("title", String());
    }
    else if (key.equalsIgnoreCase ("preset"))
    {
        if (isDash())
            if (auto found = firstPresent (item, { "preset", "preset_name", "presetName" }); ! found.isVoid())
                value = found;
    }
    else if (key.equalsIgnoreCase ("bpm"))
    {
        // The fraction is dropped, so 127.9 counts as 127, and a missing tempo becomes zero
        // instead of a dash.
        value = String ((float) (int) value);
    }
    else if (key.equalsIgnoreCase ("price"))
    {
        // A dash converts to 0. Missing, zero and owned prices all read "Owned"; 12.5 becomes
        // "$12.50" and 12 becomes "$12".
        const auto price = (double) value;
        if ((bool) item.getProperty ("owned", false) || isDash() || price == 0.0)
            value = "Owned";
        else if (price != std::floor (price))
            value = "$" + String (price, 2);
        else
            value = "$" + String ((int64) price);
    }
    else if (key.equalsIgnoreCase ("length"))
    {
        // Seconds to clock time: 125 gives "02:05" and 3725 gives "1:02:05". Hours appear only
        // when there are some.
        const auto s = (int) value;
        const auto hours = s / 3600;
        const auto time = twoDigits ((s / 60) % 60) + ":" + twoDigits (s % 60);
        value = hours != 0 ? String (hours) + ":" + time : time;
    }
    else if (key.equalsIgnoreCase ("creator") || key.equalsIgnoreCase ("user_name")
             || key.equalsIgnoreCase ("producer") || key.equalsIgnoreCase ("artist"))
    {
        if (isDash())
            if (auto found = firstPresent (item, { "producer", "artist", "producer_name", "username", "user_name" }); ! found.isVoid())
                value = found;
    }

    // Unlike the fallbacks above, these names replace a value that was already found, so
    // "pack_name" wins over "pack".
    if (key.equalsIgnoreCase ("pack"))
    {
        if (auto found = firstPresent (item, { "pack_name", "pack_subdir" }); ! found.isVoid())
            value = found;
    }
    else if (key.equalsIgnoreCase ("group"))
    {
        if (auto found = firstPresent (item, { "group_subdir", "group_name", "group" }); ! found.isVoid())
            value = found;
    }

    const auto text = value.toString();
    // Applies to every column, so the result can differ from the stored value in its first letter.
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

String CellComponent::getShownText (const ValueTree& rowItem, const String& key)
{
    const auto text = getCellText (rowItem, key);
    // A local path is cut down to its folder: "/Music/Drums/kick.wav" shows as "../Drums".
    if (ValueTreeTable::isAbsoluteLocalPath (text) && ! URL::isProbablyAWebsiteURL (text))
        return "../" + File (text).getParentDirectory().getFileName();
    return text;
}

String CellComponent::getMediaLink() const
{
    // The local path comes first here, whereas getPreviewUrl puts web links first. This order
    // decides the colour of the cell, the other one what is played.
    return firstPresent (item, { "path", "download_link", "preview_link" }).toString();
}

String CellComponent::getPreviewUrl() const
{
    for (auto* key : { "download_link", "preview_link", "path" })
        if (const auto link = item[key].toString(); URL::isProbablyAWebsiteURL (link))
            return link;

    // Without a web link a positive id is enough to build a download address; the plain path is
    // the last resort.
    if (item.hasProperty ("id") && (int) item["id"] > 0)
        return API_Adaptor::getServiceAddress() + "audioclip/download/" + String ((int) item["id"]);
    return item["path"].toString();
}

bool CellComponent::isPreviewPlaying() const
{
    // Asks only for a player that already exists, so painting a cell does not create one.
    auto* player = sharedData->getPreviewPlayerIfCreated();
    return player != nullptr && player->isPlaying() && player->getLoadedFile() == getPreviewUrl();
}

bool CellComponent::canBuy (const ValueTree& rowItem)
{
    SharedResourcePointer<MySharedData> shared;
    // All three conditions must hold: not marked as owned, a price above zero, and not already
    // available to the current user.
    return ! (bool) rowItem.getProperty ("owned", false) && (double) rowItem.getProperty ("price", 0) > 0.0
           && ! InternalPlugin::isItemAvailable (rowItem, shared->getUserId());
}

bool CellComponent::showsPlayIcon() const
{
    const auto preview = getPreviewUrl();
    return preview.isNotEmpty() && ! preview.endsWith (".fx")
           && (columnKey.equalsIgnoreCase ("name") || columnKey.equalsIgnoreCase ("title"));
}

void CellComponent::paint (Graphics& g)
{
    auto colour = findColour (StyleSheet::textColourId);
    // The colour is settled in steps, and later ones override or build on earlier ones: download
    // link, then missing or web media, then hovering, and last a cached preview, which replaces
    // everything before it.
    if (look.hasDownloadLink)
        colour = brightenedBy (colour, 1.2f).withRotatedHue (-0.15f);
    else
        colour = colour.withMultipliedSaturation (0.5f);

    if (look.noMedia)
        colour = Colour (Colours::red.getHue(), 0.3f, Colours::red.getBrightness(), colour.getFloatAlpha());
    else if (look.webMedia)
        colour = brightenedBy (colour, 0.66f);   // not in the local cache (yet)

    // Asking the window system for the pointer is a round trip: only a hovered cell needs it.
    const bool overCell = isMouseOver (false);
    const auto mouse = overCell ? getMouseXYRelative() : Point<int>();
    // True over the buy button as well, while overCell covers the cell's own surface only. The
    // highlight therefore stays on when the pointer moves onto the button.
    const bool over = isMouseOverOrDragging (true);
    if (over)
        colour = brightenedBy (colour.withRotatedHue (0.125f), 1.25f);

    int x = 4;
    if (look.playIcon)
    {
        // The icons are fitted again only after a change of height, not on each paint.
        if (iconHeight != getHeight())
        {
            iconHeight = getHeight();
            if (auto* sheet = cellStyleSheet())
            {
                playPath = cellIconPath (sheet->playIcon, iconHeight);
                stopPath = cellIconPath (sheet->stopIcon, iconHeight);
            }
        }
        // A playing preview shows the stop icon wherever the pointer is. Otherwise the play icon
        // is green only while the pointer is in the left square as wide as the cell is high, the
        // same area in which mouseDown starts a preview.
        if (isPreviewPlaying())
        {
            g.setColour (Colour (0xff0000ff));
            g.fillPath (stopPath);
            g.setColour (brightenedBy (Colour (0xff0000ff), 1.8f));
            g.strokePath (stopPath, PathStrokeType (0.75f));
        }
        else if (! overCell || mouse.x >= getHeight())
        {
            g.setColour (Colour (0xff555555));
            g.fillPath (playPath);
        }
        else
        {
            g.setColour (Colour (0xff008000));
            g.fillPath (playPath);
            g.setColour (brightenedBy (Colour (0xff008000), 1.4f));
            g.strokePath (playPath, PathStrokeType (0.75f));
        }
        x = getHeight() - 3;
    }

    if (look.previewCached)
        colour = Colour (0xffadff2f);

    if (buyButton.isVisible())
        x += getHeight();

    g.setColour (colour);
    g.setFont (Font (14.0f));
    g.drawText (look.text, Rectangle<int> (x, 4, getWidth() - x - 4, getHeight() - 8), Justification::centredLeft, true);

    g.setColour (findColour (StyleSheet::surfaceColourId).withAlpha ((uint8) 0xcc));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());
}

void CellComponent::resized()
{
    buyButton.setBounds (0, 0, getHeight(), getHeight());
}

void CellComponent::mouseMove (const MouseEvent&)
{
    // The play icon's colour depends on where in the cell the pointer is, so each move needs a
    // repaint.
    repaint();
}

void CellComponent::mouseEnter (const MouseEvent&)
{
    // The hovered cell looks at the disk and the user again, as a glance at it would.
    updateLook();
}

void CellComponent::mouseExit (const MouseEvent&)
{
    updateLook();
}

void CellComponent::mouseDown (const MouseEvent& event)
{
    table.setFocusedItem (item, false);

    if (event.mods.isRightButtonDown() && sharedData->isAdminUser())
    {
        auto menu = buildAdminMenu();
        if (auto& show = adminMenuShower())
            show (menu, *this);
    }

    auto& player = sharedData->getPreviewPlayer();
    // A press in any column stops the row's preview, but only the icon area of a name or title
    // cell starts one.
    if (isPreviewPlaying())
    {
        player.stop();
    }
    else if ((columnKey.equalsIgnoreCase ("name") || columnKey.equalsIgnoreCase ("title")) && event.x < getHeight())
    {
        const auto preview = getPreviewUrl();
        if (URL::isProbablyAWebsiteURL (preview))
            player.loadUrl (URL (preview));
        else if (preview.isNotEmpty())
            player.loadPath (preview);
    }
    updateLook();
    repaint();
}

void CellComponent::mouseDoubleClick (const MouseEvent&)
{
    table.setFocusedItem (item, true);
}

void CellComponent::mouseDrag (const MouseEvent& event)
{
    // A drag starts from a distance of 10 pixels, so a slightly shaky click stays a click, and not
    // while another drag is under way.
    if (table.isDragAndDropActive() || isDragAndDropActive() || roundToInt (event.getDistanceFromDragStart()) <= 9)
        return;

    auto text = item["title"].toString();
    if (text.isEmpty())
        text = item["name"].toString();

    // What is dragged is the row's link; the title, or else the name, only labels the image. The
    // last argument lets the drag reach other JUCE windows.
    startDragging (var (ValueTreeTable::getItemLink (item)), this, ScaledImage (makeDragImage (*this, text)), true);
}

Image CellComponent::makeDragImage (const Component& source, const String& text)
{
    Image image (Image::ARGB, 200, 20, true);
    Graphics g (image);
    paintShiftingGradient (g, image.getBounds().toFloat(), source.findColour (StyleSheet::surfaceColourId));
    g.setColour (source.findColour (StyleSheet::textColourId));
    g.setFont (Font (12.0f));
    g.drawText (text, Rectangle<int> (4, 4, 192, 12), Justification::centredLeft, true);
    g.setColour (source.findColour (StyleSheet::widgetColourId));
    g.drawRect (image.getBounds());
    return image;
}

void CellComponent::buttonClicked (Button* button)
{
    if (button != &buyButton || ! isPriceColumn())
        return;

    // The kind comes from the results root ("searchtype" = "clips" once clips were filed),
    // else from the item itself: store clips carry a "title".
    const auto root = item.getRoot();
    using Kind = PurchaseConfirmation::Kind;
    Kind kind = item.hasProperty ("title") ? Kind::clip : Kind::preset;
    if (root.hasProperty ("searchtype"))
        kind = root["searchtype"].toString() == "clips" ? Kind::clip : Kind::preset;

    // The cell may be deleted while the confirmation is open, so the callback holds a safe
    // pointer. It repaints whatever the outcome.
    Component::SafePointer<CellComponent> safe (this);
    PurchaseConfirmation::confirmPurchase (item, kind, [safe] (bool)
    {
        if (safe != nullptr)
            safe->repaint();
    });
}

// Requests the pack list for the library's current product and waits for the answer before
// building the menu. The menu's item ids are a contract with menuItemChosen: 1 deletes, 1000 and
// up name a pack, and 2000 and up list the item's properties.
PopupMenu CellComponent::buildAdminMenu()
{
    const auto product = sharedData->getLibraryManager().getWebClient().getCurrentQuery().productName;
    const auto answer = fetchApiResponse (API_Adaptor::endpoint ("presets/list_packs/").withParameter ("product", product));

    PopupMenu packs;
    for (const auto& pack : answer.tree.getChildWithName ("packs"))
    {
        const auto name = pack["name"].toString();
        // Pack 12 gets the id 1012, which keeps it apart from "Delete", and menuItemChosen
        // subtracts the 1000 again. The pack the item is already in is ticked.
        packs.addItem ((int) pack["id"] + 1000, name, true, name == item["pack"].toString());
    }

    PopupMenu menu;
    menu.addSubMenu ("Packs", packs);
    menu.addItem (1, "Delete");
    if (item.isValid())
    {
        menu.addSeparator();
        for (int i = 0; i < item.getNumProperties(); ++i)
        {
            const auto name = item.getPropertyName (i);
            // These rows only display the values: menuItemChosen has no branch for ids from 2000.
            menu.addItem (2000 + i, name.toString() + ": " + item[name].toString());
        }
    }
    return menu;
}

// Returns a reference to one function shared by all cells, so the way the menu is shown can be
// replaced; mouseDown skips an empty one.
std::function<void (PopupMenu&, CellComponent&)>& CellComponent::adminMenuShower()
{
    static std::function<void (PopupMenu&, CellComponent&)> show = [] (PopupMenu& menu, CellComponent& cell)
    {
        // The menu answers later, when the cell may already be gone.
        Component::SafePointer<CellComponent> safe (&cell);
        menu.showMenuAsync (PopupMenu::Options().withTargetComponent (&cell), [safe] (int result)
        {
            if (safe != nullptr)
                menuItemChosen (result, safe.getComponent());
        });
    };
    return show;
}

void CellComponent::menuItemChosen (int result, CellComponent* cell)
{
    if (cell == nullptr)
        return;

    // A second handle to the row, which stays valid when setItem empties the cell. A result of 0,
    // from a dismissed menu, matches no branch below.
    const auto chosen = cell->item;
    if (result == 1)
    {
        SharedResourcePointer<MySharedData> shared;
        API_Adaptor client;
        client.sendRequest (API_Adaptor::endpoint ("presets/delete/")
                                .withParameter ("id", chosen["id"].toString())
                                .withParameter ("preset_name", chosen["name"].toString())
                                .withParameter ("email", shared->getUserEmail()),
                            true);
        // Only this cell lets go of the row; the tree itself is not changed here.
        cell->setItem ({});
    }
    else if (result >= 1000 && result < 2000)
    {
        API_Adaptor client;
        // An item without an id is sent as -1.
        client.addPresetToPack ((int) chosen.getProperty ("id", -1), result - 1000);
    }
}
