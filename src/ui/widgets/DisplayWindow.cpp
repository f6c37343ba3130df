/*
 * Takes transient notices from creation to self-deletion, with process-wide lists of the texts
 * shown, the texts waiting, the open editors and the notices alive. The constructor only prepares
 * a notice and starts its timer; the first tick decides whether it stays in the parent it has by
 * then, goes into an editor or onto the desktop, or is deleted with only its text left waiting.
 * Later ticks count the fade and delete the notice once its animation ends. The lists have no
 * lock, so everything but showDisplayMessage must run on the message thread.
 */
#include "DisplayWindow.h"
#include "StyleSheet.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <utility>

using namespace juce;

namespace
{
    // Gets one entry for each notice constructed and is not emptied by closeAll. A notice that had
    // to wait is constructed again for the editor that finally shows it, so its text appears
    // twice.
    StringArray& shownTexts()
    {
        static StringArray texts;
        return texts;
    }

    StringArray& waitingNoticeTexts()
    {
        static StringArray texts;
        return texts;
    }

    /** Editors that take notices, oldest first. */
    Array<Component::SafePointer<Component>>& noticeEditors()
    {
        static Array<Component::SafePointer<Component>> editors;
        return editors;
    }

    // Plain pointers, kept valid because the constructor adds each notice and the destructor
    // removes it.
    Array<DisplayWindow*>& aliveNotices()
    {
        static Array<DisplayWindow*> notices;
        return notices;
    }

    int insideHostOverride = -1; // -1: what the program is; else 0 or 1

    /** Where notices went, one line each, when TAVRIN_NOTICE_LOG names a file: for support,
        and for tests that load the built plug-in, whose notices live in its own copy. */
    void logNotice (const String& where, const String& text)
    {
        const auto path = SystemStats::getEnvironmentVariable ("TAVRIN_NOTICE_LOG", {});
        if (path.isEmpty() || ! File::isAbsolutePath (path))
            return;
        // Line breaks in the text become spaces, which keeps each notice on a single line of the
        // log.
        File (path).appendText (where + ": " + text.replaceCharacters ("\r\n", "  ") + "\n", false, false, "\n");
    }

    Component* editorForNotices()
    {
        // Entries of deleted editors have turned null and are dropped first. The search then runs
        // from the newest back and skips editors without a window: if A and then B were opened but
        // B has no peer, the notice goes to A.
        auto& editors = noticeEditors();
        editors.removeIf ([] (const Component::SafePointer<Component>& e) { return e == nullptr; });
        for (int i = editors.size(); --i >= 0;)
            if (auto* e = editors.getReference (i).getComponent(); e != nullptr && e->getPeer() != nullptr)
                return e;
        return nullptr;
    }

    void placeNoticeIn (Component& editor, DisplayWindow& notice, int row = 0)
    {
        editor.addAndMakeVisible (notice);
        // Rows are a notice height plus 4 pixels apart, so for the usual height of 60 row -1 is
        // centred 64 pixels above the middle of the editor.
        notice.setCentrePosition (editor.getLocalBounds().getCentre().translated (0, row * (notice.getHeight() + 4)));
        logNotice ("shown", notice.getText());
    }
}

DisplayWindow::DisplayWindow (const String& message)
{
    aliveNotices().add (this);
    shownTexts().add (message);

    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    animator = std::make_unique<ComponentAnimator>();
    text = message;
    setAlwaysOnTop (true);

    // A text of 10 characters gives a width of 230.
    const auto w = text.length() * 15 + 80, h = 60;
    Rectangle<int> area (0, 0, w, h);
    if (auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = area.withCentre (display->userArea.getCentre());
    setBounds (area);

    setVisible (true);
    // Nothing is on the screen yet. The delay to the first tick lets the code that made the notice
    // add it to a view, which timerCallback then respects.
    startTimer (50);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    // false leaves the notice where it is instead of moving it to the end position of the
    // animation.
    if (animator != nullptr)
        animator->cancelAllAnimations (false);
    aliveNotices().removeFirstMatchingValue (this);
}

void DisplayWindow::timerCallback()
{
    if (! started)
    {
        started = true;
        // A notice that a view made its own child stays inside that view.
        if (getParentComponent() == nullptr && isInsideHost() && ! placeInsideHost())
        {
            delete this;
            return;
        }
        if (getParentComponent() == nullptr)
        {
            addToDesktop (ComponentPeer::windowIsTemporary | ComponentPeer::windowIgnoresKeyPresses);
            logNotice ("shown", text);
        }
        toFront (false);
        // Read after the notice has been placed, since an editor recentres it. A 230 x 60 notice
        // at 0, 0 shrinks to 115 x 30 at 57, 15, so its centre stays put to within a pixel.
        const auto b = getBounds();
        animator->animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2 },
                                    0.0f, 2000, false, 0.1, 1.0);
        return;
    }

    fadeCount += 1.0f;
    if (! animator->isAnimating (this))
        delete this;
}

