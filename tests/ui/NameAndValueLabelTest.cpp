/*
 * Checks how a parameter's value is written as text, how typed text is read back into a value, and
 * how a knob's label switches between the two. The text tests build a parameter from a table row
 * and call the label's static functions makeValueText and parseValueText, so they need no
 * component. The knob tests put a real slider on a hosted parameter and drive its label with
 * made-up mouse events. They rely on the message loop being pumped, since the label returns to the
 * parameter's name only after a delay.
 */
#include "UiTestKit.h"
#include "support/ParamTestHost.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/StyleSheet.h"

namespace name_and_value_label_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // One parameter setup with the text it must show. The same value can read differently under
    // another range, units, style or beatIndex, so a row has to give them all.
    struct TextCase
    {
        const char* what;
        float start, end;
        const char* units;
        const char* style;
        int beatIndex;
        float value;
        const char* expected;
    };

    /** A parameter whose value object reads back exactly the value given (no snapping). */
    std::unique_ptr<MidiParam> makeParam (const TextCase& c)
    {
        // The two-argument range has no step, so a value such as 12.7 stays 12.7 and any rounding
        // seen in a text comes from the text code.
        auto p = std::make_unique<MidiParam> ("Value", NormalisableRange<float> (c.start, c.end));
        auto& vo = *p->getValueObject();
        vo.units = c.units;
        vo.beatQIndex = c.beatIndex;
        p->setDisplayStyle (c.style);
        vo.setValue (c.value, false);
        return p;
    }

    // Trailing spaces belong to the expected texts, as in "1/8 " and "3 ". The bar fractions
    // follow note lengths: a triplet is two thirds of its note, 1/8 * 2/3 = 1/12, and a dotted
    // note is one and a half times it, 1/4 * 1.5 = 0.375. A ratio is 1 / (1 - value), so 0.75
    // gives 4.0 and 1.0 gives infinity.
    const TextCase textCases[] = {
        { "an eighth bar", 0.0f, 8.0f, "meas", "", 3, 0.125f, "1/8 " },
        { "a twelfth bar is an eighth triplet", 0.0f, 8.0f, "meas", "", 3, 1.0f / 12.0f, "1/8 trip" },
        { "three eighths is a dotted quarter", 0.0f, 8.0f, "meas", "", 3, 0.375f, "1/4 dot" },
        { "two bars", 0.0f, 8.0f, "meas", "", 3, 2.0f, "2 meas" },
        { "a quarter bar unquantised", 0.0f, 8.0f, "meas", "", 0, 0.25f, "0.25 meas" },
        { "milliseconds past a second", 0.0f, 5000.0f, "ms", "", 0, 1500.0f, "1.5 s" },
        { "milliseconds", 0.0f, 5000.0f, "ms", "", 0, 250.0f, "250 ms" },
        { "kilohertz", 20.0f, 20000.0f, "Hz", "", 0, 12000.0f, "12 kHz" },
        { "hertz", 20.0f, 20000.0f, "Hz", "", 0, 440.0f, "440 Hz" },
        { "decibels", -80.0f, 6.0f, "dB", "", 0, 2.5f, "2.5 dB" },
        { "negative decibels", -80.0f, 6.0f, "dB", "", 0, -3.5f, "-3.5 dB" },
        { "percent truncates", -100.0f, 100.0f, "%", "", 0, 12.7f, "12 %" },
        { "negative percent truncates towards 0", -100.0f, 100.0f, "%", "", 0, -12.7f, "-12 %" },
        { "a ratio", 0.0f, 1.0f, "", ":1", 0, 0.75f, "4.0:1 " },
        { "an infinite ratio", 0.0f, 1.0f, "", ":1", 0, 1.0f, "\xe2\x88\x9e:1 " },
        { "middle C", 0.0f, 127.0f, "semis", "", 0, 60.0f, "C4" },
        { "a flat note", 0.0f, 127.0f, "semis", "", 0, 58.0f, "Bb3" },
        { "a transposition", -24.0f, 24.0f, "semis", "", 0, 7.0f, "7 semis" },
        { "whole numbers only", 0.0f, 100.0f, "", "", 6, 2.5f, "3 " },
        { "a negative fraction of a bar", -8.0f, 8.0f, "", "1/", 0, -0.125f, "-1/8 " },
        { "whole bars keep their sign", -8.0f, 8.0f, "", "1/", 0, -2.0f, "-2 " },
    };
}

