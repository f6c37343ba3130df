#pragma once

#include "modulation/AutoMod.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** Base of the modulator editors: holds a counted reference to the edited modulator, so the
    modulator lives at least as long as an editor that shows it, even after its slot has been
    given another one. Paints nothing and sets no size; the owner lays it out. Message
    thread. */
class AutoModEditor : public ColorShiftingComponent
{
public:
    explicit AutoModEditor (AutoMod::Ptr mod) : modulator (std::move (mod)) {}
    ~AutoModEditor() override = default;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

protected:
    AutoMod::Ptr modulator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModEditor)
};
