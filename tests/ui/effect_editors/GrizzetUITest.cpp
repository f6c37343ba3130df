/*
 * Tests the step view, the level viewer and the complete editor of a glitch effect. The step view
 * needs no audio: tests write to a ChanceSequence and look at the bars, or send pointer events and
 * read the chances back. The viewer needs a processor that has run, which GlitchRig provides:
 * blocks pass through processBlock, drainLevels collects their levels, and after that the viewer's
 * levels, markers and painting reflect them. Pictures are compared by differing pixels or averaged
 * patches with tolerances, so small changes in drawing do not fail a test.
 */
#include "EffectEditorKit.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "ui/effect_editors/GrizzetUI.h"

namespace grizzet_ui_test
{

using namespace juce;
using namespace test::ui;
using namespace test::fxui;

namespace
{
    class GrizzetEditor : public EditorTest {};
    using R = Rectangle<int>;

    constexpr int block = 512;
    constexpr int bar = 96000; // 120 bpm 4/4 at 48 kHz

    /** A glitch effect on the shared transport (120 bpm, playing), its filter off. */
    struct GlitchRig
    {
        // Starts from a state in which no step can fire: all 16 chances are zero, and a test
        // raises just the ones it wants. The fixed seed makes chances between 0 and 1 fall the
        // same way in each run, and with the filter off a constant input keeps its level.
        GlitchRig()
        {
            transport.set (0.0);
            glitch.setRandomSeed (3);
            glitch.setPlayHead (&transport.shared->playHead);
            glitch.prepareToPlay (48000.0, block);
            glitch.getFilter().getEnabledParam()->setRealValue (0.0f);
            for (int i = 0; i < 16; ++i)
                glitch.getChances().setProbability (i, 0.0f);
        }

        /** Feeds n samples of a constant, letting the viewer drain every few blocks. */
        void run (int n, float value, StutterViewer* viewer = nullptr)
        {
            // Whole blocks only, so n is rounded up: one bar of 96000 samples takes 188 blocks, or
            // 96256 samples.
            AudioBuffer<float> b (2, block);
            MidiBuffer midi;
            for (int done = 0, blocks = 0; done < n; done += block, ++blocks)
            {
                // Refilled for each block because processBlock works in place. Without this the
                // effect's output would become its next input.
                for (int ch = 0; ch < 2; ++ch)
                    FloatVectorOperations::fill (b.getWritePointer (ch), value, block);
                glitch.processBlock (b, midi);
                // Drains after the first block and then after every 32 blocks, or 16384 samples,
                // so that levels do not pile up for the whole run. The drain after the loop
                // collects the remainder.
                if (viewer != nullptr && blocks % 32 == 0)
                    viewer->drainLevels();
            }
            if (viewer != nullptr)
                viewer->drainLevels();
        }

        // Declared before glitch and so destroyed after it, since glitch holds a pointer to this
        // transport's play head.
        test::ScopedTransport transport;
        GlitchProcessor glitch;
    };

    Image paintedBy (Component& c, Colour underneath)
    {
        // The known colour underneath shows where nothing was painted: those pixels still equal it
        // exactly.
        return render (c.getWidth(), c.getHeight(), [&] (Graphics& g) {
            g.fillAll (underneath);
            c.paintEntireComponent (g, false);
        });
    }

