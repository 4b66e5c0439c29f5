// The reversible transform of scrambled load files (the scatter as
// "scatter_e.bin", images of legacy packages): every byte is combined by
// exclusive-or with a 32-byte key repeated over the file. The key is the MD5,
// as 32 lower-case hex characters, of a build-time constant followed by the
// data length in decimal, so it changes with the length.
#ifndef ORVO4_SCRAMBLE_H
#define ORVO4_SCRAMBLE_H

#include <QByteArray>
#include <QString>

namespace Scramble {

constexpr int kKeySize = 32;

// The key for data of this many bytes.
QByteArray key(qint64 length);

// Transforms size bytes in place; offset is the position of data[0] in the
// whole file, so a file can be transformed block by block.
void apply(char* data, qint64 size, const QByteArray& key, qint64 offset = 0);

// The whole buffer, with the key of its own length. Applying it twice restores the data.
QByteArray transformed(const QByteArray& data);

// Files whose name (the part after the last "/" or "\\"), exactly as given, contains
// "scatter_e" are stored scrambled; the folders on the way do not count.
bool isScrambledPath(const QString& path);

} // namespace Scramble

#endif // ORVO4_SCRAMBLE_H
