/*
 * Queues web-service requests, posts them one at a time on a worker thread and keeps the answers
 * for listeners, who are told by change message and look them up by address. addRequest fills the
 * queue, run takes from it, and handle either posts and stores the answer or starts a download
 * task that reports back through finished. Synchronous calls skip the queue and post on the
 * caller's thread, but use the same post, and sendRequest the same storeAnswer. The queue, the
 * answers, the open streams and the downloads each have their own lock. The destructor sets
 * shuttingDown and closes the open streams before it joins the worker, then ends the downloads.
 */
#include "API_Adaptor.h"
#include "JsonToJuceReader.h"
#include "WebCache.h"
#include "WebDownloadTask.h"
#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/ThreadUtils.h"

std::atomic<int> API_Adaptor::totalQueued { 0 };

namespace
{
    // Shared by every client in the process; atomic because timeoutMs may be called from any
    // thread.
    std::atomic<double> timeoutScale { 1.0 };
}

int API_Adaptor::timeoutMs (Timeout which) noexcept
{
    // Indexed by Timeout, so the order here must follow the enum. The assertion below catches a
    // missing or extra entry, but not two swapped ones.
    static constexpr int table[] = { 3000, 5000, 6000, 6000, 8000, 3000, 10000, 5000, 4000,
                                     20000, 40000, 20000, 4000, 3000, 10000, 20000 };
    static_assert (sizeof (table) / sizeof (table[0]) == (size_t) Timeout::clipByName + 1);
    // The floor of 1 keeps a very small scale from giving 0: 3000 times 0.0001 is 0.3, which
    // rounds to 0 and is returned as 1.
    return juce::jmax (1, juce::roundToInt (table[(size_t) which] * timeoutScale.load()));
}

void API_Adaptor::setTimeoutScale (double factor) noexcept
{
    // Zero, negative and NaN factors all fail the comparison and restore the scale 1.
    timeoutScale = factor > 0.0 ? factor : 1.0;
}
std::atomic<int> API_Adaptor::totalStored { 0 };

namespace
{
    // Guards serviceAddress, which is read on the worker and on callers' threads while another may
    // be setting it.
    juce::CriticalSection addressLock;
    juce::String serviceAddress;

    // Returns the lower-case host without its port, or an empty string when there is no "://".
    // When the authority holds "@", the text before the first colon may be a user name instead of
    // the host, so callers must look at hasUserInfo before they use the result.
    juce::String hostOf (const juce::String& address, bool& hasUserInfo)
    {
        auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
        auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                                    .upToFirstOccurrenceOf ("?", false, false)
                                    .upToFirstOccurrenceOf ("#", false, false);
        hasUserInfo = authority.containsChar ('@');

        // An IPv6 host has colons of its own, so it is cut after the closing bracket, not at the
        // first colon: "[::1]:8080" gives "[::1]", the form isLoopbackHost compares with.
        if (authority.startsWithChar ('['))
            return authority.upToFirstOccurrenceOf ("]", true, false).toLowerCase();
        return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    }

    bool isLoopbackHost (const juce::String& host)
    {
        if (host == "localhost" || host == "[::1]")
            return true;

        juce::StringArray octets;
        // The host must be four plain decimal numbers starting with 127. A name such as
        // "127.example.0.1" also has four parts, but fails the digit test below.
        octets.addTokens (host, ".", {});
        if (octets.size() != 4 || octets[0] != "127")
            return false;
        for (auto& o : octets)
            if (o.isEmpty() || o.length() > 3 || ! o.containsOnly ("0123456789") || o.getIntValue() > 255)
                return false;
        return true;
    }

    /** 128-bit digest (two independent 64-bit FNV-1a lanes, finalised): enough to tell
        queued field sets apart without keeping the fields in the key. */
    juce::String digestOf (const juce::String& text)
    {
        juce::uint64 a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            // The cast to unsigned char keeps bytes above 127 from being sign-extended into the
            // upper bits of the hash.
            const auto c = (juce::uint64) (unsigned char) *p;
            a = (a ^ c) * 0x100000001b3ull;
            b = (b ^ (c + 0x9e)) * 0x00000100000001b3ull + 0x632be59bd9b4e019ull;
        }
        auto mix = [] (juce::uint64 x)
        {
            x ^= x >> 33; x *= 0xff51afd7ed558ccdull;
            x ^= x >> 33; x *= 0xc4ceb9fe1a85ec53ull;
            return x ^ (x >> 33);
        };
        // toHexString drops leading zeros, so each half is padded to 16 digits and the digest is
        // always 32 characters long.
        return juce::String::toHexString ((juce::int64) mix (a)).paddedLeft ('0', 16)
             + juce::String::toHexString ((juce::int64) mix (b ^ a)).paddedLeft ('0', 16);
    }

    API_Response emptyRecord() { return {}; }
}

