// What a hostile track page costs the real program: `tunekite --download` on pages served on
// loopback, each at the 8 MiB a page may have, one address alone and eight with --jobs 8. Prints
// the program's peak resident size (VmHWM; these pages start no FFmpeg, so the program is the
// whole process tree) and the time to the end; asserts nothing.
//
//   page_memory_bench [--smoke]
//
// --smoke: 256 KiB pages; for the test suite, so the benchmark keeps working.
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "download/http_client.h"
#include "download/track_resolver.h"
#include "tests/support/http_server.h"

namespace {

std::string fill(const std::string& head, const std::string& piece, std::size_t size) {
    std::string page = head;
    page.reserve(size);
    while (page.size() + piece.size() <= size) page += piece;
    return page;
}

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// The peak resident size of `pid` so far, in KiB (VmHWM), once it runs `program`; 0 before.
// Neither wait4's figure nor VmHWM can be taken from the moment of fork: a forked child counts
// the pages it shares with this process (the served pages among them) until it runs the program.
long peak_kib_of(pid_t pid, const std::string& program) {
    char exe[4096];
    const std::string proc = "/proc/" + std::to_string(pid);
    const ssize_t length = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (length <= 0 || std::string(exe, std::size_t(length)) != program) return 0;
    return tk::bench::peak_kib_in(proc + "/status");
}

// Runs the program with `arguments` and a home folder of its own, without a display, looking at
// its peak resident size every few milliseconds (the high-water mark only grows, so only what
// the last look misses of the very end can be lost).
Run run_program(const std::vector<std::string>& arguments, const std::string& home) {
    std::vector<char*> argv;
    std::string program =
        QFileInfo(QStringLiteral(TUNEKITE_PROGRAM)).canonicalFilePath().toStdString();
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"HOME=" + home, "PATH=" + std::string(getenv("PATH"))};
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::fflush(stdout);  // or the child's freopen would print it a second time
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Run run;
    if (child < 0) return run;
    int status = 0;
    for (;;) {
        run.peak_kib = std::max(run.peak_kib, peak_kib_of(child, program));
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || ended < 0) break;
        usleep(2000);
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const std::size_t size = smoke ? 256 * 1024 : std::size_t(tk::MAX_PAGE_BYTES);
    const std::string title = "<html><head><title>Flood by Tags | Suno</title>";
    const struct {
        const char* what;
        std::string page;
    } pages[] = {
        {"a small page", title + "</head></html>"},
        {"<meta> after the title", fill(title, "<meta>", size)},
        {"<meta> with attributes", fill(title, "<meta name=\"a\" content=\"b\">", size)},
        {"a plain page of text", fill(title + "<body>", "Lorem ipsum dolor sit amet. ", size)},
    };
    tk::test::LoopbackHttpServer server;
    QTemporaryDir home;
    const std::string folder = home.filePath(QStringLiteral("out")).toStdString();
    std::printf("%-26s %10s %12s %10s %12s %10s\n", "page (no audio in it)", "bytes", "1 page MiB",
                "1 page s", "8 jobs MiB", "8 jobs s");
    int index = 0;
    for (const auto& p : pages) {
        std::vector<std::string> one = {"--download"};
        std::vector<std::string> eight = {"--download", "--jobs", "8"};
        for (int i = 0; i < 8; ++i) {
            const std::string path = "/page/" + std::to_string(index) + "/" + std::to_string(i);
            server.route(path, tk::test::Response::html(p.page));
            (i == 0 ? one : eight).push_back(server.url(path) + "?suno.com");
            if (i == 0) eight.push_back(server.url(path) + "?suno.com");
        }
        ++index;
        for (auto* list : {&one, &eight}) {
            list->push_back("--folder");
            list->push_back(folder);
        }
        const Run alone = run_program(one, home.path().toStdString());
        const Run together = run_program(eight, home.path().toStdString());
        std::printf("%-26s %10zu %12.1f %10.2f %12.1f %10.2f\n", p.what, p.page.size(),
                    double(alone.peak_kib) / 1024, alone.seconds, double(together.peak_kib) / 1024,
                    together.seconds);
        // Each page names no audio, so each download ends with "No audio was found".
        if (alone.status != 1 || together.status != 1)
            std::fprintf(stderr, "unexpected exit status %d / %d\n", alone.status, together.status);
    }
    return 0;
}
