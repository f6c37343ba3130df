/*
 * Assembles the glitch effect's editor from views of the processor's parts and knobs addressed by
 * parameter index. The constructor wires up the meters and graphs, creates the knobs, captions
 * them and sets the size last, so the first layout finds its children in place. The layout runs
 * from the meters inward, each area being derived from bounds already set, and paint() in turn
 * takes the section headings' positions from the placed knobs.
 */
#include "GrizzetUI.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/widgets/PanelPainters.h"

using namespace juce;

namespace
{
    // Parameter positions in the processor, passed directly to getParam(), getKnob(), placeKnob()
    // and setKnobCaption(), so they must match the processor's order. The constructor's rotary
    // loop also relies on 3 to 10 being the knobs of the two rows.
    enum Index
    {
        dryIndex = 1, wetIndex = 2, lengthIndex = 3, repeatsIndex = 4, decayIndex = 5, panIndex = 6,
        reverseIndex = 7, pitchChanceIndex = 8, pitchShiftIndex = 9, pitchRampIndex = 10,
        filterFreqIndex = 13, filterResIndex = 14, lfoFreqIndex = 16, lfoAmountIndex = 17, lfoSkewIndex = 18
    };

    // resized() places entry k of both rows in one pass, so each needs four entries. Reverse comes
    // last in its row because the "Pitch Shift" heading spans only from the chance knob to the
    // ramp knob.
    constexpr int grainRow[] = { lengthIndex, repeatsIndex, decayIndex, panIndex };
    constexpr int pitchRow[] = { pitchChanceIndex, pitchShiftIndex, pitchRampIndex, reverseIndex };
}

// The processor must not be null: it is dereferenced for the base and several members before the
// body runs.
GrizzetUI::GrizzetUI (GlitchProcessor* p)
    : EffectEditor (*p),
      glitch (*p),
      viewer (p),
      chanceView (&p->getChances()),
      dryMeter (&p->getDryNode(), "Volume"),
      wetMeter (&p->getWetNode(), "Volume"),
      filterGraph (&p->getFilter()),
      envelopePanel (&p->getEnvelope())
{
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    addAndMakeVisible (viewer);
    addAndMakeVisible (chanceView);
    chanceView.setMouseCursor (MouseCursor::UpDownResizeCursor);

    const std::pair<int, AudioLevelIndicator*> meters[] = { { dryIndex, &dryMeter }, { wetIndex, &wetMeter } };
    for (auto [index, meter] : meters)
    {
        auto* param = glitch.getParam (index);
        // This relabels the parameter itself, not just its meter here.
        param->setLabel (index == dryIndex ? "Thru" : "Wet");
        meter->setMidiParam (param, true);
        if (auto* fader = meter->getFader())
            fader->setDisplayName (index == dryIndex ? "Thru" : "Glitches");
        addAndMakeVisible (*meter);
    }

    addAndMakeVisible (filterGraph);
    filterGraph.showTypeSelector();

    // The LFO that sweeps the filter, which the processor assigned when it was built.
    if (auto* lfo = dynamic_cast<WaveGenAutomator*> (glitch.assignModulator (1, nullptr)))
    {
        // Building the editor switches this LFO on, whatever its state was. If the modulator is
        // null or of another type, the whole block is skipped and lfoGraph stays null, which
        // resized() allows for.
        lfo->enabled = true;
        lfoGraph = std::make_unique<WaveGeneratorGraph> (lfo->getGenerator());
        addAndMakeVisible (*lfoGraph);
        // Taken from the generator, so the box opens on the wave type in use.
        lfoGraph->getWaveBox().setSelectedId (lfo->getGenerator()->getWaveType());
        lfoGraph->getWaveBox().setVisible (true);
        lfoGraph->paramX = glitch.getParam (lfoFreqIndex);
        lfoGraph->paramY = glitch.getParam (lfoAmountIndex);
    }

    // Captions and the rotary flag go to existing knobs, so creation comes first.
    createKnobs();
    const std::pair<int, const char*> captions[] = { { pitchChanceIndex, "Chance" }, { pitchShiftIndex, "Amount" },
                                                     { pitchRampIndex, "Ramp" }, { reverseIndex, "Reverse" },
                                                     { filterFreqIndex, "Freq" }, { filterResIndex, "Res" },
                                                     { lfoFreqIndex, "Freq" }, { lfoAmountIndex, "%" },
                                                     { lfoSkewIndex, "Skew" } };
    for (auto [index, caption] : captions)
        setKnobCaption (index, caption);
    // Covers the eight knobs of the two rows; the filter and LFO controls, laid out as 15-pixel
    // bars, are left out.
    for (int i = lengthIndex; i <= pitchRampIndex; ++i)
        if (auto* knob = getKnob (i))
            knob->alwaysRotary = true;

    addAndMakeVisible (envelopePanel);
    setSize (720, 300);
}

