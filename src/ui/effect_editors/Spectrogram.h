#pragma once

#include "ui/widgets/SyncRepaintComponent.h"
#include <vector>

class FFT_History;
struct FFTFrame;

/** The frame history of a bar as a picture: one column per frame, the frequency (mel axis,
    20 Hz at the bottom), the mel band or the cepstral coefficient upwards, in one of seven
    modes of the box at the top left. Each paint draws only the frames written since the
    last one (a frame that was never computed leaves its column as it was), so a mode change
    colours new columns only; a gold line marks where the history writes. Message thread;
    the history must outlive the view. */
class Spectrogram : public SyncRepaintComponent
{
public:
    /** Ids of the mode box. */
    enum Mode
    {
        fftMagnitude = 1,
        fftPhase,
        fftChange,
        melSpectrum,
        melChange,
        cepstrum,
        cepstrumChange
    };

    explicit Spectrogram (FFT_History* history);
    ~Spectrogram() override;

    /** The value of one pixel of a frame in the selected mode; v is the height, 0..1 (0 the
        bottom). Negative values carry no level. Message thread. */
    float getValueAt (const FFTFrame& frame, float v) const;
    /** The same for a given mode id (any other id reads as "Mel FFT"). */
    static float getValueAt (const FFTFrame& frame, float v, int mode);

    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    /** One column per history frame, as high as the view. */
    const juce::Image& getPicture() const noexcept { return picture; }
    /** The next history frame the picture will draw. */
    int getDrawnIndex() const noexcept { return drawnIndex; }

    /** Frequencies of the grid lines (30 Hz to 20 kHz), lowest first. */
    static const std::vector<float>& getGridFrequencies();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Draws every frame from drawnIndex up to the history's write index into the picture. */
    void catchUp();
    void paintGrid (juce::Graphics&, int width, int height) const;
    void paintLitFrame (juce::Graphics&);

    FFT_History* history;
    juce::Image picture;
    juce::ComboBox modeBox;
    int drawnIndex = 0;
    /** One column's colours, read under the history's lock and written after it. */
    std::vector<juce::PixelARGB> column;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
