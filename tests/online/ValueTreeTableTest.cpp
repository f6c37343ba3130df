/*
 * Checks a table whose rows are the children of a ValueTree, and the text its cells show. Cases
 * call the table's click, drag, wheel and sort methods directly with made-up events, then read the
 * tree, the header or the scroll position. One fixture works on the tree alone and counts change
 * messages; the other adds the library's web client and a scripted service, for loading further
 * pages. That client belongs to shared state, so the second fixture clears it before and after
 * each case.
 */
#include "online/CellComponent.h"
#include "online/BrowserTestItems.h"
#include "online/ValueTreeTable.h"
#include "support/TestEnvironment.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"
#include "presets_library/LibraryManager.h"
#include "web/WebServiceFixture.h"

#include <gtest/gtest.h>

namespace value_tree_table_test
{

using namespace juce;
using test::online::makeItem;
using Answer = TestWebService::Answer;

namespace
{
    // ChangeBroadcaster merges the sends made before the message loop runs, so this counts
    // deliveries and not sends. A case has to deliver pending messages before it reads the count.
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

        // Members are destroyed in reverse order, so the counter goes before the table; without
        // this the table would keep a pointer to a dead listener.
        void TearDown() override { table->removeChangeListener (&messages); }

        TableHeaderComponent& header() { return table->getList().getHeader(); }

        // Reads the tree and not the list, so a sort shows here only if it moves the children
        // themselves.
        StringArray titles() const
        {
            StringArray result;
            for (const auto& row : rows)
                result.add (row["title"].toString());
            return result;
        }

        // A ValueTree is a handle to shared data, so children appended here after the table was
        // built reach it too.
        ValueTree rows { "presets" };
        std::unique_ptr<ValueTreeTable> table;
        MessageCounter messages;
    };
}

TEST_F (TableFixture, FirstChildOfAnEmptyTreeGivesColumnsFromItsLastPropertyToItsFirst)
{
    EXPECT_EQ (header().getNumColumns (false), 0);
    rows.appendChild (makeItem ({ { "a", 1 }, { "b", 2 }, { "c", 3 } }), nullptr);

    ASSERT_EQ (header().getNumColumns (false), 3);
    // Ids follow the order of the properties, from 1 for "a", while the columns stand the other
    // way round: index 0 holds id 3, which is "c". The false passed to the header calls includes
    // hidden columns.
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
    // The text before the first underscore is shown, so "user_name" becomes "user" and "_x"
    // becomes an empty title. Column ids count from 1, since the header does not accept 0.
    table->setColumns ({ "name", "user_name", "pack_name", "_x" });

    ASSERT_EQ (header().getNumColumns (false), 4);
    const char* shown[] = { "name", "user", "pack", "" };
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ (header().getColumnName (id), shown[id - 1]) << id;
    // "name" may shrink to 120; "user_name" and "pack_name" keep their larger minima.
    EXPECT_EQ (header().getColumnWidth (1), 120);
    EXPECT_GT (header().getColumnWidth (2), 65);
    EXPECT_GE (header().getColumnWidth (3), 70);
    // One-letter names have small minimum widths, so here the start widths of 65 and 70 show,
    // which "user_name" and "pack_name" may exceed above.
    table->setColumns ({ "a", "b", "c" });
    EXPECT_EQ (header().getColumnWidth (2), 65);
    EXPECT_EQ (header().getColumnWidth (3), 70);

    // A repeated name makes one column, at its first place.
    table->setColumns ({ "name", "user_name", "name", "pack_name", "user_name" });
    // Five names with two repeats leave three columns, and their ids run from 1 to 3 without a
    // gap.
    ASSERT_EQ (header().getNumColumns (false), 3);
    EXPECT_EQ (header().getColumnName (1), "name");
    EXPECT_EQ (header().getColumnName (2), "user");
    EXPECT_EQ (header().getColumnName (3), "pack");

    // A long name's minimum wins over the start width.
    table->setColumns ({ "a_very_long_column_title_that_is_wide" });
    EXPECT_GT (header().getColumnWidth (1), 120);
}

