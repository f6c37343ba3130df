/*
 * Covers the editor of an empty slot, whose buttons choose a modulator type, and the lookups that
 * lead from a type to its icon and its editor. A click stores the type in the slot and raises a
 * flag, and the slot object itself stays the same. The later tests run over types 0 to 5 to check
 * that each has a distinct icon and the matching editor, that an editor keeps its modulator alive,
 * and that it draws in both themes.
 */
#include "ModEditorKit.h"
#include "modulation/AutoMod.h"
#include "ui/modulation/BlankAutoEditor.h"
#include "ui/modulation/AutoLfoEditor.h"
#include "ui/modulation/AutoADSREditor.h"
#include "ui/modulation/EnvFollAutoEditor.h"
#include "ui/modulation/MetaEditor.h"
#include "ui/modulation/SeqAutoEditor.h"

namespace blank_auto_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class BlankEditor : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        AutoMod::Ptr slot = AutoMod::create (0);
    };
}

TEST_F (BlankEditor, ButtonsSitInACentredGridOfSeventyPixelCells)
{
    BlankAutoEditor editor (slot);
    const char* captions[] = { "meta", "adsr", "lfo", "env fol", "Seq" };
    struct Case { int width; int xs[5]; };
    // Three columns of 70 make 210, centred in the width: (348 - 210) / 2 = 69 and (120 - 210) / 2
    // = -45. The last two buttons start the second row at the left again instead of being centred
    // in it.
    const Case cases[] = { { 348, { 69, 139, 209, 69, 139 } },
                           { 120, { -45, 25, 95, -45, 25 } } }; // narrower than 210: no clamping
    for (const auto& c : cases)
    {
        editor.setSize (c.width, 174);
        ASSERT_EQ (editor.getNumButtons(), 5);
        for (int i = 0; i < 5; ++i)
        {
            const auto* b = editor.getButton (i);
            EXPECT_EQ (b->getButtonText(), captions[i]);
            EXPECT_EQ (b->getBounds(), Rectangle<int> (c.xs[i], i < 3 ? 10 : 80, 70, 70)) << captions[i] << " at " << c.width;
        }
    }
}

TEST_F (BlankEditor, AClickStoresTheTypeAndRaisesTheSkipFlag)
{
    struct Case { std::vector<int> clicks; int type; };
    // Button order isn't type order: button 0 stores 5, 1 stores 3, 2 stores 1 and 3 stores 2,
    // while button 4 stores 4. Changing the order of the captions means changing this mapping too.
    const Case cases[] = { { { 4 }, 4 }, { { 0 }, 5 }, { { 1 }, 3 }, { { 2 }, 1 }, { { 3 }, 2 },
                           { { 4, 1 }, 3 } }; // the later of two clicks before a rebuild wins
    for (const auto& c : cases)
    {
        // A click changes the slot for good, so each case starts from a new one.
        auto empty = AutoMod::create (0);
        BlankAutoEditor editor (empty);
        test::modui::show (editor, 348, 174);
        for (auto index : c.clicks)
            ASSERT_TRUE (clickOnScreen (*editor.getButton (index), { 35, 35 }));
        EXPECT_EQ (empty->type.load(), c.type);
        EXPECT_TRUE (empty->cleared.load());
    }
}

TEST_F (BlankEditor, ButtonsShowTheirCaptionOverTheTypeIcon)
{
    BlankAutoEditor editor (slot);
    test::modui::show (editor, 348, 174);
    auto* seq = editor.getButton (4);
    const auto image = snapshot (*seq);
    // The icon well in 0xff555555 holds the icon's own colours.
    const auto well = Rectangle<int> (6, 70 / 3 + 6, 58, 70 - 70 / 3 - 12);
    const auto grey = countPixels (image, well, [] (Colour c) { return channelDistance (c, Colour (0xff555555)) <= 2; });
    EXPECT_GT (grey, well.getWidth() * well.getHeight() / 2);
    EXPECT_LT (grey, well.getWidth() * well.getHeight()) << "the icon is drawn into the well";
    EXPECT_TRUE (pixelIs (image, 3, 3, seq->findColour (StyleSheet::surfaceColourId)));
}

