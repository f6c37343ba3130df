// The paged searches and a pack's contents; all queued, all on the message thread.

#include "API_Adaptor.h"
#include "WebFields.h"

namespace
{
    // Tempos go out as a double's shortest text: 120 as "120", 92.5 as "92.5".
    juce::String tempoText (float bpm)
    {
        // The cast picks the String constructor for doubles, the one whose shortest text the
        // comment above describes.
        return juce::String ((double) bpm);
    }

    // The id wins over the name, and both go out under the same "artist" key: artistId 7 with
    // artistName "Ann" sends artist=7. With no id and an empty name the URL comes back unchanged.
    juce::URL withArtist (const juce::URL& url, const SearchQuery& q)
    {
        if (q.artistId != -1)
            return url.withParameter ("artist", juce::String (q.artistId));
        return q.artistName.isNotEmpty() ? url.withParameter ("artist", q.artistName) : url;
    }

    // url is taken by value and reassigned because withParameter() returns a new URL and leaves
    // the one it is called on alone. An empty field leaves its key out altogether.
    juce::URL withTypeAndGenre (juce::URL url, const SearchQuery& q)
    {
        if (q.type.isNotEmpty())
            url = url.withParameter ("type", q.type);
        if (q.genre.isNotEmpty())
            url = url.withParameter ("genre", q.genre);
        return url;
    }

    /** A pack's contents: abandons the request in flight, points the current query at the
        pack's page 0 of 1 of kind, and returns the endpoint of path. */
    juce::URL startPackContents (API_Adaptor& client, int packId, int kind, const char* path)
    {
        client.abandonRequestInFlight();
        // A reference, so the lines below edit the client's own query in place; fields not set
        // here keep what the previous search left in them.
        auto& q = client.getCurrentQuery();
        q.packId = packId;
        q.page = 0;
        q.pages = 1;
        // kind also decides which search nextPage() runs afterwards: 0 leads to searchClips(), 2
        // to searchPresets().
        q.kind = kind;
        q.searchText = {};
        return API_Adaptor::endpoint (path);
    }
}

// Makes query the current one and hands it to the search that its kind selects. The chosen search
// queues its request with addRequest(), so nothing is returned here.
void API_Adaptor::runSearch (const SearchQuery& query, bool clearFirst)
{
    // Checked in debug builds only. currentQuery is read and written here without a lock, so
    // callers have to keep to the message thread.
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    // nextPage() passes false, so fetching a further page does not clear requests already queued.
    if (clearFirst)
        clearRequests();

    currentQuery = query;
    switch (currentQuery.kind)
    {
        case 0: searchClips (currentQuery); break;
        case 1: searchPacks (currentQuery); break;
        case 2: searchPresets (currentQuery); break;
        case 3: searchPresetPacks (currentQuery); break;
        // An unknown kind sends nothing, yet currentQuery has already been replaced by then.
        default: break;
    }
}

// Asks for the page after the current one, with everything else in the query unchanged. On page 2
// of 3 it requests page 3; on page 3 of 3, or while pages is still 0, it does nothing.
void API_Adaptor::nextPage()
{
    if (currentQuery.page >= currentQuery.pages)
        return;
    // Works on a copy, so currentQuery changes only when runSearch() stores the new one.
    auto next = currentQuery;
    ++next.page;
    runSearch (next, false);
}