TEST_F (TableFixture, HeaderClickSortsNaturallyAndAgainReverses)
{
    // A plain text comparison would put "Take 10" before "Take 2" and the lower-case "take 3"
    // last; the natural order goes by the numbers 2, 3, 10 and ignores case.
    for (auto* title : { "Take 10", "take 3", "Take 2" })
        rows.appendChild (makeItem ({ { "title", title } }), nullptr);

    table->sortOrderChanged (1, true);
    EXPECT_EQ (titles(), StringArray ({ "Take 2", "take 3", "Take 10" }));
    // The same arguments as the first call, so the reversal comes from naming the same column
    // again and not from the direction flag.
    table->sortOrderChanged (1, true);
    EXPECT_EQ (titles(), StringArray ({ "Take 10", "take 3", "Take 2" }));
}

TEST_F (TableFixture, ClickCopiesTheRowSilentlyAndDoubleClickAnnouncesOnce)
{
    // The focused item is a valid tree with its own type before anything was clicked.
    EXPECT_EQ (table->getFocusedItem().getType().toString(), "focusedItem");

    for (auto* title : { "One", "Two" })
        rows.appendChild (makeItem ({ { "title", title } }), nullptr);
    table->getList().selectRow (1);

    const auto event = test::ui::makeMouseEvent (*table, { 10, 30 });
    // Row 0 is passed while row 1 is selected, and "Two" is expected below: the item copied is the
    // selected row, not the row in the argument.
    table->cellClicked (0, 1, event);
    // Delivering first gives a message that a click might have sent the chance to be counted
    // before the zero is checked.
    test::deliverPending();
    EXPECT_EQ (table->getFocusedItem()["title"].toString(), "Two");
    // Two ValueTrees are equal only when they refer to the same data, so equal properties do not
    // make this true.
    EXPECT_FALSE (table->getFocusedItem() == rows.getChild (1)) << "a copy, not the row";
    EXPECT_EQ (messages.count, 0);

    table->cellDoubleClicked (0, 1, event);
    ASSERT_TRUE (test::pumpUntil ([this] { return messages.count > 0; }));
    // The wait above ends at the first message; this delivers a possible second one, which would
    // make the count 2.
    test::deliverPending();
    EXPECT_EQ (messages.count, 1);

    // The copy stays when the row changes.
    rows.getChild (1).setProperty ("title", "Changed", nullptr);
    EXPECT_EQ (table->getFocusedItem()["title"].toString(), "Two");
}

TEST_F (TableFixture, DropsChangeNothingAndOnlyWebLinksAreDraggedAsText)
{
    rows.appendChild (makeItem ({ { "title", "Local" }, { "path", "/tmp/x.wav" } }), nullptr);
    rows.appendChild (makeItem ({ { "title", "Web" }, { "path", "" }, { "download_link", "http://example.test/a.wav" } }), nullptr);
    // The XML text of the whole tree is the reference, so an added, removed or altered row would
    // show.
    const auto before = rows.toXmlString();

    table->filesDropped ({ "/tmp/other.wav" }, 10, 10);
    table->itemDropped (DragAndDropTarget::SourceDetails (var ("x"), nullptr, {}));
    EXPECT_EQ (rows.toXmlString(), before);

    SparseSet<int> first, second;
    // The end of a range is not included: { 0, 1 } selects row 0 alone and { 1, 2 } selects row 1
    // alone.
    first.addRange ({ 0, 1 });
    second.addRange ({ 1, 2 });
    // A void description starts no drag in JUCE. A row with a local path gives one here; such a
    // row goes out as a file through mouseDrag instead.
    EXPECT_TRUE (table->getDragSourceDescription (first).isVoid());
    EXPECT_EQ (table->getDragSourceDescription (second).toString(), "http://example.test/a.wav");
    EXPECT_TRUE (table->getDragSourceDescription ({}).isVoid());
}

