/*
 * Tests the floating windows and the short notices against a real desktop, with simulated clicks
 * and drags on screen. A SettingsWindow holds a content panel and lives either inside a Screen,
 * which acts as its backdrop, or directly on the desktop; the tests move it between the two and
 * close it by different routes. Much of the outcome arrives through the message loop, so a test
 * acts, pumps messages until a condition holds and then compares counts of open windows, screens
 * and deleted panels. The last parts cover notices from worker threads and inside a host, and
 * parameter edits that must reach a host on the right thread.
 */
#include "UiTestKit.h"
#include "core/HostThread.h"
#include "support/TestProcessors.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"
#include <condition_variable>
#include <mutex>
#include <thread>

namespace floating_windows_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // Null when no display is connected; SetUp skips the test in that case, so test bodies
    // dereference the result without a check.
    const Displays::Display* mainDisplay() { return Desktop::getInstance().getDisplays().getPrimaryDisplay(); }

    // Lives outside the fixture because Panel's destructor writes it. SetUp resets it, and tests
    // that loop over several cases either reset it per round or expect a running total.
    int contentDeletions = 0;

    /** A panel that counts its deletions and can close itself either way. */
    struct Panel : public Component
    {
        Panel (int w = 300, int h = 400) { setSize (w, h); }
        ~Panel() override { ++contentDeletions; }
        void hideMyself() { setVisible (false); }
        // Nothing may touch the panel after this call. The window holding it has to notice the
        // deletion and must not delete it a second time.
        void deleteMyself() { delete this; }
    };

    // Passes its own address as the owner of most windows, so that TearDown can remove whatever a
    // failed test left open.
    class FloatingWindows : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // GTEST_SKIP leaves SetUp here, before the counts are taken and the probe is set.
            // TearDown still runs after a skip, so it must cope with that state.
            if (mainDisplay() == nullptr)
                GTEST_SKIP() << "no display";
            contentDeletions = 0;
            // Tests compare against these counts instead of zero, so a window left over from
            // elsewhere doesn't make them fail.
            windowsBefore = SettingsWindow::getNumOpen();
            screensBefore = Screen::getNumOpen();
            // Test processes run side by side on one display and take the focus from each other:
            // the user counts as working here unless a test says otherwise.
            SettingsWindow::setForegroundProbe ([] { return true; });
        }

        void TearDown() override
        {
            // The probe is static, so it would carry over into the next test if it weren't
            // cleared.
            SettingsWindow::setForegroundProbe ({});
            SettingsWindow::removeAllOwnedBy (this);
            pumpFor (20);
        }

        // Closing finishes through the message loop, so this pumps for up to 10 seconds and
        // returns true as soon as both counts match those from SetUp. False means something leaked
        // or is stuck.
        bool backToStart()
        {
            return pumpUntil ([this] { return SettingsWindow::getNumOpen() == windowsBefore && Screen::getNumOpen() == screensBefore; }, 10000);
        }

        /** A window in a screen, focused so it stays there. */
        Screen* openInScreen (SettingsWindow* w, std::function<void (Component*)> onClose = {})
        {
            // The caller gets a raw pointer that dangles once the screen closes. The 30 ms of
            // pumping lets the pending show and focus messages arrive before the test goes on.
            auto* s = new Screen (w, std::move (onClose));
            pumpFor (30);
            return s;
        }

        int windowsBefore = 0, screensBefore = 0;
    };
}

