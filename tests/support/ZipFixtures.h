#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace test
{
    /** One entry of a test archive: its path inside the archive and its text, or with link
        the target of a symbolic link stored as the entry. */
    struct ZipEntry
    {
        juce::String path, text;
        bool link = false;
    };

    /** Writes a zip archive of the entries, in order. */
    inline void makeZip (const juce::File& zipFile, const std::vector<ZipEntry>& entries, int level = 9)
    {
        auto scratch = zipFile.getParentDirectory().getNonexistentChildFile ("scratch", {}, false);
        scratch.createDirectory();
        juce::ZipFile::Builder builder;
        int n = 0;
        for (auto& e : entries)
        {
            auto source = scratch.getChildFile (juce::String (n++));
            if (e.link)
                juce::File::createSymbolicLink (source, e.text, true);
            else
                source.replaceWithText (e.text);
            builder.addFile (source, level, e.path);
        }
        zipFile.getParentDirectory().createDirectory();
        {
            juce::FileOutputStream out (zipFile);
            out.truncate();
            builder.writeToStream (out, nullptr);
        }
        scratch.deleteRecursively();
    }
}