TEST (NameAndValueLabelText, WritesEachValueInItsUnit)
{
    for (const auto& c : textCases)
    {
        auto p = makeParam (c);
        // The explicit UTF-8 pointer is needed for the infinity sign, whose three bytes are not
        // ASCII.
        EXPECT_EQ (NameAndValueLabel::makeValueText (*p), String (CharPointer_UTF8 (c.expected))) << c.what;
    }
}

// Texts are compared rather than values because writing can lose digits: 12.7 is shown as "12 %",
// and whatever value that reads back as must show "12 %" again.
TEST (NameAndValueLabelText, EachTextTypedBackGivesAValueWithTheSameText)
{
    for (const auto& c : textCases)
    {
        auto p = makeParam (c);
        const auto text = NameAndValueLabel::makeValueText (*p);
        const auto typed = NameAndValueLabel::parseValueText (*p, text);
        ASSERT_TRUE (typed.has_value()) << c.what << ": " << text;
        p->getValueObject()->setValue (*typed, false);
        EXPECT_EQ (NameAndValueLabel::makeValueText (*p), text) << c.what;
    }
}

TEST (NameAndValueLabelText, ValueNamesReplaceTheNumberAndTypeBack)
{
    MidiParam p ("Mode", NormalisableRange<float> (0.0f, 1.0f));
    p.setChoiceNames ({ "Off", "Slow", "Fast" }, false);
    // 0.6 lies between the values that end the range, so typing "Slow" need not give 0.6 back; it
    // only has to give a value that is still named "Slow".
    for (auto [value, name] : { std::pair<float, const char*> { 0.0f, "Off" }, { 0.6f, "Slow" }, { 1.0f, "Fast" } })
    {
        p.getValueObject()->setValue (value, false);
        EXPECT_EQ (NameAndValueLabel::makeValueText (p), name);
        const auto typed = NameAndValueLabel::parseValueText (p, name);
        ASSERT_TRUE (typed.has_value());
        p.getValueObject()->setValue (*typed, false);
        EXPECT_EQ (NameAndValueLabel::makeValueText (p), name);
    }
}

TEST (NameAndValueLabelText, ReadsTypedUnitsAndRefusesWhatItCannotRead)
{
    // These rows serve only as setups for makeParam, which reads neither what nor expected, so
    // both stay empty.
    const TextCase hz { "", 20.0f, 20000.0f, "Hz", "", 0, 440.0f, "" };
    const TextCase ms { "", 0.0f, 5000.0f, "ms", "", 0, 250.0f, "" };
    const TextCase ratio { "", 0.0f, 1.0f, "", ":1", 0, 0.5f, "" };
    const struct
    {
        const TextCase* param;
        const char* typed;
        // Empty means the text must be refused, which differs from reading it as 0.
        std::optional<float> expected;
    } cases[] = {
        { &hz, "12k", 12000.0f }, { &hz, "12 kHz", 12000.0f }, { &hz, "440", 440.0f },  { &hz, "440 Hz", 440.0f },
        { &ms, "1.5 s", 1500.0f }, { &ms, "-", {} },            { &hz, "abc", {} },      { &hz, "", {} },
        { &hz, "12 parsecs", {} }, { &ratio, "4", 0.75f },      { &ratio, "0", {} },     { &ratio, "abc", {} },
    };
    for (const auto& c : cases)
    {
        auto p = makeParam (*c.param);
        const auto typed = NameAndValueLabel::parseValueText (*p, c.typed);
        // Stops the test on a mismatch, so once typed holds a value below, expected holds one too
        // and can be dereferenced.
        ASSERT_EQ (typed.has_value(), c.expected.has_value()) << c.typed;
        if (typed)
        {
            // Near 12000 neighbouring floats lie about 0.00098 apart, so this tolerance allows
            // roughly one step there.
            EXPECT_NEAR (*typed, *c.expected, 1.0e-3f) << c.typed;
        }
    }
}

