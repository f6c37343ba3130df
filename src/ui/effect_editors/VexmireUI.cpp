/*
 * Shows a convolution effect's state over a picture of its space, and turns a chosen sound or
 * picture file into a preset or a thumbnail. Change messages drive the picture: one from the
 * processor leads through refreshImpulseInfo to a question to the client, whose own message brings
 * the answer through takeAudioInfoAnswer to applyAudioInfo. The alert's timer drives the rest:
 * each tick polls the feedback flag, the impulse file's existence and the meter's glow. Awaited
 * and answered asset ids keep questions single and answers current. Thumbnails leave on a separate
 * thread, which has to end before the client it uses.
 */
#include "VexmireUI.h"
#include "DynamicsCurveGraph.h"
#include "effects/space/VexmireProcessor.h"
#include "core/Constants.h"
#include "core/ThreadUtils.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

using namespace juce;

namespace
{
    const Colour notLoadedOrange (0xffff8c00), feedbackOrange (0xffffa500);
    const StringArray impulseWords { "wav", "aif", "mp3", "aiff" };
    const StringArray pictureWords { "png", "jpg", "jpeg" };

    const String audioInfoPath ("clip/get_audio_info/");

    /** The "id" field of a request's URL; -1 when it has none. */
    int idFieldOf (const URL& url)
    {
        // Names and values are parallel arrays, so the index found in one serves the other. A
        // value that is no number reads as 0; neither 0 nor -1 can match an awaited asset, because
        // questions go out for ids above 0 only.
        const int i = url.getParameterNames().indexOf ("id");
        return i < 0 ? -1 : url.getParameterValues()[i].getIntValue();
    }

    void drawNotice (Graphics& g, Rectangle<int> box, Colour background, const String& text)
    {
        g.setColour (background.withAlpha ((uint8) 0xb2));
        g.fillRect (box);
        g.setColour (notLoadedOrange);
        g.setFont (Font (22.0f, Font::plain));
        g.drawText (text, box, Justification::centred, true);
    }
}

//==============================================================================
/** Sends thumbnails one at a time on a thread of its own: the upload may take the client's
    full time-out, which the message thread must never wait for. The newest request wins. */
class VexmireUI::ThumbnailUpload : public Thread
{
public:
    explicit ThumbnailUpload (API_Adaptor& c) : Thread ("Thumbnail Upload"), client (c) {}

    // The thread has to end here, not in the base class, because run() uses lock and the pending
    // members, which are gone by then. notify() wakes a thread that waits without limit; a picture
    // still pending is dropped, as the loop tests the exit flag before it takes one.
    ~ThumbnailUpload() override
    {
        signalThreadShouldExit();
        notify();
        client.stopRequestsOf (*this);
        stopThreadCooperatively (*this, 10000);
    }

    // Fills a single slot rather than a queue. If pictures B and C arrive while A is being sent, C
    // overwrites B and goes out next. The id -1 marks an empty slot and so cannot be sent;
    // loadSpaceImage keeps it out.
    void upload (int clipId, const File& image)
    {
        {
            const ScopedLock sl (lock);
            pendingId = clipId;
            pendingFile = image;
        }
        if (! isThreadRunning())
            startThread();
        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            int id = -1;
            File file;
            {
                const ScopedLock sl (lock);
                std::swap (id, pendingId);
                std::swap (file, pendingFile);
            }
            if (id == -1)
            {
                // A notify() that comes between the look at the slot and this wait is not lost:
                // the event stays signalled and the wait returns at once.
                wait (-1);
                continue;
            }
            // Sent outside the lock, so that upload() on the message thread does not block for the
            // length of a transfer.
            client.setAudioThumbnail (id, file);
        }
    }

private:
    API_Adaptor& client;
    CriticalSection lock;
    int pendingId = -1;
    File pendingFile;
};

//==============================================================================
VexmireUI::FeedbackAlert::FeedbackAlert (VexmireProcessor* p) : processor (p)
{
    setAlwaysOnTop (true);
    startTimer (tickMs);
}

