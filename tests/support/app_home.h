// A temporary home for the program's files (data folder, application folder) and a stand-in for
// xdg-open that writes down what the program handed to the desktop, for window tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tk::test {

class AppHome {
  public:
    // Points the program's folder constants into a new temporary folder.
    AppHome();
    ~AppHome();

    QString path(const QString& relative = {}) const;
    // Every address or path handed to xdg-open since this home was made, in order.
    QStringList opened() const;
    // The same, once at least `count` have arrived (the program does not wait for xdg-open),
    // or whatever arrived within 20 s.
    QStringList wait_for_opened(qsizetype count) const;

  private:
    QTemporaryDir dir_;
    QByteArray saved_log_;
};

}  // namespace tk::test
