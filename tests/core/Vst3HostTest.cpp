// Loads the built VST3 through JUCE's own VST3 hosting, as a user's host would.
#include "core/TavrinProcessor.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "engine/ChainTestKit.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "ui/pads/SamplerPad.h"
#include "ui/pads/Tavrin_Editor.h"
#include "ui/widgets/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/RealHostKit.h"
#include "support/AudioThreadProbe.h"
#include "support/HostTransport.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include <vector>
#include "ui/UiTestKit.h"
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace vst3_host_test
{

namespace
{
    using namespace test::real_host;
    using ScopedXErrorTrap = XErrorCounter;

    /** The real value that a plug-in state holds for a parameter of the main processor. */
    float savedRealValue (const juce::MemoryBlock& component, const juce::String& identifier)
    {
        const auto session = juce::ValueTree::readFromData (component.getData(), component.getSize());
        return (float) (double) session.getChildWithName (identifier).getProperty ("value", -1000.0);
    }
}

TEST (RealHost, theBuiltVst3LoadsPassesAudioAndRestoresItsState)
{
    test::ScopedDataRoots roots;
    ASSERT_TRUE (builtPluginBundle().isDirectory()) << builtPluginBundle().getFullPathName();

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = loadBuiltPlugin (formats, error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (plugin->getName(), "Tavrin");
    // The host sees the processor's own list, in order; the VST3 wrapper appends its bypass
    // and MIDI-controller parameters after it.
    TavrinProcessor reference;
    ASSERT_GE (plugin->getParameters().size(), reference.getNumParams());
    for (int i = 0; i < reference.getNumParams(); ++i)
        EXPECT_EQ (plugin->getParameters()[i]->getName (100), reference.getParam (i)->getName (100)) << i;
    int ours = 0;
    for (auto* q : plugin->getParameters())
        if (! q->getName (100).startsWith ("MIDI CC") && q->getName (100) != "Bypass")
            ++ours;
    EXPECT_EQ (ours, reference.getNumParams());

    // The thru path starts nearly closed; open it to unity so the input is heard.
    for (auto* q : plugin->getParameters())
        if (q->getName (100) == "Thru")
            q->setValueNotifyingHost (q->getValueForText ("0"));

    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energyIn = 0, energyOut = 0;
    for (int block = 0; block < 50; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin ((float) (block * 512 + i) * 0.05f));
        energyIn += buffer.getRMSLevel (0, 0, 512);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        energyOut += buffer.getRMSLevel (0, 0, 512);
    }
    EXPECT_NEAR (energyOut, energyIn, energyIn * 0.01) << "audio passes through";

    // State round trip: change a parameter, save, change it, restore. Straight after the last
    // block the plug-in fades out first; after a pause longer than the quarter second in which
    // it counts the host as stopped, it applies the state at once, while the host is still
    // re-reading its parameters.
    auto* param = plugin->getParameters()[14];
    const auto& decayRange = reference.getParam (14)->getNormalisableRange();
    struct Round { float saved, changed; int pauseMs; };
    int roundsRun = 0;
    for (const auto& round : { Round { 0.25f, 0.9f, 0 }, Round { 0.6f, 0.1f, 400 } })
    {
        SCOPED_TRACE ("pause " + juce::String (round.pauseMs) + " ms");
        if (roundsRun++ > 0)
        {
            // An instance of its own: the state of the round before may still wait for its
            // fade, and this round's edits would be made under it.
            plugin->releaseResources();
            plugin = loadBuiltPlugin (formats, error);
            ASSERT_NE (plugin, nullptr) << error;
            plugin->enableAllBuses();
            plugin->prepareToPlay (48000.0, 512);
            for (int block = 0; block < 10; ++block)
                plugin->processBlock (buffer, midi);
            param = plugin->getParameters()[14];
        }
        param->setValueNotifyingHost (round.saved);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        // The host's own edit is what it saves, not a value the plug-in announced earlier.
        EXPECT_NEAR (savedRealValue (componentState (state), reference.getParam (14)->getParamName()),
                     decayRange.convertFrom0to1 (round.saved), 1e-3f);
        param->setValueNotifyingHost (round.changed);
        test::pumpFor (round.pauseMs);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        // The state is applied on the processor's load thread, and the host hears the values
        // through its next blocks; JUCE's own host hands those to the plug-in's controller
        // only, so what a host hears is checked with a host of its own (Vst3HostNotificationsTest).
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_NEAR (savedRealValue (componentState (again), reference.getParam (14)->getParamName()),
                     decayRange.convertFrom0to1 (round.saved), 1e-3f) << "the plug-in holds the restored value";
    }

    plugin->releaseResources();
    plugin.reset();
}

TEST (RealHost, theBuiltVst3OpensAndClosesItsEditor)
{
    test::ScopedDataRoots roots;
    ScopedXErrorTrap xErrors;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = loadBuiltPlugin (formats, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        auto editor = showEditor (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (hasTakenTheFramesSize (*editor)) << editor->getWidth() << " x " << editor->getHeight();
        test::pumpFor (200);
        // Deleted while on screen, as a host closes its window: the view detaches first.
        editor.reset();
        test::pumpFor (100);
    }
    plugin.reset();
    EXPECT_EQ (ScopedXErrorTrap::otherErrors(), 0) << "X error code " << ScopedXErrorTrap::lastOtherCode() << " (besides "
                                                   << ScopedXErrorTrap::staleWindowErrors() << " on stale windows)";
}

TEST (RealHost, theBuiltVst3OpensItsEditorOnAPadWhoseChainHoldsTheEqualiserAndClosesIt)
{
    test::ScopedDataRoots roots;
    ScopedXErrorTrap xErrors;

    // The state: one pad, focused, whose chain's first slot holds the equaliser.
    juce::MemoryBlock state;
    {
        TavrinProcessor main;
        main.prepareToPlay (48000.0, 512);
        main.addPad();
        auto* pad = main.getFocusedPad();
        ASSERT_NE (pad, nullptr);
        auto slot = pad->getPadChain()->getOrAddSlot (0);
        ASSERT_NE (slot, nullptr);
        slot->setDescription (test::builtInDescription (TolvaneEQAP::tolvaneTypeId, "Tolvane EQ"), true);
        ASSERT_TRUE (test::waitForLoad (*slot, 30000));
        ASSERT_NE (dynamic_cast<TolvaneEQAP*> (slot->getProcessor()), nullptr);
        main.getStateInformation (state);
        main.releaseResources();
    }
    const auto holdsEqualiser = [] (const juce::MemoryBlock& b)
    {
        const std::string name ("Tolvane EQ");
        const auto* begin = static_cast<const char*> (b.getData());
        return std::search (begin, begin + b.getSize(), name.begin(), name.end()) != begin + b.getSize();
    };
    ASSERT_TRUE (holdsEqualiser (state));

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = loadBuiltPlugin (formats, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);
    // A host keeps a VST3's state as its component's bytes inside its own wrapping.
    juce::XmlElement wrapped ("VST3PluginState");
    wrapped.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapped, hostState);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    // The host keeps playing while the state loads; it is in once the plug-in's own state
    // holds the equaliser again.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        juce::MemoryBlock now;
        plugin->getStateInformation (now);
        return holdsEqualiser (componentState (now));
    }, 30000)) << "the host restores the pad and its chain";

    auto editor = showEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (hasTakenTheFramesSize (*editor));
    // Long enough for the details row to poll the focused chain and build its rows.
    test::pumpFor (600);
    editor.reset();
    test::pumpFor (100);
    plugin->releaseResources();
    plugin.reset();
    EXPECT_EQ (ScopedXErrorTrap::otherErrors(), 0) << "X error code " << ScopedXErrorTrap::lastOtherCode();
}