VexmireUI::FeedbackAlert::~FeedbackAlert() = default;

// The alert appears by polling, about a third of a second after the flag goes up at the latest.
// onTick runs whether or not the alert shows, so the editor's own checks hang on this timer.
void VexmireUI::FeedbackAlert::timerCallback()
{
    if (! isVisible() && processor->isFeedbackFlagged())
    {
        setVisible (true);
        toFront (false);
        repaint();
    }
    if (onTick)
        onTick();
}

void VexmireUI::FeedbackAlert::paint (Graphics& g)
{
    if (! processor->isFeedbackFlagged())
        return;
    drawNotice (g, getLocalBounds(), findColour (StyleSheet::backgroundColourId), "-= Feedback Detected =-");
}

void VexmireUI::FeedbackAlert::mouseDown (const MouseEvent&)
{
    processor->clearFeedbackFlag();
    setVisible (false);
}

//==============================================================================
VexmireUI::ParamPanel::ParamPanel (VexmireProcessor* p) : EffectEditor (*p)
{
    createKnobs (7);
    for (auto* k : knobs)
        if (k != nullptr)
            k->refreshNameLabel();
}

void VexmireUI::ParamPanel::paint (Graphics& g)
{
    refreshShiftedColours();
    paintShiftingGradient (g, getLocalBounds().toFloat(), findColour (StyleSheet::backgroundColourId).withAlpha ((uint8) 0xe6));
}

// Stacks knobs 0 to 2 as bars and centres the others below as squares, leaving out the last index.
// For h = 423 and n = 8, row is 69.2 and rh 65, so the squares start at top = 138 + 65 + 4 = 207,
// and s = (423 - 207 - 8) / 4 = 52.
void VexmireUI::ParamPanel::resized()
{
    const int n = getNumKnobs();
    // Also guards the division below, which n = 2 would turn into one by zero.
    if (n < 4)
        return;
    const int w = getWidth(), h = getHeight();
    const float row = (float) (h - 8) / (float) (n - 2);
    const int rh = (int) (row - 4.0f);

    beginKnobLayout();
    for (int k = 0; k < 3; ++k)
        placeKnob (k, { 4, (int) ((float) k * row), w - 8, rh });
    const int top = (int) (2.0f * row) + rh + 4;
    const float s = (float) (h - top - 8) * 0.25f;
    for (int i = 3; i <= n - 2; ++i)
        placeKnob (i, { (int) ((float) w / 2.0f - s / 2.0f), (int) ((float) top + (float) (i - 3) * s), (int) s, (int) s });
    endKnobLayout();
}

