#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** The editor frame's header bar: title, preset controls and extra header components. */
class AP_Layout : public juce::Component
{
public:
    explicit AP_Layout (InternalPlugin* processor);

    void addHeaderComponent (juce::Component* c);
    void showPresetControls();
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int headerHeight = 40;

private:
    InternalPlugin* processor;
    juce::Array<juce::Component*> extraComponents;
    juce::Label title;
    bool presetControlsShown = false;
};

/** The editor frame every processor's createEditor returns: the header bar above the
    processor's content component, which it owns. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    AP_Editor (juce::Component* content, InternalPlugin* processor);
    ~AP_Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    AP_Layout& getLayout() noexcept { return layout; }
    juce::Component* getContent() const noexcept { return content.get(); }

private:
    InternalPlugin* owner;
    AP_Layout layout;
    std::unique_ptr<juce::Component> content;
};