    MouseEvent at (Component& c, int x, int y) { return makeMouseEvent (c, { x, y }); }
}

//==============================================================================
TEST_F (GrizzetEditor, TheChanceViewPaintsNothingBelow80PxAndEditsTheStepUnderThePointer)
{
    ChanceSequence chances (1);
    ChanceSequenceUI view (&chances);

    // One pixel below the limit the magenta must survive whole. At 80 px the picture must differ
    // from it.
    view.setSize (79, 60);
    const auto narrow = paintedBy (view, Colours::magenta);
    EXPECT_EQ (countPixels (narrow, narrow.getBounds(), [] (Colour c) { return c != Colours::magenta; }), 0);
    view.setSize (80, 60);
    EXPECT_GT (countDifferences (paintedBy (view, Colours::magenta), narrow), 0);

    view.setSize (160, 100);
    struct Case { Point<int> where; int step; float chance; };
    // At 160 x 100 each step is 10 px wide and the chance is 1 - y / 100. So (25, 75) is step 2 at
    // 0.25. The last case sits on the far edge, where 160 / 10 would be step 16 and is held at 15.
    for (const auto& c : { Case { { 0, 0 }, 0, 1.0f }, Case { { 25, 75 }, 2, 0.25f }, Case { { 159, 50 }, 15, 0.5f },
                           Case { { 160, 100 }, 15, 0.0f } })
    {
        view.setStepFromMouse (at (view, c.where.x, c.where.y));
        EXPECT_FLOAT_EQ (chances.getProbability (c.step), c.chance) << c.where.toString();
    }

    // Past either side nothing changes; above and below the view clamp.
    for (int i = 0; i < 16; ++i)
        chances.setProbability (i, 0.5f);
    // x = 160 was still accepted above, so 161 is the first position outside. A wrongly accepted
    // click at y 10 would store 0.9 and stand out from the 0.5 set everywhere.
    sendMouseDown (view, { 161, 10 });
    sendMouseDown (view, { -1, 10 });
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (chances.getProbability (i), 0.5f) << i;
    // x 5 stays in step 0. Unclamped, y -40 would give a chance of 1.4 and y 300 would give -2.
    view.mouseDrag (makeDragEvent (view, { 5, 50 }, { 5, -40 }));
    EXPECT_FLOAT_EQ (chances.getProbability (0), 1.0f) << "above the view";
    view.mouseDrag (makeDragEvent (view, { 5, 50 }, { 5, 300 }));
    EXPECT_FLOAT_EQ (chances.getProbability (0), 0.0f) << "below the view";
}

TEST_F (GrizzetEditor, EachBarShowsItsStepAndTheStepThatFiredIsInTheIndicatorColour)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (ChanceSequenceUI::stepForBar (i, 16), i);
    EXPECT_EQ (ChanceSequenceUI::stepForBar (15, 16), 15) << "the clamp keeps the last bar inside";
    EXPECT_EQ (ChanceSequenceUI::stepForBar (15, 8), 7);

    ChanceSequence chances (1);
    for (int i = 0; i < 16; ++i)
        chances.setProbability (i, 1.0f);
    // Written directly, as no processor runs here. The view only reads which step fired last.
    chances.lastTriggeredStep = 3;
    ChanceSequenceUI view (&chances);
    OnScreen screen (view, 328, 100);
    const auto image = screen.snapshot();
    writeArtefact (image, "grizzet-chance-fired-step-3");

    // 8 px margins, 20 px columns: bar i spans x 4 + 20 i .. 24 + 20 i.
    const auto barColour = [&] (int i) { return averageColour (image, { 8 + 20 * i, 40, 12, 20 }); };
    // Each sampled patch is 12 px wide and starts 4 px inside its column: for bar 3 it covers x 68
    // to 80 of the column from 64 to 84, which keeps the gaps between bars out of the average.
    const auto indicator = view.findColour (StyleSheet::indicatorColourId);
    EXPECT_LT (std::abs (barColour (3).getHue() - indicator.getHue()), 0.05f);
    EXPECT_GT (channelDistance (barColour (3), barColour (4)), 20);
    EXPECT_LT (channelDistance (barColour (4), barColour (12)), 12) << "every other bar alike";

    // Another step fires: the highlight moves with it.
    chances.lastTriggeredStep = 12;
    const auto later = screen.snapshot();
    // Patches 68 and 88 belong to bars 3 and 4. They differed while step 3 was lit, so being alike
    // now shows that bar 3 lost its highlight.
    EXPECT_LT (channelDistance (averageColour (later, { 8 + 60, 40, 12, 20 }), averageColour (later, { 8 + 80, 40, 12, 20 })), 12);
}

