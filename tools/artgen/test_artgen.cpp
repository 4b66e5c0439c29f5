// The window icon the build made, read back as the program reads it (Qt's ico
// plugin) and as a reader without alpha would (the AND masks).
#include "art.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QtEndian>
#include <QtTest>

namespace {

const QString kIconFile = QStringLiteral(ORVO4_ICON_FILE);
const QList<int> kSizes = {256, 64, 48, 32, 16};

} // namespace

class TestArtgen : public QObject
{
    Q_OBJECT

private slots:
    void iconHasEverySizeAsDrawn()
    {
        QImageReader reader(kIconFile);
        QCOMPARE(reader.format(), QByteArray("ico"));
        QCOMPARE(reader.imageCount(), kSizes.size());
        for (const int size : kSizes) {
            const QImage read = reader.read();
            QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(read.size(), QSize(size, size));
            QCOMPARE(read.convertToFormat(QImage::Format_ARGB32),
                     art::appIcon(size).convertToFormat(QImage::Format_ARGB32));
            reader.jumpToNextImage();
        }
        const QList<QSize> available = QIcon(kIconFile).availableSizes();
        for (const int size : kSizes) {
            QVERIFY2(available.contains(QSize(size, size)), qPrintable(QString::number(size)));
        }
    }

    // Masked exactly where a pixel is wholly transparent, and such pixels carry
    // no colour; the padding of each mask row is zero.
    void masksFollowTheAlpha()
    {
        QFile file(kIconFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ico = file.readAll();
        const char* data = ico.constData();
        QVERIFY(ico.size() >= 6);
        QCOMPARE(qFromLittleEndian<quint16>(data + 2), quint16(1));
        const int count = qFromLittleEndian<quint16>(data + 4);
        QCOMPARE(count, kSizes.size());
        for (int i = 0; i < count; ++i) {
            const char* entry = data + 6 + 16 * i;
            const int side = quint8(entry[0]) == 0 ? 256 : quint8(entry[0]);
            QCOMPARE(side, kSizes.at(i));
            const quint32 length = qFromLittleEndian<quint32>(entry + 8);
            const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
            const int stride = (side + 31) / 32 * 4;
            QCOMPARE(length, quint32(40 + side * side * 4 + stride * side));
            QVERIFY(quint64(offset) + length <= quint64(ico.size()));
            const char* header = data + offset;
            QCOMPARE(qFromLittleEndian<quint32>(header), quint32(40));
            QCOMPARE(qFromLittleEndian<qint32>(header + 8), qint32(2 * side));
            QCOMPARE(qFromLittleEndian<quint16>(header + 14), quint16(32));
            const auto* colours = reinterpret_cast<const uchar*>(header + 40);
            const auto* mask = colours + side * side * 4;
            for (int row = 0; row < side; ++row) {
                for (int x = 0; x < stride * 8; ++x) {
                    const bool masked = mask[row * stride + x / 8] & (0x80 >> (x % 8));
                    if (x >= side) {
                        QVERIFY2(!masked,
                                 qPrintable(QStringLiteral("%1 px, padding of row %2").arg(side).arg(row)));
                        continue;
                    }
                    const uchar* bgra = colours + (row * side + x) * 4;
                    QCOMPARE(masked, bgra[3] == 0);
                    if (masked) {
                        QCOMPARE(bgra[0] | bgra[1] | bgra[2], 0);
                    }
                }
            }
        }
    }
};

QTEST_MAIN(TestArtgen)
#include "test_artgen.moc"
