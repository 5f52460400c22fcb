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

// Rules the dark look adds after BASE_STYLE's: the parts Qt would otherwise draw in its own light
// colours (scroll bars, the table's corner, the quality list, the empty area below closed
// sections). The light look does without them and so keeps Qt's own drawing there.
extern const QString DARK_ADDITIONS;

// BASE_STYLE filled from each palette (the dark one with DARK_ADDITIONS appended), built once at
// program load.
extern const QString LIGHT_STYLE;
extern const QString DARK_STYLE;

}  // namespace tk