namespace
{
    /** Pointer and key events as a user makes them, through the display's own calls reached at
        run time so the test binary needs no X link. */
    class XPointer
    {
    public:
        XPointer()
            : x11 (dlopen ("libX11.so.6", RTLD_LAZY)), xtst (dlopen ("libXtst.so.6", RTLD_LAZY))
        {
            if (x11 == nullptr || xtst == nullptr)
                return;
            openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (x11, "XCloseDisplay"));
            flush = reinterpret_cast<decltype (flush)> (dlsym (x11, "XFlush"));
            keysymToKeycode = reinterpret_cast<decltype (keysymToKeycode)> (dlsym (x11, "XKeysymToKeycode"));
            fakeMotion = reinterpret_cast<decltype (fakeMotion)> (dlsym (xtst, "XTestFakeMotionEvent"));
            fakeButton = reinterpret_cast<decltype (fakeButton)> (dlsym (xtst, "XTestFakeButtonEvent"));
            fakeKey = reinterpret_cast<decltype (fakeKey)> (dlsym (xtst, "XTestFakeKeyEvent"));
            queryTree = reinterpret_cast<decltype (queryTree)> (dlsym (x11, "XQueryTree"));
            getAttributes = reinterpret_cast<decltype (getAttributes)> (dlsym (x11, "XGetWindowAttributes"));
            xFree = reinterpret_cast<decltype (xFree)> (dlsym (x11, "XFree"));
            getImage = reinterpret_cast<decltype (getImage)> (dlsym (x11, "XGetImage"));
            if (openDisplay != nullptr)
                display = openDisplay (nullptr);
        }