//==============================================================================
bool API_Adaptor::isPermittedAddress (const juce::String& address)
{
    bool hasUserInfo = false;
    auto host = hostOf (address, hasUserInfo);
    // An address without a scheme separator has an empty host and is refused here, before the
    // scheme is looked at.
    if (host.isEmpty() || hasUserInfo)
        return false;

    if (address.startsWithIgnoreCase ("https://"))
        return true;
    if (address.startsWithIgnoreCase ("http://"))
        return isLoopbackHost (host);
    return false;
}

bool API_Adaptor::setServiceAddress (const juce::String& address)
{
    auto clean = address.trim();
    // An empty address is accepted on purpose: it switches the service off, since endpoint then
    // returns an empty URL and sendRequest sends nothing.
    bool accepted = clean.isEmpty() || isPermittedAddress (clean);

    if (! accepted)
        clean = {};
    else if (clean.isNotEmpty() && ! clean.endsWithChar ('/'))
        clean << '/';

    const juce::ScopedLock sl (addressLock);
    serviceAddress = clean;
    return accepted;
}

juce::String API_Adaptor::getServiceAddress()
{
    const juce::ScopedLock sl (addressLock);
    return serviceAddress;
}

juce::URL API_Adaptor::endpoint (const juce::String& path)
{
    auto base = getServiceAddress();
    if (base.isEmpty())
        return {};
    // Plain joining works because setServiceAddress guarantees the final slash; path must
    // therefore not begin with one.
    return juce::URL (base + path);
}

juce::String API_Adaptor::addressOf (const juce::URL& url) { return url.toString (false); }
juce::String API_Adaptor::fullTextOf (const juce::URL& url) { return url.toString (false) + url.getQueryString(); }

juce::String API_Adaptor::requestKey (const juce::URL& url)
{
    // The address stays readable and only the fields are digested, so two searches at one address
    // with different fields get different keys and can both wait in the queue.
    return url.toString (false) + "#" + digestOf (url.getQueryString());
}

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);

    if (crashLogFile().existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    // Set before the streams are cancelled: trackStream reads it under streamsLock, so an exchange
    // is either already listed and cancelled below, or refused. The other order would let a new
    // one slip in and hold up the join.
    shuttingDown = true;
    signalThreadShouldExit();
    notify();

    {
        const juce::ScopedLock sl (streamsLock);
        for (auto* s : openStreams)
            s->cancel();
    }

    stopThreadCooperatively (*this, 10000);
    masterReference.clear();

    // Ask every transfer to stop first, so the joins below overlap.
    juce::OwnedArray<WebDownloadTask> tasks;
    {
        const juce::ScopedLock sl (downloadsLock);
        // The tasks are moved out so that they are cancelled and deleted without downloadsLock
        // held; a task's last callback can then still call isDownloading without blocking.
        tasks.swapWith (downloads);
    }
    for (auto* t : tasks)
        if (t != nullptr)
            t->cancel();
    tasks.clear();

    // Done after the worker has been joined, since run could otherwise trigger the notifier again.
    runNotifier.cancelPendingUpdate();
    responses.clear();
    queue.clear();
}

void API_Adaptor::setClock (std::function<juce::uint32()> newClock)
{
    // The clock has no lock, so it must be set before other threads store or expire answers.
    clock = std::move (newClock);
}

juce::uint32 API_Adaptor::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void API_Adaptor::threadFinished()
{
    // Wakes the worker if requests are still waiting; a needless wake is harmless because run
    // checks the queue again.
    if (queue.size() > 0)
        notify();
    expireResponses();
}

