// One FFmpeg conversion as a process: started on a plan, fed through its standard input at its
// own pace, then waited for. Blocking; no event loop is needed.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <stop_token>

#include "download/conversion_verdict.h"
#include "download/ffmpeg_tools.h"

class QProcess;

namespace tk {

class FfmpegFeeder {
  public:
    // `cancel` stops every wait.
    explicit FfmpegFeeder(std::stop_token cancel);
    // Kills FFmpeg if it still runs.
    ~FfmpegFeeder();
    FfmpegFeeder(const FfmpegFeeder&) = delete;
    FfmpegFeeder& operator=(const FfmpegFeeder&) = delete;

    // Starts `program` on `plan`; throws MediaError when it could not be started.
    void start(const QString& program, const ConversionPlan& plan);
    bool started() const { return process_ != nullptr; }

    // Hands bytes to FFmpeg's pipe, waiting while it is behind so the transfer slows to its
    // pace. Once FFmpeg has ended (see ended_early) the bytes are dropped: it reads nothing
    // more, and they would only pile up in memory. Every wait here throws on cancel.
    void feed(const QByteArray& bytes);
    // True once FFmpeg has ended (or broken the pipe) while it was still being fed.
    bool ended_early();

    // Waits until FFmpeg has read what is queued, then closes its input.
    void close_input();
    // Waits for FFmpeg to end.
    ConversionRun wait();
    // Kills FFmpeg if it still runs and waits for it to end.
    void stop();

  private:
    void push_to_pipe();

    const std::stop_token cancel_;
    std::unique_ptr<QProcess> process_;
    bool ended_early_ = false;
};

}  // namespace tk
