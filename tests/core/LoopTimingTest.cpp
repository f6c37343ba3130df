// A loop pad driven by a host transport through the main processor: every bar's down-beat,
// at the host's bar lines, whatever the block size, tempo, tempo change or bar layout.

#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "modulation/MidiLearner.h"
#include "support/TestEnvironment.h"
#include "engine/AudioFixtures.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace loop_timing_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int clipLength = 96000; // one 4/4 bar at 120 bpm
    constexpr float loudLevel = 0.5f, quietLevel = 0.125f;
    constexpr int launchNote = 60;

    /** A host transport with a tempo map and a bar map, as a host's timeline has them. Every
        block reports the position, tempo and time signature at its first sample, and the
        start of the bar that sample lies in when the host gives bar starts. */
    class HostTransport : public juce::AudioPlayHead
    {
    public:
        struct Tempo { double ppq, bpm; };
        struct Meter { double ppq; int numerator, denominator; }; // begins on a bar line

        std::vector<Tempo> tempos { { 0.0, 120.0 } };
        std::vector<Meter> meters { { 0.0, 4, 4 } };
        bool givesBarStart = true;
        juce::int64 blockStart = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            const double ppq = ppqAt ((double) blockStart);
            const auto& meter = meterAt (ppq);
            info.setIsPlaying (true);
            info.setBpm (tempoAt (ppq).bpm);
            info.setTimeSignature (TimeSignature { meter.numerator, meter.denominator });
            info.setPpqPosition (ppq);
            info.setTimeInSamples (blockStart);
            info.setTimeInSeconds ((double) blockStart / rate);
            if (givesBarStart)
                info.setPpqPositionOfLastBarStart (barStartAtOrBefore (ppq));
            return info;
        }

        /** Quarter notes at a (fractional) sample time. */
        double ppqAt (double sample) const
        {
            double segmentSample = 0.0;
            for (size_t i = 0; i < tempos.size(); ++i)
            {
                const double perSample = tempos[i].bpm / (60.0 * rate);
                const bool last = i + 1 == tempos.size();
                const double length = last ? 0.0 : (tempos[i + 1].ppq - tempos[i].ppq) / perSample;
                if (last || sample < segmentSample + length)
                    return tempos[i].ppq + (sample - segmentSample) * perSample;
                segmentSample += length;
            }
            return 0.0;
        }

        double sampleAt (double ppq) const
        {
            double segmentSample = 0.0;
            for (size_t i = 0; i < tempos.size(); ++i)
            {
                const double perSample = tempos[i].bpm / (60.0 * rate);
                const bool last = i + 1 == tempos.size();
                if (last || ppq < tempos[i + 1].ppq)
                    return segmentSample + (ppq - tempos[i].ppq) / perSample;
                segmentSample += (tempos[i + 1].ppq - tempos[i].ppq) / perSample;
            }
            return 0.0;
        }

        /** Every bar line (ppq) below end. */
        std::vector<double> barLines (double end) const
        {
            std::vector<double> bars;
            for (size_t i = 0; i < meters.size(); ++i)
            {
                const double until = i + 1 < meters.size() ? meters[i + 1].ppq : end;
                for (double b = meters[i].ppq; b < until - 1.0e-9; b += barLength (meters[i]))
                    bars.push_back (b);
            }
            return bars;
        }

        static double barLength (const Meter& m) { return m.numerator * 4.0 / m.denominator; }

        double bpmAt (double ppq) const { return tempoAt (ppq).bpm; }

    private:
        const Tempo& tempoAt (double ppq) const
        {
            size_t i = 0;
            while (i + 1 < tempos.size() && tempos[i + 1].ppq <= ppq + 1.0e-9)
                ++i;
            return tempos[i];
        }

        const Meter& meterAt (double ppq) const
        {
            size_t i = 0;
            while (i + 1 < meters.size() && meters[i + 1].ppq <= ppq + 1.0e-9)
                ++i;
            return meters[i];
        }

        double barStartAtOrBefore (double ppq) const
        {
            const auto& m = meterAt (ppq);
            const double length = barLength (m);
            return m.ppq + std::floor ((ppq - m.ppq) / length + 1.0e-9) * length;
        }
    };

    /** One 120 bpm bar: a loud click on the down-beat, quiet ones on beats 2 to 4. Each click
        is a decaying 4 kHz cosine: its first downward zero crossing, 3 clip samples in, marks
        where it was placed whatever gain (a de-click, a fade) rides on its first samples. */
    juce::AudioBuffer<float> clickClip()
    {
        juce::AudioBuffer<float> b (2, clipLength);
        b.clear();
        for (int beat = 0; beat < 4; ++beat)
        {
            const float level = beat == 0 ? loudLevel : quietLevel;
            for (int i = 0; i < 2400; ++i)
            {
                const auto v = level * std::exp (-(float) i / 480.0f)
                               * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 4000.0 * i / rate);
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, beat * clipLength / 4 + i, v);
            }
        }
        return b;
    }

    struct Click
    {
        juce::int64 onset;  // first sample above the floor
        double crossing;    // first downward zero crossing, in samples
        float peak;         // past the first 8 samples
    };

    /** Every click: a sample above the floor with none in the 4000 samples before. */
    std::vector<Click> findClicks (const std::vector<float>& out)
    {
        std::vector<Click> clicks;
        juce::int64 last = -100000;
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (std::abs (out[i]) <= 0.01f)
                continue;
            if ((juce::int64) i - last >= 4000)
            {
                Click c { (juce::int64) i, -1.0, 0.0f };
                for (size_t j = i + 8; j < juce::jmin (out.size(), i + 240); ++j)
                    c.peak = juce::jmax (c.peak, std::abs (out[j]));
                for (size_t j = i; j + 1 < juce::jmin (out.size(), i + 48) && c.crossing < 0.0; ++j)
                    if (out[j] > 0.0f && out[j + 1] <= 0.0f)
                        c.crossing = (double) j + out[j] / (out[j] - out[j + 1]);
                clicks.push_back (c);
            }
            last = (juce::int64) i;
        }
        return clicks;
    }

    /** The main processor on a host transport, one pad holding the click loop with its
        "Launch" learned to a MIDI note; every block's output is kept. */
    struct MainRig
    {
        MainRig (HostTransport& h, int blockSize) : host (h), n (blockSize)
        {
            main.makeTopLevel();
            main.setPlayHead (&host);
            main.prepareToPlay (rate, n);
            EXPECT_TRUE (test::pumpUntil ([this] { return ! main.isLoadingOrBusy(); }));
            main.getParam (15)->setRealValue (-80.0f); // thru closed: only the loops are heard
            pad = main.getPad (0);
            pad->getClip().setAudio (clickClip(), rate);
            pad->getParam (SamplePlayer::launchParam)
                ->addMapping (MidiLearner::entryFromMessage (juce::MidiMessage::noteOn (1, launchNote, (juce::uint8) 100), {}));
            EXPECT_TRUE (test::deliverPending());
            EXPECT_EQ (pad->getPlayMode(), SamplePlayer::loopMode);
        }

        /** Renders up to the given sample; a note-on (and its note-off 2400 samples later)
            goes at every sample in notes. */
        void runTo (juce::int64 end, const std::vector<juce::int64>& notes = {})
        {
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;
            while (host.blockStart < end)
            {
                buffer.clear();
                midi.clear();
                for (auto s : notes)
                {
                    if (s >= host.blockStart && s < host.blockStart + n)
                        midi.addEvent (juce::MidiMessage::noteOn (1, launchNote, (juce::uint8) 100), (int) (s - host.blockStart));
                    if (s + 2400 >= host.blockStart && s + 2400 < host.blockStart + n)
                        midi.addEvent (juce::MidiMessage::noteOff (1, launchNote), (int) (s + 2400 - host.blockStart));
                }
                main.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
                host.blockStart += n;
            }
        }

        HostTransport& host;
        int n;
        TavrinProcessor main;
        SamplePlayer* pad = nullptr;
        std::vector<float> out;
    };

    /** Expects the click loop to sound from the bar line firstBar on for bars bars: a loud
        click on every bar line at full level, a quiet one on every other beat, nothing else
        from sample lookFrom on. n is the block size (the tempo a click is read at is the one
        the host gave for the block it begins in). */
    void expectBarsFrom (const HostTransport& host, const std::vector<float>& out, int n, double firstBar, int bars,
                         const std::string& label, juce::int64 lookFrom = 0)
    {
        std::vector<double> downBeats, beats; // host samples
        std::vector<double> barPpq;
        for (auto b : host.barLines (firstBar + bars * 16.0))
            if (b >= firstBar - 1.0e-9 && (int) barPpq.size() < bars)
                barPpq.push_back (b);
        ASSERT_EQ ((int) barPpq.size(), bars) << label;
        for (size_t i = 0; i < barPpq.size(); ++i)
        {
            downBeats.push_back (host.sampleAt (barPpq[i]));
            if (i + 1 < barPpq.size())
                for (int beat = 1; beat < 4; ++beat)
                    beats.push_back (host.sampleAt (barPpq[i] + (barPpq[i + 1] - barPpq[i]) * beat / 4.0));
        }

        // Where a click was placed: its crossing less 3 clip samples at the rate it is read.
        auto bpmOf = [&] (const Click& c) { return host.bpmAt (host.ppqAt ((double) ((c.onset / n) * n))); };
        auto placed = [&] (const Click& c) {
            const double clipRate = clipLength / (4.0 * 60.0 / bpmOf (c) * rate);
            return c.crossing - 3.0 / clipRate;
        };

        // Only what lies before the last bar's second beat is looked at.
        const auto end = (size_t) host.sampleAt (barPpq.back() + 0.5);
        ASSERT_GE (out.size(), end) << label;
        const auto clicks = findClicks (std::vector<float> (out.begin(), out.begin() + (long) end));

        int loud = 0, quiet = 0, strays = 0;
        float firstPeak = 0.0f;
        // Offsets from the bar lines, per host tempo, after the entrance (whose resampler
        // starts settled, which places it a fraction of a sample apart).
        std::map<double, std::pair<double, double>> offsets;
        size_t nextDown = 0, nextBeat = 0;
        for (const auto& c : clicks)
        {
            if (c.onset < lookFrom)
                continue;
            const double at = placed (c);
            // Expectations passed by without a click are missing ones; the counts show them.
            while (nextDown < downBeats.size() && downBeats[nextDown] < at - 1.0)
                ++nextDown;
            while (nextBeat < beats.size() && beats[nextBeat] < at - 2.0)
                ++nextBeat;

            const bool isLoud = c.peak > 0.5f * (firstPeak > 0.0f ? firstPeak : loudLevel);
            if (isLoud && nextDown < downBeats.size() && std::abs (at - downBeats[nextDown]) <= 1.0)
            {
                const double offset = at - downBeats[nextDown];
                if (firstPeak == 0.0f)
                    firstPeak = c.peak;
                else if (offsets.count (bpmOf (c)) == 0)
                    offsets[bpmOf (c)] = { offset, offset };
                else
                {
                    auto& range = offsets[bpmOf (c)];
                    range = { juce::jmin (range.first, offset), juce::jmax (range.second, offset) };
                }
                EXPECT_NEAR (juce::Decibels::gainToDecibels (c.peak / firstPeak), 0.0f, 1.0f)
                    << label << ": the down-beat of bar " << nextDown << " at " << at;
                ++nextDown;
                ++loud;
            }
            else if (! isLoud && nextBeat < beats.size() && std::abs (at - beats[nextBeat]) <= 2.0)
            {
                ++nextBeat;
                ++quiet;
            }
            else
            {
                ADD_FAILURE() << label << ": a stray click (peak " << c.peak << ") at " << at << "; next bar line at "
                              << (nextDown < downBeats.size() ? downBeats[nextDown] : -1.0);
                if (++strays > 5)
                    return;
            }
        }
        EXPECT_EQ (loud, bars) << label << ": down-beats found on the bar lines";
        EXPECT_EQ (quiet, (int) beats.size()) << label << ": quiet beats found";
        for (const auto& [bpm, range] : offsets)
            EXPECT_LE (range.second - range.first, 0.01) << label << ": drift against the host's bar lines at " << bpm << " bpm";
    }

    struct TimingCase
    {
        int block;
        double bpm;
        double bpmFromBar16; // 0: no tempo change
    };

    std::string describe (const TimingCase& c)
    {
        return "block " + std::to_string (c.block) + ", " + std::to_string ((int) c.bpm) + " bpm"
               + (c.bpmFromBar16 > 0.0 ? " then " + std::to_string ((int) c.bpmFromBar16) + " from bar 16" : "");
    }
}

