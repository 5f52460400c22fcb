// The main window's widgets, found the way a user would point at them: by their object names.
// The window keeps them private; tests and the screenshot tool read and drive them through this.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "app/clickable_label.h"
#include "app/collapsible_section.h"
#include "app/history_section.h"
#include "app/main_window.h"
#include "download/download_worker.h"

namespace tk::test {

// The one child of `root` with that object name; a test failure when there is none.
template <class T>
T* named_child(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) ADD_FAILURE() << "no widget named " << name;
    return found;
}

struct WindowParts {
    explicit WindowParts(const MainWindow& window)
        : url_entry(named_child<QLineEdit>(window, "mainInput")),
          clear_url_button(named_child<QPushButton>(window, "dangerSmallButton")),
          download_button(named_child<QPushButton>(window, "downloadButton")),
          progress_bar(named_child<QProgressBar>(window, "downloadProgress")),
          status_label(named_child<QLabel>(window, "statusLabel")),
          theme_button(named_child<QPushButton>(window, "themeButton")),
          icon_label(named_child<ClickableLabel>(window, "headerIconBox")),
          hp_label(named_child<ClickableLabel>(window, "hpLink")),
          dir_entry(named_child<QLineEdit>(window, "compactInput")),
          quality_combo(named_child<QComboBox>(window, "compactCombo")),
          always_on_top_check(window.findChild<QCheckBox*>()),
          history_table(named_child<QTableWidget>(window, "historyTable")),
          history_section(window.findChild<HistorySection*>()) {
        // Both sections are "sectionCard"s; the settings section is the one that is not the
        // history.
        for (CollapsibleSection* section : window.findChildren<CollapsibleSection*>()) {
            if (section != history_section) settings_section = section;
        }
    }

    // The worker of the current or last download; null before the first.
    static DownloadWorker* worker(const MainWindow& window) {
        return window.findChild<DownloadWorker*>();
    }

    QLineEdit* url_entry;
    QPushButton* clear_url_button;
    QPushButton* download_button;
    QProgressBar* progress_bar;
    QLabel* status_label;
    QPushButton* theme_button;
    ClickableLabel* icon_label;
    ClickableLabel* hp_label;
    QLineEdit* dir_entry;
    QComboBox* quality_combo;
    QCheckBox* always_on_top_check;
    QTableWidget* history_table;
    HistorySection* history_section;
    CollapsibleSection* settings_section = nullptr;
};

}  // namespace tk::test
