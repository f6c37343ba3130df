/*
 * Scrolls a row of tabs by whole tabs and shares its width between tabs and buttons. The click
 * handlers move firstVisible and ask the owner to lay out again; that pass clamps it and decides
 * which buttons show.
 */
#include "ModTabScroller.h"

using namespace juce;

void ModTabScroller::attach (Component& owner, std::function<int()> numTabs, std::function<void()> relayout)
{
    for (auto* b : { &nextButton, &previousButton, &addButton })
        owner.addAndMakeVisible (b);
    // ">" scrolls while tabs are hidden to the right of the ones that fit.
    nextButton.onClick = [this, numTabs, relayout] {
        if (firstVisible + tabsThatFit < numTabs())
            ++firstVisible;
        relayout();
    };
    previousButton.onClick = [this, relayout] {
        if (firstVisible > 0)
            --firstVisible;
        relayout();
    };
}

// n must be at least 1, as the button widths are divided by it. With 5 tabs, n = 4, t = 108 and a
// row from 84 to 516, unscrolled, ">" shows alone: t becomes 108 - 15 / 4 = 104.25, so the tabs
// end at 501, where an inset of 15 puts ">".
std::pair<float, float> ModTabScroller::placeScrollButtons (int count, int n, float t, const Row& row)
{
    tabsThatFit = n;
    // Pulls the view back when tabs were removed or more now fit: with 7 tabs and n = 3 the last
    // allowed start is 4.
    firstVisible = jlimit (0, jmax (0, count - n), firstVisible);
    float x0 = row.start;
    const bool scrolls = count > n;
    previousButton.setVisible (scrolls && firstVisible > 0);
    nextButton.setVisible (scrolls && firstVisible + n < count);
    addButton.setVisible (! nextButton.isVisible());
    if (previousButton.isVisible())
    {
        previousButton.setBounds ((int) x0, 0, 15, row.height);
        x0 += row.previousAdvance;
        t -= row.previousAdvance / (float) n;
    }
    if (nextButton.isVisible())
    {
        nextButton.setBounds ((int) (row.end - row.nextInset), 0, 15, row.height);
        t -= 15.0f / (float) n;
    }
    else
    {
        t -= 22.0f / (float) n;
    }
    return { x0, t };
}
