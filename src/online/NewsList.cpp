/*
 * Requests the news, turns the answer into entries and decides which links an entry may use. The
 * constructor sends one request; its answer arrives as a change message, and the callback looks it
 * up among the client's stored responses by address and builds one NewsItem per child of its tree.
 * The link checks run when an entry is built and, for its button, again on the click. Each entry
 * draws its panel through a cached picture whose key must change whenever the drawn content does.
 */
#include "NewsList.h"
#include "core/PlatformServices.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
    // Compares whole hosts, not prefixes. The test for an empty host matters because two links
    // without a host would otherwise count as equal.
    bool isHttpsOnHostOf (const juce::String& link, const juce::String& address)
    {
        return address.isNotEmpty() && link.startsWithIgnoreCase ("https://")
               && LibraryManager::hostOf (link).isNotEmpty() && LibraryManager::hostOf (link) == LibraryManager::hostOf (address);
    }

    juce::String productPageAddress()
    {
        juce::SharedResourcePointer<MySharedData> shared;
        return shared->getProductPageAddress();
    }
}

// ---- links ----------------------------------------------------------------------------

juce::String NewsList::newsAddress()
{
    const auto url = API_Adaptor::endpoint ("marketing/get_news/");
    return url.isEmpty() ? juce::String() : API_Adaptor::addressOf (url);
}

// The ending is matched on the raw text with case, so ".ZIP" or ".zip?x=1" does not count.
// isPageLink rejects the same ending, so no link is both kinds.
bool NewsList::isInstallLink (const juce::String& link)
{
    return link.endsWith (".zip") && LibraryManager::isServiceLink (juce::URL (link));
}

bool NewsList::isPageLink (const juce::String& link)
{
    if (link.endsWith (".zip") || ! API_Adaptor::isPermittedAddress (link) || ! juce::URL (link).isWellFormed())
        return false;
    return isHttpsOnHostOf (link, API_Adaptor::getServiceAddress()) || isHttpsOnHostOf (link, productPageAddress());
}

// Unlike isPageLink, this makes no comparison with the service's or product page's host.
bool NewsList::isImageLink (const juce::String& link)
{
    return link.contains ("://") && API_Adaptor::isPermittedAddress (link) && juce::URL (link).isWellFormed();
}

// ---- the list -------------------------------------------------------------------------

NewsList::NewsList()
{
    // Listening starts before the request goes out, so its answer cannot be missed. Without an
    // endpoint nothing is sent and the list stays empty.
    webClient.addChangeListener (this);
    if (const auto url = API_Adaptor::endpoint ("marketing/get_news/"); ! url.isEmpty())
        webClient.sendRequest (url.withParameter ("OS", "Windows"), false);
}

