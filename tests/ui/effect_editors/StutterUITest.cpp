/*
 * Tests the stutter effect's editor: its layout and switches, mouse gestures that set parameters,
 * and the measure viewer that draws the recorded bar. Most tests run the processor on a shared
 * transport, feed it blocks at chosen beats, call the viewer's update() to carry new audio into
 * its image, and compare pictures. At 48 kHz and 120 bpm a beat is 24000 samples and a bar 96000,
 * which gives the pixel positions used throughout. The last test puts this viewer and the glitch
 * editor's under a running audio thread while tempo changes force new storage.
 */
#include "EffectEditorKit.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "effects/time_colour/StutterProcessor.h"
#include "ui/effect_editors/GrizzetUI.h"
#include "ui/effect_editors/StutterUI.h"
#include <thread>

namespace stutter_ui_test
{

using namespace juce;
using namespace test::ui;
using namespace test::fxui;

namespace
{
    class StutterEditor : public EditorTest {};
    using R = Rectangle<int>;
    using Viewer = StutterUI::MeasureViewer;

    constexpr int block = 512;

    // A playing 4/4 position at a free tempo, for the test whose audio thread changes the tempo as
    // it goes.
    AudioPlayHead::PositionInfo positionAt (double ppq, double bpm)
    {
        AudioPlayHead::PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (AudioPlayHead::TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }

    /** A stutter effect on the shared transport at 120 bpm (a 96000-sample bar). */
    struct StutterRig
    {
        StutterRig()
        {
            // The transport and play head are in place before prepareToPlay(), so the processor
            // can find a tempo from the start.
            transport.set (0.0);
            stutter.setPlayHead (&transport.shared->playHead);
            stutter.prepareToPlay (48000.0, block);
        }

        /** One block of a constant with the transport at ppq. */
        void feed (double ppq, float value)
        {
            // The transport does not advance by itself. A caller that wants gapless audio has to
            // step ppq by 512 / 24000, about 0.0213 beats a block.
            transport.set (ppq);
            AudioBuffer<float> b (2, block);
            for (int ch = 0; ch < 2; ++ch)
                FloatVectorOperations::fill (b.getWritePointer (ch), value, block);
            MidiBuffer midi;
            stutter.processBlock (b, midi);
        }

        // Declared before the processor, which keeps a pointer to its play head, and so destroyed
        // after it.
        test::ScopedTransport transport;
        StutterProcessor stutter;
    };

    Image paintedBy (Component& c)
    {
        // Paints straight into an image, so the component needs no window.
        return render (c.getWidth(), c.getHeight(), [&] (Graphics& g) { c.paintEntireComponent (g, false); });
    }

    int differencesIn (const Image& a, const Image& b, R area)
    {
        return countDifferences (a.getClippedImage (area), b.getClippedImage (area), 6);
    }
}

TEST_F (StutterEditor, LayoutAt700x250AndTheTwoSwitches)
{
    StutterProcessor stutter;
    auto ui = openEditorAs<StutterUI> (stutter);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), R (0, 0, 700, 250));
    EXPECT_EQ (ui->getMeasureViewer().getBounds(), R (4, 4, 632, 117));
    EXPECT_EQ (ui->getStuttersMeter().getBounds(), R (640, 0, 30, 187));
    EXPECT_EQ (ui->getThruMeter().getBounds(), R (670, 0, 30, 187));
    EXPECT_EQ (ui->getGateButton().getBounds(), R (4, 129, 100, 25));
    EXPECT_EQ (ui->getDynamicsButton().getBounds(), R (4, 159, 100, 25));
    // Knob 2 starts at x 150 and knob 7 at 550, ending at 630, just short of the first meter at
    // 640.
    for (int i = 2; i <= 7; ++i)
        EXPECT_EQ (ui->getKnob (i)->getBounds(), R (150 + 80 * (i - 2), 129, 80, 80)) << i;
    // Parameters 8 and 9 are worked by the faders of the two meters instead, as the checks below
    // confirm.
    for (int unplaced : { 0, 1, 8, 9 })
        EXPECT_FALSE (ui->getKnob (unplaced)->isVisible()) << unplaced;
    EXPECT_EQ (ui->getKnob (2)->getName(), "Size");
    EXPECT_EQ (ui->getStuttersMeter().getFader()->getMidiParam(), stutter.getParam (9));
    EXPECT_EQ (ui->getThruMeter().getFader()->getMidiParam(), stutter.getParam (8));

