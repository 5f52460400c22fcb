// Receives what the desktop would open in a web browser (Qt's own hook for web addresses), so a
// test sees which pages a click or a key opened, and no browser starts.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tk::test {

class PageCatcher : public QObject {
    Q_OBJECT
  public:
    PageCatcher();
    ~PageCatcher() override;

    QStringList seen;

  public slots:
    void open(const QUrl& url) { seen << url.toString(); }
};

}  // namespace tk::test
