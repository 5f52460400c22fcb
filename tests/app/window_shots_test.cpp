// The window as it opens on screens of several sizes and scale factors, through the screenshot
// tool in a child process (Qt reads the scale factor once, at start): it keeps its designed sizes
// where they fit and is capped to the screen's free area where they do not, and each look is
// rendered to a PNG no larger than the screen. With TUNEKITE_SHOTS_DIR set, the PNGs are kept
// there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tk::test {
namespace {

struct Opened {
    QSize size;
    QSize minimum;
    QSize room;
};

QSize size_of(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

TEST(WindowShots, TheWindowOpensWithinTheScreenAndIsRenderedInBothLooks) {
    QTemporaryDir scratch;
    const QString kept = qEnvironmentVariable("TUNEKITE_SHOTS_DIR");
    const QDir out(kept.isEmpty() ? scratch.path() : kept);
    const struct {
        const char* name;
        QSize screen;  // in device pixels
        const char* scale;
        Opened expected;  // in the window's own (scaled) pixels
    } cases[] = {
        {"window-1280x900", {1280, 900}, "1", {{760, 680}, {760, 580}, {1280, 900}}},
        // The screen is 853 x 600 at this factor: 680 px do not fit, 580 do.
        {"window-1280x900-scale1.5", {1280, 900}, "1.5", {{760, 600}, {760, 580}, {853, 600}}},
        // Neither fits: both are the screen's free area.
        {"window-1280x900-scale2", {1280, 900}, "2", {{640, 450}, {640, 450}, {640, 450}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString config = scratch.filePath(QString::fromLatin1(c.name) + ".json");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0,
            "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(c.screen.width())
                       .arg(c.screen.height())
                       .toUtf8());
        file.close();

        QProcess shots;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
        shots.setProcessEnvironment(env);
        shots.start(QStringLiteral(WINDOW_SHOTS_PROGRAM),
                    {out.path(), QString::fromLatin1(c.name)});
        ASSERT_TRUE(shots.waitForFinished(60000));
        ASSERT_EQ(shots.exitCode(), 0) << shots.readAllStandardError().toStdString();

        const QString said = QString::fromUtf8(shots.readAllStandardOutput());
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral(R"(size=(\d+x\d+) minimum=(\d+x\d+) room=(\d+x\d+))"))
                .match(said);
        ASSERT_TRUE(line.hasMatch()) << said.toStdString();
        EXPECT_EQ(size_of(line.captured(1)), c.expected.size);
        EXPECT_EQ(size_of(line.captured(2)), c.expected.minimum);
        EXPECT_EQ(size_of(line.captured(3)), c.expected.room);

        for (const char* look : {"-light.png", "-dark.png"}) {
            const QImage image(out.filePath(QString::fromLatin1(c.name) + look));
            ASSERT_FALSE(image.isNull()) << look;
            EXPECT_LE(image.width(), c.screen.width()) << look;
            EXPECT_LE(image.height(), c.screen.height()) << look;
        }
    }
}

}  // namespace
}  // namespace tk::test
