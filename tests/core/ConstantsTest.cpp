/*
 * Checks the numeric ranges behind the parameters and the file helpers that decide where data may
 * be written. The range tests compare conversions in both directions with values worked out by
 * hand, including input outside the range. The file tests work on global folder variables derived
 * from two roots, so each one redirects the roots for its own duration and has them restored
 * afterwards.
 */
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace constants_test
{

TEST (MelRange, puts20And800And20000HzAtZeroHalfAndOne)
{
    struct Case { float hz, normalised, tolerance; };
    // The last two inputs lie outside 20 to 20000 Hz and have zero tolerance: they must land
    // exactly on 0 and 1.
    for (auto c : { Case { 20.0f, 0.0f, 1e-6f }, Case { 800.0f, 0.5f, 1e-5f }, Case { 20000.0f, 1.0f, 1e-6f },
                    Case { 5.0f, 0.0f, 0.0f }, Case { 30000.0f, 1.0f, 0.0f } })
        EXPECT_NEAR (convertSpectrumNormalized_Mel (20, 20000, c.hz), c.normalised, c.tolerance) << c.hz;
}

TEST (MelRange, mapsNormalisedValuesBackToHertzAndClampsOutsideTheRange)
{
    struct Case { float x, hz, tolerance; };
    for (auto c : { Case { 0.0f, 20.0f, 1e-3f }, Case { 0.5f, 800.0f, 0.1f }, Case { 1.0f, 20000.0f, 0.5f },
                    Case { -1.0f, 20.0f, 1e-3f }, Case { 2.0f, 20000.0f, 0.5f } })
        EXPECT_NEAR (convertSpectrumFullRange_Mel (20, 20000, c.x), c.hz, c.tolerance) << c.x;

    EXPECT_NEAR (melSpectrumRange.convertTo0to1 (800.0f), 0.5f, 1e-5f);
    EXPECT_NEAR (melSpectrumRange.convertFrom0to1 (0.5f), 800.0f, 0.1f);
    // The skew puts the centre at one half. On the mel scale 20 Hz is 31.75, 800 Hz is 858.93 and
    // 20000 Hz about 3816.9, so 800 Hz lies 0.2185 of the way up, and log (0.5) / log (0.2185) is
    // about 0.4558.
    EXPECT_NEAR (melSkew, 0.4557709f, 1e-6f);
    EXPECT_NEAR (melLow, 31.748414, 1e-5);
    EXPECT_NEAR (melCentre, 858.927403, 1e-5);
}

TEST (RangeHelpers, skewForCentreAndButtonSnap)
{
    // Zero lies 100 / 124, about 0.806, of the way from -100 to 24. Raising that to the power 3.22
    // gives one half.
    EXPECT_NEAR (skewForCentre (0.0f, -100.0f, 24.0f), std::log (0.5f) / std::log (100.0f / 124.0f), 1e-5f);
    EXPECT_NEAR (skewForCentre (0.0f, -100.0f, 24.0f), 3.22f, 0.01f);

    juce::NormalisableRange<float> r (0.25f, 4.0f);
    r.skew = skewForCentre (1.0f, 0.25f, 4.0f);
    // Without skew, 1 lies at 0.75 / 3.75 = 0.2 of this range; the skew of about 0.43 lifts it to
    // 0.5.
    EXPECT_NEAR (r.convertTo0to1 (1.0f), 0.5f, 1e-5f);

    EXPECT_EQ (buttonSnap (0, 1, 0.5f), 1.0f);
    EXPECT_EQ (buttonSnap (0, 1, 0.4999f), 0.0f);
    EXPECT_EQ (buttonRange.snapToLegalValue (0.7f), 1.0f);
    // Conversion stays continuous: 0.25 is not rounded to a button state, which happens just when
    // a value is snapped.
    EXPECT_NEAR (buttonRange.convertTo0to1 (0.25f), 0.25f, 1e-6f);
}

TEST (DataFolders, subfoldersHangBelowTheirRoots)
{
    test::ScopedDataRoots roots;
    EXPECT_EQ (userSettingsFolder, userDataRoot.getChildFile ("Settings"));
    EXPECT_EQ (userMediaFolder, userDataRoot.getChildFile ("Downloads").getChildFile ("API").getChildFile ("Media"));
    EXPECT_EQ (sharedPresetsFolder, sharedDataRoot.getChildFile ("Presets"));
    for (auto& f : { userDownloadsFolder, userUpdatesFolder, userLibraryFolder, userPresetsFolder })
        EXPECT_TRUE (f.isAChildOf (userDataRoot));

    auto systemRoot = DataFolders::defaultUserRoot();
    EXPECT_EQ (systemRoot.getFileName(), "Oberune Software");
    EXPECT_EQ (systemRoot.getParentDirectory().getFileName(), "Application Support");
}

TEST (DataFolders, aMissingSystemFolderResolvesNothingAndWritesNothing)
{
    // The roots are globals that other tests use too, so they are kept here and put back as the
    // last step.
    auto previousShared = sharedDataRoot, previousUser = userDataRoot;
    DataFolders::redirectRoots ({}, {});

    EXPECT_FALSE (DataFolders::areAvailable());
    for (auto& f : { userSettingsFolder, userDownloadsFolder, userMediaFolder, sharedPresetsFolder })
        EXPECT_TRUE (f.getFullPathName().isEmpty());
    // The writer itself would succeed, so the failure has to come from the path that could not be
    // resolved.
    EXPECT_FALSE (writeFileSafely (DataFolders::child (userSettingsFolder, "user"),
                                   [] (juce::OutputStream& o) { return o.writeText ("x", false, false, nullptr); }));
    // An empty root joined to a child name could turn into an absolute path at the top of the
    // disk; nothing may appear there.
    EXPECT_FALSE (juce::File ("/Application Support").exists());

    DataFolders::redirectRoots (previousShared, previousUser);
}

TEST (FileNames, sanitiserKeepsNamesInsideTheirFolder)
{
    test::ScopedDataRoots roots;
    struct Case { const char* in; const char* out; };
    // Separators and leading dots go, and the rest is joined: "../../etc/passwd" becomes
    // "etcpasswd". A name made up of dots alone ends up empty.
    for (auto c : { Case { "kick.wav", "kick.wav" }, Case { "../../etc/passwd", "etcpasswd" }, Case { "..", "" },
                    Case { "a/b\\c:d", "abcd" }, Case { "  .hidden ", "hidden" }, Case { "", "" } })
        EXPECT_EQ (sanitiseFileName (c.in), juce::String (c.out)) << c.in;

    EXPECT_EQ (safeChildFile (userPresetsFolder, "../x"), userPresetsFolder.getChildFile ("x"));
    // With no name left the result is an invalid File, not the presets folder itself, which a
    // caller might then overwrite.
    EXPECT_EQ (safeChildFile (userPresetsFolder, ".."), juce::File());
}

TEST (FileWrites, aFailedWriteKeepsThePreviousFile)
{
    test::ScopedDataRoots roots;
    auto target = userSettingsFolder.getChildFile ("thing");
    ASSERT_TRUE (writeFileSafely (target, [] (juce::OutputStream& o) { return o.writeText ("old", false, false, nullptr); }));
    // This writer puts out some text before it reports failure, so a helper writing straight into
    // the target would have lost "old".
    EXPECT_FALSE (writeFileSafely (target, [] (juce::OutputStream& o) { o.writeText ("half", false, false, nullptr); return false; }));
    EXPECT_EQ (target.loadFileAsString(), "old");
    // A count of one shows that the failed attempt left no temporary file beside the target.
    EXPECT_EQ (userSettingsFolder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

} // namespace constants_test
