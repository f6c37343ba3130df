#include "online/CellComponent.h"
#include "online/ValueTreeTable.h"
#include "support/TestEnvironment.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace value_tree_table_test
{

using namespace juce;

namespace
{
    ValueTree makeRow (std::initializer_list<std::pair<const char*, var>> properties)
    {
        ValueTree row ("item");
        for (auto& [name, value] : properties)
            row.setProperty (name, value, nullptr);
        return row;
    }

    struct MessageCounter : public ChangeListener
    {
        void changeListenerCallback (ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    class TableFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            table = std::make_unique<ValueTreeTable> (rows);
            table->setSize (600, 400);
            table->addChangeListener (&messages);
        }

        void TearDown() override { table->removeChangeListener (&messages); }

        TableHeaderComponent& header() { return table->getList().getHeader(); }

        StringArray titles() const
        {
            StringArray result;
            for (const auto& row : rows)
                result.add (row["title"].toString());
            return result;
        }

        ValueTree rows { "presets" };
        std::unique_ptr<ValueTreeTable> table;
        MessageCounter messages;
    };
}

TEST_F (TableFixture, FirstChildOfAnEmptyTreeGivesColumnsFromItsLastPropertyToItsFirst)
{
    EXPECT_EQ (header().getNumColumns (false), 0);
    rows.appendChild (makeRow ({ { "a", 1 }, { "b", 2 }, { "c", 3 } }), nullptr);

    ASSERT_EQ (header().getNumColumns (false), 3);
    const int expectedIds[] = { 3, 2, 1 };
    const char* expectedNames[] = { "c", "b", "a" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (header().getColumnIdOfIndex (i, false), expectedIds[i]);
        EXPECT_EQ (header().getColumnName (expectedIds[i]), expectedNames[i]);
    }
}

TEST_F (TableFixture, SetColumnsShowsNamesUpToTheUnderscoreWithTheStartWidths)
{
    table->setColumns ({ "name", "user_name", "pack_name", "_x" });

    ASSERT_EQ (header().getNumColumns (false), 4);
    const char* shown[] = { "name", "user", "pack", "" };
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ (header().getColumnName (id), shown[id - 1]) << id;
    // "name" may shrink to 120; "user_name" and "pack_name" keep their larger minima.
    EXPECT_EQ (header().getColumnWidth (1), 120);
    EXPECT_GT (header().getColumnWidth (2), 65);
    EXPECT_GE (header().getColumnWidth (3), 70);
    table->setColumns ({ "a", "b", "c" });
    EXPECT_EQ (header().getColumnWidth (2), 65);
    EXPECT_EQ (header().getColumnWidth (3), 70);

    // A long name's minimum wins over the start width.
    table->setColumns ({ "a_very_long_column_title_that_is_wide" });
    EXPECT_GT (header().getColumnWidth (1), 120);
}

TEST_F (TableFixture, HeaderClickSortsNaturallyAndAgainReverses)
{
    for (auto* title : { "Take 10", "take 3", "Take 2" })
        rows.appendChild (makeRow ({ { "title", title } }), nullptr);

    table->sortOrderChanged (1, true);
    EXPECT_EQ (titles(), StringArray ({ "Take 2", "take 3", "Take 10" }));
    table->sortOrderChanged (1, true);
    EXPECT_EQ (titles(), StringArray ({ "Take 10", "take 3", "Take 2" }));
}

TEST_F (TableFixture, ClickCopiesTheRowSilentlyAndDoubleClickAnnouncesOnce)
{
    EXPECT_EQ (table->getFocusedItem().getType().toString(), "focusedItem");

    for (auto* title : { "One", "Two" })
        rows.appendChild (makeRow ({ { "title", title } }), nullptr);
    table->getList().selectRow (1);

    const auto event = test::ui::makeMouseEvent (*table, { 10, 30 });
    table->cellClicked (0, 1, event);
    test::deliverPending();
    EXPECT_EQ (table->getFocusedItem()["title"].toString(), "Two");
    EXPECT_FALSE (table->getFocusedItem() == rows.getChild (1)) << "a copy, not the row";
    EXPECT_EQ (messages.count, 0);

    table->cellDoubleClicked (0, 1, event);
    ASSERT_TRUE (test::pumpUntil ([this] { return messages.count > 0; }));
    test::deliverPending();
    EXPECT_EQ (messages.count, 1);

    // The copy stays when the row changes.
    rows.getChild (1).setProperty ("title", "Changed", nullptr);
    EXPECT_EQ (table->getFocusedItem()["title"].toString(), "Two");
}

TEST_F (TableFixture, DropsChangeNothingAndOnlyWebLinksAreDraggedAsText)
{
    rows.appendChild (makeRow ({ { "title", "Local" }, { "path", "/tmp/x.wav" } }), nullptr);
    rows.appendChild (makeRow ({ { "title", "Web" }, { "path", "" }, { "download_link", "http://example.test/a.wav" } }), nullptr);
    const auto before = rows.toXmlString();

    table->filesDropped ({ "/tmp/other.wav" }, 10, 10);
    table->itemDropped (DragAndDropTarget::SourceDetails (var ("x"), nullptr, {}));
    EXPECT_EQ (rows.toXmlString(), before);

    SparseSet<int> first, second;
    first.addRange ({ 0, 1 });
    second.addRange ({ 1, 2 });
    EXPECT_TRUE (table->getDragSourceDescription (first).isVoid());
    EXPECT_EQ (table->getDragSourceDescription (second).toString(), "http://example.test/a.wav");
    EXPECT_TRUE (table->getDragSourceDescription ({}).isVoid());
}

TEST_F (TableFixture, RowsAlternateAndTheSelectedRowIsHighlighted)
{
    for (int i = 0; i < 6; ++i)
        rows.appendChild (makeRow ({ { "title", "Row " + String (i) } }), nullptr);
    table->getList().selectRow (2);

    const auto image = test::ui::snapshot (*table);
    test::ui::writeArtefact (image, "value_tree_table_rows");
    const auto rowHeight = table->getList().getRowHeight();
    const auto rowColour = [&] (int row) { return image.getPixelAt (300, 2 + 20 + row * rowHeight + rowHeight / 2); };
    EXPECT_GT (test::ui::channelDistance (rowColour (0), rowColour (1)), 4);
    EXPECT_LE (test::ui::channelDistance (rowColour (1), rowColour (3)), 2);
    EXPECT_GT (test::ui::channelDistance (rowColour (2), rowColour (0)), 4);
}

TEST (CellText, FormatsAndFallsBack)
{
    struct Case
    {
        ValueTree item;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        { makeRow ({ { "price", 1.99 } }), "price", "$1.99" },
        { makeRow ({ { "price", 5 } }), "price", "$5" },
        { makeRow ({ { "price", 0.5 } }), "price", "$0.50" },
        { makeRow ({ { "price", 1.99 }, { "owned", true } }), "price", "Owned" },
        { makeRow ({ { "length", 75 } }), "length", "01:15" },
        { makeRow ({ { "length", 3725 } }), "length", "1:02:05" },
        { makeRow ({}), "length", "00:00" },
        { makeRow ({ { "artist", "bassman" } }), "user", "Bassman" },
        { makeRow ({ { "pack", "p" }, { "pack_name", "Core" } }), "pack", "Core" },
        { makeRow ({ { "title", "warm pad" } }), "name", "Warm pad" },
        { makeRow ({ { "bpm", "120" } }), "bpm", "120" },
        { makeRow ({}), "producer", "-" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CellComponent::getCellText (c.item, c.key), c.expected) << c.key << " " << c.item.toXmlString();
}

} // namespace value_tree_table_test
