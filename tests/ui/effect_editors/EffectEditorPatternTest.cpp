#include "ui/effect_editors/EffectEditorKit.h"
#include "core/InternalPluginFactory.h"
#include "effects/dynamics_eq/GainProcessor.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"

namespace effect_editor_pattern_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class EditorPattern : public test::fxui::EditorTest {};

    struct CountingListener : ValueTree::Listener
    {
        void valueTreePropertyChanged (ValueTree&, const Identifier& property) override { changes.add (property.toString()); }
        StringArray changes;
    };
}

TEST_F (EditorPattern, AViewOptionWrittenByOneEditorReturnsInTheNextAndInEveryInstance)
{
    std::unique_ptr<InternalPlugin> first (createInternalPlugin (AutoFilterProcessor::autoFilterTypeId));
    std::unique_ptr<InternalPlugin> second (createInternalPlugin (AutoFilterProcessor::autoFilterTypeId));
    std::unique_ptr<InternalPlugin> other (createInternalPlugin (GainProcessor::gainTypeId));
    ASSERT_NE (first, nullptr);
    {
        std::unique_ptr<Component> editor (first->createUI());
        first->setSettingsProperty ("viewRoundTrip", 3);
    }
    std::unique_ptr<Component> next (first->createUI());
    EXPECT_EQ ((int) first->getSettingsProperty ("viewRoundTrip", 0), 3);
    EXPECT_EQ ((int) second->getSettingsProperty ("viewRoundTrip", 0), 3) << "same effect, other instance";
    EXPECT_EQ ((int) other->getSettingsProperty ("viewRoundTrip", 0), 0) << "another effect keeps its own";

    // The editor frame keeps its keys in the same tree.
    EXPECT_TRUE (first->getSharedData().getSettingsTree (first->getName()).hasProperty ("viewRoundTrip"));
}

TEST_F (EditorPattern, AnUnknownKeyGivesTheDefaultAndTheSameValueAgainNotifiesNobody)
{
    GainProcessor gain;
    EXPECT_EQ (gain.getSettingsProperty ("neverWritten", "fallback").toString(), "fallback");
    EXPECT_EQ ((int) gain.getSettingsProperty ("", 7), 7);

    auto tree = gain.getSharedData().getSettingsTree (gain.getName());
    CountingListener listener;
    tree.addListener (&listener);
    gain.setSettingsProperty ("graphOption", 1.5);
    gain.setSettingsProperty ("graphOption", 1.5);
    EXPECT_EQ (listener.changes, StringArray ("graphOption")) << "only the change is announced";
    gain.setSettingsProperty ("graphOption", 2.0);
    EXPECT_EQ (listener.changes.size(), 2);
    tree.removeListener (&listener);
    EXPECT_DOUBLE_EQ ((double) gain.getSettingsProperty ("graphOption", 0.0), 2.0);
}

} // namespace effect_editor_pattern_test
