/*
 * Loads the built VST3 through JUCE's hosting classes, shows its editor, converts between host
 * state and component state, and reads pixels back from the screen. loadBuiltPlugin yields the
 * instance that showEditor and findParameter work on, and PlayingTransport can serve as its play
 * head. libX11 is opened at run time, so the error counter and the screen grabber look up its
 * functions by name. The error counts are static: they add up across XErrorCounter objects and are
 * not reset.
 */
#include "RealHostKit.h"
#include "TestEnvironment.h"
#include <dlfcn.h>

namespace test::real_host
{
    namespace
    {
        using ErrorHandler = test::x11::ErrorHandler;
    }

    XErrorCounter::XErrorCounter() : x11 (dlopen ("libX11.so.6", RTLD_LAZY))
    {
        if (x11 == nullptr)
            return;
        // Xlib keeps one error handler for the whole process, so this one also sees errors from
        // other connections made through the same library. The old handler is kept for the
        // destructor, so nested counters must end in reverse order.
        if (auto setHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (dlsym (x11, "XSetErrorHandler")))
            previous = reinterpret_cast<void*> (setHandler (&onError));
    }

    XErrorCounter::~XErrorCounter()
    {
        if (x11 == nullptr)
            return;
        if (auto setHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler (reinterpret_cast<ErrorHandler> (previous));
        dlclose (x11);
    }

    int XErrorCounter::onError (void*, void* event)
    {
        const auto* e = static_cast<const test::x11::ErrorEvent*> (event);
        if (test::x11::isStaleWindowError (event))
        {
            ++stale;
        }
        else
        {
            ++others;
            lastCode = e->errorCode;
            lastRequest = e->requestCode;
        }
        // Xlib ignores the value. Returning at all is what lets the process go on, where Xlib's
        // default handler exits.
        return 0;
    }

    juce::String XErrorCounter::describe()
    {
        return "X error code " + juce::String (lastOtherCode()) + " on request " + juce::String (lastOtherRequest())
             + " (besides " + juce::String (staleWindowErrors()) + " on stale windows)";
    }

    juce::File builtPluginBundle()
    {
        // .../Tavrin.vst3/Contents/x86_64-linux/Tavrin.so -> .../Tavrin.vst3
        return juce::File (TAVRIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::AudioPluginFormatManager& formats, juce::String& error,
                                                                double rate, int block)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // Format 0 has to be the VST3 format, so the caller adds it before calling.
        formats.getFormat (0)->findAllTypesForFile (found, builtPluginBundle().getFullPathName());
        if (found.isEmpty())
        {
            error = "no plug-in found in " + builtPluginBundle().getFullPathName();
            return nullptr;
        }
        return formats.createPluginInstance (*found[0], rate, block, error);
    }

    std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& plugin, juce::Point<int> at)
    {
        // createEditorIfNeeded hands back an editor that is already open, so call this only while
        // none is: otherwise two owners would delete the same one.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (at);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    }

    bool hasTakenTheFramesSize (const juce::AudioProcessorEditor& editor, int timeoutMs)
    {
        return test::pumpUntil ([&] { return editor.getWidth() > 300 && editor.getHeight() > 200; }, timeoutMs);
    }

    // Reads the layout that wrapComponentState writes: XML in JUCE's binary form, with the bytes
    // as base64 text under IComponent. Input that does not parse or lacks that child gives an
    // empty block.
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* c = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (c->getAllSubText());
        return component;
    }

    juce::MemoryBlock wrapComponentState (const juce::MemoryBlock& component)
    {
        juce::XmlElement wrapped ("VST3PluginState");
        wrapped.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (wrapped, hostState);
        return hostState;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        // Names are compared after a cut to 100 characters, and the first match wins.
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    PlayingTransport::PlayingTransport (double sampleRate) : rate (sampleRate)
    {
        // advance reads tempo, quarter position and sample time back out of info, so all three
        // need a value from the start.
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        info.setPpqPosition (0.0);
        info.setTimeInSamples (0);
    }

    void PlayingTransport::advance (int samples)
    {
        // At 48000 Hz and 120 bpm, 480 samples add 480 * 120 / (60 * 48000) = 0.02 quarter notes.
        info.setPpqPosition (*info.getPpqPosition() + samples * *info.getBpm() / (60.0 * rate));
        info.setTimeInSamples (*info.getTimeInSamples() + samples);
    }

    namespace
    {
        // The first fields of Xlib's XImage, as laid out on this platform.
        struct RawImage
        {
            // grab reads Xlib's own memory through these fields, so their order and types must
            // match up to bitsPerPixel.
            int width, height, xoffset, format;
            char* data;
            int byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, depth, bytesPerLine, bitsPerPixel;
        };
    }

    ScreenGrabber::ScreenGrabber() : x11 (dlopen ("libX11.so.6", RTLD_LAZY))
    {
        if (x11 == nullptr)
            return;
        // A null name makes Xlib take the display from DISPLAY.
        if (auto open = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay")))
            display = open (nullptr);
    }

    ScreenGrabber::~ScreenGrabber()
    {
        // The connection closes first, while the library that closes it is still held.
        if (display != nullptr)
            if (auto close = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay")))
                close (display);
        if (x11 != nullptr)
            dlclose (x11);
    }

    std::vector<juce::uint32> ScreenGrabber::grab (juce::Rectangle<int> area)
    {
        std::vector<juce::uint32> pixels;
        auto root = reinterpret_cast<unsigned long (*) (void*)> (dlsym (x11, "XDefaultRootWindow"));
        auto getImage = reinterpret_cast<void* (*) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int)> (
            dlsym (x11, "XGetImage"));
        auto destroy = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XDestroyImage"));
        if (display == nullptr || root == nullptr || getImage == nullptr || area.isEmpty())
            return pixels;
        constexpr int zPixmap = 2;
        // All planes are asked for (~0ul). The area must lie within the root window, or the server
        // answers with an error and there is no image.
        auto* image = static_cast<RawImage*> (getImage (display, root (display), area.getX(), area.getY(),
                                                        (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), ~0ul, zPixmap));
        if (image == nullptr)
            return pixels;
        if (image->bitsPerPixel == 32)
            for (int y = 0; y < image->height; ++y)
            {
                // Rows start bytesPerLine apart, which padding can make more than the width needs.
                const auto* row = reinterpret_cast<const juce::uint32*> (image->data + (size_t) y * (size_t) image->bytesPerLine);
                pixels.insert (pixels.end(), row, row + image->width);
            }
        // XDestroyImage frees the pixel data too, so the copy has to be complete by now.
        if (destroy != nullptr)
            destroy (image);
        else if (auto xFree = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFree")))
            xFree (image);
        return pixels;
    }
}
