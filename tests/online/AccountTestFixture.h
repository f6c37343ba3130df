#pragma once

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebServiceFixture.h"

namespace test::online
{
    /** An account-view test: its own data folders and local service, the style sheet, and an
        empty shared user data that the web fields read too; the user data is put back after. */
    class AccountFixture : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            ensureStyleSheet();
            savedUserData = shared->userData.createCopy();
            previousProcessData = processUserData();
            shared->userData.removeAllChildren (nullptr);
            shared->userData.removeAllProperties (nullptr);
            processUserData() = shared->userData;
        }

        void TearDown() override
        {
            test::deliverPending();
            shared->userData.copyPropertiesAndChildrenFrom (savedUserData, nullptr);
            processUserData() = previousProcessData;
            WebServiceTest::TearDown();
        }

        /** The signed-in state as a login leaves it. */
        void signIn (int id, const juce::String& email)
        {
            shared->userData.setProperty ("email", email, nullptr)
                .setProperty ("id", id, nullptr)
                .setProperty ("userId", id, nullptr);
        }

        /** The default account of the stateful service. */
        static TestWebService::Account account (int id, const juce::String& email, const juce::String& userName,
                                                const juce::String& password, const juce::String& name)
        {
            TestWebService::Account a;
            a.id = id;
            a.email = email;
            a.userName = userName;
            a.password = password;
            a.name = name;
            return a;
        }

        /** An image of w x h whose left, middle and right thirds are red, green and blue. */
        static juce::Image thirdsImage (int w, int h)
        {
            juce::Image image (juce::Image::RGB, w, h, true);
            juce::Graphics g (image);
            const juce::Colour colours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue };
            for (int i = 0; i < 3; ++i)
            {
                g.setColour (colours[i]);
                g.fillRect (w * i / 3, 0, w * (i + 1) / 3 - w * i / 3, h);
            }
            return image;
        }

        static juce::MemoryBlock encode (const juce::Image& image, juce::ImageFileFormat&& format)
        {
            juce::MemoryOutputStream out;
            format.writeImageToStream (image, out);
            return out.getMemoryBlock();
        }

        juce::File writeFixture (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            auto file = roots.folder().getChildFile (name);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            return file;
        }

        juce::SharedResourcePointer<MySharedData> shared;
        juce::ValueTree savedUserData, previousProcessData;
    };

    /** Replaces the profile image chooser for a test: counts the choosers opened and answers
        each with a fixed file. */
    template <typename Box>
    struct ScopedChooser
    {
        explicit ScopedChooser (juce::File answer) : previous (Box::chooserLauncher())
        {
            Box::chooserLauncher() = [this, answer] (juce::FileChooser&, std::function<void (const juce::File&)> done)
            {
                ++opened;
                done (answer);
            };
        }
        ~ScopedChooser() { Box::chooserLauncher() = previous; }

        typename Box::ChooserLauncher previous;
        int opened = 0;
    };
}
