#pragma once

#include "CachedPicture.h"
#include "PlacedPictures.h"

#include "ColorShiftingComponent.h"
#include "ParamValueWatcher.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "ui/modulation/ParamLinkableComponent.h"
#include <juce_audio_processors/juce_audio_processors.h>

/** The program's on/off button, the view of one MidiParam: a press toggles the parameter
    (momentary parameters are on while held), the face shows the parameter's icon or name in
    its colour, a glow tells that the parameter is armed for MIDI learn or modulated, and a
    right click opens the parameter's MIDI menu. Every press makes the parameter the shared
    last-touched one. Message thread. */
class OB_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    /** parameter must not be null; it is held weakly and may die before the button. */
    explicit OB_Button (MidiParam* parameter);
    ~OB_Button() override;

    /** JUCE's button edge bits (1 left, 2 right, 4 top, 8 bottom); 0 gives rounded corners. */
    void setConnectedEdges (int flags);
    int getConnectedEdges() const noexcept { return connectedEdges; }

    /** The bound parameter; once it has died, a private "button" parameter owned by this
        button. Never null. */
    MidiParam* getMidiParam();

    /** Called after every accepted press. */
    std::function<void()> onClick;

    /** Height of the name's font for a button without an icon, pixels. */
    static float getNameFontHeight (int buttonHeight) noexcept { return (float) juce::jmin (buttonHeight - 6, 14); }

    /** The glow currently applied (radius 0 when none). */
    const juce::GlowEffect& getGlow() const noexcept { return glow; }
    float getGlowRadius() const noexcept { return glowRadius; }
    juce::Colour getGlowColour() const noexcept { return glowColour; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

private:
    void applyGlowAndColours();
    void bind (MidiParam* p);
    MidiParam* liveParam() const { return parameter.get(); }
    void updatePaintedIcon (const ParameterValueObject& vo, bool on, bool lightTheme, bool highlightWhenOff);

    /** A drawable path that paints its fill, its stroke or both, as DrawableShape paints
        them: each alone is one fill, whose kept picture blends to the same pixels. */
    struct IconDrawable : public juce::DrawablePath
    {
        enum Part { both, fillPart, strokePart } part = both;
        void paint (juce::Graphics&) override;
    };

    /** The icon as the last paint drew it, with what it was made from. */
    struct PaintedIcon
    {
        CachedPicture::Key key;
        juce::Path source;
        juce::FillType fill, strokeFill;
        std::unique_ptr<juce::DrawablePath> drawable;
        juce::Colour base;
        bool hasIcon = false;
        int generation = 0;
        PlacedPictures fillPictures { 2 }, strokePictures { 2 };
    } painted;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::GlowEffect glow;
    float glowRadius = 0.0f;
    juce::Colour glowColour { 0xffffffff };
    // Holds the parameter weakly, so one that dies first is never touched again.
    std::unique_ptr<ParamValueWatcher> attachment;
    int connectedEdges = 12;
    juce::WeakReference<MidiParam> parameter;
    std::unique_ptr<MidiParam> ownParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OB_Button)
};

/** A DrawablePath from a value object's icon (0 the off look, 1 the on look) with its fill and
    stroke fill, stroke 1.75 with curved joints. The path may be empty. */
std::unique_ptr<juce::DrawablePath> createParamIconDrawable (const ParameterValueObject& vo, int which);
