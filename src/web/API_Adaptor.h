#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include "SearchQuery.h"
#include <atomic>
#include <functional>

class WebDownloadTask;

/** One queued request. kind 1 = form post whose answer is stored; 3 = download to a file. */
struct API_Request
{
    juce::URL url;
    int kind = 1;
    /** kind 3: full path of the destination file; otherwise empty. */
    juce::String target;
    /** Duplicate-test key: the address and a digest of the fields, never the fields. */
    juce::String key;
};

/** One answer. Copies share the tree. An empty record has no text, a "response" tree
    without properties or children, time 0, an empty URL and status 0. */
struct API_Response
{
    /** The raw answer text whatever its status; for a finished download the local file's
        full path. Empty when no answer arrived. */
    juce::String text;
    /** The answer converted from JSON (an error status's body too); empty when no answer
        arrived or it was not JSON. */
    juce::ValueTree tree { "response" };
    /** Millisecond tick (the client's clock) when the answer was stored. */
    juce::uint32 time = 0;
    /** The request's URL with its form fields; for a finished download the local file. */
    juce::URL url;
    /** HTTP status of the answer, as information only; 0 when none arrived (unreachable,
        timed out, cut short). */
    int status = 0;

    /** True for a 2xx answer. */
    bool succeeded() const noexcept { return status >= 200 && status < 300; }
};

