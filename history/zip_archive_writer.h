// A ZIP archive written in one go: entries are collected, then committed as a whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <stdexcept>

struct zip;

namespace tk {

// what() is a plain sentence in UTF-8 that names the file and the cause.
class ZipWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Wraps libzip so that nothing appears under the destination name until commit() succeeds:
// libzip writes a temporary file beside it and renames that over the destination, so a failed
// write leaves an existing file as it was. Throws ZipWriteError on any failure.
class ZipArchiveWriter {
  public:
    explicit ZipArchiveWriter(const QString& path);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Adds an entry compressed with Deflate, stamped with the current local time.
    void add_deflated(const QString& name, const QByteArray& content);

    // Writes the archive and puts it in place. The writer is spent afterwards.
    void commit();

  private:
    [[noreturn]] void fail(const char* action) const;

    QString path_;
    zip* archive_ = nullptr;
    // libzip reads entry contents only while committing, so they must outlive the entries.
    std::deque<QByteArray> contents_;
};

}  // namespace tk
