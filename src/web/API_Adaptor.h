#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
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
    /** The raw answer text; for a finished download the local file's full path. Empty for
        a failed answer. */
    juce::String text;
    /** The answer converted from JSON; empty for a failed answer. */
    juce::ValueTree tree { "response" };
    /** Millisecond tick (the client's clock) when the answer was stored. */
    juce::uint32 time = 0;
    /** The request's URL with its form fields; for a finished download the local file. */
    juce::URL url;
    /** HTTP status of the answer; 0 when none arrived (unreachable, timed out, cut short). */
    int status = 0;

    /** True for a 2xx answer. */
    bool succeeded() const noexcept { return status >= 200 && status < 300; }
};

/** Client of the maker's web service. Each instance has its own queue, worker thread
    ("API connection"), stored answers and download tasks; owners listen to its change
    messages and look their answers up by URL on the message thread.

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

    /** Queues a request unless one with the same address and fields already waits.
        Any thread. Addresses that are not https (or http on loopback) are dropped. */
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
    /** "clip/get_audio_info/" by "id" ("owned" = "1" when owned). */
    API_Response getAudioInfoById (int clipId, bool synchronous, bool owned);
    /** "clip/get_audio_info/" by file name (letters, digits and . _ - ( ) and blanks), with
        "pack" when given. */
    API_Response getAudioInfoByFilename (const juce::String& fileName, const juce::String& pack, bool synchronous);
    /** Queues "clip/purchase/" for the signed-in user; false (nothing sent) when signed out. */
    bool purchaseClip (int clipId);
    /** Queues "presets/get_pack/" by "product_name" and "pack_name". */
    void getPresetPackByName (const juce::String& productName, const juce::String& packName);
    /** Queues "presets/list_packs/" with "product" = productName without a leading "OB ". */
    void listPresetPacks (const juce::String& productName);
    /** Queues "presets/get_pack/" by "id". */
    void getPresetPack (int packId);
    /** Queues "clip/get_pack_info/" by "id" / by "name". */
    void getClipPackInfo (int packId);
    void getClipPackInfoByName (const juce::String& packName);
    /** Queues the download of a preset file ("presets/download_preset/") into target. */
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& target);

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
    /** Posts an audio file as a clip of the signed-in user ("clip/upload_audio/", multipart
        "audio_file", on the calling thread, up to uploadAudioTimeoutMs), into pack when one
        is given; stores the answer and returns its tree. Invalid (nothing sent) for a
        missing, folder or oversized file or when nobody is signed in. */
    juce::ValueTree uploadAudioClip (const juce::File& audioFile, const juce::String& pack);
    static constexpr int downloadClipTimeoutMs = 10000;
    static constexpr int uploadAudioTimeoutMs = 40000;
    static constexpr juce::int64 maxAudioUploadBytes = 200000000;

    /** Requests waiting in the queue (not counting one in flight). Any thread. */
    int getNumQueued() const { return queue.size(); }

    /** True while the worker is sending a request. Any thread. */
    bool isBusy() const noexcept { return busy.load(); }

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

    static constexpr int queuedTimeoutMs = 3000;
    static constexpr int synchronousTimeoutMs = 5000;
    static constexpr int userDataTimeoutMs = 6000;
    static constexpr juce::uint32 answerLifetimeMs = 5000;
    static constexpr int requestSpacingMs = 100;
    static constexpr int maxDownloadTasks = 10;

    /** Outcome of one HTTP exchange: a 2xx status with the body, else the status (0 when
        no answer came) and no text. */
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

    bool trackStream (juce::WebInputStream* stream);
    void untrackStream (juce::WebInputStream* stream);
    void handle (const API_Request& request);

    std::atomic<bool> shuttingDown { false }, busy { false };
    std::atomic<int> downloadPercentage { 0 }, downloadStallMs { 30000 };
    std::function<juce::uint32()> clock;

    juce::CriticalSection streamsLock;
    juce::Array<juce::WebInputStream*> openStreams;

    juce::CriticalSection downloadsLock;
    juce::OwnedArray<WebDownloadTask> downloads;

    RunNotifier runNotifier { *this };

    static std::atomic<int> totalQueued, totalStored;

    JUCE_DECLARE_NON_COPYABLE (API_Adaptor)
};

/** One synchronous request on the calling thread (5000 ms) whose answer is returned, not
    stored, with no change message. */
API_Response fetchApiResponse (const juce::URL& url);
