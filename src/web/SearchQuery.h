#pragma once

#include <juce_core/juce_core.h>

/** A search of the web service and its paging state: each client keeps one as its current
    query, and the preset searchers keep one as their search state. A plain value record. */
struct SearchQuery
{
    juce::String searchText;       ///< words searched for ("search")
    juce::String secondText;       ///< kept for owners; never sent
    juce::String productName;      ///< the product of a preset search ("product_name")
    juce::String artistName;       ///< "artist" when artistId is -1
    juce::int32 artistId = -1;     ///< -1: none
    juce::String genre;
    juce::String packName;         ///< "pack_name" when packId is -1
    juce::int32 packId = -1;       ///< -1: none
    juce::int32 extraNumber = 0;   ///< kept for owners; never sent
    float extraValue = 100.0f;     ///< kept for owners; never sent
    float bpmLow = 0.0f;           ///< beats per minute
    float bpmHigh = 0.0f;          ///< beats per minute
    juce::String type;
    bool firstFlag = true;         ///< kept for owners; never read by the requests
    bool secondFlag = true;        ///< kept for owners; never read by the requests
    bool ownedOnly = false;        ///< product-preset search: owned presets only
    juce::int32 page = 1;          ///< the page to fetch or last fetched
    juce::int32 pages = 1;         ///< the service's page count; 0 before it has told one
    juce::int32 kind = 0;          ///< 0 clips, 1 sample packs, 2 presets of a product, 3 preset packs
};
