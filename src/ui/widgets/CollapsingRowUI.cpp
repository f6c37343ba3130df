#include "CollapsingRowUI.h"

using namespace juce;

CollapsingRowUI::CollapsingRowUI()
{
    setName ("CollapsingRowUI");
}

int CollapsingRowUI::getContentWidth() const
{
    int w = 0;
    for (auto* c : getChildren())
        if (c->isVisible())
            w += c->getWidth() + gap;
    return jmax (0, w - gap);
}

void CollapsingRowUI::resized()
{
    if (laying)
        return;
    const ScopedValueSetter<bool> guard (laying, true);
    int x = 0;
    for (auto* c : getChildren())
    {
        if (! c->isVisible())
            continue;
        c->setBounds (x, 0, c->getWidth(), getHeight());
        x += c->getWidth() + gap;
    }
}

void CollapsingRowUI::childBoundsChanged (Component*)
{
    resized();
}
