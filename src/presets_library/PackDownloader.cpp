/*
 * Fetches a pack's presets and their clips on a worker thread, one pack at a time. start leaves a
 * job in pending and wakes the thread; run takes it, and runPass requests each preset's record and
 * queues its files on the client. start and stop both raise generation and cancel the request in
 * flight, so a pass can be told from a newer one by the number it began with. Finished archives
 * come back through changeListenerCallback, which installs them.
 */
#include "PackDownloader.h"
#include "LibraryManager.h"
#include "core/ThreadUtils.h"
#include "web/JsonToJuceReader.h"
#include "web/WebFields.h"

PackDownloader::PackDownloader (LibraryManager& owner)
    : juce::Thread ("Pack Downloader"), library (owner)
{
    client.addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    // The listener goes first so no answer arrives during teardown; stop then cancels a blocked
    // read, which lets the thread end sooner.
    client.removeChangeListener (this);
    stop();
    stopThreadCooperatively (*this, 10000);
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (client.getResponseCount() > 9)
        client.expireResponses();
    const auto answers = client.getResponses();
    // answers is a copy, so removing a response from the client doesn't shift the entries still to
    // visit.
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (! API_Adaptor::addressOf (answer.url).startsWith ("file"))
            continue;
        const juce::File file (answer.text);
        const auto name = file.getFileName();
        if (name.endsWith ("_sample.flac"))
        {
            // The suffix has 12 characters: "Kick_sample.flac" gives "Kick".
            client.downloadPreset (name.dropLastCharacters (12), "Qel", "User");
        }
        else if (file.getFileExtension() == ".zip" && file.existsAsFile())
        {
            // Only pack downloads use this client: its archives are installs.
            client.removeResponse (answer);
            // The response is removed before this, so the next callback doesn't install the same
            // archive again.
            library.installDownloadedArchive (file);
        }
    }
}

void PackDownloader::start (const juce::ValueTree& pack, const juce::String& productName)
{
    {
        const juce::ScopedLock sl (jobLock);
        // The worker reads the pack on its own thread, so it gets a copy that the caller's later
        // changes can't reach. A job still pending is replaced.
        pending = Job { pack.createCopy(), productName };
        ++generation;
        working = true;
        currentPackId = (int) pack.getProperty ("id", -1);
        progress = 0.0f;
        if (inFlight != nullptr)
            inFlight->cancel();
    }
    if (! isThreadRunning())
        startThread();
    // Wakes run from its endless wait. A notify sent before the thread waits isn't lost, because
    // JUCE keeps the event signalled.
    notify();
}

void PackDownloader::stop()
{
    const juce::ScopedLock sl (jobLock);
    pending.reset();
    ++generation;
    working = false;
    currentPackId = -1;
    if (inFlight != nullptr)
        inFlight->cancel();
}

void PackDownloader::run()
{
    while (! threadShouldExit())
    {
        std::optional<Job> job;
        int pass = 0;
        {
            const juce::ScopedLock sl (jobLock);
            // The job and its generation are taken under one lock, so a start in between can't
            // pair an old job with a new number.
            job.swap (pending);
            pass = generation.load();
        }

        if (! job.has_value())
        {
            wait (-1);
            continue;
        }

        const bool finished = runPass (*job, pass);
        ++passesEnded;
        if (finished)
            library.sendChangeMessage();

        const juce::ScopedLock sl (jobLock);
        // If start or stop came during the pass, the flags already describe the newer state and
        // are left alone.
        if (generation.load() == pass)
        {
            working = false;
            currentPackId = -1;
        }
    }
}

// Accepts two layouts of the list: children with a name or preset_name, and plain properties whose
// values are the names. Empty names are skipped, repeated ones kept.
juce::StringArray PackDownloader::presetNamesOf (const juce::ValueTree& pack)
{
    juce::StringArray names;
    const auto list = pack.getChildWithName ("presets");
    for (const auto& child : list)
        if (const auto name = child.getProperty ("name", child["preset_name"]).toString(); name.isNotEmpty())
            names.add (name);
    for (int i = 0; i < list.getNumProperties(); ++i)
        if (const auto name = list.getProperty (list.getPropertyName (i)).toString(); name.isNotEmpty())
            names.add (name);
    return names;
}

bool PackDownloader::holdBack (int pass)
{
    for (;;)
    {
        if (shouldAbandon (pass))
            return false;
        const auto held = client.getNumQueued() + client.getNumRunningDownloads();
        if (held <= maxHeldTasks)
        {
            // Raises the recorded peak. With held 6 and a peak of 4 it stores 6; if another thread
            // stores 7 first, the failed exchange reloads peak and the loop stops.
            for (auto peak = peakHeld.load(); held > peak && ! peakHeld.compare_exchange_weak (peak, held);)
            {
            }
            return true;
        }
        wait (100);
    }
}

