/*
 * Downloads one address on its own thread, from the constructor's startThread to the listener's
 * final call. The thread and its owner share the stop flag and the stream, and streamLock guards
 * the stream's creation against a simultaneous cancel. The body is written to the temporary file,
 * checked, and then moved over the target.
 */
#include "WebDownloadTask.h"

namespace
{
    juce::File temporaryFor (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + "."
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                      + ".part");
    }
}

WebDownloadTask::WebDownloadTask (const juce::URL& url, const juce::File& target,
                                  juce::URL::DownloadTaskListener* listenerToUse, int stallMs)
    : juce::Thread ("Download task"),
      source (url),
      temporary (temporaryFor (target)),
      listener (listenerToUse),
      stallTimeoutMs (juce::jmax (1, stallMs))
{
    // Set before the thread starts, because transfer reads it.
    targetLocation = target;
    startThread();
}

WebDownloadTask::~WebDownloadTask()
{
    // The thread uses the members, so it must have ended before they are destroyed.
    cancel();
    waitForThreadToExit (-1);
    temporary.deleteFile();
}

void WebDownloadTask::cancel()
{
    // The flag goes up before the lock is taken: a stream not yet made is then never made, and an
    // existing one is cancelled below.
    signalThreadShouldExit();
    const juce::ScopedLock sl (streamLock);
    if (stream != nullptr)
        stream->cancel();
}

void WebDownloadTask::run()
{
    const bool written = transfer();
    temporary.deleteFile();

    ok = written;
    error = ! written;
    finished = true;
    // Set after the result, so a caller that sees hasEnded() also finds the final succeeded().
    ended = true;

    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, written);
}

bool WebDownloadTask::transfer()
{
    juce::WebInputStream* web = nullptr;
    {
        const juce::ScopedLock sl (streamLock);
        if (threadShouldExit())
            return false;
        stream = std::make_unique<juce::WebInputStream> (source, false);
        stream->withConnectionTimeout (stallTimeoutMs).withNumRedirectsToFollow (5);
        // Usable outside the lock, as the stream is not replaced or freed while the thread runs.
        web = stream.get();
    }

    if (! web->connect (nullptr) || threadShouldExit())
        return false;

    status = web->getStatusCode();
    httpCode = status;
    contentLength = web->getTotalLength();

    if (status < 200 || status >= 300)
        return false;

    {
        juce::FileOutputStream out (temporary, 0x8000);
        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> buffer (0x8000);

        while (! threadShouldExit())
        {
            if (listener != nullptr)
                listener->progress (this, downloaded, contentLength);

            // With a length of 40000 and full reads, the requests are 32768 and 7232, then 0 ends
            // the loop.
            auto wanted = contentLength < 0 ? (juce::int64) 0x8000
                                            : juce::jmin ((juce::int64) 0x8000, contentLength - downloaded);
            if (wanted <= 0)
                break;

            auto got = web->read (buffer.get(), (int) wanted);
            // End of data and a read error both stop here; the checks after the loop tell them
            // apart.
            if (got <= 0)
                break;
            if (! out.write (buffer.get(), (size_t) got))
                return false;
            downloaded += got;
        }

        out.flush();
        // Buffered bytes may fail to reach the disk only at the flush.
        if (out.getStatus().failed())
            return false;
    }

    if (threadShouldExit() || web->isError())
        return false;
    if (contentLength >= 0 && downloaded != contentLength)
        return false;

    if (listener != nullptr)
        listener->progress (this, downloaded, contentLength);

    return temporary.moveFileTo (targetLocation);
}
