#include "JsonToJuceReader.h"

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    // Never started by the program; a caller that did start it gets a cooperative stop.
    if (isThreadRunning())
        waitForThreadToExit (-1);
}

int JsonToJuceReader::nestingDepth (const juce::String& json, int limit)
{
    // Mirrors the parser's view of the text: both quote kinds open strings, a backslash
    // escapes the next character. Wherever this scan and the parser could disagree the
    // parser throws at that character, so it never recurses past what is counted here.
    int depth = 0, deepest = 0;
    char quote = 0;

    for (auto* p = json.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (*++p == 0)
                    break;
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > deepest)
            {
                deepest = depth;
                if (deepest > limit)
                    return limit + 1;
            }
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
    }

    return deepest;
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree& tree)
{
    target = tree;

    if (nestingDepth (json, maxDepth) > maxDepth)
        return false;

    parsed = juce::var();
    if (juce::JSON::parse (json, parsed).failed())
        return false;

    convertHeld();
    return true;
}

void JsonToJuceReader::run()
{
    if (outsideLock != nullptr)
    {
        const juce::ScopedLock sl (*outsideLock);
        convertHeld();
    }
    else
    {
        convertHeld();
    }
}

void JsonToJuceReader::convertHeld()
{
    if (! target.isValid())
        return;

    if (parsed.isArray())
        convertArray (parsed, target);
    else if (parsed.getDynamicObject() != nullptr)
        convertObject (parsed, target);
}

void JsonToJuceReader::convertObject (const juce::var& value, juce::ValueTree& tree)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return;

    auto& members = object->getProperties();

    for (int i = members.size(); --i >= 0;)
    {
        const auto name = members.getName (i);
        const auto& member = *members.getVarPointerAt (i);

        if (member.isArray())
        {
            juce::ValueTree child (name);
            convertArray (member, child);
            tree.appendChild (child, nullptr);
        }
        else if (member.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (name);
            convertObject (member, child);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (name, member, nullptr);
        }
    }
}

void JsonToJuceReader::convertArray (const juce::var& value, juce::ValueTree& tree)
{
    auto* elements = value.getArray();
    if (elements == nullptr)
        return;

    static const juce::Identifier objectType ("object"), arrayType ("array");

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);

        if (element.isArray())
        {
            juce::ValueTree child (arrayType);
            convertArray (element, child);
            tree.appendChild (child, nullptr);
        }
        else if (element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (objectType);
            convertObject (element, child);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (juce::Identifier (juce::String (i)), element.toString(), nullptr);
        }
    }
}