namespace
{
    class KnobLabel : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            param = host.registerParam (new MidiParam ("Ratio", NormalisableRange<float> (0.0f, 1.0f)));
            param->setDisplayStyle (":1");
            param->setRealValue (0.5f);
        }

        /** Ctrl-click, type, close the editor. */
        void type (OB_Slider& knob, const String& text)
        {
            // Goes straight to the knob's handler, so the editor must be open as soon as the call
            // returns. The assertion below leaves only this helper when it fails; the calling test
            // carries on.
            knob.mouseDown (makeMouseEvent (knob, { 30, 30 }, ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier));
            auto* editor = knob.getLabel().getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            editor->setText (text, false);
            // Passing false keeps the typed contents, so closing the editor commits them as a
            // user's edit would.
            knob.getLabel().hideEditor (false);
        }

        test::ParamTestHost host;
        MidiParam* param = nullptr;
    };
}

TEST_F (KnobLabel, TypingSetsARatioAndIgnoresWhatItCannotRead)
{
    OB_Slider knob (param);
    knob.setSize (60, 70);

    // Refused text leaves 0.5 in place, so each round starts from the same value. The "4" that
    // follows proves typing does work: 1 - 1/4 = 0.75.
    for (const auto* ignored : { "abc", "", "0" })
    {
        type (knob, ignored);
        EXPECT_FLOAT_EQ (param->getRealValue(), 0.5f) << ignored;
    }
    type (knob, "4");
    EXPECT_FLOAT_EQ (param->getRealValue(), 0.75f);
}

TEST_F (KnobLabel, HoverShowsTheValueBrieflyAndChangesKeepItUp)
{
    OB_Slider knob (param);
    knob.setSize (60, 70);
    auto& label = knob.getLabel();
    // The label must have settled on the name first, or the later waits for "Ratio" would not show
    // that the value text had given way.
    ASSERT_TRUE (pumpUntil ([&] { return label.getText() == "Ratio"; }, 3000));

    // A loaded machine can stretch a pump past the time the value stays up; a check that
    // the value is still shown only counts while that time has not run out.
    auto since = [] (juce::uint32 t) { return Time::getMillisecondCounter() - t; };

    const auto entered = Time::getMillisecondCounter();
    knob.mouseEnter (makeMouseEvent (knob, { 30, 30 }));
    // Nothing is pumped between the event and this check, so the value must appear at once: 1 / (1
    // - 0.5) = 2.0.
    EXPECT_EQ (label.getText(), "2.0:1 ");
    pumpFor (300);
    if (since (entered) < 450)
        EXPECT_EQ (label.getText(), "2.0:1 ");
    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "Ratio"; }, 5000));

    // Changes 600 ms apart keep the value text up; it gives way a second after the last.
    const auto start = Time::getMillisecondCounter();
    for (const auto v : { 0.6f, 0.7f })
    {
        param->setRealValue (v);
        ASSERT_TRUE (test::deliverPending());
        // Read after the change is delivered, so the label's second may already be running; the
        // 950 ms limit below leaves 50 ms for that.
        const auto changed = Time::getMillisecondCounter();
        pumpFor (600);
        if (since (changed) < 950)
            EXPECT_NE (label.getText(), "Ratio");
    }
    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "Ratio"; }, 5000));
    // The second change comes about 600 ms after start, so the name is due at about 1600 ms. Had
    // that change not extended the time, the name would be back at about 1000 ms and this would
    // fail once the second pump ends near 1200 ms.
    EXPECT_GE (since (start), 1500u);
}

} // namespace name_and_value_label_test
