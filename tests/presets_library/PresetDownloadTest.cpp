// Preset files fetched from the service: newer versions replace a local file only once they
// are complete, and one immediate repeat of a download is dropped.

#include "presets_library/PresetFiles.h"
#include "support/TestProcessors.h"
#include "web/WebServiceFixture.h"
#include "core/Constants.h"
#include <gtest/gtest.h>

namespace preset_download_test
{

namespace
{
    using Answer = TestWebService::Answer;
    const juce::String downloadPath ("presets/download_preset/");

    struct PresetProcessor : test::PassThroughProcessor
    {
        PresetProcessor()
        {
            autoLoadDefault = false;
            showNotice = [this] (const juce::String& text) { notices.add (text); };
        }
        juce::StringArray notices;
    };

    juce::String presetText (InternalPlugin& source, const juce::String& name, const juce::String& version)
    {
        juce::MemoryBlock state;
        source.getStateInformation (state);
        juce::ValueTree meta ("meta");
        meta.setProperty ("name", name, nullptr).setProperty ("product_name", "PassThrough", nullptr)
            .setProperty ("product_version", version, nullptr);
        return makePresetFileTree (meta, state).toXmlString();
    }

    /** A field of the form body or, for a download (a GET), of the query. */
    juce::String fieldOf (const TestWebService::Request& r, const juce::String& name)
    {
        for (auto& kv : r.queryFields)
            if (kv.first == name)
                return kv.second;
        return r.field (name);
    }

    juce::MemoryBlock bytesOf (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    juce::ValueTree record (const juce::String& name, const juce::String& version)
    {
        return juce::ValueTree ("preset").setProperty ("name", name, nullptr).setProperty ("product_name", "PassThrough", nullptr)
                                         .setProperty ("product_version", version, nullptr);
    }

    class PresetDownload : public WebServiceTest
    {
    protected:
        juce::File localFile (const juce::String& name)
        {
            return userPresetsFolder.getChildFile ("PassThrough").getChildFile ("User").getChildFile (name + ".fx");
        }

        /** A local 9.07 file of the name whose state sets the first parameter to value. */
        juce::File placeLocal (PresetProcessor& p, const juce::String& name, float value)
        {
            PresetProcessor source;
            source.getParam (0)->applyValue (value, false);
            auto file = localFile (name);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (presetText (source, name, "9.07"));
            p.readPresetFile (file);
            return file;
        }

        static bool downloadsIdle (PresetProcessor& p)
        {
            return test::pumpUntil ([&] { return p.getWebClient().getNumQueued() == 0 && ! p.getWebClient().isBusy()
                                                 && ! p.getWebClient().isDownloading ({}); }, 10000);
        }
    };
}

TEST_F (PresetDownload, aNewerVersionIsFetchedBesideTheFileWhichLoadsMeanwhile)
{
    ASSERT_TRUE (service.script (downloadPath, Answer::bytes (bytesOf ("<Preset name=\"x\"/>")).withStall (4, 60000)));
    PresetProcessor p;
    const auto file = placeLocal (p, "Stall Pad", 0.7f);

    p.setPresetMeta (record ("Stall Pad", "9.5"));
    ASSERT_TRUE (service.waitForRequests (downloadPath, 1));
    EXPECT_EQ (fieldOf (service.getRequests (downloadPath)[0], "preset_name"), "Stall Pad");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getWebClient().isDownloading ({}); }));

    // The service stalls: the local file is still there and loads.
    EXPECT_TRUE (file.existsAsFile());
    p.loadPreset ("Stall Pad", false);
    EXPECT_EQ (p.getCurrentPresetName(), "Stall Pad");
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.7f, 1e-6f);
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests (downloadPath), 1);
}

TEST_F (PresetDownload, theReplacementTakesTheFilesPlaceOnlyWhenComplete)
{
    PresetProcessor source;
    source.getParam (0)->applyValue (0.2f, false);
    const struct { const char* what; Answer answer; bool replaced; } cases[] = {
        { "complete", Answer::bytes (bytesOf (presetText (source, "Swap Pad", "9.5")), "application/xml"), true },
        { "refused", Answer::json ("{}", 500), false },
        { "cut short", Answer::bytes (bytesOf (presetText (source, "Swap Pad", "9.5"))).withEarlyClose (20), false },
    };
    for (auto& c : cases)
    {
        ASSERT_TRUE (service.reset());
        ASSERT_TRUE (service.script (downloadPath, c.answer));
        InternalPlugin::forgetLastPresetDownload();
        PresetProcessor p;
        const auto file = placeLocal (p, "Swap Pad", 0.9f);
        const auto before = file.loadFileAsString();

        p.setPresetMeta (record ("Swap Pad", "9.5"));
        ASSERT_TRUE (service.waitForRequests (downloadPath, 1)) << c.what;
        ASSERT_TRUE (downloadsIdle (p)) << c.what;
        ASSERT_TRUE (test::deliverPending());

        ASSERT_TRUE (file.existsAsFile()) << c.what;
        EXPECT_EQ (file.loadFileAsString() != before, c.replaced) << c.what;
        EXPECT_FALSE (replacementFileFor (file).exists()) << c.what;
        if (c.replaced)
            EXPECT_EQ (p.getPresetNode ("Swap Pad").getProperty ("product_version").toString(), "9.5");
        file.getParentDirectory().deleteRecursively();
    }
}

TEST_F (PresetDownload, anOlderRecordFetchesNothing)
{
    PresetProcessor p;
    placeLocal (p, "Old Pad", 0.5f);
    p.getPresetNode ("Old Pad").setProperty ("product_version", "9.5", nullptr);
    p.setPresetMeta (record ("Old Pad", "9.07"));
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests (downloadPath), 0);
}

TEST_F (PresetDownload, aRepeatedRequestIsDroppedOnceThenSentAgain)
{
    ASSERT_TRUE (service.script (downloadPath, Answer::json ("{}", 404)));
    PresetProcessor p;
    InternalPlugin::forgetLastPresetDownload();
    p.downloadPresetFile ("Twice Pad");
    p.downloadPresetFile ("Twice Pad");
    ASSERT_TRUE (service.waitForRequests (downloadPath, 1));
    ASSERT_TRUE (downloadsIdle (p));
    p.downloadPresetFile ("Twice Pad");
    ASSERT_TRUE (service.waitForRequests (downloadPath, 2));
    ASSERT_TRUE (downloadsIdle (p));
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests (downloadPath), 2);
    const auto requests = service.getRequests (downloadPath);
    EXPECT_EQ (fieldOf (requests[1], "product_name"), "PassThrough");
}

} // namespace preset_download_test
