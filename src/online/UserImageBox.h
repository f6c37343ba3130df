#pragma once

#include "core/MySharedData.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** A web-service user's profile image: asks the service for the user's account information,
    shows the cached copy of its "profile_image" and downloads it into the cache. The signed-in
    user's own box lets a click choose a new picture, which is cut to its centred square,
    scaled to 80 x 80, written as "Profile Image.jpeg" in the per-user settings folder and
    uploaded. Its owner places it. Message thread. */
class UserImageBox : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener
{
public:
    UserImageBox();
    ~UserImageBox() override;

    /** Shows that user's image: the same id again does nothing; another clears the image to
        grey and queues the account information (nothing is sent below 1). */
    void setUserId (int userId);
    int getUserId() const noexcept { return userId; }

    /** The chooser's result: an empty path or a file that is not a readable JPEG or PNG
        changes nothing; otherwise the new picture replaces the box's image and the file
        (written through a temporary file) and is uploaded after a good write. */
    void setProfileImageFile (const juce::File& chosen);

    /** Replaces the shown image (the profile page loads the saved file through this). */
    void setImage (const juce::Image& newImage);
    const juce::Image& getImage() const noexcept { return image; }
    /** "Profile Image.jpeg" in the per-user settings folder. */
    const juce::File& getImageFile() const noexcept { return imageFile; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    /** Opens a chooser and later hands its result (an empty file when cancelled) to the
        callback. The default launches the chooser asynchronously; tests replace it. */
    using ChooserLauncher = std::function<void (juce::FileChooser&, std::function<void (const juce::File&)>)>;
    static ChooserLauncher& chooserLauncher();
    /** The chooser the last click opened; null before one did. */
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

    /** The square crop and 80 x 80 scaling a chosen picture goes through. */
    static juce::Image makeProfilePicture (const juce::Image& source);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor webClient;
    juce::Image image { juce::Image::RGB, 200, 200, true };
    juce::File imageFile;
    int userId = -1;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