TEST (AutoModIcons, EachTypeHasItsOwnIconAndOthersNone)
{
    ensureStyleSheet();
    std::vector<Path> paths;
    for (int t = 0; t <= 5; ++t)
    {
        const auto icon = AutoMod::getIconForType (t);
        ASSERT_NE (icon, nullptr);
        EXPECT_FALSE (icon->getPath().isEmpty()) << t;
        // Each path is compared with all earlier ones in text form, so every pair of types is
        // checked once.
        for (const auto& earlier : paths)
            EXPECT_NE (earlier.toString(), icon->getPath().toString()) << t;
        paths.push_back (icon->getPath());
        EXPECT_EQ (AutoMod::create (t)->getIcon()->getPath().toString(), icon->getPath().toString());
    }
    // An unknown type still yields an icon object, only with an empty path, so callers can use the
    // result without a null check.
    EXPECT_TRUE (AutoMod::getIconForType (6)->getPath().isEmpty());
    EXPECT_TRUE (AutoMod::getIconForType (-1)->getPath().isEmpty());
}

TEST (AutoModEditors, EachTypeReturnsItsEditorHoldingTheModulator)
{
    ensureStyleSheet();
    // The index into this array is the type number, so the order of the lambdas has to follow the
    // types.
    const std::function<bool (Component*)> isRight[] = {
        [] (Component* c) { return dynamic_cast<BlankAutoEditor*> (c) != nullptr; },
        [] (Component* c) { return dynamic_cast<AutoLfoEditor*> (c) != nullptr; },
        [] (Component* c) { return dynamic_cast<EnvFollAutoEditor*> (c) != nullptr; },
        [] (Component* c) { return dynamic_cast<AutoADSREditor*> (c) != nullptr; },
        [] (Component* c) { return dynamic_cast<SeqAutoEditor*> (c) != nullptr; },
        [] (Component* c) { return dynamic_cast<MetaEditor*> (c) != nullptr; },
    };
    for (int t = 0; t <= 5; ++t)
    {
        auto mod = AutoMod::create (t);
        // The raw pointer takes no reference. Once mod is cleared, a count of 1 can only be the
        // editor's, and raw may be read only until the editor is reset.
        auto* raw = mod.get();
        std::unique_ptr<Component> editor (mod->createEditor());
        EXPECT_TRUE (isRight[t] (editor.get())) << t;
        mod = nullptr;
        EXPECT_EQ (raw->getReferenceCount(), 1) << "the editor keeps modulator " << t << " alive";
        editor.reset();
    }

    // The modulator is a temporary that loses its own reference at the end of this statement, so
    // the editor alone keeps it alive for the lines below.
    std::unique_ptr<Component> meta (AutoMod::create (5)->createEditor());
    EXPECT_EQ (meta->getBounds(), Rectangle<int> (0, 0, 400, 400));
    meta->setSize (150, 90);
    // The 60-pixel knob is centred: (150 - 60) / 2 = 45 and (90 - 60) / 2 = 15.
    EXPECT_EQ (static_cast<MetaEditor*> (meta.get())->getKnob().getBounds(), Rectangle<int> (45, 15, 60, 60));
    EXPECT_TRUE (static_cast<MetaEditor*> (meta.get())->getKnob().alwaysRotary);
}

TEST (AutoModEditors, ArtefactsOfEveryEditorInBothThemes)
{
    ensureStyleSheet();
    // The scoped transport outlives the loop, so every modulator is processed and drawn at the
    // same fixed position.
    test::modui::ScopedTransport transport;
    transport.set (1.3);
    const char* names[] = { "blank", "lfo", "follower", "adsr", "sequence", "meta" };
    for (int t = 0; t <= 5; ++t)
    {
        auto mod = AutoMod::create (t);
        juce::AudioBuffer<float> block (2, 256);
        // Both channels carry the same sine with a peak of 0.3, so a modulator that listens to its
        // input has a signal to show.
        for (int i = 0; i < 256; ++i)
            block.setSample (0, i, 0.3f * std::sin ((float) i * 0.1f)), block.setSample (1, i, block.getSample (0, i));
        MidiBuffer midi;
        mod->getSyncParam().applyValue (1.0f, false);
        mod->process (block, midi);
        const auto images = test::modui::artefactsInBothThemes (String ("modulator-editor-") + names[t], 348, 174,
                                                                [&] { return std::unique_ptr<Component> (mod->createEditor()); });
        for (const auto& image : images)
            EXPECT_FALSE (isBlank (image)) << names[t];
        EXPECT_GT (countDifferences (images[0], images[1], 8), 348 * 174 / 4) << names[t] << ": the themes differ";
    }
}

} // namespace blank_auto_editor_test
