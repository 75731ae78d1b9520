// Build-time tool: renders each SVG picture to PNG at its own size and at twice that size
// ("name@2x.png", which QIcon picks on high-density screens). The program then loads small PNGs
// and starts without parsing SVG or loading Qt's SVG plug-in.
//   kelumo_iconraster <out-dir> <file.svg>...
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // started with -platform offscreen by the build
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kelumo_iconraster <out-dir> <file.svg>...\n");
        return 2;
    }
    const QString outDir = args.at(1);
    for (int i = 2; i < args.size(); ++i) {
        QSvgRenderer svg(args.at(i));
        if (!svg.isValid()) {
            std::fprintf(stderr, "kelumo_iconraster: cannot read %s\n", qPrintable(args.at(i)));
            return 1;
        }
        const QString base = outDir + QLatin1Char('/') + QFileInfo(args.at(i)).completeBaseName();
        for (int scale : {1, 2}) {
            QImage image(svg.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            svg.render(&painter);
            painter.end();
            const QString name = base + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png"));
            if (!image.save(name, "PNG")) {
                std::fprintf(stderr, "kelumo_iconraster: cannot write %s\n", qPrintable(name));
                return 1;
            }
        }
    }
    return 0;
}