TEST (LoopTiming, ALoadedLoopWrapsWithoutADipAndKeepsItsFirstDownBeat)
{
    // 200 Hz: 240 samples a period, 400 whole periods a bar, so the loop's ends meet; its
    // last sample is not 0, which once made the loader fade it out before every bar line.
    const auto sineBar = [] (int, int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 240.0); };
    const auto clicks = clickClip();
    const auto clickBar = [&clicks] (int ch, int i) { return clicks.getSample (ch, i); };
    ASSERT_NE (clicks.getSample (0, 0), 0.0f) << "the click loop's first sample is loud";

    for (int block : { 64, 512, 511 })
    {
        const auto label = "block " + std::to_string (block);
        test::ScopedDataRoots roots;
        const auto load = [&roots] (MainRig& rig, const char* name, const fixtures::Signal& signal)
        {
            const auto file = fixtures::writeAudio (roots.folder().getChildFile (name), rate, clipLength, signal, 2, {}, 24);
            rig.pad->loadFile (file.getFullPathName());
            return test::pumpUntil ([&rig] { return rig.pad->hasAudio() && ! rig.pad->isLoadingOrBusy(); }, 10000)
                && test::deliverPending() && rig.pad->getPlayMode() == SamplePlayer::loopMode;
        };
        const auto note = (juce::int64) std::llround (0.37 * clipLength); // enters on bar line 1
        const auto firstBar = (juce::int64) clipLength;

        {
            HostTransport host;
            MainRig rig (host, block);
            ASSERT_TRUE (load (rig, "sine.wav", sineBar)) << label;
            rig.runTo (firstBar * 10, { note });

            // Levels over whole periods, from the first period of bar 1 to the end of bar 8.
            std::vector<double> levels;
            for (auto at = firstBar; at + 240 <= firstBar * 9; at += 240)
            {
                double sum = 0.0;
                for (int i = 0; i < 240; ++i)
                    sum += (double) rig.out[(size_t) (at + i)] * rig.out[(size_t) (at + i)];
                levels.push_back (std::sqrt (sum / 240.0));
            }
            const double steady = levels[levels.size() / 2];
            ASSERT_GT (steady, 0.1) << label;
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t i = 0; i < levels.size(); ++i)
                if (const auto dB = std::abs (juce::Decibels::gainToDecibels (levels[i] / steady)); dB > worst)
                    worst = dB, worstAt = i;
            EXPECT_LE (worst, 0.1) << label << ": level off by " << worst << " dB at sample "
                                   << firstBar + (juce::int64) worstAt * 240;
        }
        {
            HostTransport host;
            MainRig rig (host, block);
            ASSERT_TRUE (load (rig, "clicks.wav", clickBar)) << label;
            rig.runTo (firstBar * 4, { note });
            // Every down-beat, the loop's first one included, at full level from its first
            // milliseconds on (the pad's envelope attack rides on its first few samples only).
            const auto onsetLevel = [&rig] (juce::int64 bar)
            {
                float peak = 0.0f;
                for (int i = 8; i < 48; ++i)
                    peak = juce::jmax (peak, std::abs (rig.out[(size_t) (bar * clipLength + i)]));
                return peak;
            };
            const float later = onsetLevel (2);
            ASSERT_GT (later, 0.3f) << label;
            EXPECT_NEAR (juce::Decibels::gainToDecibels (onsetLevel (1) / later), 0.0f, 0.5f) << label << ": the first down-beat";
            EXPECT_NEAR (juce::Decibels::gainToDecibels (onsetLevel (3) / later), 0.0f, 0.5f) << label;
            expectBarsFrom (host, rig.out, block, 4.0, 2, label);
        }
    }
}