TEST_F (FloatingWindows, WindowFollowsTheSizeRule)
{
    // The bounds below hold at a global scale of 1; another factor would make the later numbers
    // meaningless, hence the ASSERT.
    ASSERT_FLOAT_EQ (Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    auto* panel = new Panel (300, 400);
    SettingsWindow window ("Parameter", panel, 1.25f, this);

    EXPECT_EQ (window.getName(), "Settings Window");
    // The content is scaled and a fixed frame is added: 300 * 1.25 + 8 = 383 wide and 400 * 1.25 +
    // 32 = 532 high. The close button starts 22 pixels from the right edge (361) and the desktop
    // button another 22 before it (339).
    EXPECT_EQ (window.getWidth(), 383);
    EXPECT_EQ (window.getHeight(), 532);
    EXPECT_EQ (panel->getPosition(), Point<int> (3, 22));
    EXPECT_EQ (window.getCloseButton().getX(), 361);
    EXPECT_EQ (window.getCloseButton().getButtonText(), "X");
    EXPECT_EQ (window.getDesktopButton().getX(), 339);
    EXPECT_EQ (window.getDesktopButton().getName(), "Desktop");
    EXPECT_TRUE (window.getDesktopButton().isVisible());

    // The window follows its content.
    panel->setSize (200, 100);
    // Same rule with the new content size: 200 * 1.25 + 8 = 258, 100 * 1.25 + 32 = 157, and the
    // close button moves along to 258 - 22 = 236.
    EXPECT_EQ (window.getWidth(), 258);
    EXPECT_EQ (window.getHeight(), 157);
    EXPECT_EQ (window.getCloseButton().getX(), 236);

    // The frame: title in the indicator colour over a themed panel.
    const auto image = snapshot (window);
    EXPECT_FALSE (isBlank (image));
    // Text is antialiased, so the check accepts colours near the indicator colour and asks for at
    // least one such pixel in the title area instead of an exact picture.
    EXPECT_GT (countPixels (image, { 60, 0, 140, 24 }, [] (Colour c) { return channelDistance (c, Colour (0xffdaa520)) < 40; }), 0);
}

TEST_F (FloatingWindows, CloseButtonInAScreenRemovesBoth)
{
    // A marker that is neither null nor a real window. The callback is expected to deliver null,
    // and with null as the start value a callback that was not called would look the same.
    Component* closedWith = reinterpret_cast<Component*> (1);
    auto* screen = openInScreen (new SettingsWindow ("Mods", new Panel(), 1.25f, this),
                                 [&] (Component* w) { closedWith = w; });
    ASSERT_TRUE (screen->isOnDesktop());
    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_EQ (screen->getBounds(), mainDisplay()->userArea);
    auto* window = screen->getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getBounds().getCentre(), screen->getLocalBounds().getCentre());

    auto& x = window->getCloseButton();
    // After this click both screen and window are about to be deleted, so the raw pointers and the
    // reference x must not be used below.
    ASSERT_TRUE (clickOnScreen (x, x.getLocalBounds().getCentre()));
    EXPECT_TRUE (backToStart());
    EXPECT_EQ (closedWith, nullptr) << "the window went by itself";
    EXPECT_EQ (contentDeletions, 1);
}

TEST_F (FloatingWindows, DesktopButtonAndTitlePressLeaveTheBackdrop)
{
    // Both ways must end in the same state: the screen is gone, the window lives on at the same
    // place on the desktop, and its content is untouched.
    for (int way = 0; way < 2; ++way)
    {
        SCOPED_TRACE (way == 0 ? "Desktop button" : "title bar");
        Component* closedWith = reinterpret_cast<Component*> (1);
        auto* screen = openInScreen (new SettingsWindow ("Save Preset", new Panel(), 1.0f, this),
                                     [&] (Component* w) { closedWith = w; });
        // A SafePointer turns null if the window is deleted along with its screen, which lets the
        // test fail cleanly instead of reading freed memory.
        Component::SafePointer<SettingsWindow> window (screen->getWindow());
        const auto screenPosition = window->getScreenPosition();

        if (way == 0)
            ASSERT_TRUE (clickOnScreen (window->getDesktopButton(), { 10, 10 }));
        else
            ASSERT_TRUE (clickOnScreen (*window, { 50, 10 }));

        // Waits for the screen count, since the screen goes away while messages are being
        // dispatched and not necessarily during the click.
        ASSERT_TRUE (pumpUntil ([&] { return Screen::getNumOpen() == screensBefore; }));
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_EQ (window->getScreenPosition(), screenPosition) << "it stays where it was";
        EXPECT_TRUE (SettingsWindow::getOpenWindows().contains (window.getComponent()));
        EXPECT_FALSE (window->getDesktopButton().isVisible());
        EXPECT_EQ (closedWith, nullptr);
        EXPECT_EQ (contentDeletions, 0);

        // On the desktop the title bar drags the window.
        const auto before = window->getScreenPosition();
        dragOnScreen (*window, { 60, 10 }, { 90, 30 });
        EXPECT_EQ (window->getScreenPosition(), before + Point<int> (30, 20));

        // With the screen gone nobody else deletes the window here, so the test does it. The
        // content goes with it, which brings the count to 1; it is then reset for the second way.
        delete window.getComponent();
        EXPECT_FALSE (SettingsWindow::getOpenWindows().contains (window.getComponent()));
        EXPECT_EQ (contentDeletions, 1);
        contentDeletions = 0;
    }
}

