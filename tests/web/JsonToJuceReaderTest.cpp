/*
 * Tests JsonToJuceReader, which parses JSON text straight into a juce::ValueTree. Fixed examples
 * pin the shape of the tree, the nesting limit and what happens to a target that already holds
 * data or is invalid. A reference built on juce::JSON then serves as the measure: random and
 * awkward texts go through both, and acceptance and resulting trees must agree. A last test
 * listens to the target to show that a broken array changes nothing on it.
 */
#include "web/JsonToJuceReader.h"
#include <gtest/gtest.h>

namespace json_to_juce_reader_test
{

namespace
{
    // Names in stored order, so that comparisons also catch members written in the wrong order.
    juce::StringArray propertyNames (const juce::ValueTree& t)
    {
        juce::StringArray names;
        for (int i = 0; i < t.getNumProperties(); ++i)
            names.add (t.getPropertyName (i).toString());
        return names;
    }

    juce::StringArray childTypes (const juce::ValueTree& t)
    {
        juce::StringArray types;
        for (const auto& c : t)
            types.add (c.getType().toString());
        return types;
    }

    // Puts depth copies of open before inner and as many of close after it: nested (2, "[", "]")
    // gives "[[]]".
    juce::String nested (int depth, const juce::String& open, const juce::String& close, const juce::String& inner = {})
    {
        return juce::String::repeatedString (open, depth) + inner + juce::String::repeatedString (close, depth);
    }
}

TEST (JsonToJuceReader, objectMembersComeOutLastToFirstWithArraysAsChildren)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    ASSERT_TRUE (reader.parse (R"({"id": 7, "name": "Pack", "score": 2.5, "ok": true, "none": null,
                                   "presets": [{"a": 1, "b": "x"}, {"c": [3, 4]}]})", tree));

    EXPECT_EQ (tree.getType().toString(), "response");
    // Properties appear in reverse of the text because members are written from last to first.
    // "presets" is missing here since arrays and objects become children.
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "none", "ok", "score", "name", "id" }));
    EXPECT_TRUE (tree.getProperty ("id").isInt());
    EXPECT_EQ ((int) tree["id"], 7);
    EXPECT_TRUE (tree.getProperty ("score").isDouble());
    EXPECT_TRUE (tree.getProperty ("ok").isBool());
    // A null member is kept as a property with a void value, so it can be told apart from a member
    // that was absent.
    EXPECT_TRUE (tree.hasProperty ("none"));
    EXPECT_TRUE (tree.getProperty ("none").isVoid());

    ASSERT_EQ (childTypes (tree), juce::StringArray ({ "presets" }));
    auto presets = tree.getChild (0);
    ASSERT_EQ (childTypes (presets), juce::StringArray ({ "object", "object" }));
    EXPECT_EQ (propertyNames (presets.getChild (0)), juce::StringArray ({ "b", "a" }));
    EXPECT_EQ (presets.getChild (0)["b"].toString(), "x");

    auto c = presets.getChild (1).getChildWithName ("c");
    ASSERT_TRUE (c.isValid());
    EXPECT_EQ (propertyNames (c), juce::StringArray ({ "0", "1" }));
    // Array elements lose their type: 3 is stored as the string "3" under its index, whereas the
    // object member "id" above stays an int.
    EXPECT_TRUE (c.getProperty ("0").isString());
    EXPECT_EQ (c["1"].toString(), "4");
}

TEST (JsonToJuceReader, topLevelArrayFillsTheTargetItself)
{
    juce::ValueTree tree ("tree");
    JsonToJuceReader reader;
    ASSERT_TRUE (reader.parse (R"([1, "two", 3.5, true, null, {"k": "v"}, [5, 6]])", tree));

    // A scalar is stored under its position in the array. The object and the array at positions 5
    // and 6 become children, so no properties "5" and "6" exist.
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "0", "1", "2", "3", "4" }));
    EXPECT_EQ (tree["0"].toString(), "1");
    EXPECT_EQ (tree["1"].toString(), "two");
    EXPECT_EQ (tree["2"].toString(), "3.5");
    EXPECT_EQ (tree["3"].toString(), "1");   // scalars are stored as var::toString gives them
    EXPECT_EQ (tree["4"].toString(), "");
    ASSERT_EQ (childTypes (tree), juce::StringArray ({ "object", "array" }));
    EXPECT_EQ (tree.getChild (0)["k"].toString(), "v");
    EXPECT_EQ (propertyNames (tree.getChild (1)), juce::StringArray ({ "0", "1" }));
}

