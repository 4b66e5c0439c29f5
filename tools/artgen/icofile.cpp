#include "icofile.h"

#include <QtEndian>

namespace art {
namespace {

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray bitmapEntry(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    // Mask rows are padded to whole 32-bit words, with zeros.
    const int maskStride = (width + 31) / 32 * 4;
    QByteArray mask(maskStride * height, '\0');

    QByteArray entry;
    put32(entry, 40); // BITMAPINFOHEADER
    put32(entry, quint32(width));
    put32(entry, quint32(2 * height)); // the colours and the mask, one above the other
    put16(entry, 1);
    put16(entry, 32);
    put32(entry, 0); // uncompressed
    put32(entry, quint32(width * height * 4 + mask.size()));
    put32(entry, 0);
    put32(entry, 0);
    put32(entry, 0);
    put32(entry, 0);
    // Bottom row first, as a BMP stores them; B, G, R, A, not premultiplied.
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        char* maskRow = mask.data() + (height - 1 - y) * maskStride;
        for (int x = 0; x < width; ++x) {
            // A reader without alpha shows the colour where the mask is clear and
            // XORs it onto the screen where it is set: only wholly transparent
            // pixels are masked, and they carry no colour, so edges stay clean.
            const QRgb pixel = qAlpha(line[x]) == 0 ? 0 : line[x];
            const char bgra[4] = {char(qBlue(pixel)), char(qGreen(pixel)), char(qRed(pixel)),
                                  char(qAlpha(pixel))};
            entry.append(bgra, 4);
            if (qAlpha(pixel) == 0) {
                maskRow[x / 8] = char(maskRow[x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    return entry + mask;
}

} // namespace

QByteArray icoFile(const std::vector<QImage>& images)
{
    std::vector<QByteArray> entries;
    for (const QImage& image : images) {
        if (image.isNull() || image.width() > 256 || image.height() > 256) {
            return QByteArray();
        }
        entries.push_back(bitmapEntry(image));
    }

    QByteArray out;
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, quint16(entries.size()));
    quint32 offset = quint32(6 + 16 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A side of 256 is stored as 0.
        out.append(char(images[i].width() & 0xff));
        out.append(char(images[i].height() & 0xff));
        out.append('\0'); // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(entries[i].size()));
        put32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray& entry : entries) {
        out += entry;
    }
    return out;
}

} // namespace art
