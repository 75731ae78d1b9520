// Build-time tool: renders each SVG picture to PNG at its own size and at twice that size
// ("name@2x.png", which QIcon picks on high-density screens). The program then loads small PNGs
// and starts without parsing SVG or loading Qt's SVG plug-in. The second form renders one picture
// square at a given size, for the icon theme's fixed-size folders.
//   kelumo_iconraster <out-dir> <file.svg>...
//   kelumo_iconraster --size <pixels> <out.png> <file.svg>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

bool render(QSvgRenderer& svg, const QSize& size, const QString& name) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    if (image.save(name, "PNG"))
        return true;
    std::fprintf(stderr, "kelumo_iconraster: cannot write %s\n", qPrintable(name));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // started with -platform offscreen by the build
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--size")) {
        bool ok = false;
        const int side = args.at(2).toInt(&ok);
        QSvgRenderer svg(args.at(4));
        if (!ok || side <= 0 || !svg.isValid()) {
            std::fprintf(stderr, "kelumo_iconraster: cannot render %s at %s pixels\n", qPrintable(args.at(4)),
                         qPrintable(args.at(2)));
            return 1;
        }
        return render(svg, QSize(side, side), args.at(3)) ? 0 : 1;
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kelumo_iconraster <out-dir> <file.svg>...\n"
                             "       kelumo_iconraster --size <pixels> <out.png> <file.svg>\n");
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
            const QString name = base + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png"));
            if (!render(svg, svg.defaultSize() * scale, name))
                return 1;
        }
    }
    return 0;
}