TEST (JsonToJuceReader, emptyAndRejectedTextsLeaveTheTreeAlone)
{
    // Each text meets a tree that already has one property, which must be the sole content
    // afterwards. Blank text counts as accepted, but a bare number or string is refused because
    // the top level must be an object or array.
    struct Case { const char* text; bool accepted; };
    const Case cases[] = {
        { "{}", true }, { "[]", true }, { "", true }, { "  \r\n\t ", true },
        { "5", false }, { "\"text\"", false }, { "{", false }, { "[1,", false },
        { "{\"a\":}", false }, { "<html>error</html>", false }, { "{'a': 1}", false },
    };

    for (auto& c : cases)
    {
        juce::ValueTree tree ("response");
        tree.setProperty ("kept", 1, nullptr);
        JsonToJuceReader reader;
        EXPECT_EQ (reader.parse (c.text, tree), c.accepted) << c.text;
        EXPECT_EQ (tree.getNumProperties(), 1) << c.text;
        EXPECT_EQ (tree.getNumChildren(), 0) << c.text;
    }
}

TEST (JsonToJuceReader, refusesNestingDeeperThan256Levels)
{
    // 256 levels are the most that is accepted, for arrays and objects alike. The depth of 100000
    // shows that the refusal comes early enough not to exhaust the stack.
    struct Case { int depth; const char* open; const char* close; const char* inner; bool accepted; };
    const Case cases[] = {
        { 256, "[", "]", "", true }, { 257, "[", "]", "", false }, { 300, "[", "]", "", false },
        { 100000, "[", "]", "", false }, { 300, "{\"a\":", "}", "1", false }, { 256, "{\"a\":", "}", "1", true },
    };

    for (auto& c : cases)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader reader;
        EXPECT_EQ (reader.parse (nested (c.depth, c.open, c.close, c.inner), tree), c.accepted) << c.depth << c.open;
        if (! c.accepted)
            EXPECT_EQ (tree.getNumChildren(), 0);
    }

    // Brackets inside strings are text, not nesting.
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    EXPECT_TRUE (reader.parse ("{\"s\": \"" + nested (400, "[", "") + "\\\"{\", \"t\": '" + nested (400, "{", "") + "'}", tree));
    // 400 brackets plus the escaped quote and the brace make 402 characters. Had the escaped quote
    // ended the string, the brace would have counted as nesting.
    EXPECT_EQ (tree["s"].toString().length(), 402);
}

TEST (JsonToJuceReader, addsToWhatTheTreeHoldsAndIgnoresAnInvalidTarget)
{
    juce::ValueTree tree ("response");
    tree.appendChild (juce::ValueTree ("old"), nullptr);
    tree.setProperty ("a", 1, nullptr);

    JsonToJuceReader reader;
    // A member with an existing name replaces the value, while new children go after those already
    // there. An empty array still produces its child.
    ASSERT_TRUE (reader.parse (R"({"a": 2, "list": []})", tree));
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "old", "list" }));
    EXPECT_EQ ((int) tree["a"], 2);

    juce::ValueTree invalid;
    // The result tells whether the text was acceptable, not whether anything was stored: valid
    // JSON gives true even with nowhere to put it.
    EXPECT_TRUE (reader.parse (R"({"a": 2})", invalid));
    EXPECT_FALSE (invalid.isValid());
}

namespace
{
    // The conversion as first written: juce::JSON::parse, then a walk of its var tree. The
    // reader must give the very same trees.
    void referenceObject (const juce::var& value, juce::ValueTree& tree);

    // Expects value to be an array, which the callers check, as getArray would otherwise return
    // nullptr. It and referenceObject call each other for nested containers.
    void referenceArray (const juce::var& value, juce::ValueTree& tree)
    {
        auto* elements = value.getArray();
        for (int i = 0; i < elements->size(); ++i)
        {
            const auto& e = elements->getReference (i);
            if (e.isArray() || e.getDynamicObject() != nullptr)
            {
                juce::ValueTree child (e.isArray() ? "array" : "object");
                e.isArray() ? referenceArray (e, child) : referenceObject (e, child);
                tree.appendChild (child, nullptr);
            }
            else
            {
                // The index i also counts containers, so [1, {}, 2] gives the properties "0" and
                // "2".
                tree.setProperty (juce::String (i), e.toString(), nullptr);
            }
        }
    }

    void referenceObject (const juce::var& value, juce::ValueTree& tree)
    {
        auto& members = value.getDynamicObject()->getProperties();
        // Walking backwards is what sets the order that the reader has to reproduce, for
        // properties and children alike.
        for (int i = members.size(); --i >= 0;)
        {
            const auto name = members.getName (i);
            const auto& m = *members.getVarPointerAt (i);
            if (m.isArray() || m.getDynamicObject() != nullptr)
            {
                juce::ValueTree child (name);
                m.isArray() ? referenceArray (m, child) : referenceObject (m, child);
                tree.appendChild (child, nullptr);
            }
            else
            {
                // Stores the var itself, so numbers and booleans keep their type here, unlike in
                // arrays.
                tree.setProperty (name, m, nullptr);
            }
        }
    }