//==============================================================================
VexmireUI::VexmireUI (VexmireProcessor* p)
    : processor (*p),
      outputMeter (&p->getOutputNode(), "Volume"),
      browser (p),
      feedbackAlert (p),
      paramPanel (p)
{
    // Decided once, at construction: a user who becomes an administrator later gets these views
    // only with a new editor, while showsAdminViews decides at each layout whether they show.
    if (sharedData->isAdminUser())
    {
        compressorCurve = std::make_unique<DynamicsCurveGraph> (&processor.getCompressor());
        equaliserEditor.reset (processor.getEqualiser().createUI());
        addAndMakeVisible (*compressorCurve);
        if (equaliserEditor != nullptr)
            addAndMakeVisible (*equaliserEditor);
    }

    addAndMakeVisible (outputMeter);
    outputMeter.setMidiParam (processor.getParam (VexmireProcessor::outIndex), false);
    if (auto* fader = outputMeter.getFader())
        fader->setDisplayName ("V");

    addAndMakeVisible (paramPanel);
    paramPanel.setAlpha (0.85f);
    addAndMakeVisible (spaceImage);
    spaceImage.showShade = true;
    spaceImage.drawMode = 0;
    addAndMakeVisible (browser);
    browser.setAlpha (0.9f);
    browser.getTable().setColumns ({ "name", "user_name", "pack_name" });

    struct ButtonSetUp
    {
        DrawableButton& button;
        int icon;
        Colour colour;
        bool widgetColour, toggles;
        const char* tip;
    };
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    for (auto& b : { ButtonSetUp { loadButton, 60, Colour (0xff000000), false, false, "Load IR\nLoad your own impulse responses!" },
                     ButtonSetUp { artButton, 69, Colour (0xff008000), false, false, "Image\nAdd an image of the space" },
                     ButtonSetUp { showControlsButton, 74, Colour (0xff008000), true, true, "Show Controls" },
                     ButtonSetUp { showBrowserButton, 67, Colour (0xffffa500), true, true, "Show Browser" } })
    {
        if (sheet != nullptr)
        {
            auto normal = sheet->getIcon (b.icon).createCopy();
            auto on = sheet->getIcon (b.icon).createCopy();
            b.button.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
        }
        b.button.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
        b.button.setColour (DrawableButton::backgroundColourId, b.colour);
        b.button.setColour (DrawableButton::backgroundOnColourId, b.colour);
        if (b.widgetColour)
            b.button.setColour (StyleSheet::widgetColourId, b.colour);
        b.button.setClickingTogglesState (b.toggles);
        b.button.setToggleState (false, dontSendNotification);
        b.button.setTooltip (b.tip);
        b.button.addListener (this);
        addAndMakeVisible (b.button);
    }

    addChildComponent (feedbackAlert);
    feedbackAlert.onTick = [this]
    {
        checkImpulseFile();
        refreshFeedbackGlow();
    };

    // Listening starts before refreshImpulseInfo sends the first question, so its answer cannot be
    // missed.
    client.addChangeListener (this);
    checkImpulseFile();
    refreshImpulseInfo();

    setSize (920, 460);
    processor.addChangeListener (this);
}

// Callbacks are cut first, then whatever could still reach the editor or its members: the open
// dialog, and the upload thread, which holds a reference to client.
VexmireUI::~VexmireUI()
{
    processor.removeChangeListener (this);
    client.removeChangeListener (this);
    feedbackAlert.onTick = nullptr;
    chooser.reset();
    thumbnailUpload.reset();
    // meterGlow is declared after outputMeter and so destroyed before it; the meter must not keep
    // a pointer to it.
    outputMeter.setComponentEffect (nullptr);
    compressorCurve.reset();
    equaliserEditor.reset();
    for (auto* b : { &loadButton, &artButton, &showControlsButton, &showBrowserButton })
        b->removeListener (this);
}

bool VexmireUI::showsAdminViews()
{
    return compressorCurve != nullptr && sharedData->debugDisplay.load() && sharedData->isAdminUser();
}

void VexmireUI::paint (Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha ((uint8) 0x80));
    g.fillRect (0, 0, 70, getHeight());
}

void VexmireUI::paintOverChildren (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (impulseMissing)
        drawNotice (g, { w / 2 - 200, h / 2 - 20, 400, 40 }, findColour (StyleSheet::backgroundColourId), "-= Not Loaded =-");

    if (! outputMeter.isVisible())
        return;
    const auto meter = outputMeter.getBounds();
    if (processor.isFeedbackFlagged())
    {
        g.setColour (feedbackOrange);
        g.drawText ("Volume lowered", meter.getRight() + 4, meter.getBottom() - 20, 100, 20, Justification::centredLeft, true);
    }

    // The caption reads upwards along the meter's right edge.
    g.saveState();
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (12.0f));
    // At 920 x 460 the meter spans x 123 to 148 from y 306, so the pivot is (150, 346). The
    // quarter turn swings the 40 px box, which lies left of the pivot, to below it: the text area
    // becomes x 150 to 164 and y 346 to 386, and right-justified text ends at its top.
    const auto pivot = Point<float> ((float) meter.getRight() + 2.0f, (float) meter.getY() + 40.0f);
    g.addTransform (AffineTransform::rotation (-MathConstants<float>::halfPi, pivot.x, pivot.y));
    g.drawText ("Gain", Rectangle<float> (pivot.x - 40.0f, pivot.y, 40.0f, 14.0f), Justification::centredRight, true);
    g.restoreState();
}

