/*
 * Checks how web addresses become local file paths and how names become display words. The mapping
 * works from the address, the user folders and, for previews, the files already on disk; no client
 * is built. An address that must not be mapped yields a default juce::File, which the tests treat
 * as a refusal. The service address is shared by the process, so the fixture sets a known one and
 * puts the former back.
 */
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include "web/API_Adaptor.h"
#include "web/WebCache.h"

namespace web_cache_test
{

namespace
{
    class LocalCacheFiles : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            // Read before it is replaced, so TearDown can restore it. The preset cases need the
            // known host to tell service addresses from others.
            previous = API_Adaptor::getServiceAddress();
            ASSERT_TRUE (API_Adaptor::setServiceAddress ("https://service.test/api/"));
        }
        void TearDown() override { API_Adaptor::setServiceAddress (previous); }

        // Gives a refusal a visible text and turns backslashes into slashes, so one table of
        // expectations serves every platform.
        static juce::String relativeToDownloads (const juce::File& f)
        {
            return f == juce::File() ? "<refused>"
                                     : f.getRelativePathFrom (userDownloadsFolder).replaceCharacter ('\\', '/');
        }

        juce::String previous;
    };
}

TEST_F (LocalCacheFiles, mapsMediaAddressesBelowTheDownloadsFolder)
{
    // Escapes are decoded before the path is split: "C:%5CWindows%5Cevil.dll" gives "C", "Windows"
    // and "evil.dll" once the colon is dropped. A segment that is exactly "7310" becomes "1",
    // while "7310x" stays. Empty segments vanish, but a ".." or a segment left empty by dropping
    // characters, as in "%3A%3F%2A", refuses the whole address.
    struct Case { const char* url; const char* expected; };
    const Case cases[] = {
        { "https://cdn.test/media/a%20b+c.wav", "media/a b c.wav" },
        { "https://cdn.test/media/a%20b+c.wav?user_email=x%40y.z", "media/a b c.wav" },
        { "https://cdn.test/clips/7310/loop.wav", "clips/1/loop.wav" },
        { "https://cdn.test/clips/7310/7310x/loop.wav", "clips/1/7310x/loop.wav" },
        { "https://cdn.test/a//b.wav", "a/b.wav" },
        { "https://cdn.test/C:%5CWindows%5Cevil.dll", "C/Windows/evil.dll" },
        { "https://cdn.test//etc/passwd", "etc/passwd" },
        { "https://cdn.test/media/%2Fetc%2Fpasswd", "media/etc/passwd" },
        { "https://cdn.test/pack/na%3Ame%3F.wav", "pack/name.wav" },
        { "https://cdn.test/%2e%2e/%2e%2e/x", "<refused>" },
        { "https://cdn.test/media/../../x.wav", "<refused>" },
        { "https://cdn.test/media/..%5C..%5Cx.wav", "<refused>" },
        { "https://cdn.test/media/.%2F..%2Fx.wav", "<refused>" },
        { "https://cdn.test/media/%3A%3F%2A/x.wav", "<refused>" },
        { "https://cdn.test/", "<refused>" },
        { "https://cdn.test", "<refused>" },
    };

    for (auto& c : cases)
    {
        auto file = getLocalFileForURL (juce::URL (c.url));
        EXPECT_EQ (relativeToDownloads (file), juce::String (c.expected)) << c.url;
        // A default File is no child of the downloads folder, so refused rows skip this check.
        if (file != juce::File())
            EXPECT_TRUE (file.isAChildOf (userDownloadsFolder)) << c.url;
    }
}

TEST_F (LocalCacheFiles, mapsPresetDownloadsIntoThePresetsFolder)
{
    auto base = API_Adaptor::endpoint ("presets/download_preset/");

    auto withFields = base.withParameter ("product_name", "Tavrin").withParameter ("preset_name", "Warm Pad");
    EXPECT_EQ (getLocalFileForURL (withFields), userPresetsFolder.getChildFile ("Tavrin").getChildFile ("Warm Pad.fx"));

    // Missing fields count as empty names: no product folder, and just the extension as file name.
    EXPECT_EQ (getLocalFileForURL (base), userPresetsFolder.getChildFile (".fx"));

    // Names from the service are file names, never paths.
    auto climbing = base.withParameter ("product_name", "../../..").withParameter ("preset_name", "x");
    EXPECT_EQ (getLocalFileForURL (climbing), juce::File());

    // Separators inside a field must not create levels. "a/../b" ends up as a single folder name,
    // so the file lies exactly two levels below the presets folder.
    auto slashes = base.withParameter ("product_name", "a/../b").withParameter ("preset_name", "..\\..\\evil");
    auto mapped = getLocalFileForURL (slashes);
    ASSERT_NE (mapped, juce::File());
    EXPECT_TRUE (mapped.isAChildOf (userPresetsFolder));
    EXPECT_EQ (mapped.getParentDirectory().getParentDirectory(), userPresetsFolder);

    // Another host or path is an ordinary cache address.
    auto elsewhere = juce::URL ("https://other.test/api/presets/download_preset/").withParameter ("preset_name", "x");
    // The path equals the preset one, but the host differs, so the downloads folder applies.
    EXPECT_TRUE (getLocalFileForURL (elsewhere).isAChildOf (userDownloadsFolder));
}

TEST_F (LocalCacheFiles, previewStandsForTheFullFileOnceOneExists)
{
    juce::URL preview ("https://cdn.test/media/Loop_p.mp3");
    auto folder = userDownloadsFolder.getChildFile ("media");
    ASSERT_TRUE (folder.createDirectory());

    // With no full file on disk, the preview keeps its own name.
    EXPECT_EQ (getLocalFileForURL (preview), folder.getChildFile ("Loop_p.mp3"));

    // The "_p" is dropped and the full file is looked for under other extensions, so an mp3
    // preview can resolve to a flac.
    ASSERT_TRUE (folder.getChildFile ("Loop.flac").replaceWithText ("f"));
    EXPECT_EQ (getLocalFileForURL (preview), folder.getChildFile ("Loop.flac"));

    // All three formats now exist and wav wins, whatever the order in which they were created.
    ASSERT_TRUE (folder.getChildFile ("Loop.aif").replaceWithText ("a"));
    ASSERT_TRUE (folder.getChildFile ("Loop.wav").replaceWithText ("w"));
    EXPECT_EQ (getLocalFileForURL (preview), folder.getChildFile ("Loop.wav"));

    // A folder of that name is not a file.
    ASSERT_TRUE (folder.getChildFile ("Other.wav").createDirectory());
    EXPECT_EQ (getLocalFileForURL (juce::URL ("https://cdn.test/media/Other_p.mp3")), folder.getChildFile ("Other_p.mp3"));
}

TEST (MakeWords, splitsAndCapitalisesWords)
{
    // Underscores and white space separate words, and so does a capital after a small letter:
    // "bassLine2" gives "Bass Line2". "HTTPServer" has no such change and stays whole. A run of
    // separators becomes one space, even at the start, so "  x" gives " X".
    struct Case { const char* name; const char* expected; };
    const Case cases[] = {
        { "drum_loop", "Drum Loop" },
        { "bassLine2", "Bass Line2" },
        { "a__b", "A B" },
        { "", "" },
        { "  x", " X" },
        { "_x", " X" },
        { "ab_Cd", "Ab Cd" },
        { "HTTPServer", "HTTPServer" },
        { "my preset\tv2", "My Preset V2" },
        { "already Spaced", "Already Spaced" },
    };

    for (auto& c : cases)
        EXPECT_EQ (makeWords (c.name), juce::String (c.expected)) << c.name;
}

} // namespace web_cache_test
