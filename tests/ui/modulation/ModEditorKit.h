#pragma once

#include "ui/UiTestKit.h"
#include "support/ScopedTransport.h"
#include "ui/widgets/StyleSheet.h"
#include <functional>

/** Helpers for the modulator editor tests: the look and feel, an on-screen host for a
    component, the shared transport, and artefacts in both themes. Message thread. */
namespace test::modui
{
    /** Puts c on the desktop at (60, 60) with the given size, showing. */
    inline void show (juce::Component& c, int w, int h)
    {
        c.setBounds (60, 60, w, h);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    /** Moves the real pointer and the mouse machinery to a local position of an on-screen
        component, no button held: hover drawing reads the live pointer. */
    inline bool hover (juce::Component& c, juce::Point<int> position)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (position));
        return test::ui::sendPeerMouse (c, position, {});
    }

    /** A page background in the theme's colour 10000 under an editor, as the modulation
        page shows it. */
    class Backdrop : public juce::Component
    {
    public:
        explicit Backdrop (std::unique_ptr<juce::Component> content) : editor (std::move (content)) { addAndMakeVisible (*editor); }
        void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
        void resized() override { editor->setBounds (getLocalBounds()); }
        std::unique_ptr<juce::Component> editor;
    };

    using ScopedTransport = test::ScopedTransport;

    /** Builds a component with make, sizes it, snapshots it in the dark and the light theme
        and writes name + "-dark" / "-light"; returns the two images. */
    inline std::array<juce::Image, 2> artefactsInBothThemes (const juce::String& name, int w, int h,
                                                             const std::function<std::unique_ptr<juce::Component>()>& make)
    {
        std::array<juce::Image, 2> images;
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        if (sheet == nullptr)
            return images;
        const std::pair<const char*, juce::Colour> themes[] = { { "dark", StyleSheet::getDefaultSeed() },
                                                               { "light", juce::Colour (0xffd8e4f0) } };
        for (size_t i = 0; i < 2; ++i)
        {
            sheet->setSeedColour (themes[i].second);
            Backdrop c (make());
            show (c, w, h);
            images[i] = test::ui::snapshot (c);
            test::ui::writeArtefact (images[i], name + "-" + themes[i].first);
        }
        sheet->setSeedColour (StyleSheet::getDefaultSeed());
        return images;
    }
}
