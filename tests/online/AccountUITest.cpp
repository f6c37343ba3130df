/*
 * Opens the account window against a scripted local service and follows it from signed out to
 * signed in and back. A test calls open, then logIn, which fills the shared user data and lets the
 * login form announce the change; the window answers by swapping the form for a selector and a
 * viewport. Presses on the selector then choose the page in the viewport. Notifications travel as
 * queued messages, so pending ones are delivered before the result is checked. Layout is checked
 * by exact bounds, highlights and the separator by pixels of a snapshot.
 */
#include "online/AccountUI.h"
#include "online/AccountTestFixture.h"
#include "online/NewsList.h"
#include "online/UserProfileLayout.h"
#include "support/TestProcessors.h"

#include <gtest/gtest.h>

namespace account_ui_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    class AccountWindow : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            // Scripted before a window exists, so the news page finds an answer whenever it asks.
            // The single headline is the one item the sign-in test waits for.
            ASSERT_TRUE (service.script ("marketing/get_news/", Answer::json (R"([{"headline": "Fresh loops", "body": "Forty new loops."}])")));
        }

        void TearDown() override
        {
            // The window must be gone before the base class restores the shared user data it was
            // showing.
            window.reset();
            AccountFixture::TearDown();
        }

        AccountUI& open()
        {
            // The window keeps no claim on the processor, which is a fixture member declared
            // earlier and so destroyed later. The returned reference holds until TearDown or
            // another open.
            window = std::make_unique<AccountUI> (&processor);
            return *window;
        }

        /** Signs in as a login does: the form announces it. */
        void logIn()
        {
            // Needs an open window. The user data has to be filled before the message goes out,
            // since that is what the window finds when it reacts.
            signIn (21, "kim@tavrin.test");
            window->getLoginForm().sendChangeMessage();
            test::deliverPending();
        }

        /** The share of a selector row's pixels in the accent colour. */
        static float accentShare (AccountUI::SectionSelector& selector, int row)
        {
            // Rows are a third of the height in whole pixels: 352 / 3 = 117. For row 1 the area
            // measured starts at y 119 and is 113 high, so the inset keeps the neighbouring rows
            // out of the count.
            const auto image = test::ui::snapshot (selector);
            const int r = selector.getHeight() / 3;
            const auto accent = selector.findColour (StyleSheet::widgetColourId);
            // Drawn over a transparent image: the accent at half alpha.
            const auto blended = accent.withAlpha ((uint8) 128);
            const auto area = Rectangle<int> (10, row * r + 2, selector.getWidth() - 20, r - 4);
            const int n = test::ui::countPixels (image, area, [&] (Colour c) { return test::ui::channelDistance (c, blended) < 40; });
            return (float) n / (float) (area.getWidth() * area.getHeight());
        }

        test::PassThroughProcessor processor;
        std::unique_ptr<AccountUI> window;
    };
}

TEST_F (AccountWindow, SignedOutOnlyTheFormShowsInAWindowOfFixedSize)
{
    auto& ui = open();
    EXPECT_EQ (ui.getWidth(), 640);
    EXPECT_EQ (ui.getHeight(), 422) << "made 400 x 300, laid out 640 x 422";
    EXPECT_TRUE (ui.getLoginForm().isVisible());
    EXPECT_EQ (ui.getLoginForm().getPosition(), Point<int> (20, 140));
    EXPECT_FALSE (ui.getSelector().isVisible());
    EXPECT_FALSE (ui.getViewport().isVisible());
    test::ui::writeArtefact (test::ui::snapshot (ui), "account_window_signed_out");
}