//==============================================================================
void API_Adaptor::addRequest (const juce::URL& url, int kind, const juce::String& target)
{
    if (shuttingDown || ! isPermittedAddress (url.toString (false)))
        return;

    auto key = requestKey (url);
    {
        // The scan and the append are one step, so two threads cannot queue one request twice.
        const juce::ScopedLock sl (queue.getLock());
        // One equal to the request in flight is queued all the same: that answer may have
        // been read before this ask (a second "Explore", an automatic next page).
        for (int i = queue.size(); --i >= 0;)
            if (queue.getReference (i).key == key)
                return;
        queue.add ({ url, kind, target, key });
    }
    ++totalQueued;

    // Starting a thread that already runs does nothing, so only the first request really starts
    // it. The notify then ends the worker's wait when it was idle.
    startThread();
    notify();
}

API_Response API_Adaptor::sendRequest (const juce::URL& url, bool synchronous)
{
    if (getServiceAddress().isEmpty())
        return emptyRecord();

    if (! synchronous)
    {
        addRequest (url, 1, {});
        return emptyRecord();
    }

    API_Response stored;
    // The record comes back through stored instead of a later getResponse, because another thread
    // may by then have replaced the answer of this address.
    const bool kept = storeAnswer (url, post (url, timeoutMs (Timeout::synchronous), this), stored);
    sendChangeMessage();
    return kept ? stored : emptyRecord();
}

juce::ValueTree API_Adaptor::fetchUserData (const juce::String& email, bool synchronous)
{
    auto url = endpoint ("registration/get_user_info/");
    if (url.isEmpty())
        return {};
    url = url.withParameter ("user_email", email);

    if (! synchronous)
    {
        addRequest (url, 1, {});
        return {};
    }

    return postForTree (url, timeoutMs (Timeout::userData), "userData", this);
}

juce::ValueTree API_Adaptor::postForTree (const juce::URL& url, int timeoutMs, const juce::Identifier& type,
                                          API_Adaptor* owner)
{
    juce::ValueTree tree (type);
    // The result is ignored on purpose: after an error answer the tree still holds the service's
    // message, which the caller can show.
    parseAnswer (post (url, timeoutMs, owner), tree);
    return tree;
}

bool API_Adaptor::parseAnswer (const Transfer& answer, juce::ValueTree& tree)
{
    if (answer.text.isEmpty() || ! JsonToJuceReader().parse (answer.text, tree))
        return false;
    if (answer.succeeded())
        return true;
    // An account, a balance or a clip id in an error answer is not taken for real.
    tree.removeAllChildren (nullptr);
    // Runs backwards because removing a property shifts the ones after it. An error body with
    // "balance" and "error_message" leaves only "error_message".
    for (int i = tree.getNumProperties(); --i >= 0;)
        if (const auto key = tree.getPropertyName (i); key != juce::Identifier ("error_message") && key != juce::Identifier ("errorMessage"))
            tree.removeProperty (key, nullptr);
    return false;
}

//==============================================================================
bool API_Adaptor::trackStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (streamsLock);
    // Checked under the lock stopRequestsOf takes after asking the thread to exit, so a
    // stop never misses an exchange.
    if (shuttingDown || juce::Thread::currentThreadShouldExit())
        return false;
    openStreams.add (stream);
    openStreamThreads.add (juce::Thread::getCurrentThreadId());
    // Only the worker's stream is remembered here, so abandonRequestInFlight leaves synchronous
    // exchanges on other threads alone.
    if (juce::Thread::getCurrentThread() == this)
        workerStream = stream;
    return true;
}

void API_Adaptor::untrackStream (juce::WebInputStream* stream)
{
    // The stream is a local of post, so it must leave the list before it is destroyed. The lock
    // also makes this wait for a cancel in progress on another thread, which would otherwise touch
    // a dead stream.
    const juce::ScopedLock sl (streamsLock);
    if (const auto index = openStreams.indexOf (stream); index >= 0)
    {
        openStreams.remove (index);
        // Both arrays are cut at the same index; stopRequestsOf pairs them by position and would
        // otherwise cancel another thread's exchange.
        openStreamThreads.remove (index);
    }
    if (workerStream == stream)
        workerStream = nullptr;
}

