#pragma once

#include "core/MySharedData.h"
#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/ImageBox.h"
#include "web/API_Adaptor.h"

/** The account window's "NEWS" page: one entry per item of the service's news answer, each
    with a picture, a headline, a body text and, for an item with an action, a button. The
    news is asked for once, when the list is built; every change message of its client
    rebuilds all entries from the stored answer. The list only grows (the window's viewport
    scrolls it). Message thread. */
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    /** One news entry. Its button opens only links it may: a ".zip" on the service's host is
        installed through the library, an https page on the service's or the product page's
        host opens in the system browser; any other link gives no button. Its panel and texts
        are drawn once per size, colours and font over the list's background and copied while
        they stay the same, so the entry is opaque. */
    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     private juce::ValueTree::Listener
    {
    public:
        explicit NewsItem (juce::ValueTree item);
        ~NewsItem() override;

        void resized() override;
        void paint (juce::Graphics&) override;
        void buttonClicked (juce::Button*) override;
        void buttonStateChanged (juce::Button*) override {}

        const juce::ValueTree& getItem() const noexcept { return item; }
        ImageBox& getImage() noexcept { return image; }
        juce::TextButton& getActionButton() noexcept { return actionButton; }

        /** How often the panel and texts were drawn anew; tests read it. */
        int getFaceRenderCount() const noexcept { return face.getRenderCount(); }

    private:
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
        void readTexts();
        void paintFace (juce::Graphics& g, juce::Colour under, juce::Colour surface, juce::Colour text, const juce::Font& font) const;

        juce::ValueTree item;
        juce::String headline, body;
        CachedPicture face { juce::Image::RGB };
        /** Counts changes of the texts and of the context's font, for the face's key. */
        int faceGeneration = 0;
        juce::Font faceFont;
        ImageBox image;
        juce::TextButton actionButton { {} };
        juce::SharedResourcePointer<MySharedData> sharedData;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    NewsList();
    ~NewsList() override;

    /** Rebuilds the entries from the stored news answer, if the client holds one. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    int getNumItems() const noexcept { return items.size(); }
    NewsItem* getItem (int index) const noexcept { return items[index]; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    /** The news request's address (without its fields); empty without a service address. */
    static juce::String newsAddress();
    /** True for an action link whose archive is installed: ends in ".zip" (exactly) and lies
        on the service address's host. */
    static bool isInstallLink (const juce::String& link);
    /** True for an action link opened in the browser: https on the service's or the product
        page's host, not ending in ".zip". */
    static bool isPageLink (const juce::String& link);
    /** True for a "news_image" the entry shows: a permitted web address. */
    static bool isImageLink (const juce::String& link);

private:
    API_Adaptor webClient;
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