void API_Adaptor::searchClips (const SearchQuery& query)
{
    // Repeats the assignment in runSearch() so that a direct call also updates the current query.
    // When runSearch() is the caller, query is currentQuery itself and this is a harmless
    // self-assignment.
    currentQuery = query;
    auto url = endpoint ("audioclip/search_audio/");
    if (url.isEmpty())
        return;

    const auto& q = currentQuery;
    url = url.withParameter ("search", q.searchText).withParameter ("searchPlatform", "Tavrin");
    // A pack id takes precedence; the pack name is sent only when there is no id, and only when it
    // isn't empty.
    if (q.packId == -1)
    {
        if (q.packName.isNotEmpty())
            url = url.withParameter ("pack_name", q.packName);
    }
    else
    {
        url = url.withParameter ("pack_id", juce::String (q.packId));
    }
    // With a page count of 0 the page is left out of the request.
    if (q.pages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // A lower bound under 80 counts as no bound: 79.5 is dropped, 80 is sent. The upper bound
    // below has its own threshold, 85, so the default of 0 sends neither.
    if (q.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", tempoText (q.bpmLow));
    if (q.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", tempoText (q.bpmHigh));
    url = withTypeAndGenre (withArtist (url, q), q);
    addRequest (WebFields::withUserEmail (url, "email"), 1, {});
}

void API_Adaptor::searchPacks (const SearchQuery& query)
{
    currentQuery = query;
    // Drops the request in flight before the endpoint is checked, so it is gone even if no new
    // request follows.
    abandonRequestInFlight();
    auto url = endpoint ("pack/search/");
    if (url.isEmpty())
        return;

    const auto& q = currentQuery;
    url = url.withParameter ("search", q.searchText).withParameter ("searchPlatform", "Tavrin");
    if (q.pages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // Unlike searchClips(), this sends every tempo other than 0: a lower bound of 60 goes out here
    // but is dropped there.
    if (q.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", tempoText (q.bpmLow));
    if (q.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", tempoText (q.bpmHigh));
    url = withTypeAndGenre (withArtist (url, q), q);
    addRequest (WebFields::withUserEmail (url, "email"), 1, {});
}

void API_Adaptor::searchPresets (const SearchQuery& query)
{
    currentQuery = query;
    auto url = endpoint ("presets/get_presets/");
    if (url.isEmpty())
        return;

    const auto& q = currentQuery;
    // The page always goes out here, whatever pages holds, unlike in the clip and pack searches.
    url = url.withParameter ("product_name", q.productName)
             .withParameter ("user_email", WebFields::userEmail())
             .withParameter ("page", juce::String (q.page));
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    if (q.searchText.isNotEmpty())
        url = url.withParameter ("search", q.searchText);
    // The key is left out when the flag is off; "0" is never sent.
    if (q.ownedOnly)
        url = url.withParameter ("owned_only", "1");
    addRequest (url, 1, {});
}

// Only the text, product and page narrow this search; artist, genre, type and tempo in the query
// have no effect on it.
void API_Adaptor::searchPresetPacks (const SearchQuery& query)
{
    currentQuery = query;
    auto url = endpoint ("presets/search_packs/");
    if (url.isEmpty())
        return;

    const auto& q = currentQuery;
    url = url.withParameter ("search", q.searchText)
             .withParameter ("product_name", q.productName)
             .withParameter ("page", juce::String (q.page));
    addRequest (WebFields::withUserEmail (url, "email"), 1, {});
}

void API_Adaptor::getPackClips (int packId)
{
    // Runs before the empty check, so the current query already points at the pack even when there
    // is no endpoint to ask.
    auto url = startPackContents (*this, packId, 0, "audioclip/search_audio/");
    if (url.isEmpty())
        return;
    // currentQuery.page is 0 at this point, so the page is written out as 1 instead of being taken
    // from the query.
    url = url.withParameter ("pack", juce::String (packId)).withParameter ("search", {})
             .withParameter ("searchPlatform", "Tavrin").withParameter ("page", "1");
    addRequest (WebFields::withUserEmail (url, "email"), 1, {});
}

void API_Adaptor::getPackPresets (int packId)
{
    auto url = startPackContents (*this, packId, 2, "presets/get_presets/");
    if (url.isEmpty())
        return;
    url = url.withParameter ("pack_id", juce::String (packId)).withParameter ("search", {}).withParameter ("page", "1");
    addRequest (WebFields::withUserEmail (url, "user_email"), 1, {});
}

