/*
 * Drives a search box, an editable label whose initial text serves as its placeholder, with
 * simulated mouse presses and editor changes. It checks the text, the look and which changes reach
 * listeners: blanking the placeholder is silent, while going back to it through the clear square
 * or an emptied editor notifies. The box is 200 x 24, so the clear square covers x 176 to 200, and
 * the press positions are chosen around that edge.
 */
#include "online/SearchBox.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace search_box_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // Keeps every text in order, so a case can check both that nothing was sent and what was sent
    // last.
    struct TextCounter : public Label::Listener
    {
        void labelTextChanged (Label* label) override { texts.add (label->getText()); }
        StringArray texts;
    };

    class SearchBoxFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            box = std::make_unique<SearchBox> ("search", "search");
            box->setSize (200, 24);
            box->addListener (&counter);
        }

        // The counter is declared after the box and so is destroyed before it; removing it here
        // keeps the box from holding a dangling listener.
        void TearDown() override { box->removeListener (&counter); }

        /** Pixels of the clear square drawn in the X's colour (dark red towards grey). */
        int crossPixels (const Image& image) const
        {
            const auto cross = Colours::darkred.interpolatedWith (Colour (0xff555555), 0.66f);
            // The distance allows for pixels at the edges of the strokes, which are blended with
            // the background.
            return countPixels (image, { 200 - 24, 0, 24, 24 }, [cross] (Colour c) { return channelDistance (c, cross) < 24; });
        }

        std::unique_ptr<SearchBox> box;
        TextCounter counter;
    };
}

TEST_F (SearchBoxFixture, StartsInThePlaceholderLookWithoutAClearButton)
{
    EXPECT_EQ (box->getText(), "search");
    EXPECT_EQ (box->getName(), "search");
    EXPECT_TRUE (box->isEditableOnSingleClick());
    EXPECT_FALSE (box->isEditableOnDoubleClick());

    const auto idle = snapshot (*box);
    writeArtefact (idle, "search_box_placeholder");
    EXPECT_EQ (crossPixels (idle), 0);

    box->setText ("bass", dontSendNotification);
    const auto typed = snapshot (*box);
    writeArtefact (typed, "search_box_typed");
    EXPECT_GT (crossPixels (typed), 4);
    EXPECT_GT (countDifferences (idle, typed, 8), 0);
}

TEST_F (SearchBoxFixture, ClickOnTheInitialTextBlanksItSilently)
{
    // The press is outside the clear square. It leaves a single space and not an empty string,
    // which tells this state from an emptied editor.
    sendMouseDown (*box, { 20, 12 });
    EXPECT_EQ (box->getText(), " ");
    EXPECT_TRUE (counter.texts.isEmpty());
}

TEST_F (SearchBoxFixture, ClearSquareRestoresTheInitialTextAndNotifies)
{
    box->setText ("bass", dontSendNotification);
    // 190 lies inside the square that starts at 176.
    sendMouseDown (*box, { 190, 12 });
    EXPECT_EQ (box->getText(), "search");
    ASSERT_FALSE (counter.texts.isEmpty());
    EXPECT_EQ (counter.texts.strings.getLast(), "search");

    // A click left of the square keeps the typed text.
    counter.texts.clear();
    box->setText ("lead", dontSendNotification);
    sendMouseDown (*box, { 100, 12 });
    EXPECT_EQ (box->getText(), "lead");
    EXPECT_TRUE (counter.texts.isEmpty());
}

TEST_F (SearchBoxFixture, EmptiedEditorFallsBackToTheInitialTextAndNotifies)
{
    box->setText ("bass", dontSendNotification);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->findColour (TextEditor::backgroundColourId), box->findColour (StyleSheet::backgroundColourId));
    editor->setText ({}, false);
    // False means that the editor's contents are accepted and not discarded, so the empty text
    // really reaches the box and is replaced there.
    box->hideEditor (false);

    EXPECT_EQ (box->getText(), "search");
    ASSERT_FALSE (counter.texts.isEmpty());
    EXPECT_EQ (counter.texts.strings.getLast(), "search");
}

} // namespace search_box_test
