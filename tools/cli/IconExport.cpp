// orvo4_iconpng: the largest picture of the window icon (.ico) as a PNG, for
// the desktop's icon theme, which does not read .ico files.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: orvo4_iconpng ICON.ico OUT.png\n");
        return 2;
    }
    QImageReader reader(args.at(1));
    QImage largest;
    do {
        const QImage image = reader.read();
        if (!image.isNull() && image.width() > largest.width()) {
            largest = image;
        }
    } while (reader.jumpToNextImage());
    if (largest.isNull() || !largest.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "cannot turn %s into %s: %s\n", qPrintable(args.at(1)), qPrintable(args.at(2)),
                     qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
