#include "web/JsonToJuceReader.h"
#include <gtest/gtest.h>

namespace json_to_juce_reader_test
{

namespace
{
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
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "none", "ok", "score", "name", "id" }));
    EXPECT_TRUE (tree.getProperty ("id").isInt());
    EXPECT_EQ ((int) tree["id"], 7);
    EXPECT_TRUE (tree.getProperty ("score").isDouble());
    EXPECT_TRUE (tree.getProperty ("ok").isBool());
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
    EXPECT_TRUE (c.getProperty ("0").isString());
    EXPECT_EQ (c["1"].toString(), "4");
}

TEST (JsonToJuceReader, topLevelArrayFillsTheTargetItself)
{
    juce::ValueTree tree ("tree");
    JsonToJuceReader reader;
    ASSERT_TRUE (reader.parse (R"([1, "two", 3.5, true, null, {"k": "v"}, [5, 6]])", tree));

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
    EXPECT_EQ (tree["s"].toString().length(), 402);
}

TEST (JsonToJuceReader, addsToWhatTheTreeHoldsAndIgnoresAnInvalidTarget)
{
    juce::ValueTree tree ("response");
    tree.appendChild (juce::ValueTree ("old"), nullptr);
    tree.setProperty ("a", 1, nullptr);

    JsonToJuceReader reader;
    ASSERT_TRUE (reader.parse (R"({"a": 2, "list": []})", tree));
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "old", "list" }));
    EXPECT_EQ ((int) tree["a"], 2);

    juce::ValueTree invalid;
    EXPECT_TRUE (reader.parse (R"({"a": 2})", invalid));
    EXPECT_FALSE (invalid.isValid());
}

} // namespace json_to_juce_reader_test
