#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

/** One queued request. kind 1 = form post whose answer is stored; 3 = download to a file. */
struct API_Request
{
    juce::URL url;
    int kind = 1;
    juce::String target;
};

/** One stored answer: the request URL without form fields, the text, the parsed tree and
    the millisecond tick it arrived. */
struct API_Response
{
    juce::URL url;
    juce::String text;
    juce::ValueTree tree;
    juce::uint32 time = 0;
};

/** Client of the maker's web service. Each instance has its own queue, worker thread
    ("API connection", one request per run) and stored answers; owners listen to its
    change messages and look their answers up by URL on the message thread. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer
{
public:
    API_Adaptor();
    ~API_Adaptor() override;

    virtual void threadFinished();

    /** Queues a request unless the same URL with the same fields already waits. Any thread. */
    void addRequest (const juce::URL& url, int kind, const juce::String& target);

    /** Queued (false) or on the calling thread (true); the queued form returns an empty record. */
    API_Response sendRequest (const juce::URL& url, bool synchronous);

    /** Account information of the given e-mail ("registration/get_user_info/"). */
    juce::ValueTree fetchUserData (const juce::String& email, bool synchronous);

    /** The endpoint URL below the service address; empty URL when no address is set. */
    static juce::URL endpoint (const juce::String& path);

    /** The service's base address (a setting; ends in "/"). Empty disables every request. */
    static void setServiceAddress (const juce::String& address);
    static juce::String getServiceAddress();

    /** Requests accepted into any client's queue since the process started (diagnostics). */
    static int getTotalQueuedRequests() noexcept { return totalQueued.load(); }

    int getNumQueued() const { return queue.size(); }
    juce::Array<API_Response> getResponses() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)

protected:
    void run() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    void storeResponse (const juce::URL& url, const juce::String& text);
    static juce::String post (const juce::URL& url, int timeoutMs);

    juce::Array<API_Request, juce::CriticalSection> queue;
    juce::Array<API_Response, juce::CriticalSection> responses;

private:
    static std::atomic<int> totalQueued;
};
