/*
 * Shows a table of products with their installed and available versions, and offers a link and a
 * button for each row. Construction clears out old installers and asks the web client for
 * versions; a timer repeats the question until an answer arrives through the change callback. That
 * answer replaces the version list, from which the child widgets are laid out and the row
 * backgrounds and numbers are painted. Layout and painting walk the list separately with the same
 * row positions, so a change to one must be matched in the other.
 */
#include "UpdatePanel.h"
#include "core/Constants.h"
#include "core/PlatformServices.h"
#include "ui/widgets/StyleSheet.h"

const juce::Colour UpdatePanel::downloadColour (0xffffa500), UpdatePanel::updateColour (0xff008000),
    UpdatePanel::updateAccentColour (0xff9acd32), UpdatePanel::upToDateColour (0xffd3d3d3);

namespace
{
    // An empty result becomes a null Identifier, because JUCE does not accept an empty string as a
    // name. Callers test for null before looking anything up.
    juce::Identifier productIdentifier (const juce::String& product)
    {
        const auto id = toIdentifierCharacters (product);
        return id.isEmpty() ? juce::Identifier() : juce::Identifier (id);
    }
}

// The order matters: the listener is registered before the question goes out so its answer is
// heard, and the timer starts before askForVersions because that call may stop it again.
UpdatePanel::UpdatePanel (juce::ValueTree installed) : installedVersions (installed)
{
    deleteStaleInstallers();
    webClient.addChangeListener (this);
    setSize (500, 550);
    startTimer (timerIntervalMs);
    askForVersions();
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    webClient.removeChangeListener (this);
    removeAllChildren();
}

// ---- versions and files ----------------------------------------------------------------

float UpdatePanel::getInstalledVersion (const juce::String& product) const
{
    const auto id = productIdentifier (product);
    // A product that is not listed yields an invalid child, whose getProperty falls back to 0.
    // Zero therefore cannot tell "absent" from "version 0"; isInstalled answers that question.
    return id.isNull() ? 0.0f : (float) installedVersions.getChildWithName (id).getProperty ("version", 0.0f);
}

bool UpdatePanel::isInstalled (const juce::String& product) const
{
    const auto id = productIdentifier (product);
    return ! id.isNull() && installedVersions.getChildWithName (id).isValid();
}

// Maps a download address to the file of that name directly inside the updates folder, or to an
// empty File when no such place is acceptable. The file need not exist; callers test that
// themselves.
juce::File UpdatePanel::getLocalUpdateFile (const juce::URL& download)
{
    auto path = download.getSubPath (false).replaceCharacter ('\\', '/');
    // The name is cut at the last slash first and unescaped afterwards, so "files/Setup%201.exe"
    // gives "Setup 1.exe". Unescaping can bring a separator back, as "%2F" does, which is why the
    // parent folder is compared below.
    const auto name = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false));
    if (name.isEmpty() || userUpdatesFolder == juce::File())
        return {};
    const auto file = safeChildFile (userUpdatesFolder, name);
    if (file == juce::File() || file.getParentDirectory() != userUpdatesFolder || file.isDirectory() || file.isSymbolicLink())
        return {};
    return file;
}

juce::URL UpdatePanel::getProductPage (const juce::String& product) const
{
    const auto page = sharedData->getProductPageAddress();
    // An empty URL is the signal for "no page"; both click handlers test for it and then open
    // nothing.
    if (! page.startsWithIgnoreCase ("https://") || ! API_Adaptor::isPermittedAddress (page))
        return {};
    return juce::URL (page + toIdentifierCharacters (product));
}