void API_Adaptor::abandonRequestInFlight()
{
    // Raised before the stream is cancelled, so handle sees the change even when the stream is not
    // tracked yet or the answer has already been read.
    ++abandonedCount;
    const juce::ScopedLock sl (streamsLock);
    if (workerStream != nullptr)
        workerStream->cancel();
}

void API_Adaptor::stopRequestsOf (juce::Thread& thread)
{
    // The exit flag comes first: an exchange opened after the loop below finds it set in
    // trackStream and is refused.
    thread.signalThreadShouldExit();
    const auto id = thread.getThreadId();
    const juce::ScopedLock sl (streamsLock);
    for (int i = 0; i < openStreams.size(); ++i)
        if (openStreamThreads[i] == id)
            openStreams.getUnchecked (i)->cancel();
}

API_Adaptor::Transfer API_Adaptor::post (const juce::URL& url, int timeoutMs, API_Adaptor* owner)
{
    Transfer result;
    // Checked here as well as in addRequest, because synchronous callers come straight to this
    // method. The empty result has status 0, like an unreachable service.
    if (url.isEmpty() || ! isPermittedAddress (url.toString (false)))
        return result;

    juce::WebInputStream stream (url, true);
    stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (5);

    if (owner != nullptr && ! owner->trackStream (&stream))
        return result;

    result = readAnswer (stream);

    if (owner != nullptr)
        owner->untrackStream (&stream);
    return result;
}

API_Adaptor::Transfer API_Adaptor::readAnswer (juce::WebInputStream& stream)
{
    Transfer result;
    if (stream.connect (nullptr))
    {
        const int status = stream.getStatusCode();
        auto text = stream.readEntireStreamAsString();

        // An answer cut short is no answer. The status is information only: an error
        // answer's body says why.
        if (! stream.isError())
        {
            result.status = status;
            result.text = text;
        }
    }
    return result;
}

//==============================================================================
void API_Adaptor::run()
{
    juce::uint32 lastStart = 0;
    bool sentBefore = false;

    // Each pass checks everything again after a wait, so an early or needless wake-up cannot send
    // a request too soon or read an empty queue.
    while (! threadShouldExit())
    {
        if (queue.isEmpty())
        {
            // A notify that arrives between the test above and this wait is not lost: the thread's
            // event stays signalled and the wait returns at once.
            wait (-1);
            continue;
        }

        if (sentBefore)
        {
            // Unsigned subtraction stays right when the millisecond counter wraps. It is measured
            // from the start of the last request: one that took 30 ms is followed by a wait of
            // about 70 ms, one that took 400 ms by none.
            const auto elapsed = juce::Time::getMillisecondCounter() - lastStart;
            if (elapsed < (juce::uint32) requestSpacingMs)
            {
                wait ((int) ((juce::uint32) requestSpacingMs - elapsed));
                continue;
            }
        }

        API_Request request;
        {
            const juce::ScopedLock sl (queue.getLock());
            // clearRequests may have emptied the queue since the first test, and removing from it
            // would then give a blank request.
            if (queue.isEmpty())
                continue;
            // Busy before the queue shrinks: hasWork reads the queue first, so a request
            // is never in neither place.
            busy = true;
            request = queue.removeAndReturn (0);
        }

        lastStart = juce::Time::getMillisecondCounter();
        sentBefore = true;

        handle (request);

        busy = false;
        if (threadShouldExit())
            break;
        // Handed to the message thread; several triggers before it runs become a single
        // threadFinished call.
        runNotifier.triggerAsyncUpdate();
    }
}

void API_Adaptor::handle (const API_Request& request)
{
    if (request.kind == 1)
    {
        // Read before the post, so that an abandon at any moment of the exchange makes the later
        // comparison fail.
        const auto abandonedBefore = abandonedCount.load();
        auto answer = post (request.url, timeoutMs (Timeout::queued), this);
        if (threadShouldExit())
            return;
        if (abandonedCount.load() != abandonedBefore)
            return;   // abandoned while in flight: nothing stored, nobody told
        API_Response stored;
        storeAnswer (request.url, answer, stored);
    }
    else if (request.kind == 3)
    {
        startDownload (request.url, request.target);
    }

    // For a download this only says that the start was handled; finished sends another message at
    // the end.
    sendChangeMessage();
}

