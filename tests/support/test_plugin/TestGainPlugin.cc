// A gain plug-in for the hosting tests: parameter 0 is the gain in dB (-60..6) with plain
// numeric texts, parameter 1 a numeric "Trim" (0..12), the rest word-valued switches,
// the last one the bypass.
#include <juce_audio_processors/juce_audio_processors.h>
#include <unistd.h>

namespace
{
    juce::String wholeNumber (float v, int) { return juce::String (juce::roundToInt (v)); }

    /** The file a test of this process creates to hold the instantiation open. */
    juce::File holdFile()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("TavrinTestGain-" + juce::String ((int) ::getpid()) + ".hold");
    }
}

class TestGainPlugin : public juce::AudioProcessor
{
public:
    TestGainPlugin()
        : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", { -60.0f, 6.0f }, 0.0f,
                                                            juce::AudioParameterFloatAttributes().withLabel ("dB")
                                                                                                 .withStringFromValueFunction (wholeNumber)));
        addParameter (new juce::AudioParameterFloat ({ "trim", 1 }, "Trim", { 0.0f, 12.0f }, 3.0f,
                                                     juce::AudioParameterFloatAttributes().withLabel ("st")
                                                                                          .withStringFromValueFunction (wholeNumber)));
        for (int i = 2; i < 11; ++i)
            addParameter (new juce::AudioParameterBool ({ "switch" + juce::String (i), 1 }, "Switch " + juce::String (i), i % 2 == 0));
        // Our own bypass keeps the wrapper from adding a thirteenth parameter.
        addParameter (bypass = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false));

        // A slow instantiation, so tests can see what runs while a load is under way. A test
        // can hold it open instead: while the hold file of this process exists the constructor
        // waits (a minute at most), and its ".entered" sibling says it got there. A file, not
        // an environment variable: setting one while other threads read theirs is a race.
        if (const auto gate = holdFile(); gate.exists())
        {
            gate.getSiblingFile (gate.getFileName() + ".entered").create();
            for (int i = 0; i < 6000 && gate.exists(); ++i)
                juce::Thread::sleep (10);
        }
        else
        {
            juce::Thread::sleep (200);
        }
    }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

    const juce::String getName() const override { return "TavrinTestGain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        return l.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && l.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (juce::Decibels::decibelsToGain (gain->get(), -60.0f));
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& dest) override
    {
        juce::MemoryOutputStream out (dest, false);
        for (auto* p : getParameters())
            out.writeFloat (p->getValue());
    }

    void setStateInformation (const void* data, int size) override
    {
        juce::MemoryInputStream in (data, (size_t) size, false);
        for (auto* p : getParameters())
            if (in.getNumBytesRemaining() >= 4)
                p->setValueNotifyingHost (in.readFloat());
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterBool* bypass = nullptr;
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TestGainPlugin(); }