void UpdatePanel::deleteStaleInstallers()
{
    if (userUpdatesFolder == juce::File() || ! userUpdatesFolder.isDirectory())
        return;
    const auto now = PlatformServices::currentTimeMs();
    // Paths are gathered first and deleted after the walk, so the folder does not change under the
    // iterator.
    juce::Array<juce::File> stale;
    // Every file is walked and its extension compared without letter case: the wildcard
    // match is case-sensitive here, and a download may be named "Setup.EXE".
    for (const auto& entry : juce::RangedDirectoryIterator (userUpdatesFolder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        if (file.isSymbolicLink() || ! file.hasFileExtension ("pkg;exe"))
            continue;
        // Milliseconds become days: 172,800,000 ms * 0.001 / 86400 = 2.0. A modification time in
        // the future gives a negative age, so that file stays.
        const auto ageDays = (double) (now - file.getLastModificationTime().toMilliseconds()) * 0.001 / 86400.0;
        if (ageDays > maxInstallerAgeDays)
            stale.add (file);
    }
    for (const auto& file : stale)
        file.deleteFile();
}

// ---- answers ---------------------------------------------------------------------------

void UpdatePanel::askForVersions()
{
    // The time is taken when asking, not when answered, so the retry interval in timerCallback
    // runs from the last attempt.
    lastAskedMs = PlatformServices::currentTimeMs();
    if (API_Adaptor::getServiceAddress().isEmpty())
    {
        // Nothing can be asked: said at once, and nothing animates or waits.
        offlineReason = "No web service is set up";
        stopTimer();
        repaint();
        return;
    }
    webClient.getAllCurrentVersions();
}

void UpdatePanel::timerCallback()
{
    if (hasAnswer())
    {
        stopTimer();
        return;
    }
    // Both conditions are needed: a request still under way is not doubled, and a failed one is
    // repeated only after the retry interval.
    if (! webClient.hasWork() && PlatformServices::currentTimeMs() - lastAskedMs >= retryIntervalMs)
        askForVersions();
    // Only the checking text moves; a shown error stays still until something changes.
    if (offlineReason.isEmpty() && isShowing())
        repaint();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &webClient)
        return;
    webClient.expireResponses();
    if (webClient.getResponseCount() < 1)
        return;
    const auto answer = webClient.getLatestResponse();
    const auto tree = answer.tree;
    // An answer without children counts as a failure and never replaces the list, so versions
    // received earlier survive it.
    if (! tree.isValid() || tree.getNumChildren() == 0)
    {
        // Rows already shown stay; otherwise the panel says why there are none.
        if (! hasAnswer())
        {
            // Status 0 is read as no reply at all; other codes are shown in the text, for example
            // "(404)".
            offlineReason = answer.status == 0 ? juce::String ("The update service cannot be reached")
                                               : "The update service sent no versions (" + juce::String (answer.status) + ")";
            repaint();
        }
        return;
    }
    availableVersions = tree;
    offlineReason.clear();
    updateRows();
    repaint();
}

// Brings the row widgets into line with availableVersions. Widgets of earlier answers are reused
// by index, and the button is then set from the installed version or from a downloaded file.
void UpdatePanel::updateRows()
{
    const float c = columnWidth();
    int y = 34;
    for (int j = 0; j < availableVersions.getNumChildren(); ++j, y += 22)
    {
        const auto row = availableVersions.getChild (j);
        const auto product = row["product"].toString();
        // Link and button are added as a pair, so index j means the same row in both arrays;
        // buttonClicked depends on this.
        if (j == actionButtons.size())
        {
            auto* link = productLinks.add (new ProductLink (product, getProductPage (product)));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            link->setBounds (20, y, (int) (c - 2.0f), 20);
            addAndMakeVisible (link);

            auto* button = actionButtons.add (new juce::TextButton ("Download", "Download"));
            button->setColour (juce::TextButton::buttonColourId, downloadColour);
            button->setToggleState (true, juce::dontSendNotification);
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            button->addListener (this);
            addAndMakeVisible (button);
        }
        auto* button = actionButtons.getUnchecked (j);
        const auto file = getLocalUpdateFile (juce::URL (row["download"].toString()));
        const float installed = getInstalledVersion (product);
        const float available = (float) row["version"];
        if (isInstalled (product))
        {
            // Both versions are floats here, so the comparison is made at the same precision: 1.2
            // against 1.3 offers the update, 1.3 against 1.3 disables the button.
            if (installed < available)
            {
                button->setButtonText ("Get Update");
                button->setColour (juce::TextButton::buttonColourId, updateColour);
                button->setColour (StyleSheet::widgetColourId, updateAccentColour);
                button->setToggleState (true, juce::dontSendNotification);
            }
            else if (installed == available)
            {
                button->setButtonText ("Up To Date");
                button->setEnabled (false);
                button->setColour (StyleSheet::widgetColourId, upToDateColour);
                button->setColour (juce::TextButton::buttonColourId, upToDateColour);
                // The installer of a version already installed is not kept.
                if (file.existsAsFile())
                    file.deleteFile();
            }
        }
        else if (file.existsAsFile())
        {
            button->setButtonText ("Install");
            button->setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::indicatorColourId));
        }
        else
        {
            button->setButtonText ("Download");
        }
        button->setBounds ((int) (3.0f * c + 20.0f), y, (int) (c - 2.0f), 20);
    }
    // The panel only grows. 21 rows end at y = 496 and need 541, which fits the initial 550; 22
    // rows end at 518 and enlarge it to 563.
    if (y + 45 > getHeight())
        setSize (getWidth(), y + 45);
}

