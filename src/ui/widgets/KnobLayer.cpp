/*
 * Turns four embedded SVG drawings into drawables in a theme's colours and keeps the results for
 * reuse. createDrawing first searches a shared store by layer and both colours; on a miss it takes
 * the text from getArtwork, passes it through tint, parses it, replaces white and stores the
 * outcome. What a caller receives is a copy, so the stored drawing stays free of any parent
 * component. The store takes no lock, so calls have to stay on one thread.
 */
#include "KnobLayer.h"
#include <array>
#include <vector>

using namespace juce;

namespace
{
    // The knob's own artwork. Every colour that should follow the theme is a pure grey in
    // upper-case hex; "#EEEEFF" (the pointer) deliberately is not.

    const char* const trackArtwork = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="161" height="160" viewBox="0 0 161 160">
  <defs>
    <radialGradient id="trackShade" cx="80" cy="80" r="79" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#000000" stop-opacity="0"/>
      <stop offset="0.9" stop-color="#000000" stop-opacity="0"/>
      <stop offset="0.975" stop-color="#000000" stop-opacity="0.55"/>
    </radialGradient>
    <radialGradient id="trackRim" cx="80" cy="64" r="63" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#222222"/>
      <stop offset="0.89" stop-color="#888888"/>
      <stop offset="1" stop-color="#555555"/>
    </radialGradient>
  </defs>
  <path d="M16.41 127.4 A79.4 79.4 0 1 1 144.39 127.4 A7.4 7.4 0 0 1 132.46 118.64 A64.6 64.6 0 1 0 28.34 118.64 A7.4 7.4 0 0 1 16.41 127.4 Z" fill="url(#trackShade)"/>
  <path d="M16.41 127.4 A79.4 79.4 0 1 1 144.39 127.4 A7.4 7.4 0 0 1 132.46 118.64 A64.6 64.6 0 1 0 28.34 118.64 A7.4 7.4 0 0 1 16.41 127.4 Z" fill="none" stroke="url(#trackRim)" stroke-width="2"/>
</svg>)svg";

    // The pointer is 7 wide from x = 63, so its middle lies at 66.5, the centre of the 133 box.
    // Moving it off that line would make it wobble when the drawing is turned about its centre.
    const char* const bodyArtwork = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
  <defs>
    <radialGradient id="bodyShade" cx="66.5" cy="66.5" r="50.5" gradientUnits="userSpaceOnUse">
      <stop offset="0.595" stop-color="#1E1E1E" stop-opacity="0.22"/>
      <stop offset="0.8" stop-color="#030303" stop-opacity="0.5"/>
    </radialGradient>
    <linearGradient id="bodyRim" x1="0" y1="0" x2="0" y2="133" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#666666"/>
      <stop offset="1" stop-color="#333333"/>
    </linearGradient>
    <linearGradient id="bodyEdge" x1="0" y1="21" x2="0" y2="112" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#666666"/>
      <stop offset="1" stop-color="#000000" stop-opacity="0.12"/>
    </linearGradient>
  </defs>
  <circle cx="66.5" cy="66.5" r="50.5" fill="url(#bodyShade)" stroke="url(#bodyRim)" stroke-width="32" stroke-opacity="0.66"/>
  <circle cx="67" cy="66" r="46" fill="#444444"/>
  <circle cx="66.5" cy="66.5" r="45.5" fill="none" stroke="url(#bodyEdge)" stroke-width="1"/>
  <rect x="63" y="3" width="7" height="17" rx="3" fill="#EEEEFF" style="mix-blend-mode:plus-lighter"/>
</svg>)svg";

    // The ring is one path of two circles, radius 66.5 outside and 46 inside. Both run the same
    // way round, so it is the even-odd rule that leaves the hole; a non-zero fill would cover the
    // face as well.
    const char* const lightArtwork = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
  <defs>
    <linearGradient id="ringLight" x1="0" y1="0" x2="0" y2="133" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="white" stop-opacity="0.6"/>
      <stop offset="0.34" stop-color="#CCCCCC" stop-opacity="0"/>
      <stop offset="0.73" stop-color="#3E3E3E" stop-opacity="0.46"/>
      <stop offset="1" stop-color="#000000" stop-opacity="0.7"/>
    </linearGradient>
    <radialGradient id="ringRim" cx="66.5" cy="0" r="133" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="white"/>
      <stop offset="0.3" stop-color="#CCCCCC" stop-opacity="0.66"/>
      <stop offset="1" stop-color="#111111" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="faceLight" x1="0" y1="21" x2="0" y2="112" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#181818" stop-opacity="0.33"/>
      <stop offset="1" stop-color="#7E7E7E" stop-opacity="0.33"/>
    </linearGradient>
    <linearGradient id="faceRim" x1="0" y1="21" x2="0" y2="112" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="white" stop-opacity="0.6"/>
      <stop offset="1" stop-color="#333333" stop-opacity="0.4"/>
    </linearGradient>
  </defs>
  <path fill-rule="evenodd" fill="url(#ringLight)" stroke="url(#ringRim)" stroke-width="2" d="M0 66.5 A66.5 66.5 0 1 0 133 66.5 A66.5 66.5 0 1 0 0 66.5 Z M21 66 A46 46 0 1 0 113 66 A46 46 0 1 0 21 66 Z"/>
  <circle cx="66.5" cy="66.5" r="45.5" fill="url(#faceLight)" stroke="url(#faceRim)" stroke-width="1"/>
