// The window's two looks: one style sheet template, filled from a light and a dark palette.
#pragma once

#include <QString>
#include <array>

namespace tk {

struct ThemeColour {
    const char* placeholder;  // e.g. "__TEXT__", matched whole
    const char* colour;
};

using ThemePalette = std::array<ThemeColour, 14>;

extern const ThemePalette LIGHT_PALETTE;
extern const ThemePalette DARK_PALETTE;

// The sheet with colour placeholders where the looks differ; everything else is shared.
extern const QString BASE_STYLE;

// Rules both looks add after BASE_STYLE's: message boxes, Qt's own dialogs and menus on the card's
// colours, and a focus ring on every push button.
extern const QString SHARED_ADDITIONS;

// Rules the dark look adds after the shared ones: the parts Qt would otherwise draw in its own
// light colours (scroll bars, the table's corner, the quality list, the empty area below closed
// sections), which the light look leaves to Qt; and the two shared colours that do not read on
// dark (the progress chunk under the light percentage, the website link).
extern const QString DARK_ADDITIONS;

// BASE_STYLE and SHARED_ADDITIONS filled from each palette (the dark one with DARK_ADDITIONS
// appended), built once at program load.
extern const QString LIGHT_STYLE;
extern const QString DARK_STYLE;

// Links drawn outside the sheet (the history table's artist cells) in each look: the light look's
// blue reads on the dark table at 3.1 to 3.4:1 only, so the dark look takes its accent colour.
inline constexpr const char* LIGHT_LINK_COLOUR = "#2563EB";
inline constexpr const char* DARK_LINK_COLOUR = "#60A5FA";

}  // namespace tk
