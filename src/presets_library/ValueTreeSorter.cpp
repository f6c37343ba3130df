/*
 * Compares two trees by one or two named properties, with flags recording which names were given.
 */
#include "presets_library/ValueTreeSorter.h"

using namespace juce;

void ValueTreeSorter::setSortProperties (const String& primary, const String& secondary)
{
    hasPrimary = primary.isNotEmpty();
    hasSecondary = secondary.isNotEmpty();
    // An Identifier must not be made from an empty string, so the null one stands in and the flag
    // decides.
    primaryProperty = hasPrimary ? Identifier (primary) : Identifier();
    secondaryProperty = hasSecondary ? Identifier (secondary) : Identifier();
}

int ValueTreeSorter::compareElements (const ValueTree& a, const ValueTree& b) const
{
    if (! a.isValid() || ! b.isValid() || ! hasPrimary)
        return 0;

    const auto compareBy = [&] (const Identifier& name)
    {
        return a.getProperty (name).toString().compareNatural (b.getProperty (name).toString(), false);
    };

    // The secondary property only breaks ties.
    if (const auto order = compareBy (primaryProperty); order != 0)
        return order;

    return hasSecondary ? compareBy (secondaryProperty) : 0;
}