//==============================================================================
void API_Adaptor::storeResponse (const juce::URL& url, const juce::String& text)
{
    API_Response stored;
    storeAnswer (url, { 200, text }, stored);
}

bool API_Adaptor::storeAnswer (const juce::URL& url, const Transfer& answer, API_Response& stored)
{
    // Text beginning with "file" is refused whatever its status, and the caller gets false with
    // stored left as it was.
    if (answer.text.startsWith ("file"))
        return false;

    API_Response record;
    record.url = url;
    record.status = answer.status;

    // A failed transfer skips the parsing but is still stored, so listeners find a record with
    // status 0 and can tell a failure from an answer not yet there.
    if (answer.status != 0)
    {
        record.text = answer.text;
        JsonToJuceReader reader;
        reader.parse (answer.text, record.tree);
    }

    if (! storeRecord (record))
        return false;
    stored = record;
    return true;
}

bool API_Adaptor::storeRecord (API_Response& record)
{
    if (shuttingDown || threadShouldExit())
        return false;

    record.time = now();

    // Compared without the fields, so one answer is kept per address: page 2 of a search replaces
    // page 1. removeResponse, in contrast, compares the fields too.
    const auto address = addressOf (record.url);
    for (int i = responses.size(); --i >= 0;)
    {
        const juce::ScopedLock sl (responses.getLock());
        // The index is tested again under the lock because another thread may have removed answers
        // since the size was read; going backwards keeps the remaining indexes valid.
        if (i < responses.size() && addressOf (responses.getReference (i).url) == address)
            responses.remove (i);
    }

    // Appended last, which is what getLatestResponse and the backward search in getResponse rely
    // on to find the newest.
    responses.add (record);
    ++totalStored;
    return true;
}

API_Response API_Adaptor::getResponse (const juce::URL& url) const
{
    const auto address = addressOf (url);
    for (int i = responses.size(); --i >= 0;)
    {
        // Copied under the lock and compared outside it, so the lock is not held while URL text is
        // built. The copy shares its tree with the stored record.
        API_Response candidate;
        {
            const juce::ScopedLock sl (responses.getLock());
            if (i >= responses.size())
                continue;
            candidate = responses.getReference (i);
        }
        if (addressOf (candidate.url) == address)
            return candidate;
    }
    return emptyRecord();
}

API_Response API_Adaptor::getLatestResponse() const
{
    // Held over both the test and the read, so the array cannot become empty between them.
    const juce::ScopedLock sl (responses.getLock());
    return responses.isEmpty() ? emptyRecord() : responses.getLast();
}

int API_Adaptor::getResponseCount() const
{
    return responses.size();
}

juce::Array<API_Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock sl (responses.getLock());
    // The copies share their trees with the stored answers, so changing a tree here changes the
    // stored one too.
    juce::Array<API_Response> copy;
    copy.ensureStorageAllocated (responses.size());
    for (auto& r : responses)
        copy.add (r);
    return copy;
}

void API_Adaptor::removeResponse (const API_Response& answer)
{
    const auto full = fullTextOf (answer.url);
    for (int i = responses.size(); --i >= 0;)
    {
        const juce::ScopedLock sl (responses.getLock());
        if (i < responses.size() && fullTextOf (responses.getReference (i).url) == full)
            responses.remove (i);
    }
}

void API_Adaptor::expireResponses()
{
    const auto t = now();
    for (int i = responses.size(); --i >= 0;)
    {
        const juce::ScopedLock sl (responses.getLock());
        if (i < responses.size() && t - responses.getReference (i).time > answerLifetimeMs)
            responses.remove (i);
    }
}

void API_Adaptor::clearRequests()
{
    // A request in flight is not touched, and its answer can still be stored afterwards;
    // abandonRequestInFlight is what ends it.
    responses.clear();
    queue.clear();
}

//==============================================================================
void API_Adaptor::downloadToCache (const juce::URL& url)
{
    if (url.isEmpty())
        return;

    auto local = getLocalFileForURL (url);
    if (local == juce::File())
        return;

    downloadFile (url, local.getFullPathName());
}

