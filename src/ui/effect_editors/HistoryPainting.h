#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/LockFreeQueue.h"
#include <functional>
#include <vector>

/** Drawing pieces shared by the scrolling level histories (compressor and Umbrecht). */
namespace history_painting
{
    /** The level grid values (dB below 0), the labelled level values and the labelled gain values. */
    extern const int levelGridDb[11];
    extern const int levelLabelDb[8];
    extern const int gainLabelDb[7];

    /** The "i" toggle of a history: light blue with white text, toggling on click, on when
        asked, without notification. */
    void setUpInfoButton (juce::TextButton& button, bool on);

    /** Brightness multiplied, capped at 1. */
    juce::Colour brightness (juce::Colour c, float k);

    /** A vertical gradient over the image height with stops at 0, a - 0.03, a, a + 0.03 and 1. */
    juce::ColourGradient gradient (float height, float a, juce::Colour s0, juce::Colour s1, juce::Colour s2,
                                   juce::Colour s3, juce::Colour s4);

    /** Whether v is a major grid value: up to 3 dB, or twice the previous major one. */
    struct GridMajorRule
    {
        int previousMajor = 0;
        bool operator() (int v);
    };

    /** The separator line at y across the width, with its grip at the left. */
    void paintSeparator (juce::Graphics& g, const juce::Component& view, float width, float y);

    /** One readout box: label, value with one decimal and " dB", beside a dot at (x, y). */
    void paintReadout (juce::Graphics& g, const juce::Component& view, int x, float y, const char* label, float value,
                       juce::Colour colour);

    /** Labels v (values in order) at y (v) - 10, each drawn only when more than 10 px below the
        previous one (or the first). */
    void paintLabels (juce::Graphics& g, const int* values, int count, const std::function<float (int)>& y,
                      const juce::String& prefix = {});

    /** Reads the newest values of the input, output and gain queues into their series (rings
        of equal length) from writeIndex, moves writeIndex on by the smallest count and
        returns it. */
    int readSeries (LockFreeQueue& input, LockFreeQueue& output, LockFreeQueue& gain, std::vector<float>* series[3],
                    int& writeIndex);

    /** The columns to draw of a history image: n of them at the right edge (n < 1: none).
        Shifts the image left by n, clears those columns and traces the input, output and
        gain series (rings of length values, newest just before writeIndex) through their
        mappings into lines, starting at lastY (which then holds the newest y values); the
        areas close the input and output lines along the bottom. */
    struct Trace
    {
        juce::Path lines[3], inputArea, outputArea;
    };
    bool scrollAndTrace (juce::Image& image, int n, int writeIndex, const std::vector<float>* series[3],
                         const std::function<float (float)> mappings[3], float lastY[3], Trace& trace);

    /** The shared drawing of the input and output lines and areas into the history image,
        with the gradient stop a; the output area's stops are given by the caller. */
    void paintLevelLines (juce::Graphics& g, const juce::Component& view, float height, float a,
                          const juce::Path& inputLine, const juce::Path& inputArea, const juce::Path& outputLine,
                          const juce::Path& outputArea, const juce::ColourGradient& outputAreaFill);
}
