#include "history/zip_archive_writer.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <string>
#include <system_error>

namespace tk {
namespace {

// zlib's usual trade of speed for size. libzip would otherwise pick the maximum, which buys
// nothing on parts this small and makes zip tools list the entries as "defX" instead of plain
// Deflate.
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

QByteArray native_path(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();  // libzip takes UTF-8 file names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// libzip's own texts read like "Failure to create temporary file: ..."; a user is better served by
// the operating system's reason alone when there is one.
QString describe(zip_error_t* error) {
    const int system_code = zip_error_code_system(error);
    if (zip_error_system_type(error) == ZIP_ET_SYS && system_code != 0) {
        return QString::fromStdString(std::generic_category().message(system_code));
    }
    return QString::fromUtf8(zip_error_strerror(error));
}

const char* action_for(int zip_code) {
    switch (zip_code) {
        case ZIP_ER_OPEN:
        case ZIP_ER_TMPOPEN:
            return "Cannot create";
        case ZIP_ER_RENAME:
            return "Cannot replace";
        default:
            return "Cannot write";
    }
}

std::string failure_message(const char* action, const QString& path, zip_error_t* error) {
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(action), QDir::toNativeSeparators(path), describe(error))
        .toStdString();
}

}  // namespace

ZipArchiveWriter::ZipArchiveWriter(const QString& path) : path_(path) {
    // libzip would report a folder in the way as "Operation not supported".
    if (QFileInfo(path).isDir()) {
        throw ZipWriteError(
            QStringLiteral("Cannot create %1: A folder with that name already exists.")
                .arg(QDir::toNativeSeparators(path))
                .toStdString());
    }
    int code = 0;
    // TRUNCATE: whatever is at the path now is replaced, never read or appended to.
    archive_ = zip_open(native_path(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive_ == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string message = failure_message("Cannot create", path_, &error);
        zip_error_fini(&error);
        throw ZipWriteError(message);
    }
}

ZipArchiveWriter::~ZipArchiveWriter() {
    if (archive_ != nullptr) {
        zip_discard(archive_);  // also removes libzip's temporary file, if any
    }
}

void ZipArchiveWriter::fail(const char* action) const {
    zip_error_t* error = zip_get_error(archive_);
    const char* what = action != nullptr ? action : action_for(zip_error_code_zip(error));
    throw ZipWriteError(failure_message(what, path_, error));
}

void ZipArchiveWriter::add_deflated(const QString& name, const QByteArray& content) {
    if (archive_ == nullptr) {
        throw ZipWriteError("The archive has already been written.");
    }
    const QByteArray& kept = contents_.emplace_back(content);
    zip_source_t* source = zip_source_buffer(archive_, kept.constData(), kept.size(), 0);
    if (source == nullptr) {
        fail("Cannot write");
    }
    const zip_int64_t index =
        zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);  // not taken over by the archive when adding fails
        fail("Cannot write");
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, entry, ZIP_CM_DEFLATE, DEFLATE_LEVEL) != 0 ||
        zip_file_set_mtime(archive_, entry, std::time(nullptr), 0) != 0) {
        fail("Cannot write");
    }
}

void ZipArchiveWriter::commit() {
    if (archive_ == nullptr) {
        throw ZipWriteError("The archive has already been written.");
    }
    if (zip_close(archive_) != 0) {
        fail(nullptr);  // archive_ stays valid after a failed close; the destructor discards it
    }
    archive_ = nullptr;
    contents_.clear();
}

}  // namespace tk
