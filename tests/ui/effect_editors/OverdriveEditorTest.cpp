/*
 * Opens the overdrive's editor on a fresh processor and checks its layout, its scope feed, the
 * coupling between curve view and sliders, and its behaviour at small sizes. Each test builds the
 * processor first and the editor after it, so the editor goes away before the processor it shows.
 * The tests act on one side, with samples in a queue or a mouse drag, and read the result on the
 * other.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "effects/saturation/OverdriveProcessor.h"
#include "ui/effect_editors/DynamicsCurveGraph.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/OverdriveUI.h"

namespace overdrive_editor_test
{

using namespace juce;
using namespace test::ui;
using OD = OverdriveProcessor;

namespace
{
    class OverdriveEditor : public test::fxui::EditorTest {};
}

TEST_F (OverdriveEditor, ThreeSectionsAtTheNaturalSize)
{
    OD p;
    auto ui = test::fxui::openEditorAs<OverdriveUI> (p);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 700, 220));
    EXPECT_EQ (ui->getScope().getBounds(), Rectangle<int> (24, 12, 280, 142));
    // The cast proves which editor sits inside, and the null check is an ASSERT because the next
    // lines dereference the pointer.
    auto* eq = dynamic_cast<MultiBandEQ_UI*> (&ui->getEqualiserEditor());
    ASSERT_NE (eq, nullptr) << "the inner equaliser's own editor";
    EXPECT_EQ (&eq->getProcessor(), &p.getEqualiser());
    EXPECT_EQ (eq->getBounds(), Rectangle<int> (308, 12, 140, 203));
    EXPECT_EQ (ui->getCurveView().getBounds(), Rectangle<int> (472, 12, 188, 188));

    struct Placed { int index; Rectangle<int> bounds; };
    const Placed placed[] = {
        { OD::preGainIndex, { 0, 0, 20, 220 } },
        { OD::fattenIndex, { 24, 158, 53, 62 } },
        { OD::distBIndex, { 88, 158, 53, 62 } },
        { OD::distCIndex, { 142, 158, 53, 62 } },
        { OD::distDIndex, { 196, 158, 53, 62 } },
        { OD::distEIndex, { 250, 158, 53, 62 } },
        { OD::thresholdIndex, { 455, 12, 15, 188 } },
        { OD::ratioIndex, { 472, 200, 188, 15 } },
        { OD::gainIndex, { 665, 12, 15, 188 } },
        { OD::mixIndex, { 682, 12, 15, 188 } },
    };
    for (const auto& k : placed)
    {
        EXPECT_EQ (ui->getKnob (k.index)->getBounds(), k.bounds) << "knob " << k.index;
        EXPECT_TRUE (ui->getKnob (k.index)->isVisible());
    }
    EXPECT_TRUE (ui->getKnob (OD::distCIndex)->alwaysRotary) << "distortion captions below their knobs";
    for (int i : { (int) OD::enabledIndex, (int) OD::lowIndex, (int) OD::midIndex, (int) OD::midHiIndex, (int) OD::hiIndex })
        EXPECT_FALSE (ui->getKnob (i)->isVisible()) << "knob " << i;

    // The scope shows the overdrive's own scope queue.
    test::fxui::OnScreen screen (*ui, 700, 220);
    // Alternating samples at plus and minus 0.9 give a known peak of 0.9 whichever stretch of the
    // burst the scope looks at.
    float burst[400];
    for (int i = 0; i < 400; ++i)
        burst[i] = i % 2 == 0 ? 0.9f : -0.9f;
    p.getScopeQueue().push (burst, 400);
    // Set by hand so that the scope is painted in this very snapshot, which also has to empty the
    // queue.
    ui->getScope().needsRepaint = true;
    const auto image = screen.snapshot();
    EXPECT_EQ (p.getScopeQueue().getNumReady(), 0);
    EXPECT_NEAR (ui->getScope().getPeak(), 0.9f, 1.0e-4f);
    writeArtefact (image, "overdrive-editor-with-scope");
}

TEST_F (OverdriveEditor, ADragInTheCurveMovesTheInnerCompressorAndTheLinkedSliders)
{
    OD p;
    auto ui = test::fxui::openEditorAs<OverdriveUI> (p);
    ASSERT_NE (ui, nullptr);
    test::fxui::OnScreen screen (*ui, 700, 220);
    auto& curve = ui->getCurveView();
    auto* innerThreshold = p.getCompressor().getParamAt (CompressorProcessor::thresholdIndex);
    auto* innerRatio = p.getCompressor().getParamAt (CompressorProcessor::ratioIndex);

    // A quarter down and three quarters across, through the real mouse path.
    const auto from = curve.getBounds().getCentre();
    // The view is 188 px square, so 141 and 47 are three quarters and one quarter: the threshold
    // becomes -60 x 0.25 = -15 and the ratio 0.1 + 0.9 x 0.75 = 0.775.
    const Point<int> to (curve.getX() + 141, curve.getY() + 47);
    ASSERT_TRUE (dragOnScreen (*ui, from, to, 6));
    test::deliverPending();
    EXPECT_NEAR (innerThreshold->getRealValue(), -60.0f * 47.0f / 188.0f, 0.05f);
    EXPECT_NEAR (innerRatio->getRealValue(), 0.1f + 0.9f * 141.0f / 188.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (p.getParamAt (OD::thresholdIndex)->getRealValue(), innerThreshold->getRealValue());
    EXPECT_FLOAT_EQ (p.getParamAt (OD::ratioIndex)->getRealValue(), innerRatio->getRealValue());
    // Equal values could still be two copies; the same value object behind slider and inner
    // parameter means they cannot drift apart.
    EXPECT_EQ (ui->getKnob (OD::thresholdIndex)->getMidiParam()->getValueObject(), innerThreshold->getValueObject());
    EXPECT_EQ (ui->getKnob (OD::ratioIndex)->getMidiParam()->getValueObject(), innerRatio->getValueObject());
    EXPECT_FALSE (innerThreshold->isInGesture());
}

TEST_F (OverdriveEditor, TinySizesGiveNoNegativeBounds)
{
    OD p;
    auto ui = test::fxui::openEditorAs<OverdriveUI> (p);
    ASSERT_NE (ui, nullptr);
    // The first three are smaller than the margins and rows of the natural layout, where a plain
    // subtraction would go below zero; the last is narrow but tall.
    for (auto size : { Point<int> (60, 30), Point<int> (10, 10), Point<int> (0, 0), Point<int> (120, 400) })
    {
        ui->setSize (size.x, size.y);
        for (auto* child : ui->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << size.toString();
            EXPECT_GE (child->getHeight(), 0) << size.toString();
        }
        snapshot (*ui); // paints without trouble
    }
}

} // namespace overdrive_editor_test