TEST (LoopTiming, LaunchedFromANoteEveryDownBeatIsOnTheHostsBarFor64Bars)
{
    const TimingCase cases[] = {
        { 64, 120.0, 0.0 },  { 511, 120.0, 0.0 }, { 512, 120.0, 0.0 }, { 4096, 120.0, 0.0 },
        { 64, 100.0, 0.0 },  { 511, 100.0, 0.0 }, { 512, 100.0, 0.0 },
        { 64, 90.0, 0.0 },   { 511, 90.0, 0.0 },  { 512, 90.0, 0.0 },
        { 64, 120.0, 90.0 }, { 511, 120.0, 90.0 }, { 512, 120.0, 90.0 }, { 4096, 120.0, 90.0 },
    };
    for (const auto& c : cases)
    {
        test::ScopedDataRoots roots;
        HostTransport host;
        host.tempos = { { 0.0, c.bpm } };
        if (c.bpmFromBar16 > 0.0)
            host.tempos.push_back ({ 64.0, c.bpmFromBar16 });
        MainRig rig (host, c.block);

        // Launched at a bar phase of 0.37 in bar 0: the loop enters on bar line 1.
        const auto note = (juce::int64) std::llround (host.sampleAt (0.37 * 4.0));
        rig.runTo ((juce::int64) host.sampleAt (65.0 * 4.0) + c.block, { note });
        expectBarsFrom (host, rig.out, c.block, 4.0, 64, describe (c));
        EXPECT_TRUE (rig.pad->isLoopRunning()) << describe (c);
    }
}

