/*
 * Checks that a block of bytes is exactly one well-formed value tree before JUCE is allowed to
 * build it. A walker made afresh for each check moves one read position forward through names,
 * counts, values and children, and the first mismatch ends the walk with false. Counts and lengths
 * are held against the bytes left before they are used, and nesting against a depth limit, so the
 * work stays bounded by the input.
 */
#include "core/SessionBlob.h"
#include <limits>

namespace
{
    /** Walks the layout of ValueTree::writeToStream without building anything. */
    class BlobWalker
    {
    public:
        BlobWalker (const juce::uint8* d, size_t n, int depthLimit) : data (d), size (n), maxDepth (depthLimit) {}

        bool walkWhole()
        {
            // The smallest tree is four bytes: a one-letter type, its terminator and two zero
            // counts. A fifth byte would leave pos short of size and fail.
            return tree (0) && pos == size;
        }

    private:
        // Cannot wrap, since no step moves pos past size.
        size_t remaining() const noexcept { return size - pos; }

        bool byte (juce::uint8& out)
        {
            if (pos >= size)
                return false;
            out = data[pos++];
            return true;
        }

        // The first byte holds the number of value bytes in its low seven bits and the sign in its
        // top bit; the value follows, lowest byte first. So 02 2c 01 gives 300, 82 2c 01 gives
        // -300, and a lone 00 gives 0.
        bool compressedInt (int& out)
        {
            juce::uint8 sizeByte = 0;
            if (! byte (sizeByte))
                return false;
            const int n = sizeByte & 0x7f;
            if (n > 4 || (size_t) n > remaining())
                return false;
            juce::uint32 v = 0;
            for (int i = 0; i < n; ++i)
                v |= (juce::uint32) data[pos++] << (8 * i);
            // Larger values would not survive the cast to int and the negation below.
            if (v > (juce::uint32) std::numeric_limits<int>::max())
                return false;
            out = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
            return true;
        }

        bool string (bool mustHaveText)
        {
            const auto start = pos;
            while (pos < size && data[pos] != 0)
                ++pos;
            if (pos >= size)
                return false; // no terminator: cut short
            ++pos;
            // The distance includes the terminator, so an empty string measures 1 and fails where
            // a name is needed.
            return ! mustHaveText || pos - start > 1;
        }

        bool value (int depth)
        {
            int numBytes = 0;
            if (! compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining())
                return false;
            // A length of zero is a void value, which has no marker byte.
            if (numBytes == 0)
                return true;
            const auto end = pos + (size_t) numBytes;
            juce::uint8 marker = 0;
            byte (marker);
            constexpr juce::uint8 arrayMarker = 7; // as var writes it
            if (marker == arrayMarker) // an array: its items, exactly filling its bytes
            {
                if (depth >= maxDepth)
                    return false;
                int count = 0;
                // Each item takes at least its length byte, so a count above the bytes left in the
                // array is impossible.
                if (! compressedInt (count) || count < 0 || (size_t) count > end - pos)
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! value (depth + 1) || pos > end)
                        return false;
                return pos == end;
            }
            pos = end; // scalars, text and binary take the bytes their length gives
            return true;
        }

        // A tree is its type name, a property count, name and value pairs, a child count, then the
        // children. The root is depth 0, and arrays in properties count on from their tree's
        // depth, so both kinds of nesting share one limit.
        bool tree (int depth)
        {
            if (depth > maxDepth || ! string (true))
                return false;
            int numProps = 0;
            // Every property takes at least two bytes, every child at least two.
            if (! compressedInt (numProps) || numProps < 0 || (size_t) numProps > remaining() / 2)
                return false;
            for (int i = 0; i < numProps; ++i)
                if (! string (true) || ! value (depth))
                    return false;
            int numChildren = 0;
            if (! compressedInt (numChildren) || numChildren < 0 || (size_t) numChildren > remaining() / 2)
                return false;
            for (int i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;
            return true;
        }

        const juce::uint8* data;
        size_t size, pos = 0;
        int maxDepth;
    };
}

bool SessionBlob::isCompleteTree (const void* data, size_t numBytes, int maxDepth)
{
    if (data == nullptr || numBytes == 0)
        return false;
    return BlobWalker (static_cast<const juce::uint8*> (data), numBytes, maxDepth).walkWhole();
}

juce::ValueTree SessionBlob::read (const void* data, size_t numBytes, const juce::Identifier& expectedType)
{
    // Must come before readFromData, which then sees only bytes that passed the walk at the
    // default depth limit.
    if (! isCompleteTree (data, numBytes))
        return {};
    auto tree = juce::ValueTree::readFromData (data, numBytes);
    return tree.hasType (expectedType) ? tree : juce::ValueTree();
}
