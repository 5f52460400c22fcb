// The program's user-interface texts, in English. QString converts them from UTF-8.
#pragma once

#include <QString>

namespace tk {

struct TextTable {
    const char* always_top = "Always on Top";
    const char* quality_low = "Low Quality (128kbps)";
    const char* quality_mid = "Standard Quality (192kbps)";
    const char* quality_high = "High Quality (320kbps)";
    const char* browse = "Browse";
    const char* open_folder = "Open";
    const char* ready = "Ready";
    const char* preparing = "Preparing...";
    const char* parsing = "Parsing Suno URL and track info...";
    const char* starting = "Starting download...";
    const char* downloading = "Downloading";
    const char* reconnecting = "Reconnecting";
    const char* finalizing = "Download finished. Finalizing file...";
    const char* done = "Download completed successfully.";
    // What the window and the command line say of a download the user stopped.
    const char* cancelled = "Download cancelled.";
    const char* error = "An error occurred.";
    const char* warn_no_url = "Please enter a URL.";
    const char* warn_no_dir = "Please specify a save folder.";
    const char* warn_not_suno =
        "The entered URL is not from Suno.\nPlease provide a valid Suno AI track URL.";
    const char* success = "Saved to the specified folder.";
    const char* download_failed = "Download failed:";
    const char* history_empty = "No download history yet.";
    const char* history_title = "Title";
    const char* history_artist = "Artist";
    const char* history_date = "Date";
    const char* history_note = "Click an artist name to open the original Suno page.";
    const char* export_excel = "Export Excel";
    const char* export_empty = "No history to export.";
    const char* export_done = "Excel file saved.";
    const char* export_fail = "Excel export failed.";
    // What a track is called when its page or its history entry does not say.
    const char* default_title = "Suno_Track";
    const char* default_artist = "Suno_AI";
};

inline constexpr TextTable TEXT{};

// An entry of the table (or any other UTF-8 text) as a QString.
inline QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace tk