        ~XPointer()
        {
            if (display != nullptr && closeDisplay != nullptr)
                closeDisplay (display);
            if (xtst != nullptr)
                dlclose (xtst);
            if (x11 != nullptr)
                dlclose (x11);
        }

        bool isReady() const
        {
            return display != nullptr && flush != nullptr
                && keysymToKeycode != nullptr && fakeMotion != nullptr && fakeButton != nullptr && fakeKey != nullptr
                && queryTree != nullptr && getAttributes != nullptr && xFree != nullptr && getImage != nullptr;
        }

        /** Moves there, presses, and releases once the program has seen the press. */
        void click (juce::Point<int> screen, unsigned int button = 1)
        {
            fakeMotion (display, -1, screen.x, screen.y, 0);
            flush (display);
            test::pumpFor (100);
            fakeButton (display, button, 1, 0);
            flush (display);
            test::pumpFor (400);
            fakeButton (display, button, 0, 0);
            flush (display);
        }

        /** The display's top-level windows that are mapped, from every client: a plug-in's
            pop-up lives on its own connection, out of the host's sight. */
        std::vector<Window> shownTopLevelWindows()
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            std::vector<Window> shown;
            if (queryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
                return shown;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes a {};
                if (getAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable && a.width > 1 && a.height > 1)
                    shown.push_back (children[i]);
            }
            if (children != nullptr)
                xFree (children);
            return shown;
        }

        /** The whole screen as a person sees it. */
        juce::Image screenshot()
        {
            XWindowAttributes a {};
            getAttributes (display, DefaultRootWindow (display), &a);
            juce::Image image (juce::Image::RGB, a.width, a.height, true);
            auto* grabbed = getImage (display, DefaultRootWindow (display), 0, 0, (unsigned int) a.width, (unsigned int) a.height, ~0ul, ZPixmap);
            if (grabbed == nullptr)
                return image;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                {
                    const auto px = grabbed->f.get_pixel (grabbed, x, y);
                    image.setPixelAt (x, y, juce::Colour ((juce::uint8) (px >> 16), (juce::uint8) (px >> 8), (juce::uint8) px));
                }
            grabbed->f.destroy_image (grabbed);
            return image;
        }

        void pressEscape()
        {
            const auto code = keysymToKeycode (display, 0xff1b);
            fakeKey (display, code, 1, 0);
            fakeKey (display, code, 0, 0);
            flush (display);
        }

    private:
        void* x11;
        void* xtst;
        Display* display = nullptr;
        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        int (*flush) (Display*) = nullptr;
        unsigned char (*keysymToKeycode) (Display*, unsigned long) = nullptr;
        int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
        int (*fakeButton) (Display*, unsigned int, int, unsigned long) = nullptr;
        int (*fakeKey) (Display*, unsigned int, int, unsigned long) = nullptr;
        int (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
        int (*getAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
        int (*xFree) (void*) = nullptr;
        XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    };

    /** Where pad 0's launch corner lies in the main editor frame, from a frame made here. */
    juce::Point<float> padLaunchPointInFrame (juce::Point<int>& frameSize)
    {
        TavrinProcessor reference;
        std::unique_ptr<juce::AudioProcessorEditor> frame (reference.createEditor());
        frameSize = { frame->getWidth(), frame->getHeight() };
        auto* ap = dynamic_cast<AP_Editor*> (frame.get());
        auto* container = ap != nullptr ? dynamic_cast<Tavrin_Editor*> (ap->getLayout().getContent()) : nullptr;
        auto* pad = container != nullptr ? container->getPad (0) : nullptr;
        if (pad == nullptr)
            return { -1.0f, -1.0f };
        return frame->getLocalPoint (pad, juce::Point<float> (8.0f, 8.0f));
    }
}

