#include "API_Adaptor.h"
#include "core/ThreadUtils.h"

std::atomic<int> API_Adaptor::totalQueued { 0 };

namespace
{
    juce::CriticalSection addressLock;
    juce::String serviceAddress;

    juce::String requestKey (const juce::URL& url)
    {
        return url.toString (false) + url.getQueryString();
    }
}

void API_Adaptor::setServiceAddress (const juce::String& address)
{
    const juce::ScopedLock sl (addressLock);
    serviceAddress = address;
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
    return juce::URL (base + path);
}

API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);
}

API_Adaptor::~API_Adaptor()
{
    stopTimer();
    stopThreadCooperatively (*this, 10000);
    masterReference.clear();
}

void API_Adaptor::threadFinished()
{
    if (queue.size() > 0)
        startThread();
}

void API_Adaptor::addRequest (const juce::URL& url, int kind, const juce::String& target)
{
    auto key = requestKey (url);
    for (int i = queue.size(); --i >= 0;)
        if (requestKey (queue[i].url) == key)
            return;

    queue.add ({ url, kind, target });
    ++totalQueued;

    if (isThreadRunning())
        juce::MessageManager::callAsync ([w = juce::WeakReference<API_Adaptor> (this)]
                                         { if (w != nullptr) w->startTimer (100); });
    else
        startThread();
}

API_Response API_Adaptor::sendRequest (const juce::URL& url, bool synchronous)
{
    if (url.isEmpty())
        return {};
    if (! synchronous)
    {
        addRequest (url, 1, {});
        return {};
    }
    auto text = post (url, 5000);
    storeResponse (url, text);
    sendChangeMessage();
    return responses.getLast();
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
    auto answer = juce::JSON::parse (post (url, 6000));
    juce::ValueTree tree ("userData");
    if (auto* obj = answer.getDynamicObject())
        for (auto& p : obj->getProperties())
            tree.setProperty (p.name, p.value, nullptr);
    return tree;
}

juce::String API_Adaptor::post (const juce::URL& url, int timeoutMs)
{
    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                       .withConnectionTimeoutMs (timeoutMs)
                       .withNumRedirectsToFollow (5);
    if (auto stream = url.createInputStream (options))
        return stream->readEntireStreamAsString();
    return {};
}

void API_Adaptor::storeResponse (const juce::URL& url, const juce::String& text)
{
    API_Response r;
    r.url = juce::URL (url.toString (false));
    r.text = text;
    r.time = juce::Time::getMillisecondCounter();
    responses.add (r);
}

juce::Array<API_Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock sl (responses.getLock());
    juce::Array<API_Response> copy;
    for (auto& r : responses)
        copy.add (r);
    return copy;
}

void API_Adaptor::run()
{
    juce::MessageManager::callAsync ([w = juce::WeakReference<API_Adaptor> (this)]
                                     { if (w != nullptr && ! w->isTimerRunning()) w->startTimer (100); });

    API_Request request;
    {
        const juce::ScopedLock sl (queue.getLock());
        if (queue.isEmpty())
            return;
        request = queue.removeAndReturn (0);
    }

    if (request.kind == 1)
    {
        auto text = post (request.url, 3000);
        if (threadShouldExit())
            return;
        storeResponse (request.url, text);
    }
    sendChangeMessage();
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;
    stopTimer();
    threadFinished();
}
