#pragma once

#include "core/MySharedData.h"
#include "core/PlatformServices.h"

namespace test::online
{
    /** While it lives: the product page setting is an https test address and the links the
        program opens in the browser are collected instead of opened. Message thread. */
    struct ProductPageAndLinks
    {
        ProductPageAndLinks() : savedOpener (PlatformServices::linkOpener())
        {
            PlatformServices::linkOpener() = [this] (const juce::URL& link) { opened.add (link.toString (true)); };
            shared->getSettingsTree ("Tavrin").setProperty ("productPage", page, nullptr);
        }

        ~ProductPageAndLinks()
        {
            PlatformServices::linkOpener() = savedOpener;
            shared->getSettingsTree ("Tavrin").removeProperty ("productPage", nullptr);
        }

        static constexpr const char* page = "https://products.tavrin.test/";
        juce::SharedResourcePointer<MySharedData> shared;
        std::function<void (const juce::URL&)> savedOpener;
        juce::StringArray opened;
    };
}
