#include "PresetsComboBox.h"
#include "core/InternalPlugin.h"

PresetsComboBox::PresetsComboBox (juce::AudioProcessor& p) : OB_ComboBox ("presets"), processor (p)
{
    processor.addListener (this);
    if (auto* ip = dynamic_cast<InternalPlugin*> (&processor))
        ip->addChangeListener (this);
    onChange = [this] { picked(); };
    refresh();
}

PresetsComboBox::~PresetsComboBox()
{
    processor.removeListener (this);
    if (auto* ip = dynamic_cast<InternalPlugin*> (&processor))
        ip->removeChangeListener (this);
}

void PresetsComboBox::refresh()
{
    auto* ip = dynamic_cast<InternalPlugin*> (&processor);
    if (ip == nullptr)
        return;
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    const auto names = ip->getPresetNames();
    const auto current = ip->getCurrentPresetName();
    clear (juce::dontSendNotification);
    addItemList (names, 1);
    const auto index = names.indexOf (current);
    if (index >= 0)
        setSelectedItemIndex (index, juce::dontSendNotification);
    else
        setText (current, juce::dontSendNotification);
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetsComboBox> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->refresh();
                                     });
}

void PresetsComboBox::picked()
{
    if (refreshing || getSelectedItemIndex() < 0)
        return;
    if (auto* ip = dynamic_cast<InternalPlugin*> (&processor))
        ip->loadPreset (getText(), false);
}
