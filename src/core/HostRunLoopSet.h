#pragma once

/** The run loops of the open editors' frames, as JUCE 7.0.5's VST3 plug-in client keeps them
    in a std::multiset. The client erases a closed editor's run loop by value, and since a host
    gives every frame the same run loop that erased all of them: the other editors stopped
    drawing and the plug-in's messages stopped until every editor had closed. This set erases
    one entry per closed editor. Read ahead of the client only (see
    PluginClientSupport.h). */

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

namespace Steinberg { namespace Linux { class IRunLoop; } }

namespace std
{
    template <>
    class multiset<Steinberg::Linux::IRunLoop*, less<Steinberg::Linux::IRunLoop*>, allocator<Steinberg::Linux::IRunLoop*>>
    {
    public:
        using value_type = Steinberg::Linux::IRunLoop*;
        using key_type = value_type;
        using size_type = std::size_t;
        using iterator = typename vector<value_type>::iterator;
        using const_iterator = typename vector<value_type>::const_iterator;

        iterator insert (value_type loop)
        {
            entries.push_back (loop);
            return entries.end() - 1;
        }

        /** Removes one entry of the loop (one closed editor), not every entry. */
        size_type erase (value_type loop)
        {
            auto found = std::find (entries.begin(), entries.end(), loop);
            if (found == entries.end())
                return 0;
            entries.erase (found);
            return 1;
        }

        size_type count (value_type loop) const { return (size_type) std::count (entries.begin(), entries.end(), loop); }
        bool empty() const noexcept { return entries.empty(); }
        size_type size() const noexcept { return entries.size(); }
        iterator begin() noexcept { return entries.begin(); }
        iterator end() noexcept { return entries.end(); }
        const_iterator begin() const noexcept { return entries.begin(); }
        const_iterator end() const noexcept { return entries.end(); }

    private:
        vector<value_type> entries;
    };
}
