// The preset box over 10,000 presets in 50 pack folders: a refresh after the list changed
// (pack folders listed, the menu rebuilt), a refresh with nothing changed (what every change
// message of a busy processor costs), and, as the reference, the flat list the box used to
// rebuild on every refresh (a juce::ComboBox filled with the same names).

#include "support/BenchKit.h"
#include "core/Constants.h"
#include "presets_library/PresetsComboBox.h"
#include "presets_library/PresetSearcher.h"
#include "effects/dynamics_eq/GainProcessor.h"

namespace preset_ui_bench
{

namespace
{
    constexpr int numPresets = 10000, numPacks = 50;

    juce::StringArray presetNames()
    {
        juce::StringArray names;
        for (int i = 0; i < numPresets; ++i)
            names.add ("Preset " + juce::String (i));
        names.sortNatural();
        return names;
    }

    /** The pack folders of the processor "Gain", made once: small readable preset files. */
    void ensurePresetFolders()
    {
        bench::ensureEnvironment();
        const auto product = userPresetsFolder.getChildFile ("Gain");
        const auto marker = product.getChildFile ("count.txt");
        if (marker.loadFileAsString().getIntValue() == numPresets)
            return;
        product.deleteRecursively();
        for (int i = 0; i < numPresets; ++i)
        {
            const auto name = "Preset " + juce::String (i);
            const auto file = product.getChildFile ("Pack " + juce::String (i % numPacks)).getChildFile (name + ".fx");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\"/>\n");
        }
        marker.replaceWithText (juce::String (numPresets));
    }

    /** A gain with the 10,000 names listed and the box's own first scan finished, in data
        roots of its own. */
    struct Fixture
    {
        const bench::ScopedRoots roots { "preset box" };

        Fixture()
        {
            ensurePresetFolders();
            gain.autoLoadDefault = false;
            gain.setPresetNames (names);
            box = std::make_unique<PresetsComboBox> (&gain);
            while (gain.getPresetSearcher().isThreadRunning())
                juce::Thread::sleep (5);
            box->setBounds (0, 0, 160, 24);
            box->refresh(); // the listing the box's own scan asked for
        }
        GainProcessor gain;
        juce::StringArray names = presetNames();
        std::unique_ptr<PresetsComboBox> box;
    };
}

static void BM_PresetBoxRefreshAfterTheListChanged (benchmark::State& state)
{
    Fixture f;
    auto longer = f.names;
    longer.add ("Preset Extra");
    bool flip = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        f.gain.setPresetNames ((flip = ! flip) ? longer : f.names);
        state.ResumeTiming();
        f.box->refresh();
        benchmark::DoNotOptimize (f.box->getMenu().getNumItems());
    }
    state.counters["packs"] = (double) f.box->getMenu().getNumItems();
}

static void BM_PresetBoxRefreshUnchanged (benchmark::State& state)
{
    Fixture f;
    const int listings = f.box->getNumPackListings();
    for (auto _ : state)
        f.box->refresh();
    state.counters["listings"] = (double) (f.box->getNumPackListings() - listings);
}

static void BM_FlatComboBoxReference (benchmark::State& state)
{
    bench::ensureEnvironment();
    const auto names = presetNames();
    juce::ComboBox combo;
    for (auto _ : state)
    {
        combo.clear (juce::dontSendNotification);
        combo.addItemList (names, 1);
        benchmark::DoNotOptimize (combo.getNumItems());
    }
}

BENCHMARK (BM_PresetBoxRefreshAfterTheListChanged)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetBoxRefreshUnchanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FlatComboBoxReference)->Unit (benchmark::kMillisecond);

} // namespace preset_ui_bench
