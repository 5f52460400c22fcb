#pragma once

namespace tk {

// Base64 text of a 72 x 72 RGBA PNG: the header icon of last resort.
extern const char* const EMBEDDED_HEADER_ICON_PNG_BASE64;

}  // namespace tk
