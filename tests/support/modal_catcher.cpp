#include "modal_catcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

namespace tk::test {

ModalCatcher::ModalCatcher() {
    // Qt's own dialogs, so they are widgets a test can reach on the offscreen platform.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalCatcher::~ModalCatcher() { timer_.stop(); }

void ModalCatcher::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes_.append({box->windowTitle(), box->text(), int(box->icon())});
        box->done(QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        ++file_dialogs_;
        if (file_answer_.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(file_answer_);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    }
}

bool ModalCatcher::wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace tk::test
