#include "online/CellComponent.h"

#include "online/ValueTreeTable.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    /** The first of names that item has, as a var; void when none. */
    var firstPresent (const ValueTree& item, std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            if (item.hasProperty (name))
                return item.getProperty (name);
        return {};
    }

    String twoDigits (int value) { return String (value).paddedLeft ('0', 2); }
}

CellComponent::CellComponent (ValueTreeTable& ownerTable, ValueTree rowItem, const String& key)
    : table (ownerTable),
      item (std::move (rowItem)),
      columnKey (key)
{
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, true);
}

void CellComponent::setItem (ValueTree newItem)
{
    item = std::move (newItem);
    repaint();
}

String CellComponent::getCellText (const ValueTree& item, const String& column)
{
    auto key = column.equalsIgnoreCase ("user") ? String ("user_name") : column;
    var value ("-");

    if (item.hasProperty (key))
        value = item.getProperty (key);
    else if (auto child = item.getChildWithName (key); child.isValid())
        value = child.getNumProperties() > 0 ? child.getProperty (child.getPropertyName (0)) : var ("-");

    const auto isDash = [&value] { return value.toString() == "-"; };

    if (key.equalsIgnoreCase ("name"))
    {
        if (isDash())
            value = item.getProperty ("title", String());
    }
    else if (key.equalsIgnoreCase ("preset"))
    {
        if (isDash())
            if (auto found = firstPresent (item, { "preset", "preset_name", "presetName" }); ! found.isVoid())
                value = found;
    }
    else if (key.equalsIgnoreCase ("bpm"))
    {
        value = String ((float) (int) value);
    }
    else if (key.equalsIgnoreCase ("price"))
    {
        const auto price = (double) value;
        if ((bool) item.getProperty ("owned", false) || isDash() || price == 0.0)
            value = "Owned";
        else if (price != std::floor (price))
            value = "$" + String (price, 2);
        else
            value = "$" + String ((int64) price);
    }
    else if (key.equalsIgnoreCase ("length"))
    {
        const auto s = (int) value;
        const auto hours = s / 3600;
        const auto time = twoDigits ((s / 60) % 60) + ":" + twoDigits (s % 60);
        value = hours != 0 ? String (hours) + ":" + time : time;
    }
    else if (key.equalsIgnoreCase ("creator") || key.equalsIgnoreCase ("user_name")
             || key.equalsIgnoreCase ("producer") || key.equalsIgnoreCase ("artist"))
    {
        if (isDash())
            if (auto found = firstPresent (item, { "producer", "artist", "producer_name", "username", "user_name" }); ! found.isVoid())
                value = found;
    }

    if (key.equalsIgnoreCase ("pack"))
    {
        if (auto found = firstPresent (item, { "pack_name", "pack_subdir" }); ! found.isVoid())
            value = found;
    }
    else if (key.equalsIgnoreCase ("group"))
    {
        if (auto found = firstPresent (item, { "group_subdir", "group_name", "group" }); ! found.isVoid())
            value = found;
    }

    const auto text = value.toString();
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

void CellComponent::paint (Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font ((float) jmax (8, getHeight() - 6)));
    g.drawText (getCellText (item, columnKey), getLocalBounds().reduced (3, 0), Justification::centredLeft, true);
}

void CellComponent::mouseUp (const MouseEvent& event)
{
    if (event.mouseWasClicked() && event.getNumberOfClicks() == 1)
        table.setFocusedItem (item, false);
}

void CellComponent::mouseDoubleClick (const MouseEvent&)
{
    table.setFocusedItem (item, true);
}
