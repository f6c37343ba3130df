/*
 * Polls the processor ten times a second and turns its download, load, save and status flags into
 * an overlay of the parent's size. The timer shows, raises and repaints the screen while one of
 * them holds; paint() then asks getStatusText() what to write and draws no box when that is empty.
 * The processor is held weakly, so timerCallback(), getStatusText() and paint() each fetch the
 * pointer anew and return early once it is null.
 */
#include "NotificationScreen.h"
#include "PanelPainters.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"

using namespace juce;

NotificationScreen::NotificationScreen (InternalPlugin* p) : processor (p)
{
    startTimer (100);
    toFront (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setSize (10, 10);
}

void NotificationScreen::resized()
{
    // setSize() calls resized() again, but that pass asks for the size already held, so the
    // recursion ends there. Without a parent the constructor's 10 x 10 stays.
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
}

void NotificationScreen::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // A save shows the screen too, so a long save is not silent.
    if (p->getWebClient().isDownloading ({}) || p->isLoadingOrBusy() || p->isSaving() || p->statusMessage.isNotEmpty())
    {
        setVisible (true);
        toFront (false);
        repaint();
    }
    else
    {
        setVisible (false);
        return;
    }
    // Runs from 0 to 3, which getStatusText() turns into one to four dots.
    dotCount = (dotCount + 1) % 4;
}

String NotificationScreen::getStatusText() const
{
    auto* p = processor.get();
    if (p == nullptr)
        return {};
    const auto dots = String::repeatedString (".", dotCount + 1);
    if (p->getWebClient().isDownloading ({}))
        return {};
    // Tested before the busy check, so an upload is still named while the processor is also
    // loading.
    if (p->uploading.load())
        return dots + " Uploading " + dots;
    if (p->isLoadingOrBusy())
        return {};
    if (p->isSaving())
        return dots + " Saving " + dots;
    if (p->statusMessage.isNotEmpty())
        return dots + " " + p->statusMessage + " " + dots;
    return {};
}

Rectangle<float> NotificationScreen::getProgressFill (float p, int w, int h)
{
    // For p = 50 on 400 x 100, c is 200 and the fill is 86 x 12 at (114, 67). That is 4 pixels
    // inside the frame paint() draws at (110, 63), so the two sets of offsets must change
    // together.
    const int c = jmin (210, w / 2);
    return { (float) w / 2.0f - (float) c / 2.0f + 14.0f, (float) h / 2.0f + 17.0f, p / 100.0f * (float) (c - 28), 12.0f };
}

void NotificationScreen::paint (Graphics& g)
{
    if (processor.get() == nullptr)
        return;
    refreshShiftedColours();

    const auto text = getStatusText();
    if (text.isEmpty())
        return;

    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColourId).withAlpha ((uint8) 128));

    const int c = jmin (210, w / 2), b = jmin (90, h / 2);
    const auto left = (float) w / 2.0f - (float) c / 2.0f;
    paintShiftingGradient (g, Rectangle<float> (left, (float) h / 2.0f - (float) b / 2.0f, (float) c, (float) b),
                           findColour (StyleSheet::surfaceColourId));

    const auto progress = processor->progress.load();
    auto y = (float) h / 2.0f - 10.0f;
    if (progress != 0.0f)
        y -= 15.0f;
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (text, (int) left, (int) y, c, 20, Justification::centred, true);

    if (progress != 0.0f)
    {
        g.setColour (findColour (StyleSheet::textColourId).interpolatedWith (findColour (StyleSheet::indicatorColourId), progress / 100.0f));
        g.drawRect (Rectangle<float> (left + 10.0f, (float) h / 2.0f + 13.0f, (float) c - 20.0f, 20.0f), 2.0f);
        g.fillRect (getProgressFill (progress, w, h));
    }
}
