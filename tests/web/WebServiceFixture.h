#pragma once

#include "support/TestEnvironment.h"
#include "support/TestWebService.h"
#include "core/MySharedData.h"
#include "web/API_Adaptor.h"
#include "ui/widgets/DisplayWindow.h"

/** A test with its own data folders and its own local web service, which the service
    address setting points at for the test's duration. Nobody is signed in at the start. */
class WebServiceTest : public test::DataRootsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.getError();
        previousAddress = API_Adaptor::getServiceAddress();
        ASSERT_TRUE (API_Adaptor::setServiceAddress (service.getBaseAddress()));
        processUserData().removeProperty ("email", nullptr);
        processUserData().removeProperty ("id", nullptr);
    }

    void TearDown() override
    {
        API_Adaptor::setTimeoutScale (1.0);
        API_Adaptor::setServiceAddress (previousAddress);
        processUserData().removeProperty ("email", nullptr);
        processUserData().removeProperty ("id", nullptr);
    }

    static juce::URL url (const juce::String& path) { return API_Adaptor::endpoint (path); }

    TestWebService service;

private:
    juce::String previousAddress;
};

/** Counts the change messages of a client. */
struct ChangeCounter : public juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : source (b) { source.addChangeListener (this); }
    ~ChangeCounter() override { source.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& source;
    int count = 0;
};

/** Counts the notices shown from its construction on. Message thread. */
struct NoticeWatch
{
    /** The notices shown since construction, once everything posted so far has arrived. */
    juce::StringArray shown() const
    {
        test::deliverPending();
        auto all = DisplayWindow::getShownTexts();
        all.removeRange (0, before);
        return all;
    }

    const int before = DisplayWindow::getShownTexts().size();
};
