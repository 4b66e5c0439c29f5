#include "Scramble.h"

#include "BuildSettings.h"

#include <QCryptographicHash>

#include <algorithm>

namespace Scramble {

QByteArray key(qint64 length)
{
    const QByteArray seed = QByteArray(ORVO4_SCRAMBLE_CONSTANT) + QByteArray::number(length);
    return QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex();
}

void apply(char* data, qint64 size, const QByteArray& key, qint64 offset)
{
    const char* k = key.constData();
    int position = static_cast<int>(offset % kKeySize);
    for (qint64 i = 0; i < size; ++i) {
        data[i] = static_cast<char>(data[i] ^ k[position]);
        position = (position + 1) % kKeySize;
    }
}

QByteArray transformed(const QByteArray& data)
{
    QByteArray result = data;
    apply(result.data(), result.size(), key(result.size()));
    return result;
}

bool isScrambledPath(const QString& path)
{
    // Only the file's own name counts: a folder such as "scatter_exports" holds plain files.
    // Either separator may appear, whichever system wrote the path.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.midRef(cut + 1).contains(QLatin1String("scatter_e"), Qt::CaseSensitive);
}

} // namespace Scramble
