// A tiny file system that is really full, for the write-failure tests. Permissions do not stop
// root, a full disk does.
#pragma once

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class FullDisk {
  public:
    FullDisk() {
        path_ = dir_.path() + QStringLiteral("/small");
        QDir().mkpath(path_);
        mounted_ = ::mount("tmpfs", path_.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk() {
        if (mounted_) ::umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return path_; }

    // Takes every free byte, so the next write of any size fails.
    void fill() {
        QFile filler(path_ + QStringLiteral("/filler"));
        filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const QByteArray chunk(512, 'x');
        while (filler.write(chunk) == chunk.size()) {
        }
    }

    // Names in the folder, to show that no temporary file was left behind.
    QStringList entries() const {
        return QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                     QDir::Name);
    }

  private:
    QTemporaryDir dir_;
    QString path_;
    bool mounted_ = false;
};