TEST (LoopTiming, DownBeatsFollowTheHostsBarStartAfterAPickUpBar)
{
    for (int block : { 64, 511, 512 })
    {
        test::ScopedDataRoots roots;
        HostTransport host;
        host.meters = { { 0.0, 2, 4 }, { 2.0, 4, 4 } }; // a 2/4 pick-up, then 4/4 from ppq 2
        MainRig rig (host, block);

        // A bar phase of 0.37 in the first 4/4 bar (ppq 2 to 6): enters on the bar at ppq 6.
        const auto note = (juce::int64) std::llround (host.sampleAt (2.0 + 0.37 * 4.0));
        rig.runTo ((juce::int64) host.sampleAt (6.0 + 64.0 * 4.0) + block, { note });
        expectBarsFrom (host, rig.out, block, 6.0, 64, "pick-up bar, block " + std::to_string (block));
    }
}

TEST (LoopTiming, ANoteEntersOnTheFirstBarLineAtOrAfterIt)
{
    // Block 4096: bar line 1 (sample 96000) lies 1792 samples into the block from 94208.
    struct Case { int noteAfterBarLine; double entersOnBar; };
    const Case cases[] = { { 144, 8.0 }, { 0, 4.0 }, { -100, 4.0 }, { -3000, 4.0 } };
    for (const auto& c : cases)
    {
        test::ScopedDataRoots roots;
        HostTransport host;
        MainRig rig (host, 4096);
        const juce::int64 note = 96000 + c.noteAfterBarLine;
        rig.runTo ((juce::int64) host.sampleAt (c.entersOnBar + 4.0 * 5) + 4096, { note });
        expectBarsFrom (host, rig.out, 4096, c.entersOnBar, 5, "note " + std::to_string (c.noteAfterBarLine) + " after bar line 1");
    }
}