</svg>)svg";

    // The gradient transform flattens each glow without moving it: the centre goes to 11.5 *
    // 0.6844 + 3.63 = 11.5 again, while the vertical radius shrinks from 14.29 to about 9.8.
    // Changing the scale therefore needs a new translation too.
    const char* const glowArtwork = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
  <defs>
    <radialGradient id="glowRight" cx="69" cy="11.5" r="14.29" gradientUnits="userSpaceOnUse" gradientTransform="translate(0 3.63) scale(1 0.6844)">
      <stop offset="0" stop-color="white"/>
      <stop offset="0.955" stop-color="white" stop-opacity="0"/>
    </radialGradient>
    <radialGradient id="glowLeft" cx="65" cy="11.5" r="14.29" gradientUnits="userSpaceOnUse" gradientTransform="translate(0 3.63) scale(1 0.6844)">
      <stop offset="0" stop-color="white"/>
      <stop offset="0.955" stop-color="white" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <rect x="63" y="3" width="7" height="17" rx="3" fill="#EEEEFF"/>
  <rect x="55" y="0" width="27" height="30" rx="3" fill="url(#glowRight)" fill-opacity="0.35" style="mix-blend-mode:plus-lighter"/>
  <rect x="51" y="0" width="27" height="30" rx="3" fill="url(#glowLeft)" fill-opacity="0.35" style="mix-blend-mode:plus-lighter"/>
</svg>)svg";
}

namespace
{
    /** The drawings made so far, deleted with JUCE's other shared objects (they are components). */
    struct KnobDrawings : public DeletedAtShutdown
    {
        // Layer, base and white together are the key. A null drawing is a valid entry: it records
        // that the text did not parse, so the attempt is not repeated.
        struct Made
        {
            int layer;
            Colour base, white;
            String text;
            std::unique_ptr<Drawable> drawing;
        };
        std::vector<Made> made;

        // Clears the static instance pointer, which would otherwise dangle once shutdown has
        // deleted this object.
        ~KnobDrawings() override { clearSingletonInstance(); }
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (KnobDrawings)
    };
    JUCE_IMPLEMENT_SINGLETON (KnobDrawings)
}

String KnobLayer::getArtwork (int layer)
{
    switch (layer)
    {
        case 0: return trackArtwork;
        case 1: return bodyArtwork;
        case 2: return lightArtwork;
        case 3: return glowArtwork;
        default: return {};
    }
}

String KnobLayer::tint (const String& text, Colour base)
{
    // One pass over the text gives what replacing every grey in turn, from black to white,
    // gives: each "#" and its six digits are mapped through the same steps in the same order.
    struct Step
    {
        // Six hex digits without the "#", since toDisplayString (false) leaves out the alpha.
        String from, to;
    };
    std::array<Step, 257> steps;
    for (int i = 0; i <= 256; ++i)
    {
        const auto b = (float) i / 256.0f;
        // The digits come out in upper case and are compared exactly, so a lower-case grey in the
        // artwork would stay untinted. Example: step 34 has brightness 34 / 256, which times 255
        // is 33.87 and rounds to 34, hex 22; "#222222" thus becomes base at that brightness.
        steps[(size_t) i] = { Colours::white.withBrightness (b).toDisplayString (false),
                              base.withBrightness (b).toDisplayString (false) };
    }

    String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        result << String::charToString (c);
        if (c != '#')
            continue;
        // Looks ahead with a second pointer, leaving p just behind the "#". If the six characters
        // match no grey, as in "url(#trackShade)", the outer loop goes on to copy them one by one.
        auto end = p;
        int digits = 0;
        while (digits < 6 && ! end.isEmpty())
        {
            ++end;
            ++digits;
        }
        if (digits < 6)
            continue;
        auto token = String (p, end);
        bool replaced = false;
        // There is no early exit on a match, because the new token may itself be a grey that a
        // later step has to map again.
        for (auto& step : steps)
            if (token == step.from)
            {
                token = step.to;
                replaced = true;
            }
        if (replaced)
        {
            result << token;
            p = end;
        }
    }
    // The word is replaced after the pass, so the colour put in its place does not go through the
    // grey steps.
    return result.replace ("white", "#" + steps[256].to);
}

std::unique_ptr<Drawable> KnobLayer::createDrawing (int layer, Colour base, Colour white, String& drawingText)
{
    // Every knob of a theme shares its few tints; parsing the artwork is the costly part.
    auto& made = KnobDrawings::getInstance()->made;
    for (auto& m : made)
        if (m.layer == layer && m.base == base && m.white == white)
        {
            drawingText = m.text;
            // A drawable is a component and can have only one parent, so each caller needs an
            // object of its own.
            return m.drawing != nullptr ? m.drawing->createCopy() : nullptr;
        }

    KnobDrawings::Made m { layer, base, white, tint (getArtwork (layer), base), nullptr };
    if (auto xml = parseXML (m.text); xml != nullptr && xml->hasTagName ("svg"))
        m.drawing = Drawable::createFromSVG (*xml);
    // Done before the drawing is stored, which is why white belongs to the key. The stored text is
    // not affected: it shows the tint only.
    if (m.drawing != nullptr)
        m.drawing->replaceColour (Colours::white, white);
    // New entries go to the back, so the front one is the oldest made, however recently it was
    // used. 64 entries hold all four layers for 16 colour pairs; copies already handed out outlive
    // the removal.
    if (made.size() >= 64)
        made.erase (made.begin());
    made.push_back (std::move (m));
    drawingText = made.back().text;
    return made.back().drawing != nullptr ? made.back().drawing->createCopy() : nullptr;
}
