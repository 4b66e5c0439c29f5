#include "Scramble.h"

#include "BuildSettings.h"

#include <QCryptographicHash>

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
    return path.contains(QLatin1String("scatter_e"), Qt::CaseSensitive);
}

} // namespace Scramble
