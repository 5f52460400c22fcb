// Writes the program's icon as the PNG files a Linux desktop looks up in its hicolor theme:
// <folder>/<N>x<N>/apps/<name>.png for each size the .ico holds, and 128x128, which desktops
// ask for and the .ico lacks, scaled down from its largest picture.
//
//     hicolor_icons <icon.ico> <folder> <name>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int SCALED_SIZE = 128;

bool write_png(const QImage& image, const QString& folder, const QString& name) {
    const QString size = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    const QString apps = QDir(folder).filePath(size + QStringLiteral("/apps"));
    if (!QDir().mkpath(apps)) return false;
    QImageWriter writer(QDir(apps).filePath(name + QStringLiteral(".png")), "png");
    return writer.write(image);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for the image format plugin that reads .ico
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: hicolor_icons <icon.ico> <folder> <name>\n");
        return 2;
    }
    QImageReader reader(args.at(1), "ico");
    // The largest picture of each square size; an .ico may hold one size at several depths.
    std::map<int, QImage> pictures;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (!reader.jumpToImage(i)) break;
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.width() != image.height()) continue;
        pictures.insert_or_assign(image.width(), image);
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "hicolor_icons: no square picture in %s: %s\n", qPrintable(args.at(1)),
                     qPrintable(reader.errorString()));
        return 1;
    }
    const QImage& largest = pictures.rbegin()->second;
    if (!pictures.contains(SCALED_SIZE) && largest.width() > SCALED_SIZE) {
        pictures.emplace(SCALED_SIZE,
                         largest.scaled(SCALED_SIZE, SCALED_SIZE, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation));
    }
    QDir(args.at(2)).removeRecursively();
    for (const auto& [size, image] : pictures) {
        if (!write_png(image, args.at(2), args.at(3))) {
            std::fprintf(stderr, "hicolor_icons: cannot write the %dx%d icon into %s\n", size, size,
                         qPrintable(args.at(2)));
            return 1;
        }
    }
    return 0;
}
