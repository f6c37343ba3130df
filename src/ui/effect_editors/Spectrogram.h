#pragma once

#include "ui/widgets/SyncRepaintComponent.h"

class FFT_History;
struct FFTFrame;

/** The frame history of a bar as a picture: one column per frame, the frequency (mel axis,
    20 Hz at the bottom), the mel band or the cepstral coefficient upwards, in one of seven
    modes of the box at the top left. Each paint draws only the frames written since the
    last one; a gold line marks where the history writes. Message thread; the history must
    outlive the view. */
class Spectrogram : public SyncRepaintComponent
{
public:
    explicit Spectrogram (FFT_History* history);
    ~Spectrogram() override;

    /** The value of one pixel of a frame in the selected mode; v is the height, 0..1. */
    float getValueAt (const FFTFrame& frame, float v) const;

    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    const juce::Image& getPicture() const noexcept { return picture; }
    /** The next history frame the picture will draw. */
    int getDrawnIndex() const noexcept { return drawnIndex; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    FFT_History* history;
    juce::Image picture;
    juce::ComboBox modeBox;
    int drawnIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
