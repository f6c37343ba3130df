#pragma once

#include "MidiParam.h"

/** Owner of an ordered list of MidiParams: every processor, the effects chain and its slots.
    The index is the parameter's number everywhere. */
class ObjectWithParamArray
{
public:
    struct Group
    {
        int first = 0;
        int last = 0;
        juce::String name;
    };

    ObjectWithParamArray() = default;
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() { return params.size(); }
    virtual MidiParam* getParam (int index) { return juce::isPositiveAndBelow (index, params.size()) ? params.getUnchecked (index) : nullptr; }
    virtual juce::String getParamName (int) { return "gah"; }
    virtual ParameterValueObject* getParamValueObject (int index)
    {
        auto* p = getParam (index);
        return p != nullptr ? p->getValueObject() : nullptr;
    }

    void addParamGroup (int first, int last, const juce::String& name) { groups.add ({ first, last, name }); }
    juce::String findGroupName (int index) const;

    /** Appends "Parameter<n>" (range 0..1) until index exists. Message thread. */
    MidiParam* getOrCreateParam (int index);

    /** Appends a parameter and takes ownership of it; returns it. */
    MidiParam* addParam (MidiParam* p)
    {
        params.add (p);
        return p;
    }

    const juce::Array<MidiParam*>& getParams() const noexcept { return params; }

protected:
    juce::Array<Group> groups;
    juce::Array<MidiParam*> params;

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
