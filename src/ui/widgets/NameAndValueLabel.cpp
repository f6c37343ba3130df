/*
 * Captions a knob with its name and briefly swaps in the value when that changes. A watcher on the
 * owner's parameter triggers showValueIfChanged, which sets the value text and starts a timer; the
 * timer callback puts the name back. makeValueText and parseValueText are counterparts, so a
 * change to the format of one has to be matched in the other. Painting picks one of three layouts
 * from the owner's proportions, not from the label's own.
 */
#include "NameAndValueLabel.h"
#include "OB_Slider.h"
#include "StyleSheet.h"

using namespace juce;

namespace
{
    /** Nearest integer, halves away from 0, in single precision. */
    float roundAway (float x) noexcept { return (float) roundToInt (x >= 0.0f ? std::floor (x + 0.5f) : -std::floor (-x + 0.5f)); }

    // 1 is excluded on purpose by the n > 1 test: makeValueText would otherwise take values near a
    // half or a whole bar for triplets or dotted notes.
    bool isPowerOfTwoAbove1 (float x) noexcept
    {
        const auto n = (int) x;
        return n > 1 && isPowerOfTwo (n);
    }

    const char* const noteNames[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

    // Gives fewer decimals to larger numbers, and none where they would read as zero: 12.7 gives
    // "12", 2.5 gives "2.5", 2.05 gives "2", 0.25 gives "0.25" and 0.005 gives "0". Dropped
    // decimals are cut, not rounded.
    String numberText (double d)
    {
        const auto a = std::abs (d);
        const auto f = a - std::floor (a);
        if (d == std::floor (d))
            return String ((int64) d);
        if (a > 10.0)
            return String ((int64) d);
        if (a > 1.0)
            return f >= 0.1 ? String (d, 1) : String ((int64) d);
        return f >= 0.01 ? String (d, 2) : String ((int64) d);
    }

    // Semitones count as note numbers only if the range starts at 0 or above and reaches past 24.
    // A range such as -24 to 24 is an offset and stays a plain number.
    bool isAbsoluteNote (const ParameterValueObject& vo)
    {
        const auto& full = vo.getDefaultRange();
        return vo.getUnits() == "semis" && full.start >= 0.0f && full.end > 24.0f;
    }

    bool isKnobOrParentDisabled (const Component& c)
    {
        return ! c.isEnabled() || (c.getParentComponent() != nullptr && ! c.getParentComponent()->isEnabled());
    }

    /** A leading decimal number (sign, digits, one point); its length in characters, 0 for none. */
    int scanNumber (const String& s, double& value)
    {
        int i = 0;
        const int n = s.length();
        if (i < n && (s[i] == '-' || s[i] == '+'))
            ++i;
        int digits = 0;
        bool point = false;
        // A second point ends the number, so "1.2.3" yields 1.2 and length 3; callers compare the
        // length with the text to detect leftovers.
        while (i < n && (CharacterFunctions::isDigit (s[i]) || (s[i] == '.' && ! point)))
        {
            if (s[i] == '.')
                point = true;
            else
                ++digits;
            ++i;
        }
        // A lone sign or point is no number, and value keeps what the caller put there.
        if (digits == 0)
            return 0;
        value = s.substring (0, i).getDoubleValue();
        return i;
    }
}

//==============================================================================
NameAndValueLabel::NameAndValueLabel (OB_Slider* ownerKnob, const String& name)
    : Label (name, name), owner (ownerKnob), nameText (name)
{
    setJustificationType (Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (Label::outlineColourId, Colours::transparentBlack);
    setColour (Label::backgroundColourId, Colours::transparentBlack);
    setColour (TextEditor::textColourId, findColour (TextEditor::textColourId));
    setColour (TextEditor::focusedOutlineColourId, Colours::transparentBlack);
    setFont (Font (12.0f));
    setWantsKeyboardFocus (false);
    setSize (50, 10);
    if (owner != nullptr && owner->getMidiParam() != nullptr)
        refreshSliderLink (owner);
}

NameAndValueLabel::~NameAndValueLabel()
{
    stopTimer();
    // The watcher's callback captures this label, so it has to go before the members it uses.
    attachment.reset();
}

void NameAndValueLabel::refreshSliderLink (OB_Slider* knob)
{
    if (knob == nullptr)
        return;
    if (auto* p = owner->getMidiParam())
    {
        // Assigning a new watcher discards the previous one, so this can be called again after the
        // knob's parameter has changed.
        attachment = std::make_unique<ParamValueWatcher> (*p, [this] (float v) {
            if (! std::isnan (v))
                showValueIfChanged();
        });
        attachment->sendInitialUpdate();
    }
    else
    {
        attachment.reset();
    }
}

void NameAndValueLabel::showValueIfChanged()
{
    auto* p = owner->getMidiParam();
    // lastValue is updated by getValueText, so a notification that brings no new value leaves the
    // name on show.
    if (p == nullptr || p->getValue() == lastValue)
        return;
    setText (getValueText(), dontSendNotification);
    startTimer (1000);
}

void NameAndValueLabel::showValue()
{
    setText (getValueText(), dontSendNotification);
    startTimer (500);
}

void NameAndValueLabel::timerCallback()
{
    // Returns without stopping the timer, so the name is restored on a later tick, once editing
    // has ended.
    if (isBeingEdited())
        return;
    setText (nameText, sendNotification);
    stopTimer();
}

void NameAndValueLabel::setName (const String& newName)
{
    // The text on show is left alone; the new name appears when the timer next restores it.
    nameText = newName;
    Label::setName (newName);
}

String NameAndValueLabel::getValueText()
{
    auto* p = owner->getMidiParam();
    if (p == nullptr)
        return {};
    // Marks this value as shown, which is what showValueIfChanged compares against.
    lastValue = p->getValue();
    return makeValueText (*p);
}

String NameAndValueLabel::makeValueText (const MidiParam& p)
{
    const auto& vo = *p.getValueObject();
    auto d = vo.getValue();
    auto style = p.displayStyle;
    auto units = vo.getUnits();
    const auto q = vo.beatQIndex.load();

    if (q == 6)
        d = roundAway (d);

    if (! p.choiceNames.isEmpty() && ! p.choiceNamesNotText)
    {
        // Truncates to an index, so each name but the last covers an equal stretch. With 3 names,
        // 0.49 gives the first, 0.5 the second, and only 1.0 the third.
        const auto r = jlimit (0.0f, 1.0f, p.getNormalisableRange().convertTo0to1 (d));
        return p.choiceNames[(int) ((float) (p.choiceNames.size() - 1) * r)];
    }

    // This unit overrides the parameter's own display style: a fraction of a bar, or a plain
    // number when the index is 0.
    if (units == "meas")
        style = q != 0 ? "1/" : "";

    if (style == "1/" || style == "1:")
    {
        bool negative = false;
        if (d < 0.0f)
        {
            d = -d;
            style = "-" + style;
            negative = true;
        }
        if (d < 0.0001f || d + 0.0001f > 1.0f)
        {
            // Whole bars and longer read as plain numbers, with their sign.
            style = {};
            // The minus sign was held in style, which has just been cleared, so it goes back into
            // the number.
            if (negative)
                d = -d;
        }
        else
        {
            // From here d is the denominator: 0.125 becomes 8 and reads "1/8".
            d = 1.0f / d;
            units = {};
            // A triplet has three times a power of two below the line: 1/12 gives 12, 12 / 3 = 4
            // passes, and 2 * 12 / 3 = 8 makes it "1/8 trip".
            if (isPowerOfTwoAbove1 (roundAway (d / 3.0f)))
            {
                d = roundAway (2.0f * d / 3.0f);
                units = "trip";
            }
            // A dotted note is three over a power of two: 0.375 gives 2.667, three times that is
            // 8, and half of 8 makes it "1/4 dot".
            if (isPowerOfTwoAbove1 (roundAway (3.0f * d)))
            {
                d = roundAway (3.0f * d / 2.0f);
                units = "dot";
            }
        }
    }

    if (style == ":1")
    {
        // Slope to ratio: 0.75 gives 1 / 0.25 = 4 and reads "4.0:1". At exactly 1 the division
        // yields infinity, which gets its own sign.
        const auto r = 1.0 / (1.0 - (double) d);
        style = (std::isinf (r) ? String (CharPointer_UTF8 ("\xe2\x88\x9e")) : String (r, 1)) + ":";
        d = 1.0f;
    }
    else if (d >= 1000.0f)
    {
        // 1500 ms becomes "1.5 s"; other units get a "k" in front. Negative values do not come
        // here, however large.
        units = units == "ms" ? String ("s") : "k" + units;
        d /= 1000.0f;
    }

    double x = d;
    // Lifts a value just short of a whole number onto it. Without this, 11.9996 would be cut to
    // "11" by numberText.
    if (const auto f = std::abs (x) - std::floor (std::abs (x)); 1.0 - f < 0.001)
        x = std::round (x);

    if (units == "semis" && isAbsoluteNote (vo))
    {
        const auto n = (int) x;
        if (n < 0 || n > 127)
            return {};
        // Note 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4, hence "C4".
        return String (noteNames[n % 12]) + String (n / 12 - 1);
    }

    // The space is there even without units; paintKnobCaption relies on it to cut the number off.
    return style + numberText (x) + " " + units;
}

// Tries the formats from the most specific to the plain number and returns nothing for text it
// can't read. The result is not limited to the parameter's range.
std::optional<float> NameAndValueLabel::parseValueText (const MidiParam& p, const String& typed)
{
    const auto& vo = *p.getValueObject();
    auto text = typed.trim();
    if (text.isEmpty())
        return {};

    const auto finite = [] (double v) -> std::optional<float> {
        if (! std::isfinite (v))
            return {};
        return (float) v;
    };

    if (! p.choiceNames.isEmpty() && ! p.choiceNamesNotText)
    {
        const auto index = p.choiceNames.indexOf (text, true);
        if (index < 0)
            return {};
        // The name must match in full, though in any case. Of 4 names, index 2 gives 2.001 / 3,
        // and multiplying by 3 truncates to 2 again; the last index is capped at 1.
        const auto n = p.choiceNames.size();
        // A hair past the name's position, so that truncating back gives the same name.
        const auto r = n > 1 ? jmin (1.0f, ((float) index + 1.0e-3f) / (float) (n - 1)) : 0.0f;
        return p.getNormalisableRange().convertFrom0to1 (r);
    }

    const auto units = vo.getUnits();

    if (units == "semis" && isAbsoluteNote (vo))
    {
        // The position in this string is the semitone, with spaces in place of the black keys: C
        // is 0, F is 5, B is 11. Text that starts with no such letter, like "60", falls through to
        // the number parsing below.
        const auto pitchClass = String ("C D EF G A B").indexOfChar (CharacterFunctions::toUpperCase (text[0]));
        if (pitchClass >= 0 && text[0] != ' ')
        {
            int n = pitchClass;
            int i = 1;
            if (text[i] == 'b' || text[i] == '#')
            {
                n += text[i] == 'b' ? -1 : 1;
                ++i;
            }
            double octave = 0.0;
            const auto rest = text.substring (i);
            // The octave must be all that is left, so "C" alone is refused. "Bb3" gives 11 - 1 +
            // (3 + 1) * 12 = 58.
            if (const auto len = scanNumber (rest, octave); len > 0 && len == rest.length())
                return finite (n + ((int) octave + 1) * 12);
            return {};
        }
    }

    if (p.displayStyle == ":1")
    {
        auto ratio = text;
        if (ratio.endsWith (":1"))
            ratio = ratio.dropLastCharacters (2).trim();
        else if (ratio.endsWith (":"))
            ratio = ratio.dropLastCharacters (1).trim();
        if (ratio == CharPointer_UTF8 ("\xe2\x88\x9e"))
            return 1.0f;
        double x = 0.0;
        if (const auto len = scanNumber (ratio, x); len == 0 || len != ratio.length())
            return {};
        // Undoes the ratio: "4:1", "4:" and "4" all give 1 - 1 / 4 = 0.75. A ratio of 0 divides to
        // infinity and is turned down by finite.
        return finite (1.0 - 1.0 / x);
    }

    // Bar fractions: "1/8", "1/8 trip", "1/4 dot", "-1/8"; also "1:" ratios of bars.
    bool negative = false;
    auto body = text;
    // The sign is taken off only in front of a fraction; elsewhere scanNumber reads it as part of
    // the number.
    if (body.startsWithChar ('-') && (body.substring (1).startsWith ("1/") || body.substring (1).startsWith ("1:")))
    {
        negative = true;
        body = body.substring (1);
    }
    if (body.startsWith ("1/") || body.startsWith ("1:"))
    {
        body = body.substring (2);
        double denominator = 0.0;
        const auto len = scanNumber (body, denominator);
        if (len == 0 || denominator <= 0.0)
            return {};
        const auto suffix = body.substring (len).trim();
        // Reverses the display arithmetic: "1/8 trip" gives 8 * 1.5 = 12, so 1/12, and "1/4 dot"
        // gives 4 * 2 / 3 = 2.667, so 0.375.
        if (suffix == "trip")
            denominator *= 1.5;
        else if (suffix == "dot")
            denominator *= 2.0 / 3.0;
        else if (suffix.isNotEmpty())
            return {};
        return finite ((negative ? -1.0 : 1.0) / denominator);
    }

    double x = 0.0;
    const auto len = scanNumber (text, x);
    if (len == 0)
        return {};
    auto suffix = text.substring (len).trim();

    if (suffix.equalsIgnoreCase (units) || suffix.isEmpty())
        return finite (x);
    if (units == "ms" && suffix == "s")
        return finite (x * 1000.0);
    // Accepts the thousands with or without the unit: "2k" and, for a unit of Hz, "2 kHz" both
    // give 2000.
    if (suffix.startsWithChar ('k') && (suffix.length() == 1 || suffix.substring (1).trim().equalsIgnoreCase (units)))
        return finite (x * 1000.0);
    return {};
}

//==============================================================================
void NameAndValueLabel::paint (Graphics& g)
{
    auto colour = findColour (Label::textColourId);
    if (isKnobOrParentDisabled (*owner))
        colour = colour.withSaturation (jmin (1.0f, colour.getSaturation() * 0.5f)).withAlpha ((uint8) 102);
    // Makes the label's own text invisible so that it does not show behind the open editor.
    if (isBeingEdited())
        colour = colour.withAlpha ((uint8) 0);
    g.setColour (colour);

    const auto w = owner->getWidth(), h = owner->getHeight();
    if (w <= 0 || h <= 0)
        return;
    const auto ratio = (float) w / (float) h;
    if (owner->alwaysRotary || (ratio > 0.5f && ratio < 2.0f))
        paintKnobCaption (g, colour);
    else if (ratio >= 2.0f)
        paintWideBar (g);
    else
        paintTall (g);
}

void NameAndValueLabel::paintKnobCaption (Graphics& g, Colour colour)
{
    const auto text = getText();
    if (text.isEmpty())
        return;

    if (owner->getWidth() > 25 && owner->getHeight() > 25)
    {
        g.setFont (Font (12.0f));
        g.drawText (text, getLocalBounds(), Justification::centredTop, false);
        return;
    }

    // A knob too small for a face shows its name over its number.
    g.setColour (colour.withAlpha ((uint8) jmin (255, (int) (colour.getAlpha() * 0.7f))));
    const auto labelFont = getFont();
    const auto name = getName();
    auto& fitted = fittedCaption;
    // Measuring text is repeated only when the font, name or size differs from the last fit. The
    // search goes down from at most 10 in steps of 1 and never ends below 7, even if the name is
    // still too wide.
    if (fitted.width != getWidth() || fitted.height != getHeight() || fitted.name != name || ! (fitted.font == labelFont))
    {
        float h = (float) jmin (getHeight() / 2 - 2, 10);
        for (; h > 7.0f; h -= 1.0f)
            if (labelFont.withHeight (h).getStringWidthFloat (name) <= (float) getWidth())
                break;
        fitted = { labelFont, name, getWidth(), getHeight(), jmax (7.0f, h) };
    }
    const float height = fitted.nameHeight;
    g.setFont (labelFont.withHeight (height));
    const auto upper = getLocalBounds().removeFromTop (getHeight() / 2);
    g.drawText (name, upper, Justification::centred, false);

    g.setColour (colour);
    g.setFont (labelFont.withHeight (height + 2.0f));
    String number;
    if (auto* p = owner->getMidiParam())
        number = makeValueText (*p).upToFirstOccurrenceOf (" ", false, false);
    g.drawText (number, getLocalBounds().withTrimmedTop (getHeight() / 2), Justification::centred, true);
}

void NameAndValueLabel::paintWideBar (Graphics& g)
{
    if (getWidth() < 20 || getHeight() < 10)
        return;
    auto text = getText();
    // Masks typed text with as many asterisks, but leaves a caption that itself says "password"
    // readable.
    if (getName().containsIgnoreCase ("password") && ! text.containsIgnoreCase ("password"))
        text = String::repeatedString ("*", text.length());
    g.setFont (getFont());
    g.drawFittedText (text, 3, 3, getWidth() - 6, getHeight() - 6, getJustificationType(),
                      jmax (1, getHeight() - 6), getMinimumHorizontalScale());
}

void NameAndValueLabel::paintTall (Graphics& g)
{
    const auto text = getText();
    if (owner->sliderStyle != 7)
    {
        g.setFont (Font (12.0f));
        g.drawText (text, getLocalBounds(), Justification::centred, false);
        return;
    }
    const auto w = (float) getWidth(), h = (float) getHeight();
    Graphics::ScopedSaveState save (g);
    // Lays the text in a strip along the bottom and turns it a quarter anticlockwise, so it reads
    // upwards and fills the label. For 20 by 80 the strip is 80 by 20 from (0, 60), and the pivot
    // (10, 70) is the centre of its left-hand square.
    g.addTransform (AffineTransform::rotation (-MathConstants<float>::halfPi, w / 2.0f, h - w / 2.0f));
    g.setFont (getFont());
    g.drawFittedText (text, Rectangle<float> (0.0f, h - w, h, w).toNearestInt(), Justification::centred, 1,
                      getMinimumHorizontalScale());
}