/** Client of the maker's web service. Each instance has its own queue, worker thread
    ("API connection"), stored answers and download tasks; owners listen to its change
    messages and look their answers up by URL on the message thread. The first client
    built in a process sends the crash log of an earlier run when one lies on disk.

    The worker is started by the first queued request and lives until the client is
    destroyed; it sends one queued request at a time, at most one every 100 ms, in the
    order they were queued. Destroying the client abandons a request in flight (its
    stream is closed) and stores nothing more; no thread is ever killed.

    Only https addresses are used, plain http only on the loopback interface. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::URL::DownloadTaskListener
{
public:
    API_Adaptor();
    ~API_Adaptor() override;

    /** Called on the message thread after the worker has finished a run (several runs may
        be reported by one call). Drops answers older than 5000 ms. */
    virtual void threadFinished();

    //==============================================================================
    // Requests

    /** Queues a request unless one with the same address and fields already waits; one
        equal to the request in flight is queued again, so its asker gets an answer sent
        after its ask. Any thread. Addresses that are not https (or http on loopback) are
        dropped. */
    void addRequest (const juce::URL& url, int kind, const juce::String& target);

    /** The generic request. Not synchronous: queued, an empty record is returned at once.
        Synchronous: posted on the calling thread (5000 ms), stored, a change message sent,
        and the answer this call stored is returned (empty when it was refused). With no
        service address nothing is sent and an empty record is returned. */
    API_Response sendRequest (const juce::URL& url, bool synchronous);

    /** Account information of the given e-mail ("registration/get_user_info/", field
        "user_email"). Synchronous: posted on the calling thread (6000 ms), the answer as a
        "userData" tree. Otherwise queued, and an invalid tree is returned. */
    juce::ValueTree fetchUserData (const juce::String& email, bool synchronous);

    /** "presets/get_preset/" by "preset_id" / by "preset_name" and "product_name", with the
        signed-in user's e-mail. Synchronous: posted at once, the stored answer returned;
        otherwise queued and an empty record returned. */
    API_Response getPresetById (int presetId, bool synchronous);
    API_Response getPresetByName (const juce::String& productName, const juce::String& presetName, bool synchronous);
    /** "clip/get_audio_info/" by "id", "owned" = "1" when owned, "email" when signed in; an
        id of 0 or less sends nothing. Synchronous: posted at once (Timeout::audioInfo) and
        stored without a change message, the stored answer returned; otherwise queued. */
    API_Response getAudioInfoById (int clipId, bool synchronous, bool owned);
    /** "clip/get_audio_info/" by "pack" (when given), "email" (whenever the user data has
        one) and "filename" (reduced to letters, digits and _ : / = + - . and blanks); an
        empty name sends nothing. Synchronous: posted at once (Timeout::audioInfo), stored,
        a change message sent, this call's stored answer returned; otherwise queued. */
    API_Response getAudioInfoByFilename (const juce::String& fileName, const juce::String& pack, bool synchronous);
    /** Queues "clip/purchase/" ("user_id", "clip_id"). Clip -1: nothing at all; signed out:
        "Not Logged In!" and nothing sent. True when queued. Any thread. */
    bool purchaseClip (int clipId);
    /** Queues "presets/get_pack/" by "product_name" and "pack_name". */
    void getPresetPackByName (const juce::String& productName, const juce::String& packName);
    /** Queues the download of a preset file ("presets/download_preset/", "preset_name" in
        words, "product_name" without "OB ") into presetDownloadTarget; nothing when that
        target is refused, exists or is being written. */
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName);
    /** Queues the download of a preset file ("presets/download_preset/", "preset_name" as
        given) into target, which must lie inside the user's presets folder. Any thread. */
    void downloadPresetInto (const juce::String& presetName, const juce::String& productName, const juce::File& target);

    /** Queues "usage/start_session/" (user e-mail, product, version, system, host program,
        languages) once per process; later calls do nothing. Message thread. */
    void startSession();
    /** True once some client of this process has started the usage session. */
    static bool hasSessionStarted() noexcept;

    // ---- the pad's clip requests ----
    /** Asks "clip/get_audio_info/" for a clip's links on the calling thread (up to
        downloadClipTimeoutMs; the answer is not stored) and downloads its "download_link",
        else its "preview_link", into the cache. clipId -1 sends nothing. */
    void downloadClip (int clipId, const juce::String& pack, bool owned);
    /** Posts an audio file as a clip of the signed-in user (audioUploadRequest, on the
        calling thread, up to Timeout::uploadAudio); stores the answer without a change
        message and returns a copy of its tree. Invalid (nothing sent) when
        audioUploadRequest refuses the file. */
    juce::ValueTree uploadAudioClip (const juce::File& audioFile, const juce::String& pack);
    /** The request of an audio clip upload: "clip/upload_audio/" with "user_id", "title"
        (the file name without its extension, in words) and "pack" when given, file part
        "audio_file" as "audio/wav". Empty (nothing to send) for an empty path, a missing
        file, a folder, a file above maxAudioUploadBytes, nobody signed in or no service.
        Any thread. */
    static juce::URL audioUploadRequest (const juce::File& audioFile, const juce::String& pack);
    /** Largest audio file sent, inclusive. Bytes. */
    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    /** Largest clip image sent, inclusive. Bytes. */
    static constexpr juce::int64 maxThumbnailBytes = 20000000;

    //==============================================================================
    // Reports sent without the user asking (crash log, usage session, error report)

    /** Queues nothing: on the message thread posts the file "crashLog" of the per-user
        data folder ("crashlogs/report_crash/", part "crash_file", Timeout::crashLog) and
        deletes it after a 2xx answer. Once per process (the first call wins, any thread);
        the constructor calls it when the file exists. */
    void sendCrashLog();
    /** True once some client of this process has taken the crash log. */
    static bool hasCrashLogBeenTaken() noexcept;

    //==============================================================================
    // Account

    /** "customer/register/" ("email", "password", "user_name"), direct (Timeout::
        registerUser); the answer as a "response" tree, without properties when none came.
        The password is never stored or logged. Calling thread. */
    juce::ValueTree registerUser (const juce::String& email, const juce::String& userName, const juce::String& password);
    /** "customer/login/" ("email", "password"), direct (Timeout::login); as registerUser. */
    juce::ValueTree login (const juce::String& email, const juce::String& password);
    /** Queues "registration/get_user_info/" by "user_id"; an id below 1 sends nothing.
        Always returns an invalid tree. Any thread. */
    juce::ValueTree getUserInfo (int userId);
    /** Posts "registration/set_user_info/": "user_email" (the signed-in e-mail, else
        empty), then each property of info in order, skipping empty ones and the secret or
        identity keys (see isUnsentAccountKey). Direct (Timeout::setUserInfo), answer
        ignored. Calling thread. */
    void setUserInfo (const juce::ValueTree& info);
    /** Keys setUserInfo never sends: "password", "balance", "id", "userId", "user_id",
        "email" and "user_email" (the last one is sent from the user data). */
    static bool isUnsentAccountKey (const juce::String& name);
    /** Posts the profile image ("registration/upload_profile_image/", "user_email" or
        "none", part "profile_image" as "image/jpeg", Timeout::profileImage) and shows the
        outcome: "Profile Updated", the service's "errorMessage", or "connection error";
        the last two are also reported with sendErrorReport. Calling thread. */
    void uploadProfileImage (const juce::File& image);

    //==============================================================================
    // Purchases

    /** Buys a preset ("presets/purchase/", direct, Timeout::purchase): true when bought
        (notice "Purchase Complete!", "balance" written, change message) or already owned
        (silently); otherwise the service's "error_message" or "Purchase Failed!" is shown.
        Signed out: "Not Logged In!", nothing sent. The answer is stored. Calling thread. */
    bool purchasePreset (int presetId);
    /** Buys a preset pack ("presets/purchase_pack/"), as purchasePreset except that
        "Already Owned" is shown and false returned. */
    bool purchasePack (int packId);

    //==============================================================================
    // Uploads

    /** Posts a clip's image ("clip/set_audio_thumbnail/", "id", part "thumb_file" as
        "image/png", Timeout::thumbnail); nothing for a missing file, a folder or one above
        maxThumbnailBytes. Answer ignored. Calling thread. */
    void setAudioThumbnail (int clipId, const juce::File& imageFile);
    /** Uploads a preset file with its description ("presets/upload_preset/") through
        sendRequest. Sets "product_version" = "9.07" on preset (it stays there); sends its
        properties except "state", "owned", empty ones and local ones (isLocalPresetKey),
        then "asset_id" when the "asset" child's id is not -1, "user_email", and the part
        "preset_file" as "txt". Nothing is sent (empty record) when presetFile is not a file. */
    API_Response uploadPreset (juce::ValueTree preset, const juce::File& presetFile, bool synchronous);
    /** True for preset properties that describe the user's computer, never sent: "path",
        "file", "source", "originalFile", "directory", "dirty", "loaded_preset", or any value
        that is an absolute local path. */
    static bool isLocalPresetKey (const juce::String& name, const juce::String& value);
    /** "presets/add_preset_to_pack/" ("preset_id", "pack_id"), direct (Timeout::addToPack),
        answer ignored. Calling thread. */
    void addPresetToPack (int presetId, int packId);

    //==============================================================================
    // Paged searches (message thread; the current query has no lock)

    /** The current query: the paging state the owners read and write. Message thread. */
    SearchQuery& getCurrentQuery() noexcept { return currentQuery; }
    /** clearFirst: drops every stored answer and queued request first. Then the current
        query becomes query and the search of its kind (0 to 3) is queued; another kind
        sends nothing. */
    void runSearch (const SearchQuery& query, bool clearFirst);
    /** The next page of the current query while its page is below its page count. */
    void nextPage();
    /** The four searches ("audioclip/search_audio/", "pack/search/",
        "presets/get_presets/", "presets/search_packs/"); each stores query as the current
        query. searchPacks first abandons the request in flight. */
    void searchClips (const SearchQuery& query);
    void searchPacks (const SearchQuery& query);
    void searchPresets (const SearchQuery& query);
    void searchPresetPacks (const SearchQuery& query);
    /** The clips of a sample pack / the presets of a preset pack: abandons the request in
        flight, sets the current query to that pack's page 0 of 1 and queues page 1. */
    void getPackClips (int packId);
    void getPackPresets (int packId);

    /** Ends the request the worker is sending without storing its answer; the worker goes
        on with the queue. Returns at once. Any thread. */
    void abandonRequestInFlight();
    /** The cooperative stop of a thread that sends this client's direct requests (a
        synchronous request, a clip look-up, an upload): asks thread to exit and closes the
        exchanges it has open on this client, which then end as failed. A thread asked to
        exit opens no further exchange here. Returns at once. Any thread. */
    void stopRequestsOf (juce::Thread& thread);

    //==============================================================================
    // Content lookups

    /** Queued lookups: "clip/get_pack_info/" by "id" / by "name", "presets/get_pack/" by
        "id", "updates/get_all_current_versions/" ("OS" = "Windows"). Any thread. */
    void getClipPackInfo (int packId);
    void getClipPackInfoByName (const juce::String& name);
    void getPresetPack (int packId);
    void getAllCurrentVersions();
    /** Queues "presets/list_packs/" ("product" without a leading "OB "); an empty record. */
    API_Response listPresetPacks (const juce::String& product);
    /** The file a preset download writes: Presets/<product without "OB ">/<pack>/<preset
        name in words>.fx. Empty when a component is empty or not a plain file name. */
    static juce::File presetDownloadTarget (const juce::String& presetName, const juce::String& productName,
                                            const juce::String& packName);

    /** Requests waiting in the queue (not counting one in flight). Any thread. */
    int getNumQueued() const { return queue.size(); }

    /** True while the worker is sending a request. Any thread. */
    bool isBusy() const noexcept { return busy.load(); }

    /** True while the worker sends a request or requests wait. Any thread. */
    bool hasWork() const { return getNumQueued() > 0 || isBusy(); }

    //==============================================================================
    // Stored answers (any thread; each step takes the answers lock alone)

    /** The newest stored answer with url's address, else an empty record. */
    API_Response getResponse (const juce::URL& url) const;
    /** The last stored answer, else an empty record. */
    API_Response getLatestResponse() const;
    int getResponseCount() const;
    /** A copy of the stored answers, oldest first. */
    juce::Array<API_Response> getResponses() const;
    /** Removes every stored answer whose address and fields equal answer's. */
    void removeResponse (const API_Response& answer);
    /** Removes every stored answer older than 5000 ms by the client's clock. */
    void expireResponses();
    /** Empties the stored answers and then the queue. */
    void clearRequests();

    //==============================================================================
    // Downloads

    /** Downloads url into its local cache file (getLocalFileForURL) unless that file
        exists or is being downloaded; addresses that map to no safe file are ignored. */
    void downloadToCache (const juce::URL& url);

    /** Queues a download of url into target (a full path inside the per-user data folder)
        unless target exists or is being downloaded. The end is stored as an answer whose
        URL is the target file and whose text is its path. */
    void downloadFile (const juce::URL& url, const juce::String& target);

    /** Starts a download at once (worker thread). Refused when target exists, when another
        task writes it, or when maxDownloadTasks tasks are unfinished. */
    void startDownload (const juce::URL& url, const juce::String& target);

    /** True while an unfinished task writes target; with an empty target, while any task
        of this client is unfinished. Any thread. */
    bool isDownloading (const juce::String& target) const;

    /** Unfinished download tasks. Any thread. */
    int getNumRunningDownloads() const;

    /** Percentage of the latest progress report; 0 after a download ends. */
    int getDownloadPercentage() const noexcept { return downloadPercentage.load(); }

    /** How long a download may move less than 100 bytes per second before it fails. */
    void setDownloadStallTimeout (int milliseconds) noexcept { downloadStallMs = milliseconds; }

    //==============================================================================
    // The service

    /** Sets the service's base address. Accepted: empty (sends nothing), https, or http on
        a loopback host; a missing final "/" is added. Anything else empties the setting and
        returns false. Any thread. */
    static bool setServiceAddress (const juce::String& address);
    static juce::String getServiceAddress();

    /** True for an https address, or an http one whose host is loopback (localhost,
        127.x.x.x, [::1]). Addresses with user information are refused. */
    static bool isPermittedAddress (const juce::String& address);

    /** The endpoint URL below the service address; empty URL when no address is set. */
    static juce::URL endpoint (const juce::String& path);

    /** The address of a URL (without its fields) and its full text (with the encoded
        fields), as answers are compared. */
    static juce::String addressOf (const juce::URL& url);
    static juce::String fullTextOf (const juce::URL& url);

    /** The queue's duplicate key: address plus a digest of the encoded fields. */
    static juce::String requestKey (const juce::URL& url);

    /** Requests accepted into any client's queue since the process started (diagnostics). */
    static int getTotalQueuedRequests() noexcept { return totalQueued.load(); }
    /** Answers stored by any client since the process started (diagnostics). */
    static int getTotalStoredResponses() noexcept { return totalStored.load(); }

    /** Replaces the millisecond clock of the answers' time stamps and expiry (tests). */
    void setClock (std::function<juce::uint32()> clock);

    /** The requests' connection time-outs: one table (timeoutMs). */
    enum class Timeout
    {
        queued,        // 3000: every queued request
        synchronous,   // 5000: sendRequest synchronous, fetchApiResponse
        userData,      // 6000: fetchUserData synchronous
        registerUser,  // 6000
        login,         // 8000
        setUserInfo,   // 3000
        profileImage,  // 10000
        errorReport,   // 5000
        crashLog,      // 4000
        purchase,      // 20000: presets and packs
        uploadAudio,   // 40000
        thumbnail,     // 20000
        addToPack,     // 4000
        audioInfo,     // 3000: synchronous clip information
        downloadClip,  // 10000
        clipByName     // 20000
    };
    /** The time-out of a request, in milliseconds, times the scale. Any thread. */
    static int timeoutMs (Timeout which) noexcept;
    /** Multiplies every time-out (1 as shipped; tests shorten them). Any thread. */
    static void setTimeoutScale (double factor) noexcept;

    static constexpr juce::uint32 answerLifetimeMs = 5000;
    static constexpr int requestSpacingMs = 100;
    static constexpr int maxDownloadTasks = 10;

    /** Outcome of one HTTP exchange: the status (0 when no answer came) and the body,
        whatever the status. */
    struct Transfer
    {
        int status = 0;
        juce::String text;
        bool succeeded() const noexcept { return status >= 200 && status < 300; }
    };

    /** Posts url (fields in the body, multipart with file parts, 5 redirects) and reads
        the whole answer on the calling thread. A client given as owner can abandon the
        exchange when it is destroyed. */
    static Transfer post (const juce::URL& url, int timeoutMs, API_Adaptor* owner = nullptr);

    /** Connects an opened stream and reads its whole answer: the one exchange behind every
        post. An answer cut short is no answer. */
    static Transfer readAnswer (juce::WebInputStream& stream);

    /** The answer's JSON body into tree, whatever the status. An error status's answer never
        passes for a success: of its body only the service's message ("error_message",
        "errorMessage") is kept. True for a 2xx answer whose body is JSON. */
    static bool parseAnswer (const Transfer& answer, juce::ValueTree& tree);

    /** post, then the answer converted into a new tree of the given type by parseAnswer
        (without properties when no answer came or it was not JSON). Nothing stored. */
    static juce::ValueTree postForTree (const juce::URL& url, int timeoutMs, const juce::Identifier& type,
                                        API_Adaptor* owner = nullptr);

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)

