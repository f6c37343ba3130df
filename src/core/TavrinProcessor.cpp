#include "TavrinProcessor.h"
#include "Constants.h"
#include "FileUtils.h"
#include "engine/EffectsHost.h"
#include "ui/pads/Tavrin_Editor.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/StyleSheet.h"

TavrinProcessor::TavrinProcessor() : InternalPlugin (stereoBuses())
{
    typeId = 30;
    armToRecord = true;

    auto lastProject = getLastProjectFile();
    if (lastProject != juce::File() && ! lastProject.existsAsFile())
        writeFileSafely (lastProject, [] (juce::OutputStream&) { return true; });

    addCommand ("Rec New Loop", 0xFFFF0000, 2, false);
    addCommand ("Stack New Loop", 0xFFFF0000, 2, false);
    addCommand ("Add New Loop", 0xFF808080, 2, true);
    addCommand ("Rec Current Loop", 0xFFFF0000, 1, true);
    addCommand ("Play Current Loop", 0xFF008000, 2, true);
    addCommand ("Stop Current Loop", 0xFF0000FF, 2, true);
    addCommand ("Stack Current Loop", 0xFFFF0000, 1, true);
    addCommand ("Clear Current Loop", 0xFF808080, 2, true);

    masterSync = addParam (new MidiParam ("Master Sync", juce::NormalisableRange<float> (0.0f, 1.0f)));
    masterSync->setButtonMode (false);
    masterSync->isMeta = true;
    masterSync->setLabel ("Sync to DAW");
    masterSync->getValueObject()->colour = 0xFFFFD700;
    masterSync->setDefault (1.0f, true);
    masterSync->setRealValue (1.0f);

    stackDecay = addParam (new MidiParam ("Stack Decay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stackDecay->setFullRange (-120.0f, 0.0f);
    stackDecay->setSkewForCentre (-12.0f);
    stackDecay->setUnits ("dB");
    stackDecay->setDefault (0.95f, true);
    stackDecay->setRealValue (-6.0f);

    thruNode.getVolume().setLabel ("Thru");
    loopsNode.getVolume().setLabel ("Loops");
    auto* thruVolume = addParam (new MidiParam ("Thruput Volume", &thruNode.getVolume()));
    thruVolume->applyValue (0.05f, false);
    addParam (new MidiParam ("Loops Volume", &loopsNode.getVolume()));

    addCommand ("Next Loop", 0xFFD3D3D3, 2, false)->isMeta = false;
    addCommand ("Previous Loop", 0xFFD3D3D3, 2, false)->isMeta = false;

    registerParameters();
}

TavrinProcessor::~TavrinProcessor()
{
    // An apply walks the parameters: it must end before any member goes.
    stopLoadSave();
}

juce::File TavrinProcessor::getLastProjectFile()
{
    return DataFolders::child (userDataRoot, "lastProject.flc");
}

MidiParam* TavrinProcessor::addCommand (const juce::String& name, juce::uint32 colour, int buttonMode, bool wholeViaBeatIndex)
{
    auto* p = addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setButtonMode (buttonMode == 2);
    p->isMeta = true;
    p->getValueObject()->colour = colour;
    if (wholeViaBeatIndex)
        p->setBeatQuantisation (6);
    else
        p->getValueObject()->integerValues = true;
    return p;
}

void TavrinProcessor::prepare (double, int blockSize)
{
    if (padScratch.getNumChannels() != 2 || padScratch.getNumSamples() != blockSize)
        padScratch.setSize (2, blockSize);
    thruBuffer.setSize (2, 2 * blockSize);
    loopsBus.setSize (2, 2 * blockSize);
    preparedBlock = 2 * blockSize;
    thruNode.prepare (getSampleRate(), blockSize);
    loopsNode.prepare (getSampleRate(), blockSize);
}

void TavrinProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    auto rms = [&buffer, n] (int ch) { return (n == 0 || buffer.hasBeenCleared()) ? 0.0f : buffer.getRMSLevel (ch, 0, n); };
    inputLevel[0] = c > 0 ? rms (0) : 0.0f;
    if (c > 1)
        inputLevel[1] = rms (1);

    if (n > preparedBlock || c == 0)
        return; // more than prepared for: pass the block on untouched

    thruBuffer.setSize (2, n, true, true, true);
    loopsBus.setSize (2, n, true, true, true);
    thruBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    if (c > 1)
        thruBuffer.copyFrom (1, 0, buffer, 1, 0, n);
    else
        thruBuffer.clear (1, 0, n);

    // The pads join here: each gets a copy of the input and adds its render to the loops bus.
    buffer.clear();
    loopsBus.clear();

    loopsNode.process (loopsBus);
    thruNode.process (thruBuffer);

    buffer.addFrom (0, 0, loopsBus, 0, 0, n);
    buffer.addFrom (0, 0, thruBuffer, 0, 0, n);
    if (c > 1)
    {
        buffer.addFrom (1, 0, loopsBus, 1, 0, n);
        buffer.addFrom (1, 0, thruBuffer, 1, 0, n);
    }

    outputLevel[0] = rms (0);
    if (c > 1)
        outputLevel[1] = rms (1);
}

void TavrinProcessor::parameterValueChanged (int index, float)
{
    if (isLoadingOrBusy())
        return;
    auto* p = getParam (index);
    if (p == masterSync)
        hostSync = masterSync->getRealValue() != 0.0f;
    // Stack Decay and the loop commands act on the pads.
}

void TavrinProcessor::saveExtraState (juce::ValueTree tree)
{
    auto own = tree.getOrCreateChildWithName ("Tavrin", nullptr);
    // The master effects belong to the project as much as the pads do.
    if (auto* chain = getEffectsHost())
        chain->saveState (own.getOrCreateChildWithName ("mainChain", nullptr));
}

void TavrinProcessor::loadExtraState (juce::ValueTree tree)
{
    auto own = tree.getChildWithName ("Tavrin");
    auto chainState = own.getChildWithName ("mainChain");
    if (chainState.isValid())
        if (auto* chain = getEffectsHost())
            chain->loadState (chainState);
}

juce::Component* TavrinProcessor::createUI()
{
    return new Tavrin_Editor (*this);
}

juce::AudioProcessorEditor* TavrinProcessor::createEditor()
{
    auto* content = createUI();

    // The usage session starts here once the web client has its session request.

    auto* editor = new AP_Editor (content, this);
    editor->getLayout().showPresetControls();
    editor->resized();

    auto seed = juce::Colour (0xFF00008B).withBrightness (0.25f);
    seed = seed.withSaturation (juce::jmin (1.0f, seed.getSaturation() * 0.5f));
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        sheet->setSeedColour (seed);
    return editor;
}
