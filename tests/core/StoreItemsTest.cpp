/*
 * Checks when a store item may be used and how preset names lead to nodes of the presets tree.
 * Availability is tested as a table on bare trees, then through a processor whose own meta tree is
 * edited in place. The lookup test depends on its order: getPresetNode appends a node when it
 * finds none, so child counts are checked to tell a match from an addition.
 */
#include "core/InternalPlugin.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>

namespace store_items_test
{

namespace
{
    struct Item
    {
        juce::ValueTree tree { "item" };
        // Both setters return *this, so a table row can chain them on a temporary. Copying an Item
        // into a row copies the handle, not the data, and rows stay separate because each Item()
        // makes its own tree.
        Item& set (const char* key, const juce::var& v) { tree.setProperty (key, v, nullptr); return *this; }
        Item& asset (const char* key, const juce::var& v)
        {
            tree.getOrCreateChildWithName ("asset", nullptr).setProperty (key, v, nullptr);
            return *this;
        }
    };
}

TEST (StoreItemsTest, anItemIsAvailableWhenFreeOwnedOrTheUsersOwn)
{
    struct Case { const char* what; Item item; int userId; bool available; };
    // Missing values count against the item: without "dirty" it is not clean, and without "price"
    // it is not free. A missing producer reads as -11, so user id -11 matches an item with no
    // asset, while -1 does not.
    const Case cases[] = {
        { "price 0 without dirty", Item().set ("price", 0), 7, false },
        { "clean, no price", Item().set ("dirty", false), 7, false },
        { "clean and free", Item().set ("dirty", false).set ("price", 0), 7, true },
        { "clean, priced, Core pack", Item().set ("dirty", false).set ("price", 5).set ("pack", "Core"), 7, true },
        { "Core pack but not clean", Item().set ("pack", "Core"), 7, false },
        { "core in lower case", Item().set ("dirty", false).set ("pack", "core"), 7, false },
        { "owned item", Item().set ("price", 5).set ("owned", true), 7, true },
        { "owned asset", Item().set ("price", 5).asset ("owned", true), 7, true },
        { "the user's own", Item().asset ("producer_id", 7), 7, true },
        { "someone else's", Item().asset ("producer_id", 8), 7, false },
        { "no asset, signed out", Item(), -1, false },
        { "no asset meets the producer default", Item(), -11, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (InternalPlugin::isItemAvailable (c.item.tree, c.userId), c.available) << c.what;
}

class PresetNodeTest : public test::DataRootsTest {};

TEST_F (PresetNodeTest, namesAreFoundInReadableFormAndMissingOnesAppended)
{
    test::PassThroughProcessor p (1);
    auto presets = p.getPresetsTree();
    for (auto* name : { "My Preset", "DJ Loop" })
    {
        juce::ValueTree node ("Preset");
        node.setProperty ("name", name, nullptr);
        presets.appendChild (node, nullptr);
    }
    presets.getChild (0).getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 3, nullptr);

    // "my_preset" and "myPreset" both become "My Preset" for the search. == on ValueTrees compares
    // identity, so this is the node itself, not an equal copy.
    EXPECT_EQ (p.getPresetNode ("my_preset"), presets.getChild (0));
    EXPECT_EQ ((int) p.getPresetAssetNode ("myPreset")["id"], 3);
    EXPECT_FALSE (p.getPresetAssetNode ("DJ Loop").isValid());

    // A case-only variant of the current preset's name means the current preset.
    p.getPresetMeta().setProperty ("name", "DJ Loop", nullptr);
    EXPECT_EQ (p.getPresetNode ("dj loop"), presets.getChild (1)) << "not a new \"Dj Loop\"";
    EXPECT_EQ (presets.getNumChildren(), 2);

    auto added = p.getPresetNode ("brand_new");
    EXPECT_EQ (presets.getNumChildren(), 3);
    EXPECT_EQ (added, presets.getChild (2));
    EXPECT_EQ (added.getType().toString(), "Preset");
    EXPECT_EQ (added["name"].toString(), "Brand New");
    EXPECT_EQ (p.getPresetNode ("Brand New"), added);
}

TEST_F (PresetNodeTest, theProcessorsAvailabilityIsTheRuleOnItsMeta)
{
    test::PassThroughProcessor p (1);
    auto meta = p.getPresetMeta();
    meta.setProperty ("price", 4, nullptr);
    EXPECT_FALSE (p.isAvailable());
    // The price is still 4: ownership alone makes the item available.
    meta.setProperty ("owned", true, nullptr);
    EXPECT_TRUE (p.isAvailable());
}

} // namespace store_items_test