void VexmireUI::resized()
{
    const int w = getWidth(), h = getHeight();
    spaceImage.setBounds (0, 0, w, h);
    spaceImage.toBack();

    showControlsButton.setBounds (4, 4, 25, 25);
    const bool controls = showControlsButton.getToggleState();
    paramPanel.setVisible (controls);
    // The meter shows during feedback even with the controls closed, so that its glow and the
    // warning beside it can be seen; refreshFeedbackGlow applies the same rule between layouts.
    outputMeter.setVisible (controls || processor.isFeedbackFlagged());
    paramPanel.setBounds (4, 33, w / 8, h - 37);

    showBrowserButton.setBounds (w - 24, 4, 20, 20);
    showBrowserButton.setAlwaysOnTop (true);
    browser.setBounds ((int) (0.7 * w), 28, (int) (0.3 * w), h - 32);
    loadButton.setBounds (browser.getX(), browser.getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    const bool browsing = showBrowserButton.getToggleState();
    browser.setVisible (browsing);
    loadButton.setVisible (browsing);

    const bool admin = showsAdminViews();
    artButton.setBounds (w / 2 - 140, h - 34, 30, 30);
    artButton.setVisible (admin);
    if (admin)
        artButton.toFront (false);
    if (compressorCurve != nullptr)
    {
        compressorCurve->setBounds (100, h - 100, 100, 100);
        compressorCurve->setVisible (admin);
    }
    if (equaliserEditor != nullptr)
    {
        equaliserEditor->setBounds (300, 50, 300, 300);
        equaliserEditor->setVisible (admin);
    }

    feedbackAlert.setSize (w, h);
    outputMeter.setBounds (paramPanel.getRight() + 4, (2 * h) / 3, 25, h / 3 - 4);
    outputMeter.toFront (false);
    if (feedbackAlert.isVisible())
        feedbackAlert.toFront (false);
}

// Acts only on a change of the flag, remembered in glowing, so the ticks between cost no repaint.
// When the flag drops, the meter stays only if the controls are open.
void VexmireUI::refreshFeedbackGlow()
{
    const bool flagged = processor.isFeedbackFlagged();
    if (flagged == glowing)
        return;
    glowing = flagged;
    if (flagged)
    {
        meterGlow.setGlowProperties (3.0f, feedbackOrange);
        outputMeter.setComponentEffect (&meterGlow);
        outputMeter.setVisible (true);
    }
    else
    {
        outputMeter.setComponentEffect (nullptr);
        outputMeter.setVisible (showControlsButton.getToggleState());
    }
    repaint();
}

// An empty path counts as no impulse, not as a missing one. The picture is cleared at each check
// while the file is missing, so one that an answer brings meanwhile does not last; the repaint
// comes only when the state changes.
void VexmireUI::checkImpulseFile()
{
    const auto path = processor.getConvolution().getImpulseFile();
    const bool missing = path.isNotEmpty() && ! File (path).existsAsFile();
    if (missing)
        spaceImage.setImage ({});
    if (missing != impulseMissing)
    {
        impulseMissing = missing;
        repaint();
    }
}

//==============================================================================
void VexmireUI::buttonClicked (Button* b)
{
    if (b == &loadButton)
    {
        // Kept as a member because launchAsync returns at once and the chooser has to outlive the
        // dialog; a new one replaces the last.
        chooser = std::make_unique<FileChooser> ("Load Impulse Response", File(), "*.wav;*.aif;*.aiff;*.mp3", true);
        chooser->launchAsync (FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles
                                  | FileBrowserComponent::canSelectDirectories,
                              [safe = SafePointer<VexmireUI> (this)] (const FileChooser& fc)
                              {
                                  // The dialog may answer after the editor has gone. A cancelled
                                  // dialog gives an empty File, which loadImpulseFile turns away
                                  // by its empty path.
                                  if (safe != nullptr)
                                      safe->loadImpulseFile (fc.getResult());
                              });
    }
    else if (b == &artButton)
    {
        chooser = std::make_unique<FileChooser> ("Load a Picture of the Space", File(), "*.png;*.jpeg;*.jpg", true);
        chooser->launchAsync (FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles,
                              [safe = SafePointer<VexmireUI> (this)] (const FileChooser& fc)
                              {
                                  if (safe != nullptr)
                                      safe->loadSpaceImage (fc.getResult());
                              });
    }
    else if (b == &showControlsButton || b == &showBrowserButton)
    {
        resized();
    }
}

// "Hall.WAV" gives "WAV" and matches "wav"; "Hall.wav.txt" gives "txt" and does not. As the word
// need only be contained, "aif" also accepts "aiff" files.
bool VexmireUI::extensionMatches (const File& file, const StringArray& words)
{
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false);
    if (extension.isEmpty())
        return false;
    for (auto& word : words)
        if (extension.containsIgnoreCase (word))
            return true;
    return false;
}