void API_Adaptor::downloadFile (const juce::URL& url, const juce::String& target)
{
    if (url.isEmpty() || ! juce::File::isAbsolutePath (target) || ! isPermittedAddress (url.toString (false)))
        return;

    // Downloads only ever land in the program's own per-user folders.
    juce::File file (target);
    if (userDataRoot.getFullPathName().isEmpty() || ! file.isAChildOf (userDataRoot))
        return;

    // This sees only transfers already started. One still waiting in the queue is caught by
    // addRequest's duplicate test, and startDownload looks at the file again.
    if (isDownloading (target) || file.existsAsFile())
        return;

    if (! file.getParentDirectory().createDirectory())
        return;

    addRequest (url, 3, file.getFullPathName());
}

void API_Adaptor::startDownload (const juce::URL& url, const juce::String& target)
{
    if (shuttingDown || ! juce::File::isAbsolutePath (target))
        return;

    juce::File file (target);

    // Held from the checks to the insertion, so two calls cannot both choose the same slot or both
    // start writing one file.
    const juce::ScopedLock sl (downloadsLock);
    if (file.existsAsFile())
        return;

    // Slots of ended tasks are reused, so the array never grows beyond maxDownloadTasks. The loop
    // still visits every slot after finding a free one, because a later one may hold a transfer to
    // this same file.
    int freeSlot = -1;
    for (int i = 0; i < downloads.size(); ++i)
    {
        auto* task = downloads.getUnchecked (i);
        if (task != nullptr && ! task->hasEnded())
        {
            if (task->getTargetLocation() == file)
                return;   // another transfer is writing this file
        }
        else if (freeSlot < 0)
        {
            freeSlot = i;
        }
    }

    if (freeSlot < 0 && downloads.size() >= maxDownloadTasks)
        return;   // ten transfers running: this one is dropped

    auto* task = new WebDownloadTask (url, file, this, downloadStallMs.load());
    if (freeSlot >= 0)
        downloads.set (freeSlot, task, true);
    else
        downloads.add (task);
}

bool API_Adaptor::isDownloading (const juce::String& target) const
{
    // A relative path becomes an empty file, which matches no task, since startDownload accepts
    // absolute targets only. An empty target is the wildcard tested in the loop.
    const juce::File file (juce::File::isAbsolutePath (target) ? juce::File (target) : juce::File());
    const juce::ScopedLock sl (downloadsLock);
    for (auto* task : downloads)
        if (task != nullptr && ! task->hasEnded() && (target.isEmpty() || task->getTargetLocation() == file))
            return true;
    return false;
}

int API_Adaptor::getNumRunningDownloads() const
{
    const juce::ScopedLock sl (downloadsLock);
    int n = 0;
    for (auto* task : downloads)
        if (task != nullptr && ! task->hasEnded())
            ++n;
    return n;
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // A negative total means the length is unknown and reports 0, while an empty file counts as
    // complete. 50 of 200 bytes give 25.
    int percent = 0;
    if (totalLength == 0)
        percent = 100;
    else if (totalLength > 0)
        percent = juce::jlimit (0, 100, (int) ((double) bytesDownloaded * 100.0 / (double) totalLength));
    downloadPercentage = percent;
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    auto* download = static_cast<WebDownloadTask*> (task);
    const auto target = task->getTargetLocation();

    // Owners look at the file itself; the status only says whether it was written.
    API_Response record;
    record.url = juce::URL (target);
    record.text = target.getFullPathName();
    const int status = download->getStatus();
    // A failed transfer with a 2xx status, for example one cut short after 200, is recorded as 0
    // so that succeeded() does not report it as done. Other statuses such as 404 are kept.
    record.status = success ? status : (status >= 200 && status < 300 ? 0 : status);

    // Goes straight to storeRecord, as there is no JSON to parse and the record's text is a path
    // instead of an answer.
    storeRecord (record);
    downloadPercentage = 0;
    sendChangeMessage();
}

//==============================================================================
API_Response fetchApiResponse (const juce::URL& url)
{
    // No owner is passed, so this exchange is in no client's list: neither stopRequestsOf nor a
    // client's destructor can end it early.
    auto answer = API_Adaptor::post (url, API_Adaptor::timeoutMs (API_Adaptor::Timeout::synchronous));

    API_Response record;
    record.url = url;
    record.status = answer.status;
    record.text = answer.text;
    record.time = juce::Time::getMillisecondCounter();
    JsonToJuceReader reader;
    reader.parse (answer.text, record.tree);
    return record;
}