TEST_F (GrizzetEditor, ThePlayLineFollowsTheBarOfTheSharedTransport)
{
    using PI = AudioPlayHead::PositionInfo;
    const auto position = [] (Optional<double> ppq, Optional<AudioPlayHead::TimeSignature> sig) {
        PI info;
        // The position is set only when given, so a case can describe a host that reports a time
        // signature but no position.
        if (ppq.hasValue())
            info.setPpqPosition (*ppq);
        info.setTimeSignature (sig);
        return Optional<PI> (info);
    };
    struct Case { Optional<PI> pos; double fraction; const char* what; };
    // The fraction is the position within the bar over the bar's beats. Position 5 is 1 beat into
    // a four-beat bar, 1 / 4, but 2 beats into a three-beat bar, 2 / 3. Where the position is
    // missing the line rests at the start.
    const Case cases[] = {
        { position (5.0, {}), 0.25, "no time signature: four beats" },
        { position (5.0, AudioPlayHead::TimeSignature { 3, 4 }), 2.0 / 3.0, "three beats" },
        { position ({}, AudioPlayHead::TimeSignature { 4, 4 }), 0.0, "no ppq" },
        { {}, 0.0, "no position at all" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ChanceSequenceUI::barFraction (c.pos), c.fraction, 1.0e-9) << c.what;

    test::ScopedTransport transport;
    transport.set (2.0); // half-way through the bar
    ChanceSequence chances (1);
    ChanceSequenceUI view (&chances);
    OnScreen screen (view, 200, 80);
    const auto image = screen.snapshot();
    const auto indicator = view.findColour (StyleSheet::indicatorColourId);
    // Beat 2 of 4 is half the bar, so in a 200 px view the line is at x = 100.
    EXPECT_LT (channelDistance (image.getPixelAt (100, 40), indicator), 30);
}

// The chance view looks every 100 ms but repaints only when a chance, the lit step or the
// play line's column changed.
TEST_F (GrizzetEditor, TheChanceViewRepaintsOnlyWhenWhatItShowsChanged)
{
    struct CountingView : ChanceSequenceUI
    {
        using ChanceSequenceUI::ChanceSequenceUI;
        void paint (Graphics& g) override
        {
            // Counts first and then paints as usual, so the view under test behaves like the real
            // one.
            ++paints;
            ChanceSequenceUI::paint (g);
        }
        int paints = 0;
    };

    test::ScopedTransport transport;
    // Stopped before the view exists: a moving play line would cause repaints of its own and spoil
    // the count.
    transport.set (1.0, false);
    ChanceSequence chances (1);
    CountingView view (&chances);
    OnScreen screen (view, 200, 80);
    // The first paint comes from showing the view, not from a change. Waiting for it, and then for
    // about three more looks, keeps late start-up repaints out of the count below.
    ASSERT_TRUE (test::pumpUntil ([&] { return view.paints > 0; }));
    test::pumpFor (300);

    view.paints = 0;
    // Long enough for about four of the 100 ms looks, none of which may repaint.
    test::pumpFor (450);
    EXPECT_EQ (view.paints, 0) << "nothing changed";

    // The changes add up, each one leaving the earlier ones in place. Moving the transport from 1
    // to 3 shifts the play line from x 50 to x 150, so its column certainly differs.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "a chance", [&] { chances.setProbability (5, 0.25f); } },
        { "the lit step", [&] { chances.lastTriggeredStep = 7; } },
        { "the play line", [&] { transport.set (3.0, false); } },
    };
    for (const auto& [what, change] : changes)
    {
        // Reset before the change, so a paint counted afterwards can only follow it.
        view.paints = 0;
        change();
        EXPECT_TRUE (test::pumpUntil ([&] { return view.paints > 0; })) << what;
    }
}

//==============================================================================
TEST_F (GrizzetEditor, TheViewerIsFlatForAnEmptyOrClearedBufferAndFollowsARecordedOne)
{
    GlitchRig rig;
    StutterViewer viewer (&rig.glitch);
    viewer.setSize (400, 80);
    const R upperMiddle (100, 10, 200, 24);

    rig.run (2 * block, 0.0f, &viewer); // the ring is sized and still silent
    const auto empty = paintedBy (viewer, Colours::black);
    // 1/64 is exact in binary, so f reaches 1.0 without rounding error and the loop checks 64
    // adjoining slices with no gap.
    for (double f = 0.0; f < 1.0; f += 1.0 / 64.0)
        ASSERT_EQ (viewer.levelBetween (f, f + 1.0 / 64.0), 0.0f);

    // With every chance at zero nothing is repeated, so the recorded level is the plain input of
    // 0.5.
    rig.run (2 * bar, 0.5f, &viewer);
    EXPECT_NEAR (viewer.levelBetween (0.1, 0.9), 0.5f, 1.0e-3f);
    const auto full = paintedBy (viewer, Colours::black);
    writeArtefact (full, "grizzet-viewer-full");
    // Asks for more than 200 pixels, the width of upperMiddle, that differ by over 24.
    EXPECT_GT (countDifferences (full, empty, 24), upperMiddle.getWidth()) << "the envelope rises";

    // A new bar length empties the ring: the view forgets what it drew.
    AudioPlayHead::PositionInfo faster;
    // At 140 bpm a 4/4 bar lasts about 82286 samples instead of 96000. The tempo reaches the
    // effect only when a block is processed, which is why one silent block follows before the
    // levels are read.
    faster.setBpm (140.0);
    faster.setTimeSignature (AudioPlayHead::TimeSignature { 4, 4 });
    faster.setIsPlaying (true);
    rig.transport.shared->playHead.setPosition (faster);
    rig.run (block, 0.0f, &viewer);
    EXPECT_EQ (viewer.levelBetween (0.0, 1.0), 0.0f);
    EXPECT_EQ (viewer.levelBetween (0.5, 0.6), 0.0f);
}