protected:
    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    /** Stores a text answer (status 200) unless the client is shutting down or the text
        begins with "file"; replaces every older answer of the same address. */
    void storeResponse (const juce::URL& url, const juce::String& text);

    /** Stores one answer; a failed transfer is stored with an empty tree. Returns whether
        it was stored, and the stored record in stored. */
    bool storeAnswer (const juce::URL& url, const Transfer& answer, API_Response& stored);

    /** Stamps and appends a record, replacing older ones of its address; false (nothing
        stored) while the client is shutting down. */
    bool storeRecord (API_Response& record);

    juce::uint32 now() const;

    juce::Array<API_Request, juce::CriticalSection> queue;
    juce::Array<API_Response, juce::CriticalSection> responses;

private:
    struct RunNotifier : public juce::AsyncUpdater
    {
        explicit RunNotifier (API_Adaptor& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.threadFinished(); }
        API_Adaptor& owner;
    };

    enum class PurchaseOutcome { bought, alreadyOwned, refused };
    /** A direct purchase: sent, stored, the outcome shown except "Already Owned". */
    PurchaseOutcome purchaseItem (const char* path, const char* itemField, int itemId);

    bool trackStream (juce::WebInputStream* stream);
    void untrackStream (juce::WebInputStream* stream);
    void handle (const API_Request& request);

    std::atomic<bool> shuttingDown { false }, busy { false };
    /** Counts abandoned requests: an answer whose count changed in flight is not stored. */
    std::atomic<int> abandonedCount { 0 };
    juce::WebInputStream* workerStream = nullptr;   // guarded by streamsLock
    SearchQuery currentQuery;
    std::atomic<int> downloadPercentage { 0 }, downloadStallMs { 30000 };
    std::function<juce::uint32()> clock;

    juce::CriticalSection streamsLock;
    juce::Array<juce::WebInputStream*> openStreams;
    /** The thread that opened each of openStreams, at the same index. */
    juce::Array<juce::Thread::ThreadID> openStreamThreads;

    juce::CriticalSection downloadsLock;
    juce::OwnedArray<WebDownloadTask> downloads;

    RunNotifier runNotifier { *this };

    static std::atomic<int> totalQueued, totalStored;

    JUCE_DECLARE_NON_COPYABLE (API_Adaptor)
};

/** One synchronous request on the calling thread (5000 ms) whose answer is returned, not
    stored, with no change message. */
API_Response fetchApiResponse (const juce::URL& url);

/** Posts "send_error_email/" ("subject", "message") on the calling thread
    (Timeout::errorReport) and ignores the answer: nothing stored, nothing shown. */
void sendErrorReport (const juce::String& subject, const juce::String& message);
