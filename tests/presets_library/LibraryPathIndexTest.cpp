// The library's index of nodes by path: every answer is the pre-order walk's, and the walk
// runs only when the index misses or holds a stale entry.

#include "presets_library/LibraryPathIndex.h"
#include <gtest/gtest.h>
#include <functional>
#include <random>

namespace library_path_index_test
{

namespace
{
    /** The plain walk the index stands in for: the first node, pre-order, whose property equals value. */
    juce::ValueTree walk (const juce::ValueTree& node, const juce::Identifier& property, const juce::var& value)
    {
        // A missing property reads as a void value, so its presence is tested before the
        // comparison. The node is checked before its children, which puts an ancestor ahead of its
        // descendants.
        if (node.hasProperty (property) && node.getProperty (property) == value)
            return node;
        for (const auto& child : node)
            if (auto found = walk (child, property, value); found.isValid())
                return found;
        return {};
    }

    // The path is a var rather than a string, so the tests can also store numbers as paths.
    juce::ValueTree entry (const char* type, const juce::var& path)
    {
        return juce::ValueTree (type).setProperty ("path", path, nullptr);
    }

    // A small library tree with an index on "path" and "audioFile". The index is declared last and
    // so destroyed first, while the tree and the lock it was given still exist.
    struct PathIndex : public ::testing::Test
    {
        juce::ValueTree root { "Library" }, samples { "Samples" }, presets { "Presets" };
        juce::CriticalSection lock;
        std::unique_ptr<LibraryPathIndex> index;

        void SetUp() override
        {
            root.appendChild (samples, nullptr);
            root.appendChild (presets, nullptr);
            presets.appendChild (juce::ValueTree ("Tavrin"), nullptr);
            presets.getChild (0).appendChild (entry ("Preset", "/p/Built.fx"), nullptr); // there before the index
            index = std::make_unique<LibraryPathIndex> (root, lock, std::initializer_list<juce::Identifier> { "path", "audioFile" });
        }
        // Fetched anew on each call, so the cases see the node that is in the tree now.
        juce::ValueTree tavrin() { return presets.getChild (0); }
    };
}

// A table of steps that share one tree. Each step makes a change, looks up one path, and checks
// the node found, its agreement with the plain walk, and how many walks the index needed.
TEST_F (PathIndex, answersAsTheWalkDoesAndWalksOnlyOnAMissOrAStaleEntry)
{
    // These keep hold of nodes from one case to the next, so a later case can remove, rename or
    // compare what an earlier one added.
    juce::ValueTree added, renamed, oldPack;
    // The order of the cases matters, as each builds on the tree left by those before it. The
    // removal case, for example, needs the preset added two cases earlier.
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* path;
        std::function<juce::ValueTree()> expected;
        int walks; // walks the lookup makes
    } cases[] = {
        { "built before the index", [] {}, "/p/Built.fx", [&] { return tavrin().getChild (0); }, 0 },
        { "found after add", [&] { added = entry ("Preset", "/p/A.fx"); tavrin().appendChild (added, nullptr); },
          "/p/A.fx", [&] { return added; }, 0 },
        { "paths compare with case", [] {}, "/p/a.fx", [] { return juce::ValueTree(); }, 1 },
        { "gone after remove", [&] { tavrin().removeChild (added, nullptr); }, "/p/A.fx", [] { return juce::ValueTree(); }, 1 },
        { "a whole subtree added",
          [&] { oldPack = juce::ValueTree ("pack"); oldPack.appendChild (entry ("Preset", "/p/Pack/B.fx"), nullptr);
                tavrin().appendChild (oldPack, nullptr); },
          "/p/Pack/B.fx", [&] { return oldPack.getChild (0); }, 0 },
        { "a rescan replaces the subtree with an equal copy",
          [&] { auto copy = oldPack.createCopy(); tavrin().removeChild (oldPack, nullptr); tavrin().appendChild (copy, nullptr); },
          "/p/Pack/B.fx", [&] { return tavrin().getChildWithName ("pack").getChild (0); }, 0 },
        { "a rescan refills the tree in place",
          [&] { auto fresh = tavrin().createCopy(); tavrin().copyPropertiesAndChildrenFrom (fresh, nullptr); },
          "/p/Pack/B.fx", [&] { return tavrin().getChildWithName ("pack").getChild (0); }, 0 },
        { "found under its new path", [&] { renamed = tavrin().getChild (0); renamed.setProperty ("path", "/p/New.fx", nullptr); },
          "/p/New.fx", [&] { return renamed; }, 0 },
        { "the old path is a stale entry", [] {}, "/p/Built.fx", [] { return juce::ValueTree(); }, 1 },
        { "after the stale entry is dropped a miss walks again", [] {}, "/p/Built.fx", [] { return juce::ValueTree(); }, 1 },
        { "a property removed", [&] { renamed.removeProperty ("path", nullptr); }, "/p/New.fx", [] { return juce::ValueTree(); }, 1 },
        { "a moved entry",
          [&] { auto moved = tavrin().getChildWithName ("pack").getChild (0);
                // A node can have only one parent, so it is taken out of the old one before it is
                // added to the new one.
                moved.getParent().removeChild (moved, nullptr); samples.appendChild (moved, nullptr); },
          "/p/Pack/B.fx", [&] { return samples.getChild (0); }, 0 },
        { "the earlier of two equal paths in tree order, though added later",
          [&] { samples.addChild (entry ("Sample", "/p/Pack/B.fx"), 0, nullptr); },
          "/p/Pack/B.fx", [&] { return samples.getChild (0); }, 0 },
        { "an ancestor before its descendant",
          [&] { auto outer = entry ("pack", "/dup"); outer.appendChild (entry ("Preset", "/dup"), nullptr);
                // Parent and child share the path "/dup", so the parent has to win. The child also
                // gets an "audioFile", which the lookup after the loop uses.
                tavrin().appendChild (outer, nullptr); outer.getChild (0).setProperty ("audioFile", "/x", nullptr); },
          "/dup", [&] { return tavrin().getChildWithProperty ("path", "/dup"); }, 0 },
        { "after an order change", [&] { samples.moveChild (1, 0, nullptr); }, "/p/Pack/B.fx", [&] { return samples.getChild (0); }, 0 },
        { "a number as path matches as the walk compares it", [&] { samples.appendChild (entry ("Sample", 5), nullptr); },
          "5", [&] { return samples.getChild (2); }, 0 },
        { "the root itself", [&] { root.setProperty ("path", "/", nullptr); }, "/", [&] { return root; }, 0 },
        { "a miss", [] {}, "/none", [] { return juce::ValueTree(); }, 1 },
    };
    for (const auto& c : cases)
    {
        c.change();
        // Taken after the change and before the lookup, so the difference counts only the walks of
        // this find. The test's own walk() does not touch the counter.
        const int walksBefore = index->getNumWalks();
        const auto found = index->find ("path", c.path);
        EXPECT_EQ (found, c.expected()) << c.what;
        EXPECT_EQ (found, walk (root, "path", c.path)) << c.what;
        EXPECT_EQ (index->getNumWalks() - walksBefore, c.walks) << c.what;
    }
    // The second property has an index of its own: "/x" leads to the inner node, although a lookup
    // by "path" gives its parent.
    EXPECT_EQ (index->find ("audioFile", "/x"), tavrin().getChildWithProperty ("path", "/dup").getChild (0));
}