    ui->getGateButton().triggerClick();
    ui->getDynamicsButton().triggerClick();
    // triggerClick() posts the click as a message, so nothing has changed until the queue has been
    // run.
    test::deliverPending();
    EXPECT_TRUE (stutter.isGateEnabled());
    EXPECT_TRUE (stutter.isDynamicsEnabled());
    // A second click on one switch must turn that one off and leave the other as it was.
    ui->getGateButton().triggerClick();
    test::deliverPending();
    EXPECT_FALSE (stutter.isGateEnabled());
    EXPECT_TRUE (stutter.isDynamicsEnabled());
}

TEST_F (StutterEditor, APressEnablesPlacesTheGrainAndInLiveTheReleaseDisables)
{
    for (const bool live : { false, true })
    {
        StutterRig rig;
        auto& s = rig.stutter;
        s.getLiveParam()->setRealValue (live ? 1.0f : 0.0f);
        // Starts out disabled, so the enabled state after the press has to come from the press.
        s.getParam (0)->setRealValue (0.0f);
        HostRecorder host;
        s.addListener (&host);
        Viewer viewer (&s);
        viewer.setSize (400, 100);

        sendMouseDown (viewer, { 0, 0 });
        EXPECT_EQ (s.getParam (0)->getRealValue(), 1.0f) << "a press enables, live " << live;
        EXPECT_FLOAT_EQ (s.getParam (6)->getNormalisedValue(), 0.0f) << "left edge: position 0";
        EXPECT_FLOAT_EQ (s.getParam (2)->getNormalisedValue(), 1.0f) << "top edge: length 1";

        struct Drag { Point<int> to; float position, length; };
        // Position is x / 400 and length 1 - y / 100, so { 100, 75 } gives 0.25 for both. The
        // other two points lie outside the viewer and must be held to 0 and 1.
        for (const auto& d : { Drag { { 100, 75 }, 0.25f, 0.25f }, Drag { { -50, 300 }, 0.0f, 0.0f },
                               Drag { { 900, -40 }, 1.0f, 1.0f } })
        {
            viewer.mouseDrag (makeDragEvent (viewer, { 0, 0 }, d.to));
            // Inside, the grain length lands on its beat grid.
            EXPECT_NEAR (s.getParam (6)->getNormalisedValue(), d.position, 0.02f) << d.to.toString();
            EXPECT_NEAR (s.getParam (2)->getNormalisedValue(), d.length, 0.02f) << d.to.toString();
        }

        // Released outside the viewer, as at the end of a real drag that leaves it.
        sendMouseUp (viewer, { 900, -40 });
        EXPECT_EQ (s.getParam (0)->getRealValue(), live ? 0.0f : 1.0f) << "live " << live;
        // Waits for the host to hear of the ends. The counts then show that the press and its
        // three drags made one gesture per parameter, not one per movement.
        ASSERT_TRUE (pumpUntil ([&] { return host.ends[6] >= 1 && host.ends[2] >= 1; }));
        EXPECT_EQ (host.begins[6], 1);
        EXPECT_EQ (host.ends[6], 1);
        EXPECT_EQ (host.begins[2], 1);
        EXPECT_EQ (host.ends[2], 1);
        // The recorder is destroyed before the processor, so it must leave the listener list
        // first.
        s.removeListener (&host);
    }
}

TEST_F (StutterEditor, TheWindowAndGrainGridsVanishAtFourPixelsOrLess)
{
    StutterRig rig;
    auto& s = rig.stutter;
    Viewer viewer (&s);

    // A 1/128 bar is 4 px of a 512 px view and 4.06 px of a 520 px one; 1/256 never shows.
    const auto with = [&] (int width, float windowBars, float grainBars) {
        s.getGrainWindowParam()->setRealValue (windowBars);
        s.getGrainLengthParam()->setRealValue (grainBars);
        viewer.setSize (width, 117);
        return paintedBy (viewer);
    };
    s.getGrainWindowParam()->setRealValue (1.0f / 128.0f);
    s.getGrainLengthParam()->setRealValue (1.0f / 128.0f);
    // A 1/128 bar is 96000 / 128 = 750 samples. This confirms that the parameters took the value
    // as given, since the pixel widths below depend on it.
    ASSERT_NEAR (s.getGrainWindowSamples(), 750.0f, 0.5f);
    ASSERT_NEAR (s.getGrainLengthSamples(), 750.0f, 0.5f);

    // 1/256 bar is about 2 px at either width, which serves as the picture without a grid.
    const float off = 1.0f / 256.0f, on = 1.0f / 128.0f;
    // Separate rows for the two grids, so that each comparison looks at its own lines.
    const R windowRows (10, 5, 480, 6), grainRows (40, 14, 450, 5);
    EXPECT_EQ (differencesIn (with (512, on, off), with (512, off, off), windowRows), 0) << "4 px: no grey grid";
    EXPECT_GT (differencesIn (with (520, on, off), with (520, off, off), windowRows), 300) << "4.06 px: the grey grid";
    EXPECT_EQ (differencesIn (with (512, off, on), with (512, off, off), grainRows), 0) << "4 px: no blue grid";
    EXPECT_GT (differencesIn (with (520, off, on), with (520, off, off), grainRows), 300) << "4.06 px: the blue grid";
    // Here the grids are wide enough to see, 632 / 16 = 39.5 px and 632 / 32 = 19.75 px.
    writeArtefact (with (632, 1.0f / 16.0f, 1.0f / 32.0f), "stutter-measure-grids");
}

