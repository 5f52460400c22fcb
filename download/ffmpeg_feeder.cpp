#include "download/ffmpeg_feeder.h"

#include <QDir>
#include <QProcess>

#include "download/cancel.h"
#include "download/media_error.h"

namespace tk {
namespace {

constexpr qint64 PIPE_BACKLOG = 1024 * 1024;  // unread bytes queued for FFmpeg at most
// The kernel's pipe to FFmpeg. Bytes reach it only when a piece of the transfer arrives, and
// servers send in bursts: a 64 KiB pipe runs dry between them and FFmpeg waits, idle, though
// we hold the next megabyte. This much carries it over any gap a transfer that keeps up has.
constexpr long FFMPEG_PIPE_BYTES = 1024 * 1024;

}  // namespace

FfmpegFeeder::FfmpegFeeder(std::stop_token cancel) : cancel_(std::move(cancel)) {}

FfmpegFeeder::~FfmpegFeeder() {
    stop();
}

void FfmpegFeeder::stop() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

void FfmpegFeeder::start(const QString& program, const ConversionPlan& plan) {
    process_ = std::make_unique<QProcess>();
    if (!plan.from_pipe) process_->setStandardInputFile(QProcess::nullDevice());
    start_ffmpeg_process(*process_, program, ffmpeg_arguments(plan),
                         plan.from_pipe ? FFMPEG_PIPE_BYTES : 0, plan.output_descriptor);
    if (process_->waitForStarted()) return;
    throw MediaError(QStringLiteral("FFmpeg could not be started (%1): %2")
                         .arg(QDir::toNativeSeparators(program), process_->errorString()));
}

// No event loop runs here, so queued bytes move only when we move them: as many as the pipe
// takes now. (Each waitForBytesWritten writes one buffered block of at most 16 KiB, so one
// call per piece received would never catch up on what queued while FFmpeg started.)
void FfmpegFeeder::push_to_pipe() {
    while (process_->bytesToWrite() > 0 && process_->waitForBytesWritten(0)) {
    }
}

void FfmpegFeeder::feed(const QByteArray& bytes) {
    if (ended_early()) return;
    process_->write(bytes);
    push_to_pipe();
    while (process_->bytesToWrite() > PIPE_BACKLOG && !ended_early()) {
        if (cancel_.stop_requested()) throw_cancelled();
        process_->waitForBytesWritten(CANCEL_POLL_MS);
    }
}

// QProcess learns of the exit (and of a broken pipe) inside its waitFor... calls, which feed()
// makes for every piece.
bool FfmpegFeeder::ended_early() {
    if (process_->state() == QProcess::NotRunning || process_->error() == QProcess::WriteError)
        ended_early_ = true;
    return ended_early_;
}

void FfmpegFeeder::close_input() {
    while (process_->bytesToWrite() > 0 && process_->state() == QProcess::Running) {
        if (cancel_.stop_requested()) throw_cancelled();
        process_->waitForBytesWritten(CANCEL_POLL_MS);
    }
    process_->closeWriteChannel();
}

ConversionRun FfmpegFeeder::wait() {
    while (!process_->waitForFinished(CANCEL_POLL_MS)) {
        if (process_->state() == QProcess::NotRunning) break;
        if (cancel_.stop_requested()) throw_cancelled();
    }
    return ConversionRun{process_->exitStatus() != QProcess::NormalExit, process_->exitCode(),
                         parse_conversion_report(process_->readAllStandardOutput(),
                                                 process_->readAllStandardError())};
}

}  // namespace tk