TEST_F (FloatingWindows, BackdropPressOrHidingTheWindowClosesWithTheWindow)
{
    for (int way = 0; way < 2; ++way)
    {
        Component* closedWith = nullptr;
        // The panel is small so that the window, centred in the screen, leaves the corner at (2,
        // 2) free. A press there lands on the backdrop.
        auto* screen = openInScreen (new SettingsWindow ("Control", new Panel (100, 100), 1.0f, this),
                                     [&] (Component* w) { closedWith = w; });
        auto* window = screen->getWindow();
        if (way == 0)
            ASSERT_TRUE (clickOnScreen (*screen, { 2, 2 }));
        else
            window->setVisible (false);
        EXPECT_TRUE (backToStart()) << way;
        // Compares addresses and nothing more: the window has already been deleted, so the pointer
        // must not be dereferenced.
        EXPECT_EQ (closedWith, window) << "the screen hands the window over before deleting it";
        // The count isn't reset between rounds, so it is 1 after the first way and 2 after the
        // second. A double or missing deletion would shift it.
        EXPECT_EQ (contentDeletions, way + 1);
    }
}

TEST_F (FloatingWindows, SwitchingToAnotherApplicationMovesTheWindowToTheDesktop)
{
    for (bool byFocus : { false, true })
    {
        SCOPED_TRACE (byFocus ? "no component has the focus" : "another process is in front");
        auto* screen = openInScreen (new SettingsWindow ("Audio & Midi", new Panel(), 1.0f, this));
        Component::SafePointer<SettingsWindow> window (screen->getWindow());

        // While the user works here the window stays in its backdrop.
        pumpFor (250);
        // The 250 ms above span at least two of the window's 100 ms ticks, so a window that
        // wrongly left its backdrop would have done so by now.
        EXPECT_FALSE (window->isOnDesktop());
        EXPECT_EQ (Screen::getNumOpen(), screensBefore + 1);

        // An empty probe removes the test's answer, so the real focus state decides; a probe
        // returning false claims that another process is in front.
        if (byFocus)
            SettingsWindow::setForegroundProbe ({});
        else
            SettingsWindow::setForegroundProbe ([] { return false; });

        // At the next 100 ms tick. A late focus event of the window's own may hand it the
        // focus back, so the focus is taken away again between dispatches.
        ASSERT_TRUE (pumpUntil ([&]
        {
            if (byFocus)
                Component::unfocusAllComponents();
            // The null test comes first because the predicate runs again after every dispatch, and
            // any of those could delete the window.
            return window != nullptr && window->isOnDesktop();
        }, 3000));
        EXPECT_TRUE (pumpUntil ([&] { return Screen::getNumOpen() == screensBefore; }, 3000));
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_TRUE (SettingsWindow::getOpenWindows().contains (window.getComponent()));
        delete window.getComponent();
        // Restores the default of SetUp, since the next round again begins with a window that must
        // stay in its screen.
        SettingsWindow::setForegroundProbe ([] { return true; });
    }
}

