#pragma once

#include "MidiParam.h"

/** Owner of an ordered list of MidiParams: every processor, the effects chain and its slots.
    The index is the parameter's number in every interface here.

    The list is changed on the message thread while the owner is built, loaded or linked
    (or on a load thread while the owner is not processing); the audio thread only reads
    parameters by index. Linking swaps value objects; replaced ones are released only after
    a grace period (see MidiParam::setValueObject). */
class ObjectWithParamArray
{
public:
    /** A named range of parameter indexes, inclusive at both ends. */
    struct Group
    {
        int first = 0;
        int last = 0;
        juce::String name;
    };

    /** Item ids of a parameter menu: the parameter's index plus this. */
    static constexpr int paramMenuIdBase = 30000;

    ObjectWithParamArray() = default;
    /** Deletes the parameters from the last to the first (except those the host owns). */
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() { return params.size(); }
    /** Null when index is out of range. */
    virtual MidiParam* getParam (int index) { return juce::isPositiveAndBelow (index, params.size()) ? params.getUnchecked (index) : nullptr; }
    /** A placeholder that owners such as the effects chain override. */
    virtual juce::String getParamName (int) { return "gah"; }
    /** The parameter's value object; null when index is out of range. */
    virtual ParameterValueObject* getParamValueObject (int index)
    {
        auto* p = getParam (index);
        return p != nullptr ? p->getValueObject() : nullptr;
    }

    void addParamGroup (int first, int last, const juce::String& name) { groups.add ({ first, last, name }); }
    /** The name of the last group holding index; empty when none does. */
    juce::String findGroupName (int index) const;

    /** Appends "Parameter<index>" (range 0..1) until index exists and returns that
        parameter; the list is never shortened. Message thread. */
    MidiParam* getOrCreateParam (int index);

    /** Mirrors the source's parameters: each of this array's parameters in turn shares the
        value object of the source's next parameter that is not "Enabled"; the surplus is
        unlinked. A null source unlinks every parameter. Message thread. */
    void linkParamsTo (ObjectWithParamArray* source);

    /** Fills a menu with the source's parameters, item id paramMenuIdBase + index, ticking
        the one that shares current's value object. Message thread. */
    static void fillParamMenu (juce::PopupMenu& menu, ObjectWithParamArray* source, MidiParam* current);

    /** The settings-file entries of every parameter, in order. */
    void saveMidiMaps (juce::ValueTree settings);
    void loadMidiMaps (juce::ValueTree settings);

    /** Appends a parameter and takes ownership of it; returns it. Message thread. */
    MidiParam* addParam (MidiParam* p)
    {
        params.add (p);
        return p;
    }

    const juce::Array<MidiParam*>& getParams() const noexcept { return params; }

    /** The name that getOrCreateParam and linkParamsTo give the parameter at index. */
    static juce::String generatedParamName (int index) { return "Parameter" + juce::String (index); }

protected:
    juce::Array<Group> groups;
    juce::Array<MidiParam*> params;

private:
    void appendGeneratedParam() { params.add (new MidiParam (generatedParamName (params.size()), juce::NormalisableRange<float> (0.0f, 1.0f))); }

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
