/*
 * Gives parameter tests a processor that listens to what is registered through it and logs what it
 * hears, in order of arrival. registerParam connects a parameter, the two listener callbacks turn
 * value and gesture changes into events, and tests take the log whole or count one kind. Callbacks
 * and readers share one lock, since a parameter may notify from any thread.
 */
#pragma once

#include "core/ObjectWithParamArray.h"
#include "core/PlainProcessor.h"

namespace test
{
    /** The least processor that parameters can be registered with: it owns what it
        registers and records the host callbacks its parameters make. */
    class ParamTestHost : public PlainProcessor,
                          public ObjectWithParamArray,
                          private juce::AudioProcessorParameter::Listener
    {
    public:
        struct Event
        {
            enum Kind { value, gestureBegin, gestureEnd } kind;
            int index;
            float newValue;
            juce::uint32 time;
            bool onMessageThread;
        };

        ParamTestHost() = default;
        ~ParamTestHost() override = default;

        /** Registers the parameter with this processor, as a host would see it. */
        MidiParam* registerParam (MidiParam* p)
        {
            /* The parameter goes into both lists. addParameter hands ownership to the JUCE
               processor, so the caller passes a heap object and does not delete it. */
            addParam (p);
            addParameter (p);
            p->markOwnedByHost();
            p->addListener (this);
            return p;
        }

        std::vector<Event> takeEvents()
        {
            const juce::ScopedLock sl (eventLock);
            /* Copying and clearing under one lock means an event that arrives meanwhile lands in
               the next call's result and is not lost. */
            auto copy = events;
            events.clear();
            return copy;
        }

        int count (Event::Kind kind)
        {
            const juce::ScopedLock sl (eventLock);
            return (int) std::count_if (events.begin(), events.end(), [kind] (const Event& e) { return e.kind == kind; });
        }

        const juce::String getName() const override { return "ParamTestHost"; }

    private:
        void record (Event::Kind kind, int index, float v)
        {
            const juce::ScopedLock sl (eventLock);
            events.push_back ({ kind, index, v, juce::Time::getMillisecondCounter(),
                                juce::MessageManager::existsAndIsCurrentThread() });
        }
        void parameterValueChanged (int index, float v) override { record (Event::value, index, v); }
        void parameterGestureChanged (int index, bool starting) override
        {
            record (starting ? Event::gestureBegin : Event::gestureEnd, index, 0.0f);
        }

        juce::CriticalSection eventLock;
        std::vector<Event> events;
    };
}