juce::ValueTree PackDownloader::fetchTree (const juce::URL& url, int timeoutMs, int pass)
{
    juce::ValueTree tree ("response");
    if (url.isEmpty() || ! API_Adaptor::isPermittedAddress (url.toString (false)))
        return tree;

    juce::WebInputStream stream (url, true);
    stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (5);
    {
        // Registered under the lock that start and stop take, so a stop never misses it.
        const juce::ScopedLock sl (jobLock);
        if (shouldAbandon (pass))
            return tree;
        inFlight = &stream;
    }

    // Read without jobLock, or start and stop couldn't get in to cancel it.
    const auto answer = API_Adaptor::readAnswer (stream);
    {
        const juce::ScopedLock sl (jobLock);
        // Cleared under the lock before the stream is destroyed, so start and stop can't cancel a
        // stream that is gone.
        inFlight = nullptr;
    }

    if (! shouldAbandon (pass))
        API_Adaptor::parseAnswer (answer, tree);
    return tree;
}

bool PackDownloader::waitForFiles (int pass)
{
    for (;;)
    {
        if (shouldAbandon (pass))
            return false;
        if (! client.isDownloading ({}) && client.getNumQueued() + client.getNumRunningDownloads() <= maxHeldTasks)
            return true;
        wait (100);
    }
}

bool PackDownloader::runPass (const Job& job, int pass)
{
    const auto abandon = [this]
    {
        client.clearRequests();
        return false;
    };
    const auto packId = (int) job.pack.getProperty ("id", -1);
    auto packName = job.pack.getProperty ("name", job.pack["pack_name"]).toString();
    auto names = presetNamesOf (job.pack);

    // A pack the library knows only by id: its record lists the presets.
    if (! job.pack.getChildWithName ("presets").isValid() && packId > 0)
    {
        const auto record = fetchTree (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", juce::String (packId)),
                                       API_Adaptor::timeoutMs (API_Adaptor::Timeout::synchronous), pass);
        if (shouldAbandon (pass))
            return abandon();
        library.updatePackInfo (job.productName, record);
        names = presetNamesOf (record);
        if (packName.isEmpty())
            packName = record["name"].toString();
    }

    const auto count = names.size();
    for (int i = 0; i < count; ++i)
    {
        if (shouldAbandon (pass))
            return abandon();
        // With 4 presets this gives 0, 0.25, 0.5 and 0.75; an empty list skips the loop, so count
        // isn't zero here.
        progress = (float) i / (float) count;
        if (! holdBack (pass))
            return abandon();

        const auto& name = names[i];
        const auto url = WebFields::withUserEmail (API_Adaptor::endpoint ("presets/get_preset/")
                                                       .withParameter ("preset_name", name)
                                                       .withParameter ("product_name", job.productName),
                                                   "user_email");
        const auto record = fetchTree (url, API_Adaptor::timeoutMs (API_Adaptor::Timeout::synchronous), pass);
        if (shouldAbandon (pass))
            return abandon();

        // Only a record of this pack brings files into its folder.
        const bool ofThisPack = record.hasProperty ("pack_id")
                                    ? (int) record["pack_id"] == packId
                                    : record.getProperty ("pack", record["pack_name"]).toString() == packName;
        // Without the check for an empty packName, a record that names no pack would match a job
        // that has no name.
        if (! ofThisPack || packName.isEmpty())
            continue;

        client.downloadPreset (name, job.productName, packName);
        const auto asset = record.getChildWithName ("asset");
        const auto clipId = (int) asset.getProperty ("id", record.getProperty ("asset_id", -1));
        if (clipId > 0)
            downloadClip (clipId, packName, (bool) record.getProperty ("owned", false), pass);
    }
    // Files may still be loading after the last preset, so the pass isn't finished until
    // waitForFiles agrees; if that wait is abandoned, the client's requests are cleared.
    return waitForFiles (pass) || abandon();
}

void PackDownloader::downloadClip (int clipId, const juce::String& packName, bool owned, int pass)
{
    // The client's own clip download, with its record request on an exchange a stop can close.
    auto url = WebFields::withUserEmail (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId)),
                                         "email");
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    if (owned)
        url = url.withParameter ("owned", "1");

    const auto clip = fetchTree (url, API_Adaptor::timeoutMs (API_Adaptor::Timeout::downloadClip), pass);
    const auto link = clip.hasProperty ("download_link") ? clip["download_link"].toString() : clip["preview_link"].toString();
    // Checked again because a stop may have come during the request, and nothing new should be
    // queued then.
    if (link.isNotEmpty() && ! shouldAbandon (pass))
        client.downloadToCache (juce::URL (link));
}
