#pragma once

#include "EffectEditor.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/ImageBox.h"
#include "online/SearchLayout.h"
#include "web/API_Adaptor.h"
#include <functional>
#include <memory>

class VexmireProcessor;

/** The convolution echo's editor: a picture of the space as background, a knob panel with
    the output meter and a browser of impulse presets with a load button, each opened by its
    toggle; a full-size alert while the echo reports feedback and a notice while its impulse
    file is missing. Administrators with "Show Debug" on also see the inner compressor's
    curve, the inner equaliser's editor and a button to upload a picture of the space.

    Loading an impulse file makes it a new preset of the file's name (administrators also
    save and upload it); a file that does not load changes nothing. The picture follows the
    preset's asset: asked of the service without waiting, an answer applied only while its
    asset is still the current one, else looked up in the local picture folder. Natural
    size 920 x 460. Message thread. */
class VexmireUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    /** Covers the editor while the echo reports feedback; a click clears the report. */
    class FeedbackAlert : public juce::Component,
                          private juce::Timer
    {
    public:
        static constexpr int tickMs = 333;

        explicit FeedbackAlert (VexmireProcessor* processor);
        ~FeedbackAlert() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        /** Called at every tick, after the alert has looked at the flag. */
        std::function<void()> onTick;

    private:
        void timerCallback() override;

        VexmireProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackAlert)
    };

    /** The echo's knobs: three bars on top, the four bands as squares below; the last
        parameter ("Out") is the output meter's fader and gets no knob of its own here. */
    class ParamPanel : public EffectEditor
    {
    public:
        explicit ParamPanel (VexmireProcessor* processor);

        void paint (juce::Graphics&) override;
        void resized() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPanel)
    };

    explicit VexmireUI (VexmireProcessor* processor);
    ~VexmireUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Loads an impulse file chosen by the user ("wav", "aif", "aiff" or "mp3" in its
        extension) and makes it the current preset; an administrator's is saved and
        uploaded. A file that does not load changes nothing and sends nothing. */
    void loadImpulseFile (const juce::File& file);
    /** Shows a chosen picture ("png", "jpg" or "jpeg") and, for an administrator's preset
        with an asset on the service, uploads it as the asset's thumbnail without waiting. */
    void loadSpaceImage (const juce::File& file);
    /** Brings the background up to date with the current asset: none without an asset,
        else the service's answer (asked for without waiting) or the local picture folder. */
    void refreshImpulseInfo();

    /** True when an extension word of the file's own name contains one of words (ignoring
        case); a dot in a folder name does not count. */
    static bool extensionMatches (const juce::File& file, const juce::StringArray& words);
    /** The local picture of a preset name: Downloads/API/Media/30/Vexmire/<name without
        blanks> with ".png", ".jpeg", ".jpg" or ".JPG", the first that exists; else none. */
    static juce::File findLocalPicture (const juce::String& presetName);
    /** The file a "thumb_link" stands for inside the Downloads folder; empty for a link that
        is no web address or whose path would leave the folder. */
    static juce::File localCopyOfLink (const juce::String& link);

    /** True while the impulse path names no existing file (as last checked). */
    bool isImpulseMissing() const noexcept { return impulseMissing; }
    /** The asset whose answer is awaited; -1 when none. */
    int getAwaitedAssetId() const noexcept { return awaitedAssetId; }

    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    juce::DrawableButton& getArtButton() noexcept { return artButton; }
    juce::DrawableButton& getShowControlsButton() noexcept { return showControlsButton; }
    juce::DrawableButton& getShowBrowserButton() noexcept { return showBrowserButton; }
    AudioLevelIndicator& getOutputMeter() noexcept { return outputMeter; }
    ImageBox& getSpaceImage() noexcept { return spaceImage; }
    API_Adaptor& getClient() noexcept { return client; }
    SearchLayout& getBrowser() noexcept { return browser; }
    FeedbackAlert& getFeedbackAlert() noexcept { return feedbackAlert; }
    ParamPanel& getParamPanel() noexcept { return paramPanel; }
    /** The administrator's views; null for other users. */
    juce::Component* getCompressorCurve() const noexcept { return compressorCurve.get(); }
    juce::Component* getEqualiserEditor() const noexcept { return equaliserEditor.get(); }

private:
    class ThumbnailUpload;

    /** Shows the missing-impulse notice (and drops the picture) when the file has gone. */
    void checkImpulseFile();
    /** The output meter's glow follows the feedback flag. */
    void refreshFeedbackGlow();
    /** Takes the client's answer for the awaited asset; stale ones are dropped. */
    void takeAudioInfoAnswer();
    void applyAudioInfo (const juce::ValueTree& info);
    void showLocalPicture();
    bool showsAdminViews();

    VexmireProcessor& processor;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton artButton { "art", juce::DrawableButton::ImageOnButtonBackground };
    AudioLevelIndicator outputMeter;
    juce::DrawableButton showControlsButton { "controls", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton showBrowserButton { "controls", juce::DrawableButton::ImageOnButtonBackground };
    ImageBox spaceImage;
    API_Adaptor client;
    SearchLayout browser;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> compressorCurve, equaliserEditor;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect meterGlow;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<ThumbnailUpload> thumbnailUpload;

    bool impulseMissing = false;
    bool glowing = false;
    int awaitedAssetId = -1, answeredAssetId = -1;
    juce::uint32 handledAnswerTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexmireUI)
};
