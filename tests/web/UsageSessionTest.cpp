#include "WebServiceFixture.h"
#include "core/TavrinProcessor.h"
#include <gtest/gtest.h>

// The session flag is process-wide: each case needs a process of its own (as CTest runs them).
class UsageSessionTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (API_Adaptor::hasSessionStarted())
            GTEST_SKIP() << "this process has already started its session";
    }
};

TEST_F (UsageSessionTest, theFirstEditorOfTheProcessStartsOneSessionWithItsFieldsInOrder)
{
    {
        TavrinProcessor first, second;
        std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditor());
        a.reset();
        std::unique_ptr<juce::AudioProcessorEditor> b (first.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> c (second.createEditor());
    }

    ASSERT_TRUE (service.waitForRequests ("usage/start_session/", 1));
    test::pumpFor (400);

    const auto requests = service.getRequests ("usage/start_session/");
    ASSERT_EQ (requests.size(), 1);
    const auto& r = requests.getReference (0);
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "user_email", "product_name", "version", "OS", "host", "region" }));
    EXPECT_EQ (r.field ("user_email"), "");
    EXPECT_EQ (r.field ("product_name"), "Tavrin");
    EXPECT_EQ (r.field ("version"), "9.07");
    EXPECT_TRUE (r.field ("OS").endsWith (" (64)"));
    EXPECT_EQ (r.field ("host"), juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName());
    EXPECT_FALSE (r.field ("region").containsChar ('_'));
    EXPECT_TRUE (API_Adaptor::hasSessionStarted());
}

TEST_F (UsageSessionTest, withoutAServiceAddressNoClientIsMadeAndALaterEditorStillStartsIt)
{
    API_Adaptor::setServiceAddress ({});
    TavrinProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset();
    EXPECT_FALSE (API_Adaptor::hasSessionStarted());

    ASSERT_TRUE (API_Adaptor::setServiceAddress (service.getBaseAddress()));
    processUserData().setProperty ("email", "pat@example.com", nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset();
    ASSERT_TRUE (service.waitForRequests ("usage/start_session/", 1));
    EXPECT_EQ (service.getRequests ("usage/start_session/")[0].field ("user_email"), "pat@example.com");
}
