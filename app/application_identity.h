// How the desktop knows the window: its application name, which X11 makes the window's class,
// and its desktop entry, which Wayland takes as the app id.
#pragma once

namespace tk {

// Names the running application after APP_TITLE and its desktop entry, so a dock matches the
// window to its launcher (whose StartupWMClass is written from the same constant). Needs the
// application object.
void set_application_identity();

}  // namespace tk