TEST_F (GrizzetEditor, AWrappedSliceShadesOneBandBetweenItsEdges)
{
    // Half-bar slices, one from step 12 over the bar line, one from step 2 inside the bar.
    const auto sliceOf = [] (int step, StutterViewer::Markers& markers) {
        // A new rig for each call keeps the first recording out of the second. It is declared
        // before the viewer, which points at its glitch and so must be destroyed first.
        GlitchRig rig;
        rig.glitch.getChances().setProbability (step, 1.0f);
        // Half a bar is 160 px of the 320 px view.
        rig.glitch.getLengthParam()->setRealValue (0.5f);
        StutterViewer viewer (&rig.glitch);
        viewer.setSize (320, 80);
        // Records one full bar and then goes on to the end of the chosen step in the next, so its
        // slice is under way when the markers are read. For step 12 that is 96000 + 96000 * 13 /
        // 16 = 174000 samples.
        rig.run (bar + bar * (step + 1) / 16, 0.5f, &viewer);
        markers = viewer.computeMarkers (320);
        return paintedBy (viewer, Colours::black);
    };
    StutterViewer::Markers wrapped, inside;
    const auto a = sliceOf (12, wrapped);
    const auto b = sliceOf (2, inside);
    writeArtefact (a, "grizzet-viewer-wrapped-slice");
    // A step is 20 px wide. Step 12 starts at 240 and ends at 240 + 160 = 400, which wraps to 80,
    // so the end lies left of the start. Step 2 runs from 40 to 200 without wrapping.
    EXPECT_NEAR (wrapped.sliceStart, 240.0f, 1.0f);
    EXPECT_NEAR (wrapped.sliceEnd, 80.0f, 1.0f);
    EXPECT_NEAR (inside.sliceStart, 40.0f, 1.0f);
    EXPECT_NEAR (inside.sliceEnd, 200.0f, 1.0f);

    // The same envelope under both: only the shading tells them apart.
    const auto brightness = [] (const Image& image, int x) { return averageColour (image, { x, 24, 8, 32 }).getBrightness(); };
    // Shading darkens what lies outside the slice. The wrapped slice covers 240 to 320 and 0 to
    // 80, which leaves one dark band from 80 to 240. The other covers 40 to 200 and is dark on
    // both sides. So the first picture is brighter at 20 and 260, the second at 120.
    EXPECT_GT (brightness (a, 20), brightness (b, 20) * 1.2f) << "left of the wrapped slice's end: not shaded";
    EXPECT_GT (brightness (b, 120), brightness (a, 120) * 1.2f) << "between the edges: the one band";
    EXPECT_GT (brightness (a, 260), brightness (b, 260) * 1.2f) << "right of the wrapped slice's start: not shaded";
}