NewsList::~NewsList()
{
    // Callbacks are stopped first, so none can rebuild entries while they are being taken down.
    webClient.removeChangeListener (this);
    removeAllChildren();
    items.clear();
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (webClient.getResponseCount() > 9)
        webClient.expireResponses();
    const auto address = newsAddress();
    if (address.isEmpty())
        return;
    for (const auto& answer : webClient.getResponses())
    {
        // newsAddress leaves out the request's fields, so the answer's address is reduced the same
        // way; otherwise the added "OS" field would prevent a match.
        if (API_Adaptor::addressOf (answer.url) != address)
            continue;
        // The old entries leave the component before they are deleted, so pointers from getItem do
        // not survive a change message. An answer without children empties the list.
        removeAllChildren();
        items.clear();
        for (const auto& child : answer.tree)
            addAndMakeVisible (items.add (new NewsItem (child)));
        resized();
        return;
    }
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;
    // At width 500 the step is 200: entries are 198 high and start at 2 and 202. Multiplying by
    // the index keeps rounding errors from adding up.
    const auto step = (float) (getWidth() / 2.5);
    const int entryHeight = (int) (step - 2.0f);
    for (int i = 0; i < items.size(); ++i)
        items.getUnchecked (i)->setBounds (2, (int) ((float) i * step + 2.0f), getWidth() - 14, entryHeight);
    const int needed = items.getLast()->getBottom() + 4;
    // Two entries at width 500 need 400 + 4 = 404. setSize calls resized again, which then finds
    // the height sufficient and stops.
    if (getHeight() < needed)
        setSize (getWidth(), needed);
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

// ---- one entry ------------------------------------------------------------------------

NewsList::NewsItem::NewsItem (juce::ValueTree newsItem) : item (newsItem)
{
    setOpaque (true);
    readTexts();
    item.addListener (this);
    addAndMakeVisible (image);
    if (const auto picture = item["news_image"].toString(); isImageLink (picture))
        image.setImage (picture);
    actionButton.addListener (this);
    // Added hidden; it appears only with both a button text and a permitted link.
    addChildComponent (actionButton);
    const auto action = item["action"].toString();
    const auto link = item["action_url"].toString();
    actionButton.setButtonText (action);
    actionButton.setVisible (action.isNotEmpty() && (isInstallLink (link) || isPageLink (link)));
}

NewsList::NewsItem::~NewsItem()
{
    item.removeListener (this);
    actionButton.removeListener (this);
}

// The counter is part of the picture's key. Without the increment a repaint would copy the old
// texts.
void NewsList::NewsItem::readTexts()
{
    headline = item["headline"].toString();
    body = item["body"].toString();
    ++faceGeneration;
}

void NewsList::NewsItem::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in subtrees, so the tree is compared. Other
    // properties, the picture's included, are not followed after construction.
    if (tree != item || (property.toString() != "headline" && property.toString() != "body"))
        return;
    readTexts();
    repaint();
}

void NewsList::NewsItem::resized()
{
    const int h = getHeight();
    image.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (getWidth() - 110, h - 30, 100, 25);
}

// Draws from its arguments and the stored texts, for both the direct and the cached path. At 486 x
// 198 the texts start at x 206 and are 264 wide; the headline covers y 4 to 66, the body 70 to
// 194.
void NewsList::NewsItem::paintFace (juce::Graphics& g, juce::Colour under, juce::Colour surface, juce::Colour text,
                                    const juce::Font& font) const
{
    const int w = getWidth(), h = getHeight();
    if (! under.isTransparent())
        g.fillAll (under);
    paintShiftingGradient (g, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), surface);

    g.setColour (text);
    g.setFont (font.withHeight (15.0f));
    const int x0 = h + 8, w0 = w - (h + 8) - 16;
    g.drawText (headline, x0, 4, w0, h / 3 - 4, juce::Justification::centredLeft, true);
    g.setFont (font.withHeight (12.5f));
    g.drawFittedText (body, x0, h / 3 + 4, w0, 2 * h / 3 - 8, juce::Justification::topLeft, 5);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    refreshShiftedColours();
    const auto surface = findColour (StyleSheet::surfaceColourId);
    const auto text = findColour (StyleSheet::textColourId);
    const auto font = g.getCurrentFont();
    // The entry fills its corners with the list's colour, as the list would below it, so
    // the list skips its area; an opaque list colour makes the face independent of what lies
    // below, so it can be kept.
    auto* list = getParentComponent();
    const auto under = list != nullptr ? list->findColour (StyleSheet::backgroundColourId) : juce::Colour();
    if (! under.isOpaque())
        return paintFace (g, under, surface, text, font);

    // A font change is folded into the counter used for text changes, so one number in the key
    // covers both.
    if (! (font == faceFont))
    {
        faceFont = font;
        ++faceGeneration;
    }
    CachedPicture::Key key;
    // Whatever paintFace is given must be reflected here, directly or through faceGeneration, or
    // an outdated picture is shown.
    key.add (getWidth()).add (getHeight()).add (under).add (surface).add (text).add (faceGeneration);
    face.draw (g, getWidth(), getHeight(), key, [&] (juce::Graphics& fg) { paintFace (fg, under, surface, text, font); });
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    // Read and checked afresh, since the item's link may have changed after the button was set up.
    const auto link = item["action_url"].toString();
    if (isInstallLink (link))
        sharedData->getLibraryManager().downloadFromUrl (juce::URL (link), true);
    else if (isPageLink (link))
        PlatformServices::openLink (juce::URL (link));
}