TEST (RealHostPointer, aClickOnAPadOfTheHostedEditorLeavesThePlugInPlayingAndOnScreen)
{
    test::ScopedDataRoots roots;
    ScopedXErrorTrap xErrors;
    XPointer pointer;
    ASSERT_TRUE (pointer.isReady()) << "libX11 and libXtst with a display";

    juce::Point<int> referenceSize;
    const auto inFrame = padLaunchPointInFrame (referenceSize);
    ASSERT_GE (inFrame.x, 0.0f) << "the main editor shows a pad";

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = loadBuiltPlugin (formats, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    auto editor = showEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (hasTakenTheFramesSize (*editor));
    test::pumpFor (500);

    // The host's view may scale the frame: the pad keeps its place relative to the frame.
    const auto scale = (float) editor->getWidth() / (float) referenceSize.x;
    const auto target = editor->getScreenPosition() + (inFrame * scale).roundToInt();
    // The plug-in's pop-ups are windows of its own connection, on top of the host's.
    const auto before = pointer.shownTopLevelWindows();
    const auto menuIsShown = [&]
    {
        for (auto w : pointer.shownTopLevelWindows())
            if (std::find (before.begin(), before.end(), w) == before.end())
                return true;
        return false;
    };

    // Pad 0 is a loop slot armed to record: a left click on its corner launches it, no menu.
    pointer.click (target);
    test::pumpFor (500);
    EXPECT_FALSE (menuIsShown()) << "a left click on an armed pad opens no menu";
    pointer.pressEscape();
    test::pumpFor (300);

    pointer.click (target, 3);
    EXPECT_TRUE (test::pumpUntil (menuIsShown, 5000)) << "a right click shows the pad's menu inside the host";
    test::pumpFor (200); // painted, for the screenshot
    test::ui::writeArtefact (pointer.screenshot(), "real_host_pad_menu");
    pointer.pressEscape();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! menuIsShown(); }, 5000)) << "Escape closes the menu";

    EXPECT_TRUE (editor->isShowing());
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin ((float) (block * 512 + i) * 0.05f));
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, 512))) << block;
    }

    editor.reset();
    test::pumpFor (100);
    plugin->releaseResources();
    plugin.reset();
    EXPECT_EQ (ScopedXErrorTrap::otherErrors(), 0) << "X error code " << ScopedXErrorTrap::lastOtherCode();
}

// Hosts move processing between threads (a render, a freeze, another device). Inside a host
// the plug-in is a library the host opened, whose per-thread storage would be allocated on a
// thread's first touch: the first block on each new thread allocates no more than any later
// block there. (JUCE 7.0.5's VST3 wrapper copies a channel map in every block, the same
// count in each; the plug-in's own block path is held to zero in ProcessBlockAllocationTest.)
TEST (RealHost, theBuiltVst3AllocatesNothingExtraInTheFirstBlockOnEachNewThread)
{
    test::ScopedDataRoots roots;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = loadBuiltPlugin (formats, error);
    ASSERT_NE (plugin, nullptr) << error;

    test::HostTransport head;
    plugin->setPlayHead (&head);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    // The first thread sets up what the plug-in makes once; every later one is new to it.
    constexpr int blocks = 8;
    for (int thread = 0; thread < 4; ++thread)
    {
        std::vector<std::size_t> perBlock;
        std::thread audio ([&] {
            test::AudioThreadProbe probe (false);
            std::size_t before = 0;
            for (int block = 0; block < blocks; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, 0.25f * std::sin ((float) (block * 512 + i) * 0.05f));
                midi.clear();
                probe.start();
                plugin->processBlock (buffer, midi);
                probe.stop();
                perBlock.push_back (probe.allocations() - before);
                before = probe.allocations();
                head.advance (512);
            }
        });
        audio.join();
        if (thread > 0)
            EXPECT_EQ (perBlock.front(), perBlock.back()) << "the first block on new thread " << thread;
        test::pumpFor (20);
    }

    plugin->releaseResources();
    plugin.reset();
}

} // namespace vst3_host_test

// Xlib's macros would break the files compiled after this one in its batch.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
