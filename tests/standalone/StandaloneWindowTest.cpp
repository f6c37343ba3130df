/*
 * Checks the stand-alone window around two kinds of processor. A pass-through processor with an
 * editor of chosen size shows how the window applies its minimum size, keeps larger editors and
 * centres itself on the primary display. The main processor shows that its own editor becomes the
 * content and paints.
 */
#include "standalone/OB_PluginStandaloneApp.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>

namespace standalone_window_test
{

namespace
{
    class SizedEditorProcessor : public test::PassThroughProcessor
    {
    public:
        SizedEditorProcessor (int w, int h) : width (w), height (h) {}

        juce::AudioProcessorEditor* createEditor() override
        {
            struct Editor : juce::AudioProcessorEditor
            {
                Editor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
            };
            return new Editor (*this, width, height);
        }

        int width, height;
    };
}

TEST (StandaloneWindow, isAtLeast500By200AndOtherwiseTheEditorsSize)
{
    test::ScopedDataRoots roots;
    struct Case { int w, h; bool grows; };
    // The first editor is below both minimums and the second above both, so it keeps its width of
    // 900. The third is tall enough but 100 short in width, so only one dimension has to grow.
    for (auto c : { Case { 300, 100, true }, Case { 900, 600, false }, Case { 400, 700, true } })
    {
        SizedEditorProcessor p (c.w, c.h);
        OB_Plugin_Standalone_Window window (&p);
        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.getTitle(), "PassThrough");
        EXPECT_GE (window.getWidth(), 500) << c.w;
        EXPECT_GE (window.getHeight(), 200) << c.h;
        auto* content = window.getContentComponent();
        ASSERT_NE (content, nullptr);
        if (c.grows)
            EXPECT_TRUE (content->getWidth() > c.w || content->getHeight() > c.h);
        else
            EXPECT_EQ (content->getBounds().getWidth(), c.w);
        EXPECT_GE (content->getWidth(), c.w);
        EXPECT_GE (content->getHeight(), c.h);
        auto centre = window.getBounds().getCentre();
        auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
        // Centres are whole pixels, so halving odd sizes can put them slightly apart.
        EXPECT_LE (centre.getDistanceFrom (screen), 2);
    }
}

TEST (StandaloneWindow, theMainProcessorsEditorFillsTheWindow)
{
    test::ScopedDataRoots roots;
    TavrinProcessor p;
    p.makeTopLevel();
    OB_Plugin_Standalone_Window window (&p);
    ASSERT_NE (window.getContentComponent(), nullptr);
    EXPECT_EQ (window.getContentComponent(), p.getActiveEditor());
    EXPECT_GE (window.getWidth(), 500);

    // The image starts cleared to transparent, so an opaque pixel in the middle must come from the
    // painting.
    juce::Image snapshot (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    juce::Graphics g (snapshot);
    window.paintEntireComponent (g, true);
    EXPECT_TRUE (snapshot.getPixelAt (window.getWidth() / 2, window.getHeight() / 2).isOpaque());
}

} // namespace standalone_window_test
