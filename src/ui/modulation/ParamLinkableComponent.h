#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

/** Mix-in of the parameter controls. While a view sets the link, the controls offer the
    owner's parameter list in their menus and rename themselves after their parameter when
    it changes. Message thread. */
class ParamLinkableComponent
{
public:
    explicit ParamLinkableComponent (const juce::String& name) : linkableName (name) {}
    virtual ~ParamLinkableComponent() = default;

    /** Owner of the parameters the control may be re-pointed to; null unless a view sets it. */
    ObjectWithParamArray* link = nullptr;
    juce::String linkableName;
};