TEST (LoopTiming, PlayCurrentLoopRunsTheLoopOnTheHostsBars)
{
    for (int block : { 64, 511, 512 })
    {
        test::ScopedDataRoots roots;
        HostTransport host;
        MainRig rig (host, block);
        rig.runTo ((juce::int64) host.sampleAt (0.37 * 4.0));

        // From the host, between two blocks, at a bar phase of about 0.37.
        auto* play = rig.main.getParam (TavrinProcessor::playCurrentLoop);
        play->setValueNotifyingHost (1.0f);
        play->setValueNotifyingHost (0.0f);
        const auto pressedAt = host.blockStart;
        rig.runTo ((juce::int64) host.sampleAt (65.0 * 4.0) + block);

        const auto label = "Play Current Loop, block " + std::to_string (block);
        EXPECT_TRUE (rig.pad->isLoopRunning()) << label;
        // It starts where the bars are: the rest of bar 0 holds its last quiet beats...
        const auto clicks = findClicks (std::vector<float> (rig.out.begin() + pressedAt, rig.out.begin() + 96000));
        ASSERT_EQ (clicks.size(), 2u) << label;
        EXPECT_NEAR ((double) (pressedAt + clicks[0].onset), host.sampleAt (2.0), 2.0) << label;
        EXPECT_LT (clicks[0].peak, 0.5f * loudLevel) << label;
        // ...and the loop repeats on every bar line after it.
        expectBarsFrom (host, rig.out, block, 4.0, 64, label, 96000 - 1000);
    }
}

TEST (LoopTiming, PlayCurrentLoopWithoutSyncLockStartsAtOnceAndRepeats)
{
    test::ScopedDataRoots roots;
    HostTransport host;
    MainRig rig (host, 512);
    rig.pad->getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
    rig.runTo (20 * 512);
    rig.main.getParam (TavrinProcessor::playCurrentLoop)->setValueNotifyingHost (1.0f);
    rig.main.getParam (TavrinProcessor::playCurrentLoop)->setValueNotifyingHost (0.0f);
    const auto start = host.blockStart;
    rig.runTo (start + 8 * clipLength + 512);

    // Cue 0 at once, then the clip over and over: a down-beat every clip length.
    const auto clicks = findClicks (std::vector<float> (rig.out.begin() + start, rig.out.begin() + start + 8 * clipLength));
    ASSERT_EQ (clicks.size(), 32u);
    for (size_t i = 0; i < clicks.size(); ++i)
    {
        EXPECT_NEAR ((double) clicks[i].onset, (double) i * clipLength / 4.0, 1.0) << i;
        EXPECT_NEAR (clicks[i].peak, i % 4 == 0 ? clicks[0].peak : clicks[1].peak, 0.1f * clicks[i].peak) << i;
    }
}

} // namespace loop_timing_test
