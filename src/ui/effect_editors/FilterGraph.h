#pragma once

#include "ui/widgets/XY_Graph.h"
#include "ui/widgets/OB_ComboBox.h"
#include <memory>

class AutoFilterProcessor;

/** The magnitude response of an auto filter's band over the filter's live spectrum. Dragging
    sets the X and Y parameters (at first the filter's "Freq" and "Res"; an owner may bind
    others linked to them); a type selector (seven icons, ids 1..7 = the band's filter type)
    and an order box ("12", "24", "48", "96": ids 1, 2, 4, 8 = stages) fade in over the graph
    while the mouse is over it once an owner has called showTypeSelector, which also keeps the
    type selector shown; a graph whose owner never calls it never shows either.

    The response comes from the processor (AutoFilterProcessor::refreshResponseCurve, which
    reads the band's lock-free published design), so the audio thread never waits on a graph.
    Showing the band's state in the selectors never writes it back: only a user's pick changes
    the band, through setFilterType / setOrder. A disabled graph (or one whose processor is
    switched off) keeps its last image, greyed. Message thread only. */
class FilterGraph : public XY_Graph,
                    public juce::ChangeListener
{
public:
    /** Binds X to the processor's parameter 2 ("Freq") and Y to 3 ("Res"); listens to the
        processor until destroyed. processor may be null (the graph then draws nothing). */
    explicit FilterGraph (AutoFilterProcessor* processor);
    ~FilterGraph() override;

    /** The embedding step: shows the type selector in front, lets both selectors fade in
        on hover and refreshes. */
    void showTypeSelector();
    /** Shows the band's type and order in the selectors without notifying anyone, enables
        the spectrum view while the processor's "Enabled" is on, and repaints. */
    void refreshFromProcessor();
    /** Binds the drag axes to other parameters (null leaves that axis unbound). */
    void setAxes (MidiParam* x, MidiParam* y);

    /** The spectrum drawn over the graph's image (its owner's analyser view); it takes no
        mouse input and fills the graph less a 1 px border. Null removes it. */
    void setSpectrumView (std::unique_ptr<juce::Component> view);
    juce::Component* getSpectrumView() const noexcept { return spectrumView.get(); }

    /** Paints curve (values in path units: x = column, y = minus dB) through transform into
        the graph's image, filled towards baselineValue; returns the transform, or the
        identity when nothing was drawn (graph disabled, parent not showing, under 20 px
        wide, curve without width). */
    juce::AffineTransform paintResponse (juce::Graphics& g, const juce::Path& curve, juce::AffineTransform transform,
                                         float baselineValue);
    /** The value-to-pixel transform for a curve's bounds at the graph's size: at least
        +6 dB to -6 dB, gains above +6 dB in full, cuts down to -24 dB at most, 4 px margins. */
    static juce::AffineTransform responseTransform (juce::Rectangle<float> curveBounds, int width, int height);

    AutoFilterProcessor* getFilter() const noexcept { return filter; }
    OB_ComboBox& getOrderBox() noexcept { return orderBox; }
    OB_IconComboBox& getTypeSelector() noexcept { return typeSelector; }
    bool showsSelectorsOnHover() const noexcept { return showOnHover; }
    /** The curve of the last render, in path units, and the transform it was drawn with. */
    const juce::Path& getCurvePath() const noexcept { return curvePath; }
    juce::AffineTransform getCurveTransform() const noexcept { return curveTransform; }
    /** True while a selector's fade runs. */
    bool isFading() const { return animator.isAnimating(); }
    /** Number of renders that drew a curve (tests). */
    int getNumCurvesDrawn() const noexcept { return curvesDrawn; }

    void renderGraph() override;
    /** The curve changes only with a new design or another width. */
    bool graphChanged() override;
    void paintOverlay (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Milliseconds of the selectors' fade in and fade out. */
    static constexpr int fadeInMs = 250, fadeOutMs = 1000;

private:
    void typePicked (int index);
    void orderPicked();
    /** Fades the selectors out unless the pointer is still over the graph or a child. */
    void fadeOutUnlessHovered (const juce::MouseEvent&);

    /** The selectors' own exits: leaving the graph through a selector never reaches it. */
    struct ChildExitWatcher : juce::MouseListener
    {
        explicit ChildExitWatcher (FilterGraph& g) : owner (g) {}
        void mouseExit (const juce::MouseEvent& e) override { owner.fadeOutUnlessHovered (e); }
        FilterGraph& owner;
    };

    AutoFilterProcessor* filter;
    std::unique_ptr<juce::Component> spectrumView;
    OB_ComboBox orderBox { "order" };
    OB_IconComboBox typeSelector { "type" };
    juce::ComponentAnimator animator;
    ChildExitWatcher exitWatcher { *this };
    juce::Path curvePath;
    juce::AffineTransform curveTransform;
    bool showOnHover = false;
    /** Set while the selectors are set from the band, so their callbacks write nothing. */
    bool refreshing = false;
    int curvesDrawn = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
