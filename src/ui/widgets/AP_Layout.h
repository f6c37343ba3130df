#pragma once

#include "ColorShiftingComponent.h"
#include "CachedPicture.h"
#include "CPU_Monitor.h"
#include "ColorShifter.h"
#include "MetronomeWidget.h"
#include "NotificationScreen.h"
#include "OB_Button.h"
#include "PresetQuickLaunch.h"
#include "core/MySharedData.h"
#include "ui/modulation/ModToolbar.h"
#include "presets_library/PresetsComboBox.h"
#include "core/SharedClockTimer.h"
#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;
class MidiParam;

/** The header bar around every processor's content component, which it owns: one row of
    21-pixel controls (enable and "live" switches, automation tools, the processor's own
    header components, preset selector with previous/next, browse, save and refresh, the
    favourites switch, metronome, CPU monitor and the main menu), two optional rows below it
    (favourites and the modulator toolbar), then the content at its natural size. The header
    sizes itself to fit, tints itself while the processor is disabled or live, and opens the
    program's secondary windows. Message thread. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public SharedClockTimer
{
public:
    /** processor must be an InternalPlugin; content is taken over. */
    AP_Layout (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    /** Shows the preset selector, "<", ">", browse, save and favourites. */
    void showPresetControls();
    /** Appends c (owned by the caller) to the top row, after the automation-tools switch. */
    void addToHeader (juce::Component* c);
    void addHeaderComponent (juce::Component* c) { addToHeader (c); }

    void openAccountWindow();
    /** The modulation page for a parameter (index 0 when null or not the processor's),
        showing modulatorIndex unless it is -1. */
    void openModsWindow (MidiParam* parameter, int modulatorIndex);
    void openUpdatesWindow();
    void openUpdatePanel() { openUpdatesWindow(); }
    /** Only for a stand-alone (or undefined) wrapper: the device page. */
    void openAudioSettingsWindow();

    /** The main menu as the menu button shows it. */
    juce::PopupMenu buildMainMenu();
    /** The main menu's callback. */
    static void menuItemChosen (int result, AP_Layout* header);

    /** True when the processor runs stand-alone (or its wrapper is unknown). */
    bool isStandaloneWrapper() const;

    /** The content fills the header and the rows are not laid out (the frame sets it). */
    void setFullContentMode (bool shouldFill) { fullContentMode = shouldFill; }
    bool isFullContentMode() const noexcept { return fullContentMode; }

    juce::Component* getContent() const noexcept { return content.get(); }
    /** The processor the header belongs to. */
    InternalPlugin* getProcessor() const noexcept { return processor; }
    float getNaturalWidth() const noexcept { return naturalWidth; }
    float getNaturalHeight() const noexcept { return naturalHeight; }
    int getHighlightState() const noexcept { return highlightState; }
    ColorShifter* getColourChanger() const noexcept { return colourChanger.getComponent(); }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void timerCallback() override;

    MetronomeWidget metronome;
    std::unique_ptr<NotificationScreen> notificationScreen;
    std::unique_ptr<CPU_Monitor> cpuMonitor;
    std::unique_ptr<OB_Button> enableButton, liveButton;
    std::unique_ptr<ModToolbar> modToolbar;
    juce::DrawableButton automationToolsButton { "Automation Tools", juce::DrawableButton::ImageOnButtonBackground };
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    juce::DrawableButton favoritesButton { "favorites", juce::DrawableButton::ImageOnButtonBackground };
    std::unique_ptr<PresetsComboBox> presetsCombo;
    juce::TextButton nextButton, previousButton;
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton debugButton { "DEBUG" };

private:
    /** Shows content in a floating window over a new backdrop. */
    void openWindow (const juce::String& title, juce::Component* windowContent);

    juce::SharedResourcePointer<MySharedData> sharedData;
    InternalPlugin* processor;
    std::unique_ptr<juce::Component> content;
    juce::Array<juce::Component*> extraComponents;
    bool presetsShown = true;
    int highlightState = 0;
    float naturalWidth = 0.0f, naturalHeight = 0.0f;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    bool fullContentMode = false;
    CachedPicture background { juce::Image::RGB };
    juce::Component::SafePointer<ColorShifter> colourChanger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