void VexmireUI::loadImpulseFile (const File& file)
{
    if (file.getFullPathName().isEmpty() || ! extensionMatches (file, impulseWords))
        return;
    // Nothing changes unless the file loads: the preset and the service keep what they had.
    if (! processor.getConvolution().loadImpulseResponse (file.getFullPathName()))
    {
        showDisplayMessage ("Impulse response could not be loaded: " + file.getFileName());
        return;
    }

    spaceImage.setImage ({});
    processor.clearPreset();

    const auto stem = file.getFileNameWithoutExtension();
    auto meta = processor.getPresetMeta();
    meta.setProperty ("product_name", processor.getName(), nullptr);
    meta.setProperty ("product_version", (double) 9.07f, nullptr);
    meta.setProperty ("name", stem, nullptr);
    meta.setProperty ("preset_name", stem, nullptr);
    // Drops the old preset's identity; loadSpaceImage sends no thumbnail while the id is absent.
    meta.removeProperty ("id", nullptr);
    checkImpulseFile();

    // The order matters: savePreset() runs only for administrators, and a failed save ends here
    // before anything is uploaded.
    if (! sharedData->isAdminUser() || ! processor.savePreset())
        return;
    const auto presetFile = processor.findPresetFile (stem);
    if (presetFile.existsAsFile())
        processor.getWebClient().uploadPreset (processor.getPresetMeta(), presetFile, false);
}

void VexmireUI::loadSpaceImage (const File& file)
{
    if (file.getFullPathName().isEmpty() || ! extensionMatches (file, pictureWords))
        return;
    spaceImage.setImage (file.getFullPathName());

    const int assetId = processor.getAssetId();
    // The picture is already on show by now, so these conditions decide the upload alone. An asset
    // id of -1 must not reach upload(), which takes it for an empty slot.
    if (! processor.getPresetMeta().hasProperty ("id") || assetId == -1 || ! sharedData->isAdminUser())
        return;
    if (thumbnailUpload == nullptr)
        thumbnailUpload = std::make_unique<ThumbnailUpload> (client);
    thumbnailUpload->upload (assetId, file);
}

//==============================================================================
void VexmireUI::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == &client)
    {
        takeAudioInfoAnswer();
        return;
    }
    checkImpulseFile();
    refreshImpulseInfo();
}