TEST_F (FloatingWindows, DestroyingOneProcessorDeletesOnlyItsWindows)
{
    // Owners are compared by address and not used as processors, so two local ints are enough.
    // They need to be separate objects, as equal values don't make them the same owner.
    int a = 0, b = 0;
    const void* processorA = &a;
    const void* processorB = &b;

    // Each owner gets one window on the desktop and one in a screen, four windows and two screens
    // in total, so both kinds of removal are covered.
    auto* aOnDesktop = new SettingsWindow ("My Account", new Panel(), 1.0f, processorA);
    aOnDesktop->putOnDesktop();
    openInScreen (new SettingsWindow ("Mods", new Panel(), 1.0f, processorA));
    auto* bOnDesktop = new SettingsWindow ("Parameter", new Panel(), 1.0f, processorB);
    bOnDesktop->putOnDesktop();
    auto* bScreen = openInScreen (new SettingsWindow ("DEBUG", new Panel(), 1.0f, processorB));
    Component::SafePointer<Screen> bScreenSafe (bScreen);
    Component::SafePointer<SettingsWindow> bSafe (bOnDesktop);

    // The counts right below are read without pumping, so the removal has to be complete when the
    // call returns. Two of the four panels are gone, and one of the two screens.
    SettingsWindow::removeAllOwnedBy (processorA);
    EXPECT_EQ (contentDeletions, 2);
    EXPECT_EQ (SettingsWindow::getNumOpen(), windowsBefore + 2);
    EXPECT_EQ (Screen::getNumOpen(), screensBefore + 1);
    EXPECT_NE (bSafe.getComponent(), nullptr);
    EXPECT_TRUE (bSafe->isOnDesktop());
    EXPECT_NE (bScreenSafe.getComponent(), nullptr);

    // A null owner must not act as a wildcard, nor match windows that belong to somebody.
    SettingsWindow::removeAllOwnedBy (nullptr);
    EXPECT_EQ (SettingsWindow::getNumOpen(), windowsBefore + 2) << "no owner, nothing removed";

    SettingsWindow::removeAllOwnedBy (processorB);
    EXPECT_EQ (contentDeletions, 4);
    EXPECT_TRUE (backToStart());
}

TEST_F (FloatingWindows, ContentsThatHideOrDeleteThemselvesCloseCleanly)
{
    // Four combinations, each starting with a fresh panel and a count of zero. SCOPED_TRACE names
    // the failing one.
    for (bool inScreen : { false, true })
    {
        for (bool deletes : { false, true })
        {
            SCOPED_TRACE (String (inScreen ? "in a screen, " : "on the desktop, ") + (deletes ? "deletes itself" : "hides itself"));
            contentDeletions = 0;
            auto* panel = new Panel();
            auto* window = new SettingsWindow ("Control", panel, 1.25f, this);
            if (inScreen)
                openInScreen (window);
            else
                window->putOnDesktop();

            // As from the panel's own button handler.
            if (deletes)
                panel->deleteMyself();
            else
                panel->hideMyself();

            // After either call the panel must be treated as gone. The window, and its screen if
            // it has one, has to close as a consequence, and the count of exactly 1 shows that the
            // window did not delete the content again.
            EXPECT_TRUE (backToStart());
            EXPECT_EQ (contentDeletions, 1);
        }
    }
}

