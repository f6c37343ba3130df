/*
 * Converts JSON text straight into a juce::ValueTree with a recursive parser that moves one cursor
 * forward over the text's UTF-8 bytes. Object members wait on a shared stack until their closing
 * brace and are then written out in reverse, while array elements go into their tree as they are
 * read. A syntax error is thrown from whatever depth it occurs at and becomes a false result in
 * build(). The caller's tree is filled only once the whole top-level value has been read. parse()
 * stores the text and target so that run() can repeat the conversion, under a lock if one is set.
 */
#include "JsonToJuceReader.h"
#include <array>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    // Thrown by fail() and caught in build(). It carries no position or message because build()
    // reports only true or false.
    struct JsonSyntaxFailure {};

    /** Reads one JSON text into value trees, following juce::JSON::parse character for
        character (what it accepts, how it reads numbers, strings and escapes) so the trees are
        the ones its var tree would give. Plain ASCII strings and member names take a fast
        path; anything else goes the parser's own way. */
    class JsonTreeBuilder
    {
    public:
        // p points into the string's own storage, and the keys of names are views of the same
        // bytes, so text has to outlive the builder.
        explicit JsonTreeBuilder (const juce::String& text) : p (text.toRawUTF8()) {}

        /** Adds the text's top-level object or array to into (when valid). False on a syntax
            error or too deep a nesting; into is untouched then. */
        bool build (juce::ValueTree& into)
        {
            try
            {
                // Nothing after the closing bracket of the top-level value is looked at, so "{} x"
                // is accepted.
                skipWhitespace();
                if (*p == '{')
                {
                    ++p;
                    const auto first = members.size();
                    readObjectMembers();
                    // An invalid target still gets the text checked: the result tells whether it
                    // parsed, but nothing is written.
                    if (into.isValid())
                        emitMembers (first, into);
                    members.resize (first);
                }
                else if (*p == '[')
                {
                    ++p;
                    // Array elements are written while they are being read, so "[1, x]" would
                    // leave a half-filled target if into were used directly. The staging tree is
                    // simply dropped on failure.
                    juce::ValueTree staged ("array");
                    readArray (staged);
                    if (into.isValid())
                        moveContent (staged, into);
                }
                else if (*p != 0)
                {
                    // Reached by a bare scalar such as 12. Empty or blank text stops at the
                    // terminator instead and falls through to the true below.
                    return false; // "Expected '{' or '['"
                }
            }
            catch (const JsonSyntaxFailure&)
            {
                // depth and members are not wound back after a failure, so a builder serves for
                // one build() call; parse() and run() each make a new one.
                return false;
            }
            return true;
        }

    private:
        /** One member of an object being read: a scalar, or the child its object or array became. */
        struct Member
        {
            juce::Identifier name;
            juce::var value;
            // Valid exactly when the member was an object or array, in which case value is void.
            // emitMembers() uses this to choose between a child and a property.
            juce::ValueTree child;
        };

        [[noreturn]] static void fail() { throw JsonSyntaxFailure(); }

        // c must be below 128, the size of the table; skipWhitespace() tests for that first.
        static bool isAsciiWhitespace (unsigned char c) noexcept
        {
            // The parser's own test for every ASCII character, asked once.
            static const auto table = []
            {
                std::array<bool, 128> t {};
                for (int ch = 0; ch < 128; ++ch)
                    t[(size_t) ch] = juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) ch);
                return t;
            }();
            return table[c];
        }

        void skipWhitespace()
        {
            for (;;)
            {
                const auto c = (unsigned char) *p;
                if (c < 0x80)
                {
                    // The zero test keeps the cursor on the terminator, so the loop cannot run
                    // past the end of the text.
                    if (c == 0 || ! isAsciiWhitespace (c))
                        return;
                    ++p;
                    continue;
                }
                // Outside ASCII the whole character has to be decoded before it can be tested, and
                // p must then move by all its bytes.
                juce::CharPointer_UTF8 cp (p);
                if (! juce::CharacterFunctions::isWhitespace (*cp))
                    return;
                ++cp;
                p = cp.getAddress();
            }
        }

        // Decodes one character, which may take several bytes. At the end of the text it returns 0
        // and leaves p beyond the terminator, so a caller must not read on from there.
        juce::juce_wchar readChar()
        {
            juce::CharPointer_UTF8 cp (p);
            const auto c = cp.getAndAdvance();
            p = cp.getAddress();
            return c;
        }

        bool matchIf (char c)
        {
            if (*p == c)
            {
                ++p;
                return true;
            }
            return false;
        }

        // A mismatch leaves p after the part that did match. No rewind is needed, since
        // readScalar() then fails the whole text.
        bool matchString (const char* t)
        {
            while (*t != 0)
                if (! matchIf (*t++))
                    return false;
            return true;
        }

        void enter()
        {
            // Counts the objects and arrays currently open: with a maxDepth of 256 the 257th level
            // fails. Each reader lowers the count again at its normal end.
            if (++depth > JsonToJuceReader::maxDepth)
                fail();
        }

        /** The end of a plain ASCII string without escapes that starts at p, else nullptr. */
        const char* plainStringEnd (char quote) const noexcept
        {
            for (auto* q = p;; ++q)
            {
                const auto c = (unsigned char) *q;
                if (c == (unsigned char) quote)
                    return q;
                // An escape, a non-ASCII byte or the end of the text sends the caller down the
                // slow path, which is also where an unterminated string is refused.
                if (c == '\\' || c == 0 || c >= 0x80)
                    return nullptr;
            }
        }

        /** The string after its opening quote, read the parser's way. */
        juce::String readString (char quote)
        {
            if (auto* end = plainStringEnd (quote))
            {
                // Every byte in the range is a plain ASCII character, so it can be copied as it
                // stands.
                juce::String s { juce::CharPointer_UTF8 (p), juce::CharPointer_UTF8 (end) };
                p = end + 1;
                return s;
            }

            // The one buffer serves every string on the slow path, so the previous string has to
            // be cleared out first.
            scratch.reset();
            for (;;)
            {
                auto c = readChar();
                // Tested before escapes are handled, so a quote that came from \" is added to the
                // text instead of ending it.
                if (c == (juce::juce_wchar) quote)
                    break;

                if (c == '\\')
                {
                    c = readChar();
                    switch (c)
                    {
                        case '"': case '\'': case '\\': case '/': break;
                        case 'a': c = '\a'; break;
                        case 'b': c = '\b'; break;
                        case 'f': c = '\f'; break;
                        case 'n': c = '\n'; break;
                        case 'r': c = '\r'; break;
                        case 't': c = '\t'; break;
                        case 'u':
                        {
                            c = 0;
                            for (int i = 4; --i >= 0;)
                            {
                                const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());
                                if (digit < 0)
                                    fail();
                                c = (juce::juce_wchar) ((c << 4) + static_cast<juce::juce_wchar> (digit));
                            }
                            break;
                        }
                        // An unknown escape keeps the character itself: \q reads as q.
                        default: break;
                    }
                }

                if (c == 0)
                    fail();
                scratch.appendUTF8Char (c);
            }
            return scratch.toUTF8();
        }

        /** A member name after its opening quote; names repeat, so each is pooled once a text. */
        juce::Identifier readName()
        {
            if (auto* end = plainStringEnd ('"'))
            {
                const std::string_view key (p, (size_t) (end - p));
                p = end + 1;
                // An Identifier cannot be empty, so an empty member name is refused here and on
                // the slow path below.
                if (key.empty())
                    fail();
                if (auto found = names.find (key); found != names.end())
                    return found->second;
                // The constructor's limit counts characters, not bytes; the two agree because the
                // name is plain ASCII.
                juce::Identifier id (juce::String (juce::CharPointer_UTF8 (key.data()), key.size()));
                names.emplace (key, id);
                return id;
            }
            // Names with escapes or non-ASCII characters bypass the map, whose keys must be views
            // of the text's own bytes.
            const auto name = readString ('"');
            if (name.isEmpty())
                fail();
            return juce::Identifier (name);
        }

        // Gives the property name for array position i without building a string for the first
        // 1024. Position 1023 comes from the table, 1024 is made in spare; that reference holds
        // only until the next call with the same spare.
        static const juce::Identifier& indexName (int i, juce::Identifier& spare)
        {
            static const auto pooled = []
            {
                std::vector<juce::Identifier> ids;
                for (int k = 0; k < 1024; ++k)
                    ids.emplace_back (juce::String (k));
                return ids;
            }();
            if (i < (int) pooled.size())
                return pooled[(size_t) i];
            spare = juce::Identifier (juce::String (i));
            return spare;
        }

        // Reads digits as an integer and starts over as a double if a point or exponent turns up.
        // The caller has already consumed any minus sign, so the sign is applied at the end.
        juce::var readNumber (bool isNegative)
        {
            const auto originalPos = p;
            juce::int64 intValue = readChar() - '0';

            for (;;)
            {
                const auto lastPos = p;
                const auto c = readChar();
                const auto digit = ((int) c) - '0';

                if (juce::isPositiveAndBelow (digit, 10))
                {
                    // "125" goes through 1, 12 and 125.
                    intValue = intValue * 10 + digit;
                    continue;
                }

                if (c == 'e' || c == 'E' || c == '.')
                {
                    // Goes back to the first digit so that the double is read from the full text:
                    // 3.5e2 is read again from the 3 and gives 350.
                    juce::CharPointer_UTF8 cp (originalPos);
                    const auto asDouble = juce::CharacterFunctions::readDoubleValue (cp);
                    p = cp.getAddress();
                    return juce::var (isNegative ? -asDouble : asDouble);
                }

                if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
                {
                    // The delimiter is put back, since the object or array reader still has to see
                    // the comma or bracket.
                    p = lastPos;
                    break;
                }

                // Any other character right after the digits is an error, as in "12a".
                fail();
            }

            const auto corrected = isNegative ? -intValue : intValue;
            // Values whose magnitude fits in 31 bits become an int, larger ones an int64:
            // 2147483647 >> 31 is 0, 2147483648 >> 31 is 1. The test uses the unsigned magnitude,
            // so -2147483648 becomes an int64 too.
            return (intValue >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
        }

        /** A value that is not an object or array (p at its first character). */
        juce::var readScalar()
        {
            const auto originalPos = p;
            switch (readChar())
            {
                case '"': return readString ('"');
                case '\'': return readString ('\'');
                case '-':
                    // Blanks between the sign and the digits are allowed: "- 5" reads as -5.
                    skipWhitespace();
                    return readNumber (true);
                case '0': case '1': case '2': case '3': case '4':
                case '5': case '6': case '7': case '8': case '9':
                    // Steps back so that readNumber() sees the first digit itself.
                    p = originalPos;
                    return readNumber (false);
                case 't':
                    if (matchString ("rue"))
                        return juce::var (true);
                    break;
                case 'f':
                    if (matchString ("alse"))
                        return juce::var (false);
                    break;
                case 'n':
                    if (matchString ("ull"))
                        return {};
                    break;
                default: break;
            }
            // Misspelt words such as "tru", unexpected characters and the end of the text all end
            // up here.
            fail();
        }

        /** Reads a value at p: an object or array becomes a new tree of the given type in
            child, anything else is returned. */
        juce::var readValue (const juce::Identifier& type, juce::ValueTree& child)
        {
            skipWhitespace();
            if (*p == '{')
            {
                ++p;
                child = juce::ValueTree (type);
                // An index and not a pointer, because nested members pushed onto the vector may
                // reallocate it. Everything from first on belongs to this object and is removed
                // again once emitted.
                const auto first = members.size();
                readObjectMembers();
                emitMembers (first, child);
                members.resize (first);
                return {};
            }
            if (*p == '[')
            {
                ++p;
                child = juce::ValueTree (type);
                readArray (child);
                return {};
            }
            return readScalar();
        }

        /** The members of an object after its "{", gathered above first. */
        void readObjectMembers()
        {
            enter();
            // Nested objects have given their members back by the time a member is added.
            const auto first = members.size();
            for (;;)
            {
                skipWhitespace();
                const auto c = readChar();
                // Also reached after a comma, so a trailing comma as in {"a":1,} is accepted.
                if (c == '}')
                    break;
                if (c != '"')
                    fail(); // also the end of the text

                const auto name = readName();
                skipWhitespace();
                if (readChar() != ':')
                    fail();

                juce::ValueTree child;
                auto value = readValue (name, child);

                // A repeated name keeps its first place and takes the new value.
                Member* existing = nullptr;
                // The search starts at first, so equal names in enclosing objects are not mistaken
                // for repeats.
                for (auto i = first; i < members.size(); ++i)
                    if (members[i].name == name)
                        existing = &members[i];
                // {"a":1,"b":2,"a":3} leaves a=3 then b=2, which emitMembers() writes as b, then
                // a. Value and child are both replaced, so a scalar that follows an object of the
                // same name removes the object.
                if (existing != nullptr)
                {
                    existing->value = std::move (value);
                    existing->child = std::move (child);
                }
                else
                {
                    members.push_back ({ name, std::move (value), std::move (child) });
                }

                skipWhitespace();
                if (matchIf (','))
                    continue;
                if (matchIf ('}'))
                    break;
                fail();
            }
            --depth;
        }

        /** The members from index first on into tree, last to first. */
        void emitMembers (size_t first, juce::ValueTree& tree)
        {
            // The decrement inside the test lets an unsigned index count down to first without
            // wrapping: with first 2 and size 5 it visits 4, 3, 2.
            for (auto i = members.size(); i-- > first;)
            {
                auto& m = members[i];
                if (m.child.isValid())
                    tree.appendChild (m.child, nullptr);
                else
                    tree.setProperty (m.name, m.value, nullptr);
            }
        }

        /** The elements of an array after its "[", into tree in array order. */
        void readArray (juce::ValueTree& tree)
        {
            static const juce::Identifier objectType ("object"), arrayType ("array");
            enter();
            juce::Identifier spare;
            // i counts every element, not just scalars, so ["a",{},"b"] gives the properties "0"
            // and "2" with one child.
            for (int i = 0;; ++i)
            {
                skipWhitespace();
                if (matchIf (']'))
                    break;
                if (*p == 0)
                    fail();

                juce::ValueTree child;
                if (*p == '{')
                {
                    ++p;
                    child = juce::ValueTree (objectType);
                    const auto first = members.size();
                    readObjectMembers();
                    emitMembers (first, child);
                    members.resize (first);
                    tree.appendChild (child, nullptr);
                }
                else if (*p == '[')
                {
                    ++p;
                    child = juce::ValueTree (arrayType);
                    readArray (child);
                    tree.appendChild (child, nullptr);
                }
                else
                {
                    // Array scalars are stored as text, unlike object members: 5 becomes "5" and
                    // null an empty string.
                    tree.setProperty (indexName (i, spare), readScalar().toString(), nullptr);
                }

                skipWhitespace();
                if (matchIf (','))
                    continue;
                if (matchIf (']'))
                    break;
                fail();
            }
            --depth;
        }

        // Moves everything from the staging tree into the target. Properties of the same name in
        // the target are overwritten; its other content stays.
        static void moveContent (juce::ValueTree& from, juce::ValueTree& into)
        {
            for (int i = 0; i < from.getNumProperties(); ++i)
            {
                const auto name = from.getPropertyName (i);
                into.setProperty (name, from.getProperty (name), nullptr);
            }
            while (from.getNumChildren() > 0)
            {
                auto child = from.getChild (0);
                // A tree can have only one parent, so the child is detached before it is added.
                // Taking child 0 each time keeps the order.
                from.removeChild (0, nullptr);
                into.appendChild (child, nullptr);
            }
        }

        const char* p;
        int depth = 0;
        // A stack shared by all open objects: each one owns the entries from its own first index
        // up.
        std::vector<Member> members;
        std::unordered_map<std::string_view, juce::Identifier> names;
        juce::MemoryOutputStream scratch { 256 };
    };
}

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    // Never started by the program; a caller that did start it gets a cooperative stop.
    if (isThreadRunning())
        waitForThreadToExit (-1);
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree& tree)
{
    // This copies the handle, not the content, so a later run() writes into the caller's own tree.
    // Text and target are stored even if the conversion then fails.
    target = tree;
    lastText = json;
    return JsonTreeBuilder (json).build (tree);
}

// The result of the conversion is not reported. Before any parse() the stored text is empty, so
// nothing is added.
void JsonToJuceReader::run()
{
    if (outsideLock != nullptr)
    {
        // Held for the whole conversion, including the tree's change callbacks, and released at
        // the end of this block.
        const juce::ScopedLock sl (*outsideLock);
        JsonTreeBuilder (lastText).build (target);
    }
    else
    {
        JsonTreeBuilder (lastText).build (target);
    }
}