TEST_F (GrizzetEditor, LayoutAt720x300WithTheLfoEnabledAndTheCaptions)
{
    GlitchProcessor glitch;
    // Switched off first, so that finding it on at the end can only come from opening the editor.
    if (auto lfo = glitch.getModulator (0))
        lfo->enabled = false;
    auto ui = openEditorAs<GrizzetUI> (glitch);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), R (0, 0, 720, 300));

    // The meters take 40 px at each side, as 680 + 40 = 720. A 4 px gap separates the left meter
    // from the viewer, and the viewer, ending at 62, from the chance view at 66.
    EXPECT_EQ (ui->getDryMeter().getBounds(), R (0, 0, 40, 201));
    EXPECT_EQ (ui->getWetMeter().getBounds(), R (680, 0, 40, 201));
    EXPECT_EQ (ui->getViewer().getBounds(), R (44, 0, 421, 62));
    EXPECT_EQ (ui->getChanceView().getBounds(), R (44, 66, 421, 150));
    ASSERT_NE (ui->getLfoGraph(), nullptr);
    EXPECT_EQ (ui->getLfoGraph()->getBounds(), R (484, 0, 192, 47));
    EXPECT_EQ (ui->getFilterGraph().getBounds(), R (486, 66, 192, 135));
    EXPECT_EQ (ui->getEnvelopePanel().getBounds(), R (471, 220, 207, 80));

    struct Case { int index; const char* caption; R bounds; };
    // The index is the knob's number in the editor, not its place on screen: number 7 comes last
    // in the row, after 10. The row steps by 52 px, with 4 px extra between Pan and Chance.
    const Case cases[] = {
        { 3, "Length", R (44, 236, 52, 64) },    { 4, "Repeats", R (96, 236, 52, 64) },
        { 5, "Decay", R (148, 236, 52, 64) },    { 6, "Pan", R (200, 236, 52, 64) },
        { 8, "Chance", R (256, 236, 52, 64) },   { 9, "Amount", R (308, 236, 52, 64) },
        { 10, "Ramp", R (360, 236, 52, 64) },    { 7, "Reverse", R (412, 236, 52, 64) },
        { 13, "Freq", R (486, 201, 192, 15) },   { 14, "Res", R (471, 66, 15, 135) },
        { 16, "Freq", R (484, 47, 94, 15) },     { 17, "%", R (469, 0, 15, 47) },
        { 18, "Skew", R (582, 47, 94, 15) },
    };
    for (const auto& c : cases)
    {
        auto* knob = ui->getKnob (c.index);
        ASSERT_NE (knob, nullptr) << c.index;
        EXPECT_EQ (knob->getName(), c.caption) << c.index;
        EXPECT_EQ (knob->getBounds(), c.bounds) << c.index;
        // Only the knobs of the bottom row, 3 to 10, are forced to be rotary. The narrow filter
        // and LFO controls must not be.
        EXPECT_EQ (knob->alwaysRotary, c.index >= 3 && c.index <= 10) << c.index;
    }
    // Together with the table this covers indices 0 to 23. A knob may be absent here, but one that
    // exists must be hidden. Parameters 1 and 2 appear as the meters' faders instead.
    for (int unplaced : { 0, 1, 2, 11, 12, 15, 19, 20, 21, 22, 23 })
        if (auto* knob = ui->getKnob (unplaced))
            EXPECT_FALSE (knob->isVisible()) << unplaced;

    EXPECT_EQ (glitch.getParam (1)->getLabelText(), "Thru");
    EXPECT_EQ (glitch.getParam (2)->getLabelText(), "Wet");
    // A fader's name is separate from its parameter's label: parameter 2 is labelled Wet, while
    // its fader is called Glitches.
    ASSERT_NE (ui->getDryMeter().getFader(), nullptr);
    EXPECT_EQ (ui->getDryMeter().getFader()->getMidiParam(), glitch.getParam (1));
    EXPECT_EQ (ui->getDryMeter().getFader()->getName(), "Thru");
    EXPECT_EQ (ui->getWetMeter().getFader()->getMidiParam(), glitch.getParam (2));
    EXPECT_EQ (ui->getWetMeter().getFader()->getName(), "Glitches");

    auto lfo = glitch.getModulator (0);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->type.load(), 1);
    EXPECT_TRUE (lfo->enabled.load()) << "opening the editor switches the filter's LFO on";
    // The graph's axes use the same parameters as knobs 16 and 17 beside it, so dragging the graph
    // and turning those knobs change the same values.
    EXPECT_EQ (ui->getLfoGraph()->paramX.get(), glitch.getParam (16));
    EXPECT_EQ (ui->getLfoGraph()->paramY.get(), glitch.getParam (17));
    EXPECT_TRUE (ui->getFilterGraph().showsSelectorsOnHover());
}

TEST_F (GrizzetEditor, ArtefactWithAFullBufferAndAFiringStepInBothThemes)
{
    // Declared outside the builder because the editors made there keep a pointer to its glitch.
    GlitchRig rig;
    // Step 4 always fires, while step 9 fires in about six bars out of ten.
    rig.glitch.getChances().setProbability (4, 1.0f);
    rig.glitch.getChances().setProbability (9, 0.6f);
    const auto images = test::modui::artefactsInBothThemes ("grizzet-editor-playing", 720, 300, [&] {
        // Held by its own type until the audio has run, since the run needs the editor's viewer to
        // drain into. Ownership then passes to the caller as a plain Component.
        auto made = std::make_unique<GrizzetUI> (&rig.glitch);
        rig.run (2 * bar, 0.3f, &made->getViewer());
        return std::unique_ptr<Component> (made.release());
    });
    EXPECT_FALSE (isBlank (images[0]));
    // The two themes must give visibly different pictures, which would fail if the editor ignored
    // the seed colour.
    EXPECT_GT (countDifferences (images[0], images[1], 8), 0);
}

} // namespace grizzet_ui_test