TEST_F (FloatingWindows, NoticeShrinksFadesAndDeletesItself)
{
    // Other notices may still be fading when this test begins, so the end compares with this
    // number and not with zero.
    const int alive = DisplayWindow::getNumAlive();
    Component::SafePointer<DisplayWindow> notice (new DisplayWindow ("0123456789"));

    EXPECT_EQ (notice->getWidth(), 230);
    EXPECT_EQ (notice->getHeight(), 60);
    const auto start = notice->getBounds();
    EXPECT_EQ (start.getCentre(), mainDisplay()->userArea.getCentre());
    // Both start as true, so the checks below fail if the call leaves them unset. A notice must
    // let clicks through to whatever lies beneath it.
    bool clicks = true, childClicks = true;
    notice->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_FALSE (notice->getWantsKeyboardFocus());
    EXPECT_TRUE (notice->isAlwaysOnTop());

    // The constructor doesn't put the notice on the desktop yet; that happens from the message
    // loop. This gap is what lets a view adopt a notice as its child first, as the next test does.
    ASSERT_TRUE (pumpUntil ([&] { return notice != nullptr && notice->isOnDesktop(); }, 3000));
    const auto firstPaint = snapshot (*notice);

    // Its last bounds and alpha, read as it is deleted.
    struct Watcher : public ComponentListener
    {
        // The notice deletes itself inside a dispatch, so its final state can't be read from
        // outside afterwards. This callback is the last moment at which bounds and alpha are
        // available.
        void componentBeingDeleted (Component& c) override
        {
            last = c.getBounds();
            lastAlpha = c.getAlpha();
        }
        Rectangle<int> last;
        float lastAlpha = 1.0f;
    } watcher;
    notice->addComponentListener (&watcher);

    bool darkened = false;
    const auto began = Time::getMillisecondCounter();
    // The null test must precede any use of the notice, because each pumpFor can be the one in
    // which it deletes itself.
    while (notice != nullptr && Time::getMillisecondCounter() - began < 30000) // a hang guard
    {
        // Waits until the fade is well under way and takes snapshots until one is darker than the
        // first paint; after that the flag saves further snapshots.
        if (notice->getFadeCount() >= 15.0f && ! darkened)
            darkened = averageColour (snapshot (*notice), notice->getLocalBounds()).getBrightness()
                       < averageColour (firstPaint, firstPaint.getBounds()).getBrightness();
        pumpFor (5);
    }

    EXPECT_EQ (notice.getComponent(), nullptr);
    // The notice ends at half its size and still centred: 230 x 60 becomes 115 x 30, with offsets
    // of (230 - 115) / 2 = 57, rounded down, and (60 - 30) / 2 = 15.
    EXPECT_EQ (watcher.last, Rectangle<int> (start.getX() + 57, start.getY() + 15, 115, 30));
    EXPECT_LT (watcher.lastAlpha, 0.05f);
    EXPECT_TRUE (darkened);
    EXPECT_EQ (DisplayWindow::getNumAlive(), alive);
}

TEST_F (FloatingWindows, NoticeInsideAViewAndScreenWithoutWindow)
{
    // A view may keep a notice as its own child: it fades there and never becomes a window.
    Component view;
    view.setSize (400, 100);
    Component::SafePointer<DisplayWindow> notice (new DisplayWindow ("Saved"));
    // Must happen before messages are pumped, or the notice would go to the desktop on its own.
    view.addAndMakeVisible (notice.getComponent());
    notice->setTopLeftPosition (10, 10);
    pumpFor (200);
    ASSERT_NE (notice.getComponent(), nullptr);
    EXPECT_FALSE (notice->isOnDesktop());
    EXPECT_EQ (notice->getParentComponent(), &view);
    EXPECT_TRUE (pumpUntil ([&] { return notice == nullptr; }, 8000));
    // The self-deletion also has to take the notice out of its parent, leaving no dangling child
    // in the view.
    EXPECT_EQ (view.getNumChildComponents(), 0);

    // A screen without a window shows nothing.
    bool closed = false;
    auto* empty = new Screen (nullptr, [&] (Component*) { closed = true; });
    EXPECT_FALSE (empty->isOnDesktop());
    EXPECT_FALSE (empty->isVisible());
    delete empty;
    // The close callback has to have run by the time the screen is deleted, even though there was
    // no window to hand over.
    EXPECT_TRUE (closed);
}

