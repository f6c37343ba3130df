/*
 * Checks that a serialized state tree is accepted only when its bytes form one complete tree of
 * the expected type. A sample tree is written to bytes once, and the damaged inputs are derived
 * from those bytes, written by hand with false lengths or filled from a seeded generator. Each
 * damaged input goes through both the structural check and the typed read, so a refusal cannot
 * rest on the type name alone.
 */
#include "core/SessionBlob.h"
#include <gtest/gtest.h>

namespace session_blob_test
{

namespace
{
    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    /** A state of each kind of value a processor writes, with a few levels of children. */
    juce::ValueTree sampleState()
    {
        juce::ValueTree root ("Tavrin");
        root.setProperty ("numOfMods", 4, nullptr);
        root.setProperty ("loaded_preset", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f")), nullptr);
        juce::ValueTree param ("PlaySpeed");
        param.setProperty ("value", -13.0, nullptr);
        param.setProperty ("big", (juce::int64) 1 << 40, nullptr);
        param.setProperty ("on", true, nullptr);
        juce::Array<juce::var> amounts { 0.5, 1.0, juce::var (juce::Array<juce::var> { 1, "two" }) };
        param.getOrCreateChildWithName ("Automator", nullptr).setProperty ("mod_scalars", amounts, nullptr);
        juce::MemoryBlock blob ("\x01\x02\x03", 3);
        param.setProperty ("blob", blob, nullptr);
        root.appendChild (param, nullptr);
        root.getOrCreateChildWithName ("session", nullptr);
        return root;
    }

    // Builds a chain of depth children below the root, so nested (200) is 201 levels deep. A
    // ValueTree is a handle to shared data: moving t down to the new child leaves root holding the
    // whole chain.
    juce::MemoryBlock nested (int depth)
    {
        juce::ValueTree root ("Tavrin");
        auto t = root;
        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree child ("c");
            t.appendChild (child, nullptr);
            t = child;
        }
        return bytesOf (root);
    }
}

TEST (SessionBlob, aCompleteStateIsReadAndEveryDamagedOneRefusedWithoutReadingIt)
{
    const auto good = bytesOf (sampleState());
    const auto read = SessionBlob::read (good.getData(), good.getSize(), "Tavrin");
    ASSERT_TRUE (read.isValid());
    // Compares content: sampleState() builds a separate tree here, and == on ValueTrees asks only
    // whether both handles point to the same one.
    EXPECT_TRUE (read.isEquivalentTo (sampleState()));
    EXPECT_FALSE (SessionBlob::read (good.getData(), good.getSize(), "Other").isValid()) << "another processor's state";

    juce::Random rng (4242);
    auto randomBytes = [&] (size_t n)
    {
        juce::MemoryBlock b (n);
        rng.fillBitsRandomly (b.getData(), n);
        return b;
    };
    auto withByte = [&] (size_t at, juce::uint8 value)
    {
        auto b = good;
        static_cast<juce::uint8*> (b.getData())[at] = value;
        return b;
    };
    juce::MemoryBlock longer (good);
    longer.append ("\x00\x01", 2);

    // Child counts and lengths that claim far more than the bytes hold (JUCE would reserve or
    // allocate what they claim).
    juce::MemoryOutputStream hugeCount;
    hugeCount.writeString ("Tavrin");
    hugeCount.writeCompressedInt (0);
    hugeCount.writeCompressedInt (0x7fffffff);
    juce::MemoryOutputStream hugeBinary;
    hugeBinary.writeString ("Tavrin");
    hugeBinary.writeCompressedInt (1);
    hugeBinary.writeString ("x");
    hugeBinary.writeCompressedInt (0x7ffffff0);
    hugeBinary.writeByte (7);

    struct Case { const char* name; juce::MemoryBlock bytes; };
    // In the case with the changed length byte, "Tavrin" and its terminating null fill bytes 0 to
    // 6, so byte 7 is the length byte of the property count. It is 1 in the good bytes, as the
    // count of 2 fits in one byte; 0x7f claims 127 bytes for an int that needs four at most.
    const Case cases[] = {
        { "empty", {} },
        { "16 random bytes", randomBytes (16) },
        { "64 KB of random bytes", randomBytes (65536) },
        { "cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "cut by one byte", juce::MemoryBlock (good.getData(), good.getSize() - 1) },
        { "bytes after the tree", longer },
        { "a count of more children than bytes", hugeCount.getMemoryBlock() },
        { "a value longer than the bytes", hugeBinary.getMemoryBlock() },
        { "a length byte that no writer makes", withByte (7, 0x7f) },
        { "nested deeper than any state", nested (200) },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (SessionBlob::isCompleteTree (c.bytes.getData(), c.bytes.getSize())) << c.name;
        EXPECT_FALSE (SessionBlob::read (c.bytes.getData(), c.bytes.getSize(), "Tavrin").isValid()) << c.name;
    }
    // Checks the depth limit from the other side: 30 levels below the root pass while 200 do not.
    const auto deep = nested (30);
    EXPECT_TRUE (SessionBlob::isCompleteTree (deep.getData(), deep.getSize())) << "states nest a few levels";
}

} // namespace session_blob_test
