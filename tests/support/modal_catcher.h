// Catches the modal dialogs a window opens while a test drives it: message boxes are read and
// closed, file dialogs are answered with a prepared path (or cancelled).
#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <functional>

namespace tk::test {

struct CaughtBox {
    QString title;
    QString text;
    int icon = 0;            // QMessageBox::Icon
    int buttons = 0;         // QMessageBox::StandardButtons it offered
    int default_button = 0;  // QMessageBox::StandardButton, 0 when none
    QString details = {};    // the box's detailed text, behind its "Show Details..." button
};

// What a file dialog offered when it opened.
struct FileDialogOffer {
    QString caption;
    QString suggested_path;  // its folder joined with the suggested name
    QString filters;
};

class ModalCatcher {
  public:
    ModalCatcher();
    ~ModalCatcher();

    // The answer the next file dialogs get: a path to choose, or "" to cancel.
    void answer_file_dialogs_with(const QString& path) { file_answer_ = path; }
    // The button (a QMessageBox::StandardButton) the next boxes that offer it get clicked;
    // QMessageBox::No unless told. Boxes without it are closed as with OK.
    void answer_questions_with(int button) { question_answer_ = button; }

    const QList<CaughtBox>& boxes() const { return boxes_; }
    int file_dialogs() const { return file_dialogs_; }
    const QList<FileDialogOffer>& file_dialog_offers() const { return file_dialog_offers_; }
    void clear() {
        boxes_.clear();
        file_dialogs_ = 0;
        file_dialog_offers_.clear();
    }

    // Runs the event loop until `done` holds or `timeout_ms` passed; true when it held.
    static bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000);

  private:
    void poll();

    QTimer timer_;
    QList<CaughtBox> boxes_;
    int file_dialogs_ = 0;
    QList<FileDialogOffer> file_dialog_offers_;
    QString file_answer_;
    int question_answer_;
};

}  // namespace tk::test