TEST_F (FloatingWindows, NoticesFromWorkersArePostedWithoutWaiting)
{
    const auto shownBefore = DisplayWindow::getShownTexts().size();

    struct Worker : public Thread
    {
        Worker (bool waitForStop) : Thread ("notice worker"), waitsForStop (waitForStop) {}
        void run() override
        {
            // Keeps the worker alive until it is told to stop, so that its message is certain to
            // be sent while threadShouldExit() is true.
            if (waitsForStop)
                while (! threadShouldExit())
                    wait (5);
            String text ("from a worker");
            showDisplayMessage (text);
            // Overwrites the caller's string after the call. The shown text must still be the old
            // one, so the message can't depend on this variable.
            text = "changed after the call";
            returned = true;
        }
        bool waitsForStop;
        std::atomic<bool> returned { false };
    };

    // The message thread is busy waiting here: a notice that needed it would never return.
    Worker worker (false);
    worker.startThread();
    // Blocks the message thread without dispatching anything. The worker can finish in time only
    // if showDisplayMessage posts and returns.
    EXPECT_TRUE (worker.waitForThreadToExit (10000));
    EXPECT_TRUE (worker.returned);
    // Nothing has been dispatched yet, so the message is still queued; it appears in the pump that
    // follows.
    EXPECT_EQ (DisplayWindow::getShownTexts().size(), shownBefore);

    ASSERT_TRUE (pumpUntil ([&] { return DisplayWindow::getShownTexts().size() == shownBefore + 1; }, 3000));
    EXPECT_EQ (DisplayWindow::getShownTexts()[shownBefore], "from a worker");

    Worker stopping (true);
    stopping.startThread();
    stopping.signalThreadShouldExit();
    EXPECT_TRUE (stopping.waitForThreadToExit (10000));
    EXPECT_TRUE (stopping.returned);
    pumpFor (100);
    EXPECT_EQ (DisplayWindow::getShownTexts().size(), shownBefore + 1) << "a stopping thread shows nothing";

    // Let the worker's notice run its course.
    pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 4000);
}

TEST_F (FloatingWindows, InsideAHostANoticeOpensNoWindowAndWaitsForTheEditor)
{
    const bool inside = true;
    DisplayWindow::setInsideHostForTests (&inside);
    // The override is stored as a pointer to the local above. Being declared later, this guard is
    // destroyed first and clears the pointer while the bool still exists, also when an ASSERT
    // leaves the test early.
    struct Restore { ~Restore() { DisplayWindow::setInsideHostForTests (nullptr); } } restore;
    const auto desktopBefore = Desktop::getInstance().getNumComponents();

    // No editor open: nothing goes on the desktop; the texts wait, at most the newest few.
    for (int i = 0; i < DisplayWindow::maxWaiting + 2; ++i)
        new DisplayWindow ("clip " + String (i) + " could not be loaded");
    // The notice objects go away although nothing was shown; what remains is their text in the
    // waiting list.
    ASSERT_TRUE (pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 3000));
    EXPECT_EQ (Desktop::getInstance().getNumComponents(), desktopBefore);
    const auto waiting = DisplayWindow::getWaitingTexts();
    ASSERT_EQ (waiting.size(), DisplayWindow::maxWaiting);
    // Two more were made than fit, so clips 0 and 1 fell out and clip 2 is now the oldest.
    EXPECT_EQ (waiting[0], "clip 2 could not be loaded") << "the oldest are dropped";

    // The editor opens: the waiting notices show inside it, not as windows of their own.
    Component editor;
    editor.setSize (700, 700);
    // Registers the editor before it has a native window. Showing the waiting notices then must do
    // nothing and keep the texts for the next call.
    DisplayWindow::editorOpened (editor);
    DisplayWindow::showWaitingIn (editor);
    EXPECT_EQ (editor.getNumChildComponents(), 0) << "not before it has a window";
    editor.addToDesktop (0);
    editor.setVisible (true);
    DisplayWindow::showWaitingIn (editor);
    EXPECT_EQ (editor.getNumChildComponents(), DisplayWindow::maxWaiting);
    EXPECT_TRUE (DisplayWindow::getWaitingTexts().isEmpty());
    for (int i = 0; i < editor.getNumChildComponents(); ++i)
        EXPECT_TRUE (editor.getLocalBounds().intersects (editor.getChildComponent (i)->getBounds())) << i;

    // While it is open, a new notice shows in it at once.
    pumpFor (100);
    Component::SafePointer<DisplayWindow> later (new DisplayWindow ("later"));
    ASSERT_TRUE (pumpUntil ([&] { return later != nullptr && later->getParentComponent() == &editor; }, 3000));
    EXPECT_FALSE (later->isOnDesktop());
    writeArtefact (snapshot (editor), "notices_inside_the_host_editor");
    EXPECT_EQ (Desktop::getInstance().getNumComponents(), desktopBefore + 1) << "only the editor's own window";

    ASSERT_TRUE (pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 8000));
    DisplayWindow::editorGone (editor);
    new DisplayWindow ("after the editor closed");
    ASSERT_TRUE (pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 3000));
    // Once the editor is reported gone, a new notice must wait again instead of being added to a
    // component that may be about to die.
    EXPECT_EQ (DisplayWindow::getWaitingTexts(), StringArray ("after the editor closed"));
    editor.removeFromDesktop();
    DisplayWindow::showWaitingIn (editor);
}

} // namespace floating_windows_test

