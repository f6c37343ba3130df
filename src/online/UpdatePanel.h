#pragma once

#include "core/MySharedData.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the "Download Updates" window: every product of the maker with the version
    installed here (the children of the user data) and the one the service offers, and a
    button per row that tells whether an update is due and opens the product's page. While no
    answer is there it shows " Checking Online "; when the service cannot be asked (no service
    address), cannot be reached or answers without versions it shows "Network Error" and the
    reason instead, and asks again (while there is an address) at most once per
    retryIntervalMs. Opening it deletes the installers ("*.pkg", "*.exe") older than 3 days
    in the "Updates" folder; the installer of a version that is up to date is deleted when
    the answer arrives. It downloads and installs nothing. Owned and deleted by its window.
    Message thread. */
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    explicit UpdatePanel (juce::ValueTree installedVersions);
    ~UpdatePanel() override;

    /** The "version" of the user-data child named by the product's identifier; 0 without. */
    float getInstalledVersion (const juce::String& product) const;
    /** True when the user data has a child named by the product's identifier. */
    bool isInstalled (const juce::String& product) const;
    /** The installer a download address names in the "Updates" folder: its last path
        component, unescaped and sanitised. Empty when there is none or it names a folder or
        a link. */
    static juce::File getLocalUpdateFile (const juce::URL& download);
    /** The product's page: the https product page setting followed by the product's
        identifier; empty when the setting is not https. */
    juce::URL getProductPage (const juce::String& product) const;

    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** Deletes the "*.pkg" and "*.exe" files (in any letter case) of the "Updates" folder and its subfolders
        (following no links) last modified more than maxInstallerAgeDays ago. */
    static void deleteStaleInstallers();

    bool hasAnswer() const { return availableVersions.isValid() && availableVersions.getNumChildren() > 0; }
    /** Why no versions can be shown ("Network Error" is shown with it); empty while the panel
        checks or shows an answer. */
    juce::String getOfflineReason() const { return offlineReason; }
    int getNumRows() const noexcept { return actionButtons.size(); }
    juce::TextButton* getActionButton (int row) const noexcept { return actionButtons[row]; }
    juce::HyperlinkButton* getProductLink (int row) const noexcept { return productLinks[row]; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    static constexpr int timerIntervalMs = 66;
    static constexpr int retryIntervalMs = 5000;
    static constexpr double maxInstallerAgeDays = 3.0;
    static const juce::Colour downloadColour, updateColour, updateAccentColour, upToDateColour;

private:
    /** A product name that opens its page through the system browser service. */
    class ProductLink : public juce::HyperlinkButton
    {
    public:
        using juce::HyperlinkButton::HyperlinkButton;
        void clicked() override;
    };

    /** Makes the buttons of new rows and sets every row's action state; grows the panel. */
    void updateRows();
    void askForVersions();
    float columnWidth() const { return (float) (getWidth() - 40) * 0.25f; }

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree installedVersions;
    juce::ValueTree availableVersions;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> actionButtons;
    API_Adaptor webClient;
    juce::int64 lastAskedMs = 0;
    juce::String offlineReason;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