TEST_F (AccountWindow, SigningInShowsTheNewsTabAndPressesChooseThePage)
{
    auto& ui = open();
    logIn();
    auto& selector = ui.getSelector();
    ASSERT_TRUE (selector.isVisible());
    EXPECT_FALSE (ui.getLoginForm().isVisible());
    // The bounds fit the 640 x 422 window: the selector ends at y 402, 20 above the bottom, and
    // the viewport at x 630 and y 412, 10 from the right and bottom edges.
    EXPECT_EQ (selector.getBounds(), Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (ui.getViewport().getBounds(), Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (ui.getViewport().getViewedComponent(), ui.getPage (0));
    EXPECT_NE (dynamic_cast<NewsList*> (ui.getPage (0)), nullptr);
    // Half is enough because the row's lettering covers part of the accent; an unlit row may hold
    // a few similar pixels, hence 5 percent instead of zero.
    EXPECT_GT (accentShare (selector, 0), 0.5f) << "NEWS is highlighted";
    EXPECT_LT (accentShare (selector, 1), 0.05f);

    auto* news = dynamic_cast<NewsList*> (ui.getPage (0));
    // The news arrives from the service after the page is already showing, so the count is polled.
    EXPECT_TRUE (test::pumpUntil ([&] { return news->getNumItems() == 1; }, 10000));
    test::ui::writeArtefact (test::ui::snapshot (ui), "account_window_signed_in");

    // A press on a row selects it, and the viewport shows that page.
    ChangeCounter changes (selector);
    // y 177 lies in the second row, as 177 / 117 gives 1.
    test::ui::sendMouseDown (selector, { 50, 117 + 60 });
    test::deliverPending();
    EXPECT_EQ (selector.getSelectedIndex(), 1);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (ui.getViewport().getViewedComponent(), ui.getPage (1));
    // The page is 382 high in a viewport of 372, so it is 10 pixels taller than what shows it.
    EXPECT_EQ (ui.getPage (1)->getBounds(), Rectangle<int> (0, 0, 380, 382));

    // The selected tab again: still a change message and a new layout.
    ui.getPage (1)->setBounds (0, 0, 10, 10);
    // The page was just shrunk to 10 x 10, so the full bounds checked below can come only from the
    // layout this press causes.
    test::ui::sendMouseDown (selector, { 50, 117 + 60 });
    test::deliverPending();
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (ui.getPage (1)->getBounds(), Rectangle<int> (0, 0, 380, 382));

    // Below the three whole rows (352 = 3 x 117 + 1): index 3, no row lit, the page stays.
    test::ui::sendMouseDown (selector, { 50, 351 });
    test::deliverPending();
    EXPECT_EQ (selector.getSelectedIndex(), 3);
    EXPECT_EQ (ui.getViewport().getViewedComponent(), ui.getPage (1));
    for (int row = 0; row < 3; ++row)
        EXPECT_LT (accentShare (selector, row), 0.05f) << row;
}

TEST_F (AccountWindow, TheSeparatorRunsBetweenTabsAndPage)
{
    auto& ui = open();
    logIn();
    const auto image = test::ui::snapshot (ui);
    // x 235 and x 240 both lie in the gap between the selector, ending at 220, and the viewport,
    // starting at 250. The first gives the plain background, the second is where the line is
    // drawn. It should cover y 50 to 402, so 60 and 390 fall on it, 45 and 410 beside it.
    const auto background = image.getPixelAt (235, 60);
    EXPECT_GT (test::ui::channelDistance (image.getPixelAt (240, 60), background), 10);
    EXPECT_GT (test::ui::channelDistance (image.getPixelAt (240, 390), background), 10);
    EXPECT_LE (test::ui::channelDistance (image.getPixelAt (240, 410), background), 2) << "it ends 20 pixels above the bottom";
    EXPECT_LE (test::ui::channelDistance (image.getPixelAt (240, 45), background), 2) << "it starts at y 50";
}

TEST_F (AccountWindow, LoggingOutOnTheProfilePageBringsBackTheForm)
{
    auto& ui = open();
    logIn();
    test::ui::sendMouseDown (ui.getSelector(), { 50, 117 + 60 });
    test::deliverPending();
    auto* profile = dynamic_cast<UserProfileLayout*> (ui.getPage (1));
    ASSERT_NE (profile, nullptr);
    // The caption confirms that the page sees a signed-in user; with another caption the click
    // below would test something else.
    ASSERT_EQ (profile->getAccountButton().getButtonText(), "Logout");
    // triggerClick queues the click, so nothing has happened until the pending messages are
    // delivered.
    profile->getAccountButton().triggerClick();
    test::deliverPending();
    EXPECT_TRUE (ui.getLoginForm().isVisible());
    EXPECT_FALSE (ui.getSelector().isVisible());
    EXPECT_FALSE (ui.getViewport().isVisible());
}

} // namespace account_ui_test