namespace floating_windows_test
{

namespace
{
    /** What a host hears from a processor, and on which thread. */
    struct HostEar : AudioProcessorListener
    {
        struct Heard
        {
            enum Kind { valueChange, gestureBegin, gestureEnd } kind;
            float value;
            std::thread::id thread;
        };

        // The three callbacks can arrive on the message thread or on the host's thread, so each
        // notes the calling thread's id at once. Gestures carry no value and store 0.
        void audioProcessorParameterChanged (AudioProcessor*, int index, float v) override { add (index, { Heard::valueChange, v, std::this_thread::get_id() }); }
        void audioProcessorParameterChangeGestureBegin (AudioProcessor*, int index) override { add (index, { Heard::gestureBegin, 0.0f, std::this_thread::get_id() }); }
        void audioProcessorParameterChangeGestureEnd (AudioProcessor*, int index) override { add (index, { Heard::gestureEnd, 0.0f, std::this_thread::get_id() }); }
        void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}

        // Hands over what was heard since the last call and leaves the list empty, so a test can
        // look at one step at a time.
        std::vector<Heard> take()
        {
            const std::lock_guard<std::mutex> l (lock);
            return std::exchange (heard, {});
        }

        int watched = 0;

    private:
        // Drops events for other parameters, which keeps unrelated changes out of the expected
        // sequence.
        void add (int index, Heard h)
        {
            const std::lock_guard<std::mutex> l (lock);
            if (index == watched)
                heard.push_back (h);
        }
        std::mutex lock;
        std::vector<Heard> heard;
    };

    /** A host's own thread, which runs the processor's blocks when asked. */
    struct HostThread
    {
        // The processor is held by reference and used on the other thread, so it must outlive this
        // object; the destructor joins before that can become a problem.
        explicit HostThread (AudioProcessor& p) : processor (p)
        {
            thread = std::thread ([this] {
                juceId = Thread::getCurrentThreadId();
                std::unique_lock<std::mutex> l (lock);
                for (;;)
                {
                    // One condition variable serves both directions: it wakes this thread for work
                    // and wakes runBlocks when a block is done. Both sides therefore use
                    // notify_all and test their own predicate.
                    wake.wait (l, [this] { return quit || blocksWanted > 0; });
                    if (quit)
                        return;
                    // The block runs without the lock. The count drops only after the block has
                    // ended and the lock is held again, so zero means that the work is finished
                    // and not merely started.
                    l.unlock();
                    AudioBuffer<float> buffer (2, 512);
                    MidiBuffer midi;
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    l.lock();
                    --blocksWanted;
                    wake.notify_all();
                }
            });
        }

        ~HostThread()
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                quit = true;
            }
            wake.notify_all();
            thread.join();
        }

        /** The thread's id once it runs. */
        Thread::ThreadID waitForId() const
        {
            // The id is set by the new thread itself, so it may still be null just after
            // construction. Yielding is enough, as it is the thread's first action.
            while (juceId.load() == nullptr)
                std::this_thread::yield();
            return juceId.load();
        }

        // Blocks the caller until the given number of blocks has run. What the processor reported
        // during them has then been recorded by the listener.
        void runBlocks (int count)
        {
            std::unique_lock<std::mutex> l (lock);
            blocksWanted = count;
            wake.notify_all();
            wake.wait (l, [this] { return blocksWanted == 0; });
        }

        AudioProcessor& processor;
        std::mutex lock;
        std::condition_variable wake;
        int blocksWanted = 0;
        bool quit = false;
        std::atomic<Thread::ThreadID> juceId { nullptr };
        std::thread thread;
    };
}

