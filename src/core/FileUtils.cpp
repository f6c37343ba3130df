/*
 * Writes files by way of a temporary sibling, and builds value-tree storage on top of that.
 */
#include "FileUtils.h"

std::atomic<bool> failFileWritesForTests { false };

bool writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    if (target.getFullPathName().isEmpty())
        return false;
    if (! target.getParentDirectory().createDirectory())
        return false;
    if (target.isDirectory())
        return false;

    // Its destructor deletes the temporary file, so the early returns below leave nothing behind.
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return false;
        if (! writer (out) || failFileWritesForTests.load())
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The inner block has closed the stream by now, so the file is complete before it replaces the
    // target.
    return temp.overwriteTargetFileWithTemporary();
}

bool writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree)
{
    return writeFileSafely (target, [&] (juce::OutputStream& out) { tree.writeToStream (out); return true; });
}

juce::ValueTree readValueTreeFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return juce::ValueTree::readFromStream (in);
}

juce::String withCrLf (const juce::String& text)
{
    // Pairs are reduced to "\n" first; otherwise "\r\n" would become "\r\r\n".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