    /** Accepted, and the tree, as the reference gives them. */
    bool referenceParse (const juce::String& text, juce::ValueTree& tree)
    {
        juce::var parsed;
        if (juce::JSON::parse (text, parsed).failed())
            return false;
        // The tree is touched only after the whole text has parsed. Accepted text that holds
        // neither array nor object, such as an empty one, leaves it as it was.
        if (parsed.isArray())
            referenceArray (parsed, tree);
        else if (parsed.getDynamicObject() != nullptr)
            referenceObject (parsed, tree);
        return true;
    }

    /** Why two trees differ (names, order, value kinds and values); empty when they do not. */
    juce::String differenceOf (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& at = "/")
    {
        if (a.getType() != b.getType())
            return at + " type " + a.getType().toString() + " vs " + b.getType().toString();
        // Equal counts are needed before the loops below, which index both trees with the limits
        // of a.
        if (a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
            return at + " counts";
        for (int i = 0; i < a.getNumProperties(); ++i)
        {
            const auto name = a.getPropertyName (i);
            if (name != b.getPropertyName (i))
                return at + " property " + juce::String (i) + " " + name.toString();
            const auto& x = a.getProperty (name);
            const auto& y = b.getProperty (name);
            const auto kind = [] (const juce::var& v)
            { return v.isVoid() ? 0 : v.isBool() ? 1 : v.isInt() ? 2 : v.isInt64() ? 3 : v.isDouble() ? 4 : v.isString() ? 5 : 6; };
            // The kind is compared as well as the value, so an int 1 and the string "1" differ
            // although they print the same.
            if (kind (x) != kind (y) || ! x.equalsWithSameType (y))
                return at + name.toString() + ": " + x.toString() + " vs " + y.toString();
        }
        for (int i = 0; i < a.getNumChildren(); ++i)
            if (auto d = differenceOf (a.getChild (i), b.getChild (i), at + juce::String (i) + "/"); d.isNotEmpty())
                return d;
        return {};
    }

    /** A random JSON text mixing every value kind, escapes, odd spacing and repeated names. */
    juce::String randomJson (juce::Random& r, int depth)
    {
        static const char* names[] = { "id", "name", "a", "b", "tags", "x y", "\\u00e9t\\u00e9", "caf\xc3\xa9", "n\\\"q" };
        static const char* strings[] = { "\"\"", "\"plain\"", "'single'", "\"tab\\there\"", "\"\\u0041\\u00e9\\ud83d\\ude00\"",
                                         "\"\\/\\\\\\b\\f\\n\\r\\a\\q\"", "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\"", "\"]}[{,:\"" };
        // Includes the edges of number types: 2147483647 is the largest 32-bit int and 2147483648
        // no longer fits one. 9007199254740993 is 2 to the power 53 plus 1, which a double cannot
        // hold exactly, so a detour through double would show.
        static const char* numbers[] = { "0", "7", "-3", "- 12", "2147483647", "2147483648", "-2147483648", "9007199254740993",
                                          "1.5", "-0.25", "1e3", "2E-2", "12.5e+1", "00012", "0.000001" };
        static const char* spaces[] = { "", " ", "\n", "\t\r\n ", "\xc2\xa0" };
        const auto space = [&] { return juce::String::fromUTF8 (spaces[r.nextInt (4)]); };

        const int kind = depth <= 0 ? r.nextInt (5) : r.nextInt (7);
        switch (kind)
        {
            case 0: return juce::String::fromUTF8 (strings[r.nextInt (juce::numElementsInArray (strings))]);
            case 1: return numbers[r.nextInt (juce::numElementsInArray (numbers))];
            case 2: return r.nextBool() ? "true" : "false";
            case 3: return "null";
            case 4: return "\"s" + juce::String (r.nextInt (100)) + "\"";
            case 5:
            {
                juce::String s ("[");
                const int n = r.nextInt (6);
                for (int i = 0; i < n; ++i)
                    s << (i > 0 ? "," : "") << space() << randomJson (r, depth - 1) << space();
                return s + "]";
            }
            default:
            {
                juce::String s ("{");
                // Up to six members drawn from nine names, so repeated names within one object do
                // occur.
                const int n = r.nextInt (7);
                for (int i = 0; i < n; ++i)
                    s << (i > 0 ? "," : "") << space() << "\"" << juce::String::fromUTF8 (names[r.nextInt (juce::numElementsInArray (names))])
                      << "\"" << space() << ":" << space() << randomJson (r, depth - 1) << space();
                return s + "}";
            }
        }
    }
}

TEST (JsonToJuceReader, givesTheTreesOfJucesParserForRandomTexts)
{
    // The fixed seed gives the same texts on each run, which makes a failure repeatable.
    juce::Random r (20261217);
    int objects = 0;
    for (int n = 0; n < 3000; ++n)
    {
        auto text = randomJson (r, 4);
        // A bare scalar would be refused at the top level, so it is wrapped in an array to give
        // both parsers something to compare.
        if (! text.startsWithChar ('{') && ! text.startsWithChar ('['))
            text = "[" + text + "]";
        juce::ValueTree expected ("response"), got ("response");
        ASSERT_TRUE (referenceParse (text, expected)) << text;
        JsonToJuceReader reader;
        ASSERT_TRUE (reader.parse (text, got)) << text;
        ASSERT_EQ (differenceOf (expected, got), juce::String()) << text;
        objects += text.startsWithChar ('{') ? 1 : 0;
    }
    // Guards against a generator that hardly tests objects. One of seven kinds is an object, so
    // about 3000 / 7, or 428, are expected.
    EXPECT_GT (objects, 300);
}

TEST (JsonToJuceReader, acceptsAndRefusesWhatJucesParserDoes)
{
    // Borderline texts: trailing characters, repeated and empty names, broken escapes, single
    // quotes, misplaced commas, odd number forms, a cut-off UTF-8 sequence, and numbers at or
    // beyond the range of int64 and double. No outcome is written down, since the reference
    // decides each one.
    const char* texts[] = {
        "{\"a\": 1} trailing", "[1] [", "{\"a\": 1, \"a\": {\"b\": 2}, \"c\": 3, \"a\": 4}", "{\"a\": [1], \"a\": 5}",
        "{\"\": 1}", "{\"\\u0000\": 1}", "[\"\\u12\"]", "[\"\\uZZZZ\"]", "[\"abc", "['abc']", "['a\"b']", "[\"a'b\"]",
        "{a: 1}", "{'a': 1}", "{\"a\" 1}", "{\"a\": 1,}", "[1,]", "[,1]", "[1 2]", "[tru]", "[nul]", "[falsey]",
        "[-]", "[- 5]", "[-x]", "[1x]", "[1.2.3]", "[1e]", "[.5]", "[+1]", "[01]", "[1 ,2]", "\xc2\xa0{\"a\": 1}",
        "[\"\xc3\"]", "[\"\\\"]", "[\"\\\\\"]", "{\"a\":{\"b\":[{\"c\":null}]}}", "[[[]], {}, [{}]]", "  [ ]  ", "{ }",
        "[9223372036854775807]", "[99999999999999999999]", "[-9223372036854775808]", "[1E400]", "[-1e-400]",
    };
    for (const auto* raw : texts)
    {
        const auto text = juce::String::fromUTF8 (raw);
        juce::ValueTree expected ("response"), got ("response");
        const bool accepted = referenceParse (text, expected);
        JsonToJuceReader reader;
        EXPECT_EQ (reader.parse (text, got), accepted) << raw;
        // Compared for refused texts too: the reference leaves its tree empty then, so the reader
        // must not have left a partial result.
        EXPECT_EQ (differenceOf (expected, got), juce::String()) << raw;
    }
}

TEST (JsonToJuceReader, anArrayAnswerReachesTheTargetsListenersOnlyWhenWhole)
{
    // Counts the changes that reach the target. A ValueTree listener also hears of changes in
    // attached subtrees.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++properties; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++children; }
        int properties = 0, children = 0;
    } counter;

    juce::ValueTree tree ("response");
    tree.addListener (&counter);
    JsonToJuceReader reader;
    // Four sound elements come before the bad one; a reader that stored them as it went would
    // already have notified the listener.
    EXPECT_FALSE (reader.parse ("[1, {\"a\": 2}, 3, [4], oops]", tree));
    EXPECT_EQ (counter.properties + counter.children, 0);
    EXPECT_TRUE (reader.parse ("[1, {\"a\": 2}, 3, [4]]", tree));
    // The 1 and the 3 are the two properties. The values inside {"a": 2} and [4] are not counted,
    // which shows that children are filled before they are attached.
    EXPECT_EQ (counter.properties, 2);
    EXPECT_EQ (counter.children, 2);
    tree.removeListener (&counter);
}

} // namespace json_to_juce_reader_test