TEST_F (TableFixture, RowsAlternateAndTheSelectedRowIsHighlighted)
{
    for (int i = 0; i < 6; ++i)
        rows.appendChild (makeItem ({ { "title", "Row " + String (i) } }), nullptr);
    table->getList().selectRow (2);

    const auto image = test::ui::snapshot (*table);
    test::ui::writeArtefact (image, "value_tree_table_rows");
    const auto rowHeight = table->getList().getRowHeight();
    // Samples the middle of a row, halfway across the table of 600. The y position is 22 pixels
    // plus the full rows above plus half a row, so row 1 is read at 22 + 1.5 row heights.
    const auto rowColour = [&] (int row) { return image.getPixelAt (300, 2 + 20 + row * rowHeight + rowHeight / 2); };
    EXPECT_GT (test::ui::channelDistance (rowColour (0), rowColour (1)), 4);
    // Rows 1 and 3 are both odd and unselected, so they share a colour up to a small tolerance.
    EXPECT_LE (test::ui::channelDistance (rowColour (1), rowColour (3)), 2);
    // Rows 0 and 2 are both even and would look the same, so only the selection can make this
    // difference.
    EXPECT_GT (test::ui::channelDistance (rowColour (2), rowColour (0)), 4);
}

TEST (CellText, FormatsAndFallsBack)
{
    // One row of the table below: the item, the column key asked for, and the text expected.
    struct Case
    {
        ValueTree item;
        const char* key;
        const char* expected;
    };
    // Whole prices have no decimals and others have two, and "owned" replaces the price. 75
    // seconds is 1 minute and 15, and 3725 is 3600 + 2 * 60 + 5, so the hour appears only when
    // there is one. "user" is read from "artist" and "name" from "title", each with its first
    // letter raised. A missing value gives "-", but a missing length gives "00:00".
    const Case cases[] = {
        { makeItem ({ { "price", 1.99 } }), "price", "$1.99" },
        { makeItem ({ { "price", 5 } }), "price", "$5" },
        { makeItem ({ { "price", 0.5 } }), "price", "$0.50" },
        { makeItem ({ { "price", 1.99 }, { "owned", true } }), "price", "Owned" },
        { makeItem ({ { "length", 75 } }), "length", "01:15" },
        { makeItem ({ { "length", 3725 } }), "length", "1:02:05" },
        { makeItem ({}), "length", "00:00" },
        { makeItem ({ { "artist", "bassman" } }), "user", "Bassman" },
        { makeItem ({ { "pack", "p" }, { "pack_name", "Core" } }), "pack", "Core" },
        { makeItem ({ { "title", "warm pad" } }), "name", "Warm pad" },
        { makeItem ({ { "bpm", "120" } }), "bpm", "120" },
        { makeItem ({}), "producer", "-" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CellComponent::getCellText (c.item, c.key), c.expected) << c.key << " " << c.item.toXmlString();
}

namespace
{
    class TableWebFixture : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            ensureStyleSheet();
            // Requests already queued in the shared client would be counted as the table's own.
            client().clearRequests();
            table = std::make_unique<ValueTreeTable> (rows);
            table->setSize (600, 400);
            table->setColumns ({ "name", "path" });
        }

        void TearDown() override
        {
            table.reset();
            client().clearRequests();
            // The query lives in the client and not in the table, so its page and kind could
            // otherwise reach a later case.
            client().getCurrentQuery() = SearchQuery();
            WebServiceTest::TearDown();
        }

        API_Adaptor& client() { return shared->getLibraryManager().getWebClient(); }

        void addRows (int n)
        {
            for (int i = 0; i < n; ++i)
                rows.appendChild (makeItem ({ { "name", "Row " + String (i) } }), nullptr);
        }

        Viewport& viewport() { return *table->getList().getViewport(); }
        // The largest y position the viewport can take: the height of the content less the part
        // that is visible.
        int scrollRange() { return viewport().getViewedComponent()->getHeight() - viewport().getViewHeight(); }
        void scrollToEnd() { viewport().setViewPosition (0, scrollRange()); }

        SharedResourcePointer<MySharedData> shared;
        ValueTree rows { "presets" };
        std::unique_ptr<ValueTreeTable> table;
    };
}

