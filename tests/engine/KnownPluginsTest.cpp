/*
 * Checks how the shared plug-in list comes out of its file and survives changes. One test writes
 * broken list files and reads each through MySharedData. The other scans a copied VST3 into the
 * list, gives a slot a built-in description and compares the counts before and after. Because the
 * list file is read when the first SharedResourcePointer appears, a test must write the file
 * before it takes one.
 */
#include "engine/HostedPluginKit.h"
#include <gtest/gtest.h>

namespace known_plugins_test
{

using namespace test;

namespace
{
    int countBuiltIns (const juce::Array<juce::PluginDescription>& types)
    {
        int n = 0;
        for (auto& t : types)
            n += (t.category == "Native" && t.pluginFormatName == "custom") ? 1 : 0;
        return n;
    }

    // Needs the exact format name and gives null when none matches, so callers must check before
    // they use it.
    juce::AudioPluginFormat* findFormat (MySharedData& sd, const juce::String& name)
    {
        for (auto* f : sd.formatManager.getFormats())
            if (f->getName() == name)
                return f;
        return nullptr;
    }
}

class KnownPluginsTest : public DataRootsTest {};

TEST_F (KnownPluginsTest, aDamagedListFileGivesOnlyTheBuiltIns)
{
    // The last text is well-formed XML with a plausible plug-in entry but another root tag, so a
    // count of 20 shows that its entry was not taken in.
    const char* damaged[] = {
        "this is not xml",
        "<?xml version=\"1.0\"?>\n<KNOWNPLUGINS><PLUGIN name=\"Cut",
        "",
        "<OTHERLIST><PLUGIN name=\"Stray\" format=\"VST3\" file=\"/x.vst3\" uid=\"7\"/></OTHERLIST>",
    };
    for (auto* text : damaged)
    {
        auto file = MySharedData::getKnownPluginsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));

        // Held inside the loop so that it is released after each pass; one holder outside would
        // keep a single list alive and the later texts would go unread.
        juce::SharedResourcePointer<MySharedData> sd; // the first holder reads the file
        auto types = sd->knownPlugins.getTypes();
        EXPECT_EQ (types.size(), 20) << text;
        EXPECT_EQ (countBuiltIns (types), 20) << text;
        EXPECT_EQ (sd->getEffectPluginTypes().size(), 20) << text;
    }
}

TEST_F (KnownPluginsTest, refreshingTheBuiltInsKeepsAScannedPlugin)
{
    // Scan a folder that holds a copy of the test plug-in.
    auto folder = roots.folder().getChildFile ("VST3");
    ASSERT_TRUE (folder.createDirectory());
    auto bundle = folder.getChildFile (testGainBundle().getFileName());
    // A VST3 may be a folder or a single file, and each needs its own copy call.
    ASSERT_TRUE (testGainBundle().isDirectory() ? testGainBundle().copyDirectoryTo (bundle)
                                                : testGainBundle().copyFileTo (bundle));

    juce::SharedResourcePointer<MySharedData> sd;
    auto* vst3 = findFormat (*sd, "VST3");
    ASSERT_NE (vst3, nullptr);
    {
        juce::PluginDirectoryScanner scanner (sd->knownPlugins, *vst3, juce::FileSearchPath (folder.getFullPathName()),
                                              true, juce::File());
        juce::String name;
        while (scanner.scanNextFile (true, name)) {}
    }
    auto scannedCount = [&] {
        int n = 0;
        for (auto& t : sd->knownPlugins.getTypes())
            n += (t.pluginFormatName == "VST3" && t.name == "TavrinTestGain") ? 1 : 0;
        return n;
    };
    ASSERT_EQ (scannedCount(), 1);
    // 20 built-ins and the one scanned plug-in.
    EXPECT_EQ (sd->getEffectPluginTypes().size(), 21);

    EffectsHost chain;
    chain.showNotice = [] (const juce::String&) {};
    juce::PluginDescription refresh = builtInDescription (0, "Refresh");
    chain.getSlot (0)->setDescription (refresh, true);
    pumpFor (50);

    auto types = sd->knownPlugins.getTypes();
    EXPECT_EQ (scannedCount(), 1);
    EXPECT_EQ (countBuiltIns (types), 20);
    EXPECT_EQ (types.size(), 21);
    EXPECT_TRUE (pumpUntil ([] { return MySharedData::getKnownPluginsFile().loadFileAsString().contains ("TavrinTestGain"); }));

    // The scanned entry still loads into a slot.
    auto slot = chain.getSlot (0);
    for (auto& t : types)
        if (t.pluginFormatName == "VST3")
            slot->setDescription (t, true);
    ASSERT_TRUE (waitForLoad (*slot));
    EXPECT_EQ (slot->getProcessor()->getParameters().size(), 12);
}

} // namespace known_plugins_test
