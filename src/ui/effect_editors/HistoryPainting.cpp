/*
 * Turns three queues of levels into a scrolling picture, in pieces that a history view calls in
 * turn. readSeries moves new values into rings and advances the shared write index, scrollAndTrace
 * shifts the image and builds paths from the newest ring values, and paintLevelLines colours those
 * paths. The remaining functions draw the separator, labels and readouts. The functions keep no
 * state of their own: write index, last heights and rings belong to the caller and must be passed
 * on unchanged from one call to the next.
 */
#include "HistoryPainting.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace history_painting
{
    const int levelGridDb[11] = { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 };
    const int levelLabelDb[8] = { 0, 1, 3, 6, 12, 24, 48, 60 };
    const int gainLabelDb[7] = { 1, 3, 6, 12, 24, 48, 60 };

    void setUpInfoButton (TextButton& button, bool on)
    {
        button.setButtonText ("i");
        button.setClickingTogglesState (true);
        button.setColour (TextButton::buttonColourId, Colour (0xffadd8e6));
        button.setColour (TextButton::buttonOnColourId, Colour (0xffadd8e6));
        button.setColour (TextButton::textColourOffId, Colours::white);
        button.setColour (TextButton::textColourOnId, Colours::white);
        button.setToggleState (on, dontSendNotification);
    }

    Colour brightness (Colour c, float k) { return c.withBrightness (jmin (1.0f, c.getBrightness() * k)); }

    ColourGradient gradient (float height, float a, Colour s0, Colour s1, Colour s2, Colour s3, Colour s4)
    {
        // The position a has to lie between 0.03 and 0.97 for the stops to stay inside the ends. A
        // height of 200 with a = 0.8 puts them at 154, 160 and 166.
        ColourGradient grad (s0, 0.0f, 0.0f, s4, 0.0f, height, false);
        grad.addColour (a - 0.03, s1);
        grad.addColour (a, s2);
        grad.addColour (a + 0.03, s3);
        return grad;
    }

    bool GridMajorRule::operator() (int v)
    {
        // The values must come in rising order through one fresh object per pass. For the level
        // grid 0, 1, 3, 6, 12, 24 and 48 are major; 9, 18, 36 and 60 are not, 60 because the
        // previous major value is 48.
        if (v <= 3 || v == 2 * previousMajor)
        {
            previousMajor = v;
            return true;
        }
        return false;
    }

    void paintSeparator (Graphics& g, const Component& view, float W, float B)
    {
        g.setColour (view.findColour (StyleSheet::deepBackgroundColourId));
        g.drawLine (0.0f, B, W, B, 6.0f);
        g.setColour (Colour (0xffadd8e6).withAlpha ((uint8) 178));
        // Each row is a line from x1 to x2, with its y values relative to the separator.
        const float grip[5][4] = { { 2, -2, 10, -3 }, { 2, 2, 10, 3 }, { 2, 0, 18, 0 }, { 10, -3, 18, -2 }, { 10, 3, 18, 2 } };
        for (const auto& s : grip)
            g.drawLine (s[0], B + s[1], s[2], B + s[3], 1.0f);
    }

    void paintReadout (Graphics& g, const Component& view, int mx, float yf, const char* label, float value, Colour colour)
    {
        // The height is cut to a whole pixel so that box and dot move together.
        const int y = (int) yf;
        const Rectangle<float> box ((float) mx + 3.0f, (float) y, 80.0f, 20.0f);
        g.setColour (view.findColour (StyleSheet::backgroundColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (brightness (colour, 1.2f));
        g.fillEllipse ((float) mx - 2.0f, (float) y - 2.0f, 4.0f, 4.0f);
        // Nothing is put between label and number, so a label has to bring its own space.
        g.drawText (String (label) + String (value, 1) + " dB", box, Justification::centred, true);
    }

    void paintLabels (Graphics& g, const int* values, int count, const std::function<float (int)>& yOf, const String& prefix)
    {
        // Zero stands for no label drawn yet. Lines at 20, 28 and 34 give tops 10, 18 and 24: the
        // first is drawn, the second is not past 20, the third is.
        float previous = 0.0f;
        for (int k = 0; k < count; ++k)
        {
            const int v = values[k];
            const float y = yOf (v) - 10.0f;
            if (y > previous + 10.0f || previous == 0.0f)
            {
                g.drawText (prefix + String (v), 0, (int) y, 20, 20, Justification::centred, true);
                previous = y;
            }
        }
    }

    int readSeries (LockFreeQueue& input, LockFreeQueue& output, LockFreeQueue& gain, std::vector<float>* series[3],
                    int& writeIndex)
    {
        // The length of the first ring is used for all three, so the others must not be shorter.
        // Returning on an empty ring also keeps the modulo below from dividing by zero.
        const int L = (int) series[0]->size();
        if (L <= 0)
            return 0;
        const int ni = input.readLatest (series[0]->data(), L, writeIndex);
        const int no = output.readLatest (series[1]->data(), L, writeIndex);
        const int ng = gain.readLatest (series[2]->data(), L, writeIndex);
        const int a = jmin (ni, no, ng);
        // Advancing by the smallest count keeps the three series aligned. In a ring of 512 at
        // index 510, counts of 5, 4 and 4 move the index to 2.
        writeIndex = (writeIndex + a) % L;
        return a;
    }

    bool scrollAndTrace (Image& image, int n, int writeIndex, const std::vector<float>* series[3],
                         const std::function<float (float)> mappings[3], float lastY[3], Trace& trace)
    {
        const int W = image.getWidth(), H = image.getHeight();
        const int L = (int) series[0]->size();
        if (n <= 0 || L <= 0)
            return false;
        if (n < W)
            image.moveImageSection (0, 0, n, 0, W - n, H);
        image.clear ({ W - jmin (n, W), 0, jmin (n, W), H });

        // After the shift this is the column of the previous newest value, so the new piece joins
        // the old line. With W = 300 and n = 3 it is 296, and the new points fall on 297 to 299.
        const auto startX = (float) (W - n - 1);
        // The lines are added to, not replaced, so the trace has to arrive empty.
        for (int j = 0; j < 3; ++j)
            trace.lines[j].startNewSubPath (startX, lastY[j]);
        for (int k = 0; k < n; ++k)
        {
            // The newest value lands in the rightmost column, also on a full redraw.
            const int i = ((writeIndex + k - n) % L + L) % L;
            const auto x = (float) (W - n + k);
            for (int j = 0; j < 3; ++j)
            {
                lastY[j] = mappings[j] ((*series[j])[(size_t) i]);
                trace.lines[j].lineTo (x, lastY[j]);
            }
        }
        auto area = [W, H, startX] (const Path& line) {
            // Works on a copy, because the line itself must stay open to be stroked without its
            // bottom edge.
            Path p (line);
            p.lineTo ((float) (W - 1), (float) H);
            p.lineTo (startX, (float) H);
            p.closeSubPath();
            return p;
        };
        trace.inputArea = area (trace.lines[0]);
        trace.outputArea = area (trace.lines[1]);
        return true;
    }

    void paintLevelLines (Graphics& g, const Component& view, float h, float a, const Path& inputLine, const Path& inputArea,
                          const Path& outputLine, const Path& outputArea, const ColourGradient& outputAreaFill)
    {
        const auto deep = view.findColour (StyleSheet::deepBackgroundColourId);
        const PathStrokeType stroke (1.2f, PathStrokeType::curved);

        const auto base = view.findColour (StyleSheet::surfaceColourId).withRotatedHue (-0.07f);
        const auto X = base.withSaturation (base.getSaturation() * 0.8f);
        // The gradients span the image height, so a colour belongs to a level, not to a column,
        // and newly drawn columns match the older ones while a stays the same.
        g.setGradientFill (gradient (h, a, brightness (X, 0.4f), brightness (X, 0.3f), brightness (X, 0.1f),
                                     X.withBrightness (0.0f), deep.withAlpha (0.0f)));
        g.fillPath (inputArea);
        g.setGradientFill (gradient (h, a, brightness (X, 0.5f), brightness (X, 0.9f), brightness (X, 1.2f), X,
                                     X.withBrightness (0.0f)));
        g.strokePath (inputLine, stroke);

        const auto Y = view.findColour (StyleSheet::widgetColourId).withRotatedHue (0.02f).withAlpha ((uint8) 255);
        // The output is painted after the input and therefore lies over it where the two overlap.
        g.setGradientFill (outputAreaFill);
        g.fillPath (outputArea);
        g.setGradientFill (gradient (h, a, Y.withBrightness (0.8f).withRotatedHue (0.07f),
                                     Y.withBrightness (0.8f).withRotatedHue (0.03f), Y.withBrightness (1.0f),
                                     Y.withBrightness (0.5f).withRotatedHue (-0.1f), deep.withAlpha (0.0f)));
        g.strokePath (outputLine, stroke);
    }
}
