#pragma once

#include "ui/UiTestKit.h"
#include "core/MidiParam.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_Slider.h"

/** Checks that a parameter's button or switch inside a view draws the parameter's icon and
    not its name. The view is rendered three times: as it is, with the icons taken away (the
    name shows where the control draws one) and with the name taken away too (the bare face).
    Message thread. */
namespace test::ui
{
    /** The parameter button or switch bound to p: root itself, or a visible one inside root. */
    inline juce::Component* findParamControl (juce::Component& root, const MidiParam* p)
    {
        if (auto* b = dynamic_cast<OB_Button*> (&root); b != nullptr && b->getMidiParam() == p)
            return b;
        if (auto* s = dynamic_cast<OB_Slider*> (&root); s != nullptr && s->getMidiParam() == p)
            return s;
        for (auto* child : root.getChildren())
            if (child->isVisible())
                if (auto* found = findParamControl (*child, p))
                    return found;
        return nullptr;
    }

    /** The three renderings of the control's area of view. */
    struct ParamControlRenderings
    {
        juce::Image withIcon, asName, bare;
    };

    inline ParamControlRenderings renderParamControl (juce::Component& view, juce::Component& control, MidiParam& p)
    {
        const auto area = view.getLocalArea (&control, control.getLocalBounds());
        auto crop = [&] { return snapshot (view).getClippedImage (area).createCopy(); };
        auto& vo = *p.getValueObject();
        ParamControlRenderings r;
        r.withIcon = crop();
        const auto icons = vo.iconPaths;
        const auto name = p.MidiLearner::label;
        vo.iconPaths = {};
        r.asName = crop();
        p.MidiLearner::label = {};
        r.bare = crop();
        p.MidiLearner::label = name;
        vo.iconPaths = icons;
        return r;
    }

    /** The control of p inside view shows an icon of some size and none of the name's
        pixels: where the name rendering differs from the bare face, the rendering with the
        icon rarely matches the name rendering. */
    inline ::testing::AssertionResult drawsParamIcon (juce::Component& view, MidiParam& p)
    {
        const auto name = p.getName (100);
        auto* control = findParamControl (view, &p);
        if (control == nullptr)
            return ::testing::AssertionFailure() << "no visible control shows \"" << name << "\"";
        const auto& vo = *p.getValueObject();
        if (vo.iconPaths[0].isEmpty() && vo.iconPaths[1].isEmpty())
            return ::testing::AssertionFailure() << "\"" << name << "\" has no icon";

        const auto r = renderParamControl (view, *control, p);
        constexpr int inkTolerance = 24, sameTolerance = 8;
        const int w = r.withIcon.getWidth(), h = r.withIcon.getHeight();
        int ink = 0, namePixels = 0, nameShown = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto icon = r.withIcon.getPixelAt (x, y), bare = r.bare.getPixelAt (x, y);
                ink += channelDistance (icon, bare) > inkTolerance ? 1 : 0;
                if (channelDistance (r.asName.getPixelAt (x, y), bare) > inkTolerance)
                {
                    ++namePixels;
                    nameShown += channelDistance (icon, r.asName.getPixelAt (x, y)) <= sameTolerance ? 1 : 0;
                }
            }

        const int needed = juce::jmax (8, w * h / 64);
        if (ink < needed)
            return ::testing::AssertionFailure() << "\"" << name << "\" draws " << ink << " icon pixels in " << w << " x " << h
                                                 << ", fewer than " << needed;
        if (namePixels > 0 && 2 * nameShown > namePixels)
            return ::testing::AssertionFailure() << "\"" << name << "\" still shows its name: " << nameShown << " of "
                                                 << namePixels << " name pixels";
        return ::testing::AssertionSuccess();
    }
}