// ---- painting and clicks -----------------------------------------------------------------

void UpdatePanel::paint (juce::Graphics& g)
{
    const auto text = findColour (StyleSheet::textColourId);
    if (! hasAnswer() && offlineReason.isNotEmpty())
    {
        g.setColour (text);
        // A centred band 44 high holds two lines of 22: the heading above, the reason below.
        const auto middle = getLocalBounds().withSizeKeepingCentre (getWidth(), 44);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText ("Network Error", middle.withHeight (22), juce::Justification::centred, true);
        g.setFont (13.0f);
        g.drawText (offlineReason, middle.withTrimmedTop (22), juce::Justification::centred, true);
    }
    else if (! hasAnswer())
    {
        g.setColour (text);
        g.setFont (15.0f);
        // The dot count cycles from 1 to 4 once a second: at 620 ms into the second, 620 / 250 + 1
        // = 3.
        const int k = (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1;
        const auto dots = juce::String::repeatedString (".", k);
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    const float c = columnWidth();
    const int ci = (int) c;
    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    // The headings are drawn in every state, also above the checking or error text.
    g.drawText ("Software", 20, 10, ci, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (c + 20.0f), 10, ci, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (2.0f * c + 20.0f), 10, ci, 20, juce::Justification::centred, true);

    if (! hasAnswer())
        return;
    const auto background = findColour (StyleSheet::backgroundColourId).withAlpha ((juce::uint8) 230);
    g.setFont (juce::Font (15.0f));
    float y = 34.0f;
    for (int j = 0; j < availableVersions.getNumChildren(); ++j, y += 22.0f)
    {
        const auto row = availableVersions.getChild (j);
        const auto product = row["product"].toString();
        // Each row turns the hue by a further 0.02, so row 5 is shifted by 0.1. The first column
        // gets only its background here, since the link component on top supplies the product
        // name.
        g.setColour (background.withRotatedHue ((float) j * 0.02f));
        g.fillRect (20.0f, y, c - 2.0f, 20.0f);
        g.fillRect (c + 20.0f, y, c - 2.0f, 20.0f);
        g.fillRect (2.0f * c + 20.0f, y, c - 2.0f, 20.0f);
        g.setColour (text);
        // Two decimals are shown, so 1.5 reads "1.50" and a product that is not installed reads
        // "0.00".
        g.drawText (juce::String (getInstalledVersion (product), 2), juce::Rectangle<float> (c + 20.0f, y, c - 2.0f, 20.0f),
                    juce::Justification::centred, true);
        g.drawText (juce::String ((float) row["version"], 2), juce::Rectangle<float> (2.0f * c + 20.0f, y, c - 2.0f, 20.0f),
                    juce::Justification::centred, true);
    }
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // A button of another type casts to null, is not found and gives -1, so it is ignored.
    const int row = actionButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (row < 0)
        return;
    if (auto* link = productLinks[row]; link != nullptr && ! link->getURL().isEmpty())
        PlatformServices::openLink (link->getURL());
    // The panel hides after a row button is pressed, even when there was no page to open; clicking
    // the product link leaves it visible.
    setVisible (false);
}

void UpdatePanel::ProductLink::clicked()
{
    if (! getURL().isEmpty())
        PlatformServices::openLink (getURL());
}