TEST_F (TableWebFixture, ScrollingPastTheEndAsksForOneMorePageAndStepsBackToNinetyFivePercent)
{
    // The answer is held back for 1.5 seconds, so the second wheel and the drag fall into the time
    // when the page is still on its way.
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json (R"({"presets": []})").withDelay (1500)));
    // Enough rows to be taller than the table; without a scroll range no position could lie before
    // the end.
    addRows (200);
    auto& query = client().getCurrentQuery();
    query.kind = 2;
    query.page = 1;
    query.pages = 5;

    // The wheel event carries no movement. scrollToEnd sets the position, and this call only makes
    // the table look at where it stands.
    table->mouseWheelMove (test::ui::makeMouseEvent (*table, { 100, 100 }), {});
    EXPECT_EQ (client().getNumQueued() + (client().isBusy() ? 1 : 0), 0) << "not at the end yet";

    scrollToEnd();
    ASSERT_TRUE (table->isListAtEnd());
    table->mouseWheelMove (test::ui::makeMouseEvent (*table, { 100, 100 }), {});
    EXPECT_EQ (query.page, 2);
    // With a range of 4000, for example, the view would go back to 3800. That takes it off the
    // end, so the user has to scroll down again before another page can be asked for.
    EXPECT_EQ (viewport().getViewPositionY(), roundToInt (0.95 * scrollRange()));
    EXPECT_FALSE (table->isListAtEnd());

    // While that page is on its way, the end asks for nothing, by wheel or by drag.
    scrollToEnd();
    table->mouseWheelMove (test::ui::makeMouseEvent (*table, { 100, 100 }), {});
    // A drag reaches the end check by another way than the wheel, so both are tried while the
    // first page is loading.
    table->mouseDrag (test::ui::makeDragEvent (*table, { 100, 100 }, { 100, 140 }));
    EXPECT_EQ (query.page, 2);
    ASSERT_TRUE (service.waitForRequests ("presets/get_presets/", 1));
    EXPECT_TRUE (test::pumpUntil ([this] { return ! client().hasWork(); }, 10000));
    // Counted once the client has no work left, so a second request that was only queued would
    // have been sent and seen here.
    EXPECT_EQ (service.countRequests ("presets/get_presets/"), 1);
    EXPECT_EQ (service.getRequests ("presets/get_presets/")[0].field ("page"), "2");

    // At the last page the end asks for nothing more but still steps back.
    query.page = query.pages = 5;
    scrollToEnd();
    table->mouseWheelMove (test::ui::makeMouseEvent (*table, { 100, 100 }), {});
    EXPECT_FALSE (client().hasWork());
    // The step back does not depend on a page being asked for.
    EXPECT_FALSE (table->isListAtEnd());
}

TEST_F (TableWebFixture, ARowWithAnAbsolutePathIsDraggedOutAsThatFile)
{
    StringArray dragged;
    const auto previous = ValueTreeTable::externalFileDrag();
    // The hook is static and this lambda refers to a local list, so the previous hook has to be
    // put back before the case ends.
    ValueTreeTable::externalFileDrag() = [&dragged] (const String& path) { dragged.add (path); };

    // Only a path is built and no file is written, so the row is recognised by its absolute path
    // alone.
    const auto local = roots.folder().getChildFile ("Loop.wav").getFullPathName();
    rows.appendChild (makeItem ({ { "name", "Local" }, { "path", local } }), nullptr);
    rows.appendChild (makeItem ({ { "name", "Web" }, { "download_link", "https://example.test/a.wav" } }), nullptr);
    rows.appendChild (makeItem ({ { "name", "Relative" }, { "path", "loops/a.wav" } }), nullptr);

    struct Case
    {
        int row;
        Point<int> from, to;
        bool drags;
    };
    // A drag starts at 10 pixels: from 30 to 39 is 9 and does nothing, from 30 to 40 is 10 and
    // drags. Row 1 has only a web link and row 2 a relative path, so neither goes out as a file
    // however far the mouse moves.
    const Case cases[] = {
        { 0, { 50, 30 }, { 50, 39 }, false },    // 9 px: not yet a drag
        { 0, { 50, 30 }, { 50, 40 }, true },
        { 0, { 50, 10 }, { 50, 21 }, false },    // pressed on the header
        { 1, { 50, 30 }, { 50, 50 }, false },
        { 2, { 50, 30 }, { 50, 50 }, false },
    };
    for (const auto& c : cases)
    {
        dragged.clear();
        // The presses below the header all land at y 30 whatever the row, so the selection decides
        // which row is dragged.
        table->getList().selectRow (c.row);
        table->mouseDrag (test::ui::makeDragEvent (*table, c.from, c.to));
        EXPECT_EQ (dragged, c.drags ? StringArray (local) : StringArray()) << c.row << " " << c.to.y;
    }
    ValueTreeTable::externalFileDrag() = previous;
}

} // namespace value_tree_table_test