GrizzetUI::~GrizzetUI() = default;

void GrizzetUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below 50 pixels either way the children keep their previous bounds.
    if (w < 50 || h < 50)
        return;

    const int meterHeight = (int) (h * 0.67);
    dryMeter.setBounds (0, 0, 40, meterHeight);
    wetMeter.setBounds (w - 40, 0, 40, meterHeight);

    const int left = dryMeter.getWidth() + 4;
    // Two thirds of the width between the meters: at 720 wide, left is 44 and cw is 632 * 2 / 3 =
    // 421.
    const int cw = (w - 2 * left) * 2 / 3;
    viewer.setBounds (left, 0, cw, (int) (h * 2.0 / 9.0 - 4.0));
    chanceView.setBounds (left, viewer.getBottom() + 4, cw, (int) (h * 0.5));

    beginKnobLayout();
    // The 20 pixels make room for the headings, which paint() draws in the 10 pixels directly
    // above the knobs.
    const int top = chanceView.getBottom() + 8 + 12;
    // Eight columns share cw less the 4-pixel gap between the groups. At cw = 421 kw is 52.125; it
    // stays fractional in the offsets so that the columns do not drift left.
    const auto kw = (float) (cw - 4) * 0.125f;
    const int knobHeight = h - top;
    for (int k = 0; k < 4; ++k)
    {
        placeKnob (grainRow[k], { (int) ((float) left + (float) k * kw), top, (int) kw, knobHeight });
        placeKnob (pitchRow[k], { (int) ((float) left + 4.0f * kw + 4.0f + (float) k * kw), top, (int) kw, knobHeight });
    }

    const int x0 = chanceView.getRight() + 4;
    // Takes off the wet meter's 40 pixels and a 4-pixel gap. At 720 wide x0 is 469 and rw is 207.
    const int rw = w - x0 - 40 - 4;
    // The strips of 15 pixels left free at the left and below hold the amount bar and the
    // frequency and skew bars.
    const Rectangle<int> wave (x0 + 15, 0, rw - 15, viewer.getHeight() - 15);
    if (lfoGraph != nullptr)
        lfoGraph->setBounds (wave);
    // Two halves and their 4-pixel gap fill the width: 192 gives 94 + 4 + 94.
    const int half = wave.getWidth() / 2 - 2;
    placeKnob (lfoFreqIndex, { wave.getX(), wave.getBottom(), half, 15 });
    placeKnob (lfoSkewIndex, { wave.getX() + half + 4, wave.getBottom(), half, 15 });
    placeKnob (lfoAmountIndex, { wave.getX() - 15, wave.getY(), 15, wave.getHeight() });

    filterGraph.setBounds (wave.getX() + 2, chanceView.getY(), rw - 15, chanceView.getHeight() - 15);
    filterGraph.showTypeSelector();
    const auto f = filterGraph.getBounds();
    placeKnob (filterFreqIndex, { f.getX(), f.getBottom(), f.getWidth(), 15 });
    placeKnob (filterResIndex, { f.getX() - 15, f.getY(), 15, f.getHeight() });
    endKnobLayout();

    // Clears the 15-pixel frequency bar under the filter graph and a 4-pixel gap: at height 300
    // the graph ends at 201 and the panel takes 220 to 300.
    const int envY = f.getBottom() + 15 + 4;
    envelopePanel.setBounds (f.getX() - 15, envY, rw, h - envY);
}

void GrizzetUI::paint (Graphics& g)
{
    const auto header = [&] (int firstIndex, int lastIndex, const String& title)
    {
        auto* first = getKnob (firstIndex);
        auto* last = getKnob (lastIndex);
        // A missing or not yet placed knob gives the heading no position, so it is left out.
        if (first == nullptr || last == nullptr || first->getBounds().isEmpty())
            return;
        // Whatever the painter changes in the context is undone afterwards, so the second heading
        // starts from the same state as the first.
        g.saveState();
        paintSectionHeader (g, *this, title,
                            Rectangle<int> (first->getX(), first->getY() - 10, last->getRight() - first->getX(), 10).toFloat());
        g.restoreState();
    };
    header (lengthIndex, panIndex, "Grain");
    header (pitchChanceIndex, pitchRampIndex, "Pitch Shift");
}