TEST_F (StutterEditor, AWrapDrawsToTheEndOfTheBarThenRestartsAtTheLeft)
{
    StutterRig rig;
    Viewer viewer (&rig.stutter);
    viewer.setSize (400, 100); // image 600 x 75, 160 samples a column

    // Beat 3.5 is sample 84000, column 525 of 600, so the recording starts in the last eighth of
    // the bar.
    for (double ppq = 3.5; ppq < 3.9; ppq += block / 24000.0)
        rig.feed (ppq, 0.5f);
    viewer.update();
    const int before = viewer.getLastDrawnPosition();
    ASSERT_EQ (before, rig.stutter.getWritePos());
    const auto first = viewer.getImage().createCopy();
    // The last column drawn so far, at 160 samples a column. Changes are looked for from two
    // columns further on.
    const int xBefore = before / 160;

    // 0.02 beats past the bar line is 480 samples into the new bar, which leaves the write
    // position behind the last drawn one.
    rig.feed (4.02, 0.5f); // over the bar line
    viewer.update();
    EXPECT_EQ (viewer.getLastDrawnPosition(), 0) << "drawn to the end, then back to the start";
    const auto wrapped = viewer.getImage().createCopy();
    EXPECT_GT (differencesIn (wrapped, first, R (xBefore + 2, 0, 600 - xBefore - 2, 75)), 0) << "up to the end";
    // The viewer does one part per update. The first 100 columns stay as they were, although audio
    // for the new bar is already there.
    EXPECT_EQ (differencesIn (wrapped, first, R (0, 0, 100, 75)), 0) << "the start waits for the next tick";

    // 960 samples into the bar is column 6, inside the 8 columns checked below.
    rig.feed (4.04, 0.5f);
    viewer.update();
    EXPECT_EQ (viewer.getLastDrawnPosition(), rig.stutter.getWritePos());
    EXPECT_GT (differencesIn (viewer.getImage(), wrapped, R (0, 0, 8, 75)), 0) << "restarted at x 0";
    writeArtefact (paintedBy (viewer), "stutter-measure-after-wrap");
}

TEST_F (StutterEditor, ADisabledEffectShowsItsGrainBandFaint)
{
    // 0xb2 is about 70 percent opacity and 0x4c about 30.
    EXPECT_EQ (Viewer::grainColour (true).getAlpha(), 0xb2);
    EXPECT_EQ (Viewer::grainColour (false).getAlpha(), 0x4c);

    StutterRig rig;
    auto& s = rig.stutter;
    // 4800 of 96000 samples across 632 px is 31.6 px.
    s.getGrainLengthParam()->setRealValue (100.0f); // 4800 samples: 31 px
    Viewer viewer (&s);
    viewer.setSize (632, 117);
    // Columns 6 to 25, well inside the band, so its edges do not enter the average.
    const auto band = R (6, 40, 20, 40);
    s.getParam (0)->setRealValue (1.0f);
    const auto on = averageColour (paintedBy (viewer), band).getBrightness();
    s.getParam (0)->setRealValue (0.0f);
    const auto off = averageColour (paintedBy (viewer), band).getBrightness();
    EXPECT_GT (on, off + 0.2f);
}

TEST_F (StutterEditor, ArtefactOfTheEditorOverARecordedBarInBothThemes)
{
    StutterRig rig;
    rig.stutter.getGrainLengthParam()->setRealValue (1.0f / 16.0f);
    const auto images = test::modui::artefactsInBothThemes ("stutter-editor-recorded", 700, 250, [&] {
        // The editor is built anew for each theme, but the rig is shared, so the second run
        // records over the first.
        auto ui = std::make_unique<StutterUI> (&rig.stutter);
        // Four swells across the bar, drawn as they are recorded.
        for (int b = 0; b < 190; ++b)
        {
            const double ppq = b * block / 24000.0;
            // The sine's size peaks once a beat, which makes the four swells, between 0.1 and 0.9.
            rig.feed (ppq, 0.1f + 0.8f * (float) std::abs (std::sin (MathConstants<double>::pi * ppq)));
            // Updating every fifth block draws the bar in pieces of 2560 samples, as a display
            // running beside the audio would.
            if (b % 5 == 0)
                ui->getMeasureViewer().update();
        }
        ui->getMeasureViewer().update();
        return std::unique_ptr<Component> (ui.release());
    });
    EXPECT_FALSE (isBlank (images[0]));
    EXPECT_GT (countDifferences (images[0], images[1], 8), 0);
}

