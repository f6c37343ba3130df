#include "SessionKeeper.h"
#include "core/FileUtils.h"
#include "ui/widgets/DisplayWindow.h"
#include <cstring>

namespace
{
    /** A session stream that reads back into a tree of the processor's type and writes the
        same bytes again: a cut-off or garbled file fails this, however much of it parses. */
    bool isWholeSessionStream (const juce::MemoryBlock& data, const juce::Identifier& type)
    {
        auto tree = juce::ValueTree::readFromData (data.getData(), data.getSize());
        if (! tree.isValid() || ! tree.hasType (type))
            return false;
        juce::MemoryOutputStream again;
        tree.writeToStream (again);
        return again.getDataSize() == data.getSize()
            && std::memcmp (again.getData(), data.getData(), data.getSize()) == 0;
    }
}

SessionKeeper::SessionKeeper (InternalPlugin& p, juce::File sessionFile) : processor (p), file (std::move (sessionFile))
{
}

SessionKeeper::~SessionKeeper()
{
    stopTimer();
}

SessionKeeper::Restore SessionKeeper::restore()
{
    juce::MemoryBlock data;
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() == 0)
        return Restore::nothingSaved;
    if (! file.loadFileAsData (data) || ! isWholeSessionStream (data, processor.getStateIdentifier()))
    {
        setAside ("could not be read");
        return Restore::setAside;
    }
    processor.setStateInformation (data.getData(), (int) data.getSize());
    lastWritten = std::move (data);
    return Restore::restored;
}

void SessionKeeper::setAside (const juce::String& reason)
{
    auto target = file.getSiblingFile (file.getFileNameWithoutExtension() + " (damaged)" + file.getFileExtension())
                      .getNonexistentSibling (true);
    if (file.moveFileTo (target))
    {
        setAsideFile = target;
        showDisplayMessage ("The last session " + reason + ". It was kept as \"" + target.getFileName()
                            + "\"; starting empty.");
        return;
    }
    // Overwriting the only copy would lose it for good: leave it for the user instead.
    savingAllowed = false;
    showDisplayMessage ("The last session " + reason + " and could not be set aside; this session will not be kept.");
}

juce::MemoryBlock SessionKeeper::currentState()
{
    // A backup must not clear the "modified" mark of the loaded preset.
    juce::MemoryOutputStream out;
    processor.getSessionTree (true, true).writeToStream (out);
    return out.getMemoryBlock();
}

bool SessionKeeper::saveIfChanged()
{
    if (! savingAllowed || file == juce::File())
        return false;
    auto state = currentState();
    if (state == lastWritten)
        return true;
    const bool written = writeFileSafely (file, [&state] (juce::OutputStream& out) {
        return out.write (state.getData(), state.getSize());
    });
    if (written)
    {
        lastWritten = std::move (state);
        failureTold = false;
        return true;
    }
    if (! failureTold)
        showDisplayMessage ("The session could not be saved to \"" + file.getFileName() + "\"");
    failureTold = true;
    return false;
}

void SessionKeeper::timerCallback()
{
    saveIfChanged();
}
