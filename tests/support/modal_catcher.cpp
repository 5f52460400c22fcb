/*
 * A repeating timer looks for the active modal widget and answers it from within the dialog's own
 * event loop, so a test blocked in a modal call gets its result. What the dialog showed is
 * recorded first, then it is closed with the prepared answer. The timer needs running events,
 * which wait_until supplies when no dialog does.
 */
#include "tests/support/modal_catcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace tk::test {

ModalCatcher::ModalCatcher() : question_answer_(QMessageBox::No) {
    // Qt's own dialogs, so they are widgets a test can reach on the offscreen platform.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalCatcher::~ModalCatcher() {
    timer_.stop();
}

void ModalCatcher::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QPushButton* default_button = box->defaultButton();
        boxes_.append(
            {box->windowTitle(), box->text(), int(box->icon()), int(box->standardButtons()),
             default_button ? int(box->standardButton(default_button)) : 0, box->detailedText()});
        // Clicked, so the box reports that button as its answer.
        if (QAbstractButton* answer =
                box->button(static_cast<QMessageBox::StandardButton>(question_answer_))) {
            answer->click();
        } else {
            // A box with only OK has no No button to click; left open, it would keep its caller
            // waiting.
            box->done(QMessageBox::Ok);
        }
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        ++file_dialogs_;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        file_dialog_offers_.append({dialog->windowTitle(),
                                    dialog->directory().filePath(name ? name->text() : QString()),
                                    dialog->nameFilters().join(QLatin1Char('\n'))});
        if (file_answer_.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name field in full, as a user may do.
            if (name != nullptr) {
                name->setText(file_answer_);
            } else {
                dialog->selectFile(file_answer_);
            }
            // QFileDialog::accept is protected, so it is invoked by name as a slot.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    }
}

bool ModalCatcher::wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of 0, and one met during the last sleep still counts.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace tk::test
