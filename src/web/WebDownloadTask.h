#pragma once

#include <juce_core/juce_core.h>

/** One file download (plain GET) on its own thread.

    The body goes to a temporary sibling of the target that replaces the target only when
    the whole body arrived with a 2xx status, so a failed, stalled or cancelled download
    never leaves a partial target behind, and two downloads of one target never write the
    same file. A transfer that moves less than 100 bytes per second for the stall time-out
    (or never connects within it) fails. The listener hears progress and the end on the
    task's thread; a cancelled task reports no end. */
class WebDownloadTask : public juce::URL::DownloadTask,
                        private juce::Thread
{
public:
    WebDownloadTask (const juce::URL& url, const juce::File& target,
                     juce::URL::DownloadTaskListener* listener, int stallTimeoutMs);

    /** Cancels the transfer if it still runs, waits for the thread and removes any
        temporary file. */
    ~WebDownloadTask() override;

    /** Asks the transfer to stop without waiting; the destructor then returns quickly.
        Any thread. */
    void cancel();

    /** True once the transfer has ended (whatever the outcome) or was cancelled. Any thread. */
    bool hasEnded() const noexcept { return ended.load(); }

    /** True when the target was written completely. Valid once hasEnded(). */
    bool succeeded() const noexcept { return ok.load(); }

    const juce::URL& getURL() const noexcept { return source; }

    /** The HTTP status of the answer; 0 while none arrived. Any thread. */
    int getStatus() const noexcept { return status.load(); }

private:
    void run() override;
    bool transfer();

    const juce::URL source;
    const juce::File temporary;
    juce::URL::DownloadTaskListener* const listener;
    const int stallTimeoutMs;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;

    std::atomic<bool> ended { false }, ok { false };
    std::atomic<int> status { 0 };

    JUCE_DECLARE_NON_COPYABLE (WebDownloadTask)
};