TEST_F (StutterEditor, BothBufferViewsStayCleanWhileTheAudioThreadSwapsStorageAndForATinyBar)
{
    test::ScopedTransport transport;
    auto& shared = *transport.shared;
    transport.set (0.0);
    StutterProcessor stutter;
    GlitchProcessor glitch;
    for (InternalPlugin* p : { (InternalPlugin*) &stutter, (InternalPlugin*) &glitch })
    {
        p->setPlayHead (&shared.playHead);
        p->prepareToPlay (48000.0, block);
    }
    for (int i = 0; i < 16; ++i)
        glitch.getChances().setProbability (i, 0.8f);

    auto stutterUi = openEditorAs<StutterUI> (stutter);
    auto grizzetUi = openEditorAs<GrizzetUI> (glitch);
    ASSERT_NE (stutterUi, nullptr);
    ASSERT_NE (grizzetUi, nullptr);
    OnScreen a (*stutterUi, 700, 250);
    OnScreen b (*grizzetUi, 720, 300);
    auto& measure = stutterUi->getMeasureViewer();
    auto& viewer = grizzetUi->getViewer();

    // Each slower tempo needs a longer bar than the storage holds: the views keep drawing
    // while the processors' timers build larger storage and the audio thread swaps it in.
    // The last tempo makes a bar shorter than either view is wide.
    const double tempos[] = { 120.0, 60.0, 30.0, 15.0, 100000.0 };
    // The test thread picks the tempo by its index and the audio thread reads it at each block, so
    // both flags are atomic.
    std::atomic<int> stage { 0 };
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        AudioBuffer<float> buffer (2, block);
        MidiBuffer midi;
        Random random (7);
        double ppq = 0.0;
        while (! stop.load())
        {
            const auto bpm = tempos[stage.load()];
            // From here on the audio thread alone moves the play head.
            shared.playHead.setPosition (positionAt (ppq, bpm));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            stutter.processBlock (buffer, midi);
            glitch.processBlock (buffer, midi);
            // Seconds per block times beats per second. At 120 bpm that is 0.0213 beats, at 100000
            // bpm about 17.8, so at the last tempo each block spans more than four bars.
            ppq += block / 48000.0 * bpm / 60.0;
        }
    });

    // Starts at 1, since the processors were prepared at the first tempo.
    for (int s = 1; s < (int) std::size (tempos); ++s)
    {
        // Read before the tempo changes. A count taken afterwards could already include the swap
        // being waited for, and the wait would never see another.
        const int stutterSwaps = stutter.storageSwaps.load(), glitchSwaps = glitch.storageSwaps.load();
        stage = s;
        const bool tiny = s == (int) std::size (tempos) - 1;
        // Runs the message loop while it waits, which lets the processors' timers build storage,
        // and draws both views on each pass so that drawing and swapping overlap.
        const bool done = test::pumpUntil ([&] {
            measure.update();
            viewer.drainLevels();
            a.snapshot();
            b.snapshot();
            // The tiny bar needs no larger storage, so there is no swap to wait for. The sign is
            // that both processors have taken up a length below the width of their view.
            if (tiny)
                return stutter.getBarLength() < measure.getImage().getWidth() && glitch.getRingLength() < viewer.getWidth();
            return stutter.storageSwaps.load() > stutterSwaps && glitch.storageSwaps.load() > glitchSwaps;
        }, 20000);
        // An EXPECT, so that a timeout still goes on to stop the thread below.
        EXPECT_TRUE (done) << "tempo " << tempos[s];
    }
    // A few more frames at the tiny bar: nothing to draw, nothing divided by zero.
    const auto image = measure.getImage().createCopy();
    // The audio thread is still running here, so each update meets a bar that keeps wrapping.
    for (int i = 0; i < 5; ++i)
    {
        measure.update();
        a.snapshot();
        b.snapshot();
    }
    stop = true;
    // The thread uses the processors, buffers and flags of this test by reference and must be
    // finished before they go. Destroying a std::thread that has not been joined would end the
    // program.
    audio.join();
    EXPECT_EQ (countDifferences (measure.getImage(), image), 0) << "a bar shorter than the image draws nothing";
}

} // namespace stutter_ui_test
