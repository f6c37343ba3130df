#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** The row of modulator tabs that the modulation page and the tool strip share: "<" and ">"
    scroll it by one tab while not every tab fits, and "+" follows the last tab shown.
    Message thread. */
class ModTabScroller
{
public:
    explicit ModTabScroller (int initialTabsThatFit) : tabsThatFit (initialTabsThatFit) {}

    /** Adds the three buttons to the owner; "<" and ">" scroll within numTabs, then call relayout. */
    void attach (juce::Component& owner, std::function<int()> numTabs, std::function<void()> relayout);

    /** Where the row lies: from start to end, buttons height pixels high; "<" takes
        previousAdvance pixels of the row, ">" sits nextInset pixels before its end. */
    struct Row
    {
        float start, end;
        int height;
        float previousAdvance, nextInset;
    };

    /** Lays the row out for count tabs of which n fit, each pitch wide before the buttons take
        their share: shows the tabs in view (tabHeight high) and hides the others, places the
        buttons and returns the first tab's x and the tabs' pitch. */
    template <typename Tab>
    std::pair<float, float> layOut (juce::OwnedArray<Tab>& tabs, int n, float pitch, const Row& row, int tabHeight)
    {
        const auto [x0, t] = placeScrollButtons (tabs.size(), n, pitch, row);
        int lastRight = -1;
        for (int i = 0; i < tabs.size(); ++i)
        {
            auto* tab = tabs.getUnchecked (i);
            const bool shown = isShown (i);
            tab->setVisible (shown);
            if (shown)
            {
                tab->setBounds ((int) ((float) (i - firstVisible) * t + x0), 0, (int) (t - 1.0f), tabHeight);
                lastRight = tab->getRight();
            }
        }
        addButton.setBounds (lastRight >= 0 ? lastRight + 2 : 2, 0, 20, row.height);
        return { x0, t };
    }

    bool isShown (int tab) const noexcept { return tab >= firstVisible && tab < firstVisible + tabsThatFit; }

    juce::TextButton nextButton { ">" }, previousButton { "<" }, addButton { "+" };
    int firstVisible = 0;
    int tabsThatFit;

private:
    std::pair<float, float> placeScrollButtons (int count, int n, float pitch, const Row& row);
};