// With the editor closed, a VST3 host's thread is not JUCE's message thread: an edit in a
// window on the desktop reaches the host through its next blocks, on its thread, in the order
// made. While the host's thread is the message thread (an open editor), the edit reaches it at
// once with its gesture.
TEST_F (FloatingWindows, AKnobEditInAWindowOnTheDesktopReachesTheHostOnItsOwnThreadInOrder)
{
    for (const bool editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "host thread is the message thread" : "host thread of its own");
        HostEar ear;
        test::PassThroughProcessor top;
        top.makeTopLevel();
        top.prepareToPlay (48000.0, 512);
        top.addListener (&ear);
        HostThread host (top);
        // Swaps in the id that counts as the host's thread and puts the old one back at the end of
        // each round, also when an ASSERT returns early; the variable is global.
        const struct HostKnown
        {
            explicit HostKnown (Thread::ThreadID id) : saved (host_thread::hostThreadId.exchange (id)) {}
            ~HostKnown() { host_thread::hostThreadId.store (saved); }
            Thread::ThreadID saved;
        } known (editorOpen ? Thread::getCurrentThreadId() : host.waitForId());

        auto* param = top.getParam (0);
        // Starts in the middle of the range, so that the drag up and the drag down both have room
        // to change the value.
        param->applyValue (0.5f, true);
        auto* knob = new OB_Slider (param);
        knob->setSize (60, 70);
        Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Control", knob, 1.0f, this));
        window->putOnDesktop();
        ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }));
        pumpFor (50);
        // Flushes the change made by applyValue and throws away what the host heard of it, so that
        // the drags start with an empty record.
        host.runBlocks (2);
        ear.take();

        const auto messageThread = std::this_thread::get_id();
        std::vector<float> made;
        // Pixels of upward movement: first 30 up, then 45 down. Screen y grows downwards, hence
        // the minus sign in the drag's end point.
        for (const int rise : { 30, -45 })
        {
            const auto from = knob->getLocalBounds().getCentre();
            ASSERT_TRUE (dragOnScreen (*knob, from, from + Point<int> (0, -rise)));
            made.push_back (param->getValue());
            pumpFor (150);
            if (! editorOpen)
            {
                // The 150 ms of pumping above gave the message thread time to deliver the edit. It
                // must not have done so; the blocks run next are what brings the edit to the host.
                EXPECT_TRUE (ear.take().empty()) << "heard on a thread the host does not expect";
                host.runBlocks (3);
            }
            const auto heard = ear.take();
            std::vector<float> values;
            for (const auto& h : heard)
            {
                EXPECT_EQ (h.thread, editorOpen ? messageThread : host.thread.get_id());
                if (h.kind == HostEar::Heard::valueChange)
                    values.push_back (h.value);
            }
            ASSERT_FALSE (values.empty()) << "the host never heard the edit";
            // Intermediate values may be reported in any number, but the last one has to equal the
            // parameter's value. Otherwise host and plug-in would disagree after the drag.
            EXPECT_FLOAT_EQ (values.back(), made.back()) << "the host heard another value last";
            if (editorOpen)
            {
                // At least a begin, one value and an end, with the begin first and the end last,
                // so that the host sees the whole drag as one gesture.
                ASSERT_GE (heard.size(), 3u);
                EXPECT_EQ (heard.front().kind, HostEar::Heard::gestureBegin);
                EXPECT_EQ (heard.back().kind, HostEar::Heard::gestureEnd);
            }
        }
        EXPECT_NE (made[0], made[1]);

        // Deletes the window while the processor and its parameter still exist, because the knob
        // inside refers to the parameter.
        delete window.getComponent();
        top.removeListener (&ear);
    }
}

}
