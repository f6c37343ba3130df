#include "core/TavrinProcessor.h"
#include "engine/EffectsHost.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

class MainProcessorTest : public test::DataRootsTest
{
protected:
    float runConstant (TavrinProcessor& p, float value, int blocks = 20)
    {
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), value, 480);
            p.processBlock (b, midi);
        }
        return b.getSample (0, 479);
    }

    CustomPlayHead head;
};

TEST_F (MainProcessorTest, declaresItsHostParametersInOrder)
{
    TavrinProcessor p;
    const char* expected[] = { "Rec New Loop", "Stack New Loop", "Add New Loop", "Rec Current Loop", "Play Current Loop",
                               "Stop Current Loop", "Stack Current Loop", "Clear Current Loop", "Sync to DAW",
                               "Stack Decay", "Thru", "Loops", "Next Loop", "Previous Loop" };
    ASSERT_EQ (p.getNumParams(), (int) std::size (expected));
    for (int i = 0; i < p.getNumParams(); ++i)
        EXPECT_EQ (p.getParam (i)->getName (100), juce::String (expected[i])) << i;

    EXPECT_EQ (p.getParam (0)->buttonMode, 2);
    EXPECT_EQ (p.getParam (3)->buttonMode, 1);
    EXPECT_TRUE (p.getParam (0)->isMeta);
    EXPECT_NEAR (p.getParam (9)->getRealValue(), -6.0f, 1e-3f);
    EXPECT_EQ (p.getParam (9)->getUnits(), "dB");
    EXPECT_EQ (p.getParam (8)->getRealValue(), 1.0f);
    EXPECT_TRUE (TavrinProcessor::getLastProjectFile().existsAsFile());
    EXPECT_EQ (p.typeId, 30);
    EXPECT_TRUE (p.armToRecord);
}

TEST_F (MainProcessorTest, withNoPadPlayingTheOutputIsTheInputThroughTheThruStrip)
{
    TavrinProcessor p;
    p.makeTopLevel();
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    // Reading the settings counts as loading: the output stays dry until it is done.
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));

    auto* thru = p.getParam (10);
    EXPECT_NEAR (thru->getValue(), 0.05f, 1e-6f);
    EXPECT_EQ (thru->getValueObject(), p.getThruNode().getVolume().getValueObject());
    auto closedGain = juce::Decibels::decibelsToGain (p.getThruNode().getVolume().getRealValue());
    EXPECT_NEAR (runConstant (p, 0.5f), 0.5f * closedGain, 1e-4f);

    thru->setRealValue (0.0f);
    EXPECT_NEAR (runConstant (p, 0.5f), 0.5f, 1e-4f);
    EXPECT_NEAR (p.inputLevel[0].load(), 0.5f, 1e-4f);
    EXPECT_NEAR (p.outputLevel[1].load(), 0.5f, 1e-4f);

    thru->setRealValue (-6.0f);
    EXPECT_NEAR (runConstant (p, 0.5f), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1e-4f);
}

TEST_F (MainProcessorTest, masterSyncDrivesTheHostSyncFlag)
{
    TavrinProcessor p;
    auto* sync = p.getParam (8);
    sync->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (p.hostSync.load());
    sync->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (p.hostSync.load());
}

TEST_F (MainProcessorTest, theEditorIsTheFrameAroundThePadGrid)
{
    TavrinProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paintEntireComponent (g, true);
    EXPECT_TRUE (image.getPixelAt (editor->getWidth() / 2, editor->getHeight() - 5).isOpaque());
}

TEST_F (MainProcessorTest, theMainEffectsChainSurvivesAStateRoundTrip)
{
    juce::MemoryBlock state;
    {
        TavrinProcessor p;
        p.makeTopLevel();
        auto* gain = new juce::PluginDescription();
        gain->name = gain->fileOrIdentifier = "Gain";
        gain->pluginFormatName = "custom";
        gain->category = "Native";
        gain->uniqueId = 43;
        ASSERT_TRUE (p.addPlugin (gain));
        ASSERT_TRUE (test::pumpUntil ([&p] { return p.getEffectsHost()->getSlotProcessor (0) != nullptr; }, 5000));
        p.getStateInformation (state);
    }

    TavrinProcessor restored;
    restored.makeTopLevel();
    ASSERT_EQ (restored.getEffectsHost()->getSlotProcessor (0), nullptr);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (test::pumpUntil ([&restored] {
        auto* fx = restored.getEffectsHost()->getSlotProcessor (0);
        return fx != nullptr && fx->getName() == "Gain";
    }, 5000));

    // A state without the chain leaves it as it is.
    TavrinProcessor bare;
    juce::MemoryBlock bareState;
    bare.getStateInformation (bareState);
    restored.setStateInformation (bareState.getData(), (int) bareState.getSize());
    test::pumpFor (300);
    EXPECT_NE (restored.getEffectsHost()->getSlotProcessor (0), nullptr);
}