void DisplayWindow::paint (Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // b dims the face as the ticks go by, and c is the hue turn that shrinks with it. At tick 6 b
    // is 0.6 and c is 0.12: the gradient runs from 0.48 to 0.3 of the widget colour's brightness.
    const auto b = 1.0f - fadeCount / 15.0f;
    const auto c = b * 0.2f;

    const auto widget = findColour (StyleSheet::widgetColourId).withRotatedHue (c);
    g.setGradientFill (ColourGradient (widget.withMultipliedBrightness (0.8f * b), (float) (w / 3), (float) (h / 3),
                                       widget.withMultipliedBrightness (0.5f * b), (float) w, (float) h, true));
    g.fillAll();

    const auto outline = findColour (StyleSheet::outlineColourId).withRotatedHue (c);
    g.setGradientFill (ColourGradient (outline, (float) (w / 3), (float) (h / 3),
                                       outline.withMultipliedBrightness (1.6f), (float) w, (float) h, true));
    g.drawRect (0, 0, w, h, 1);

    g.setColour (findColour (StyleSheet::textColourId).withRotatedHue (c));
    // The font follows the current height, so the text shrinks along with the box; drawFittedText
    // keeps it on one line by squeezing it horizontally, down to a tenth.
    g.setFont (Font ((float) h * 0.5f, Font::bold));
    g.drawFittedText (text, 0, 0, w, h, Justification::centred, 1, 0.1f);
}

bool DisplayWindow::placeInsideHost()
{
    if (auto* editor = editorForNotices())
    {
        placeNoticeIn (*editor, *this);
        return true;
    }
    auto& waiting = waitingNoticeTexts();
    // Only the text waits: the false returned below makes timerCallback delete this notice. A
    // ninth waiting text pushes out the oldest.
    waiting.add (text);
    while (waiting.size() > maxWaiting)
        waiting.remove (0);
    logNotice ("waiting", text);
    return false;
}

bool DisplayWindow::isInsideHost()
{
    if (insideHostOverride >= 0)
        return insideHostOverride != 0;
    const auto type = PluginHostType::getPluginLoadedAs();
    return type != AudioProcessor::wrapperType_Undefined && type != AudioProcessor::wrapperType_Standalone;
}

void DisplayWindow::setInsideHostForTests (const bool* inside)
{
    // The pointer carries three answers: null restores the real state as -1, and otherwise the
    // value becomes 1 or 0.
    insideHostOverride = inside == nullptr ? -1 : (*inside ? 1 : 0);
}

void DisplayWindow::editorOpened (Component& editor)
{
    // Registering an editor again keeps its old place in the order. Waiting texts are not shown by
    // this call; showWaitingIn does that.
    noticeEditors().addIfNotAlreadyThere (&editor);
}

void DisplayWindow::editorGone (Component& editor)
{
    noticeEditors().removeIf ([&editor] (const Component::SafePointer<Component>& e) { return e == nullptr || e == &editor; });
}

void DisplayWindow::showWaitingIn (Component& editor)
{
    // Without a window the texts stay in the list for a later call.
    if (editor.getPeer() == nullptr)
        return;
    // The list is emptied before the notices are made, so each text is placed once. Three texts
    // get rows -1, 0 and 1, which centres the stack in the editor.
    const auto texts = std::exchange (waitingNoticeTexts(), {});
    // One under the other, so none hides another.
    for (int i = 0; i < texts.size(); ++i)
        placeNoticeIn (editor, *new DisplayWindow (texts[i]), i - texts.size() / 2);
}

StringArray DisplayWindow::getWaitingTexts() { return waitingNoticeTexts(); }

StringArray DisplayWindow::getShownTexts() { return shownTexts(); }

int DisplayWindow::getNumAlive() { return aliveNotices().size(); }

void DisplayWindow::closeAll()
{
    // Each deletion takes the notice out of the list through its destructor, which is what ends
    // the loop.
    JUCE_ASSERT_MESSAGE_THREAD
    while (! aliveNotices().isEmpty())
        delete aliveNotices().getLast();
    waitingNoticeTexts().clear();
}

void showDisplayMessage (const String& text)
{
    // A thread that is being stopped must not leave work behind for the message thread.
    if (auto* thread = Thread::getCurrentThread())
        if (thread->threadShouldExit())
            return;

    // The lambda holds its own copy because the caller's string may be gone when the message
    // thread runs it. Nobody keeps the new notice: its timer ends its life.
    MessageManager::callAsync ([copy = text] { new DisplayWindow (copy); });
}