// Asset 12 goes from awaited to answered as its answer is taken. If the preset changes to asset 15
// first, awaitedAssetId becomes 15 and the late answer for 12 no longer matches.
void VexmireUI::refreshImpulseInfo()
{
    const int id = processor.getAssetId();
    if (id == -1)
    {
        awaitedAssetId = answeredAssetId = -1;
        spaceImage.setImage ({});
        return;
    }
    // One question per asset: the answer's own effects (a new "thumb_fileName") come back
    // here as change messages and must not ask again.
    if (id == awaitedAssetId || id == answeredAssetId)
        return;
    answeredAssetId = -1;

    // With no usable id or no service endpoint nothing is asked; the asset counts as answered at
    // once, so later change messages do not repeat the look-up.
    if (id <= 0 || API_Adaptor::endpoint (audioInfoPath).isEmpty())
    {
        awaitedAssetId = -1;
        answeredAssetId = id;
        showLocalPicture();
        return;
    }
    // Set before the call, since takeAudioInfoAnswer ignores answers while this is -1.
    awaitedAssetId = id;
    client.getAudioInfoById (id, false, false);
}

void VexmireUI::takeAudioInfoAnswer()
{
    if (awaitedAssetId == -1)
        return;
    const auto answer = client.getResponse (API_Adaptor::endpoint (audioInfoPath));
    // A change message from the client need not bring a new answer; the time stamp keeps one
    // answer from being applied twice.
    if (answer.time == 0 || answer.time == handledAnswerTime)
        return;
    // An answer about an asset that is no longer current is stale.
    if (idFieldOf (answer.url) != awaitedAssetId || awaitedAssetId != processor.getAssetId())
        return;
    // Settled before applying, so that change messages caused by applyAudioInfo find the asset
    // answered.
    handledAnswerTime = answer.time;
    answeredAssetId = awaitedAssetId;
    awaitedAssetId = -1;
    applyAudioInfo (answer.tree);
}

File VexmireUI::localCopyOfLink (const String& link)
{
    const URL url (link.trim());
    const auto scheme = url.getScheme();
    if (! url.isWellFormed() || ! (scheme == "https" || scheme == "http") || url.getDomain().isEmpty())
        return {};
    const auto local = getLocalFileForURL (url);
    return local != File() && local.isAChildOf (userDownloadsFolder) ? local : File();
}

// Three outcomes: a downloaded copy is shown and named in the metadata, an acceptable link without
// a copy is handed to the image box, and the rest falls back to the local picture. An invalid tree
// yields an empty link and so takes the last way.
void VexmireUI::applyAudioInfo (const ValueTree& info)
{
    const auto link = info.getProperty ("thumb_link").toString();
    if (info.hasProperty ("thumb_link") && link.isNotEmpty())
    {
        const auto local = localCopyOfLink (link);
        if (local.existsAsFile())
        {
            spaceImage.setImage (local.getFullPathName());
            processor.getPresetMeta().setProperty ("thumb_fileName", local.getFileName(), nullptr);
            return;
        }
        if (local != File())
        {
            spaceImage.setImage (link.trim());
            return;
        }
        // A link that is no address or leads out of the Downloads folder is not followed.
    }
    showLocalPicture();
}

File VexmireUI::findLocalPicture (const String& presetName)
{
    const auto name = presetName.removeCharacters (" ");
    auto base = userDownloadsFolder;
    for (auto* part : { "API", "Media", "30", "Vexmire" })
        base = DataFolders::child (base, part);
    // "Big Hall" has become "BigHall" and is tried as "BigHall.png" first. An empty name would
    // look for a file called just ".png".
    if (name.isEmpty() || base == File())
        return {};
    for (auto* extension : { ".png", ".jpeg", ".jpg", ".JPG" })
        if (auto candidate = safeChildFile (base, name + extension); candidate != File() && candidate.existsAsFile())
            return candidate;
    return {};
}

void VexmireUI::showLocalPicture()
{
    const auto picture = findLocalPicture (processor.getPresetMeta().getProperty ("preset_name").toString());
    // By path, not loadImageFile: the box then knows its source, and clearing it clears the picture.
    spaceImage.setImage (picture.existsAsFile() ? picture.getFullPathName() : String());
}