// Applies 3000 random edits and, after each one, compares every query with the plain walk. This
// reaches combinations of moves, duplicates and removals that the table above does not list.
TEST_F (PathIndex, randomChangesNeverMakeItDisagreeWithTheWalk)
{
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random (39);
    // Gives 0 to n - 1. The remainder is taken on unsigned values, so it cannot be negative; n
    // must be above zero.
    const auto pick = [&] (int n) { return (int) (random() % (unsigned) n); };
    // Mostly text, sometimes a number (which the walk's == also matches against its text).
    const auto path = [&] { return pick (6) == 0 ? juce::var (pick (3)) : juce::var (juce::String ("/f") + juce::String (pick (12))); };
    // With the loop below these are 16 queries: the three numbers as text, one path that never
    // exists, and "/f0" to "/f11". They cover every path the edits can create, and so few paths
    // make duplicates common.
    juce::StringArray queries { "0", "1", "2", "/none" };
    for (int i = 0; i < 12; ++i)
        queries.add ("/f" + juce::String (i));
    // Any node under the root, by a random walk down.
    const auto anyNode = [&]
    {
        // Goes one level down with a chance of two in three at each step, so it may stop at the
        // root itself or at any depth.
        auto node = root;
        while (node.getNumChildren() > 0 && pick (3) != 0)
            node = node.getChild (pick (node.getNumChildren()));
        return node;
    };

    int disagreements = 0;
    for (int step = 0; step < 3000; ++step)
    {
        auto node = anyNode();
        switch (pick (6))
        {
            case 0: node.appendChild (entry ("e", path()), nullptr); break;
            // The root has no parent to be removed from. Removing another node takes its whole
            // subtree out of the index's reach at once.
            case 1: if (node != root) node.getParent().removeChild (node, nullptr); break;
            case 2: node.setProperty ("path", path(), nullptr); break;
            case 3: node.removeProperty ("path", nullptr); break;
            case 4:
                // Moving the first child to the end changes no property, but it can change which
                // of two equal paths comes first.
                if (node.getNumChildren() > 1)
                    node.moveChild (0, node.getNumChildren() - 1, nullptr);
                break;
            case 5:
            {
                auto target = anyNode();
                // A node cannot be moved into itself or its own subtree, as that would form a
                // loop. The target may be the current parent, in which case the node just moves to
                // the end.
                if (node != root && ! target.isAChildOf (node) && target != node)
                {
                    node.getParent().removeChild (node, nullptr);
                    target.appendChild (node, nullptr);
                }
                break;
            }
        }
        // Disagreements are counted and checked once at the end, so one early mistake does not
        // produce thousands of failure messages.
        for (const auto& p : queries)
            disagreements += index->find ("path", p) != walk (root, "path", p) ? 1 : 0;
    }
    EXPECT_EQ (disagreements, 0);
}

} // namespace library_path_index_test
