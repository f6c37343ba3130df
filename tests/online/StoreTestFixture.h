#pragma once

#include "online/BrowserTestItems.h"
#include "core/MySharedData.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PackDownloader.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebServiceFixture.h"

namespace test::online
{
    /** A store-view test: the local service, the style sheet, an idle library client with a
        fresh query, nobody signed in; pack downloads and administrators end with the test. */
    class StoreFixture : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            ensureStyleSheet();
            waitForClient();
            client().clearRequests();
            client().getCurrentQuery() = SearchQuery();
        }

        void TearDown() override
        {
            library().stopPackDownload();
            if (auto* downloader = library().getPackDownloader())
                test::pumpUntil ([downloader] { return downloader->getWebClient().getNumRunningDownloads() == 0; }, 10000);
            shared->getSettingsTree ("Tavrin").removeProperty ("adminIdentities", nullptr);
            shared->userData.removeProperty ("email", nullptr);
            shared->userData.removeProperty ("id", nullptr);
            client().clearRequests();
            client().getCurrentQuery() = SearchQuery();
            WebServiceTest::TearDown();
        }

        LibraryManager& library() { return shared->getLibraryManager(); }
        API_Adaptor& client() { return library().getWebClient(); }

        /** Waits until the library client has nothing left to send and its answers were heard. */
        void waitForClient()
        {
            EXPECT_TRUE (test::pumpUntil ([this] { return ! client().hasWork(); }, 10000));
            test::deliverPending();
        }

        void signIn (bool asAdmin)
        {
            for (auto data : { processUserData(), shared->userData })
                data.setProperty ("email", "boss@tavrin.test", nullptr).setProperty ("id", 3, nullptr);
            if (asAdmin)
                shared->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@tavrin.test", nullptr);
        }

        /** A w x h PNG of one colour, as the service sends artwork. */
        static juce::MemoryBlock pngBytes (int w, int h, juce::Colour colour)
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            image.clear (image.getBounds(), colour);
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            return out.getMemoryBlock();
        }

        /** A pack node as the result tree holds one. */
        static juce::ValueTree makePack (std::initializer_list<std::pair<const char*, juce::var>> properties, int numPresets = 0)
        {
            juce::ValueTree pack ("pack");
            for (auto& [name, value] : properties)
                pack.setProperty (name, value, nullptr);
            if (numPresets > 0)
            {
                auto list = pack.getOrCreateChildWithName ("presets", nullptr);
                for (int i = 0; i < numPresets; ++i)
                    list.appendChild (makeItem ({ { "name", "Preset " + juce::String (i + 1) } }), nullptr);
            }
            return pack;
        }

        /** A pack answer as the reader makes one: its preset names as the texts of "presets". */
        static juce::ValueTree packAnswer (int id, const juce::String& name, int numPresets)
        {
            juce::ValueTree answer ("response");
            answer.setProperty ("id", id, nullptr).setProperty ("name", name, nullptr);
            juce::ValueTree list ("presets");
            for (int i = 0; i < numPresets; ++i)
                list.setProperty (juce::String (i), "Preset " + juce::String (i + 1), nullptr);
            answer.appendChild (list, nullptr);
            return answer;
        }

        juce::SharedResourcePointer<MySharedData> shared;
    };
}
