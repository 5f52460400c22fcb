// Start-up checks that the libraries the download path links against are usable.
#pragma once

namespace tk {

// libcurl must be initialisable and built with TLS, since track pages and audio are served over
// https; a build without it would only fail later, at the first download. Throws
// std::runtime_error naming what is missing.
void check_media_facility();

}  // namespace tk
