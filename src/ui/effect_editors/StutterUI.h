#pragma once

#include "EffectEditor.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include <vector>

class StutterProcessor;

/** The stutter effect's editor: the bar being recorded with the grain over it, the "Gate"
    and "Dynamics" switches, the six grain knobs and the "Stutters" and "Thru" meters.
    Natural size 700 x 250. Message thread. */
class StutterUI : public EffectEditor
{
public:
    /** The recorded bar, drawn incrementally into a cached image (1.5 times the view's
        width) from the processor's decimated input queue, mirrored about the centre line;
        the write head, the grain band with its play line and the window and grain grids on
        top. A press enables the effect and places the grain ("Grain Position" from x,
        "Grain Length" from y); in "Live" mode the release disables it again. It never
        touches the processor's ring: it keeps its own copy of the queue's samples. */
    class MeasureViewer : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          private juce::Timer
    {
    public:
        explicit MeasureViewer (StutterProcessor* processor);
        ~MeasureViewer() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

        /** Takes the queued samples and draws the columns recorded since the last call into
            the image, then repaints. The 50 ms timer calls it. */
        void update();

        const juce::Image& getImage() const noexcept { return image; }
        /** Bar position, in samples, up to which the image is drawn. */
        int getLastDrawnPosition() const noexcept { return lastDrawn; }
        /** The grain band's colour for the enabled state. */
        static juce::Colour grainColour (bool enabled);

    private:
        void timerCallback() override { update(); }
        void takeQueuedSamples (int writePosition);
        /** RMS of the kept samples over bar positions [from, from + n). */
        float levelOf (int from, int n) const noexcept;
        void drawColumns (int from, int to, int samplesPerColumn);
        void setGrainFromMouse (const juce::MouseEvent&);

        StutterProcessor& processor;
        MidiParam& positionParam;
        MidiParam& lengthParam;
        MidiParam& enabledParam;
        juce::Image image;
        /** Every step-th input sample of the bar, by bar position / step. */
        std::vector<float> samples;
        std::vector<float> incoming;
        int barLength = 0, step = 1;
        /** Index of the kept samples just after the last one taken from the queue, -1 for none. */
        int placedEnd = -1;
        int lastDrawn = 0;
        juce::Point<float> lastPoint;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    explicit StutterUI (StutterProcessor* processor);
    ~StutterUI() override;

    void resized() override;

    MeasureViewer& getMeasureViewer() noexcept { return measure; }
    juce::TextButton& getGateButton() noexcept { return gateButton; }
    juce::TextButton& getDynamicsButton() noexcept { return dynamicsButton; }
    AudioLevelIndicator& getThruMeter() noexcept { return thruMeter; }
    AudioLevelIndicator& getStuttersMeter() noexcept { return stuttersMeter; }

private:
    StutterProcessor& stutter;
    AudioLevelIndicator thruMeter, stuttersMeter;
    MeasureViewer measure;
    juce::TextButton gateButton { "Gate" }, dynamicsButton { "Dynamics" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
