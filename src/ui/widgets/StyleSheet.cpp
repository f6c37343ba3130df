#include "StyleSheet.h"

StyleSheet::StyleSheet()
{
    setSeedColour (seedColour);
}

void StyleSheet::setSeedColour (juce::Colour seed)
{
    seedColour = seed;
    auto base = seed;
    setColourScheme ({ base, base.darker (0.3f), base.brighter (0.1f), base.brighter (0.6f),
                       juce::Colours::white, base.brighter (0.8f), juce::Colours::white,
                       base.brighter (0.4f), juce::Colours::white });
}

namespace
{
    std::unique_ptr<StyleSheet>& installedSheet()
    {
        static std::unique_ptr<StyleSheet> sheet;
        return sheet;
    }
}

void ensureStyleSheet()
{
    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;
    auto& sheet = installedSheet();
    auto fresh = std::make_unique<StyleSheet>();
    juce::LookAndFeel::setDefaultLookAndFeel (fresh.get());
    sheet = std::move (fresh);
}

void releaseStyleSheet()
{
    auto& sheet = installedSheet();
    if (sheet == nullptr)
        return;
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == sheet.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    sheet.reset();
}
