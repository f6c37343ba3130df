/*
 * Shows one user's picture and lets the signed-in user replace it by a click. A new id queues an
 * account query on the box's web client; the client's change messages lead to
 * changeListenerCallback, which takes the image link from the answer, shows a cached copy if there
 * is one and requests the download. A click runs the other way: chooser, decoding, square crop,
 * JPEG file, upload. An id of -1 stands for nobody and paints an icon instead of a picture.
 */
#include "UserImageBox.h"
#include "online/AccountData.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "core/SafeImageDecoder.h"
#include "ui/widgets/ImageBox.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

using namespace juce;

namespace
{
    const Colour userImageGrey (0xff555555);

    /** The picture of a chosen file with an image extension; invalid when unreadable. */
    Image decodeUserImageFile (const File& file)
    {
        // The extension is only a first filter; whether the content is an image is decided by the
        // decoder.
        if (ImageFileFormat::findImageFormatForFileExtension (file) == nullptr)
            return {};
        return SafeImageDecoder::loadFrom (file);
    }
}

UserImageBox::ChooserLauncher& UserImageBox::chooserLauncher()
{
    // One launcher serves all boxes: it is handed out by reference, so assigning to it changes
    // what every later click runs.
    static ChooserLauncher launcher = [] (FileChooser& fc, std::function<void (const File&)> done)
    {
        // launchAsync returns at once, so the callback keeps its own copy of done, and the caller
        // must keep the FileChooser alive until the dialog ends.
        fc.launchAsync (FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles,
                        [done] (const FileChooser& c) { done (c.getResult()); });
    };
    return launcher;
}

UserImageBox::UserImageBox()
{
    imageFile = DataFolders::child (userSettingsFolder, "Profile Image.jpeg");
    image.clear (image.getBounds());
    // Listening starts before setUserId queues the first query, so its answer is heard.
    webClient.addChangeListener (this);
    setMouseCursor (MouseCursor::PointingHandCursor);
    setUserId (sharedData->getUserId());
}

UserImageBox::~UserImageBox()
{
    chooser.reset();
    webClient.removeChangeListener (this);
}

void UserImageBox::setUserId (int newUserId)
{
    // Owners may call this on every refresh: the same id neither wipes the picture nor queues
    // another query.
    if (newUserId == userId)
        return;
    userId = newUserId;
    image.clear (image.getBounds(), userImageGrey);
    webClient.getUserInfo (userId);
    repaint();
}

void UserImageBox::setImage (const Image& newImage)
{
    image = newImage;
    repaint();
}

Image UserImageBox::makeProfilePicture (const Image& source)
{
    if (! source.isValid())
        return {};
    // The shorter side gives the square. A 300 x 200 picture has c = 200 and is cut at x = 50, y =
    // 0, losing 50 pixels at the left and right.
    const int c = jmin (source.getWidth(), source.getHeight());
    const auto square = source.getClippedImage ({ (source.getWidth() - c) / 2, (source.getHeight() - c) / 2, c, c });
    return square.rescaled (80, 80);
}

void UserImageBox::setProfileImageFile (const File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || ! chosen.existsAsFile())
        return;

    // Decoded before anything is touched: a damaged file leaves the old picture in place.
    const auto decoded = decodeUserImageFile (chosen);
    if (! decoded.isValid() || decoded.getWidth() < 1 || decoded.getHeight() < 1)
        return;

    const auto picture = makeProfilePicture (decoded);
    JPEGImageFormat jpeg;
    // The picture is shown even when the file could not be written, but only a completed write is
    // uploaded, because the upload reads that file.
    const bool written = imageFile != File()
                         && writeFileSafely (imageFile, [&] (OutputStream& out) { return jpeg.writeImageToStream (picture, out); });
    image = picture;
    if (written)
        webClient.uploadProfileImage (imageFile);
}

void UserImageBox::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (userImageGrey);

    if (userId == -1)
    {
        if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        {
            const int s = w / 2;
            sheet->userIcon.drawWithin (g, Rectangle<int> (w / 2 - s / 2, h / 2 - s / 2, s, s).toFloat(),
                                        RectanglePlacement::centred, 1.0f);
        }
    }
    else if (image.isValid())
    {
        g.drawImageWithin (image, 0, 0, w, h, RectanglePlacement::centred);
    }

    paintHoverFrame (g, *this);
}

void UserImageBox::mouseDown (const MouseEvent&)
{
    // Only the signed-in user's own box changes the picture.
    if (userId == -1 || (int) sharedData->userData.getProperty ("userId", -1) != userId)
        return;

    chooser = std::make_unique<FileChooser> ("Set Profile Image", File(), "*.jpg, *.jpeg, *.png", true);
    // The dialog can outlive the box; the SafePointer then yields null and the result is dropped.
    chooserLauncher() (*chooser, [safe = SafePointer<UserImageBox> (this)] (const File& result)
    {
        if (auto* box = safe.getComponent())
            box->setProfileImageFile (result);
    });
}

void UserImageBox::changeListenerCallback (ChangeBroadcaster*)
{
    if (webClient.getResponseCount() > 9)
        webClient.expireResponses();

    auto answers = webClient.getResponses();
    // The loop runs over a copy of the list, so removing a response from the client does not shift
    // its indices.
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (AccountData::isUserInfoAnswer (answer))
        {
            const auto link = answer.tree.getProperty ("profile_image").toString();
            if (link.isEmpty())
                continue;
            const URL url (link);
            const auto local = getLocalFileForURL (url);
            if (local != File() && local.existsAsFile())
                image = SafeImageDecoder::loadFrom (local);
            webClient.downloadToCache (url);
        }
        else if (answer.url.toString (false).startsWith ("file"))
        {
            if (ImageBox::isShownImageFile (answer.text))
            {
                // The answer is removed once its file is loaded, so later change messages do not
                // decode it again.
                image = SafeImageDecoder::loadFrom (File (answer.text));
                webClient.removeResponse (answer);
            }
        }
    }
    repaint();
}
