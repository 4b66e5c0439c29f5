// Driver for bench/extraction_bench.sh: makes a package of pseudo-random data and
// unpacks one with PackageExtractor, so the script can time it against unzip.
//
//   extraction_bench generate <archive.zip> <entry name> <MiB> stored|deflated
//   extraction_bench extract <working folder>

#include "Package/PackageExtractor.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// xorshift64*: fast enough that generating 1 GiB is dominated by the writing.
class Noise
{
public:
    quint64 next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

private:
    quint64 state_ = 0x9E3779B97F4A7C15ULL;
};

// A block of random bytes; with compressible set, every other 4 KiB is a repeated
// pattern, so deflate shrinks the data to about half as firmware images do.
void fill(std::vector<char>& block, Noise& noise, bool compressible)
{
    for (size_t offset = 0; offset < block.size(); offset += 8) {
        quint64 value = noise.next();
        if (compressible && (offset / 4096) % 2 == 1) {
            value = 0x0101010101010101ULL * ((offset / 4096) & 0xff);
        }
        std::memcpy(block.data() + offset, &value, 8);
    }
}

int generate(const QString& archivePath, const QString& entryName, qint64 mebibytes, bool deflated)
{
    QuaZip zip(archivePath);
    zip.setZip64Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        std::fprintf(stderr, "cannot create %s (QuaZip error %d)\n", qPrintable(archivePath),
                     zip.getZipError());
        return 1;
    }
    QuaZipFile entry(&zip);
    const int method = deflated ? Z_DEFLATED : 0;
    const int level = deflated ? Z_DEFAULT_COMPRESSION : 0;
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName), nullptr, 0, method, level)) {
        std::fprintf(stderr, "cannot add %s (QuaZip error %d)\n", qPrintable(entryName), entry.getZipError());
        return 1;
    }
    Noise noise;
    std::vector<char> block(PackageExtractor::kBlockSize);
    for (qint64 i = 0; i < mebibytes; ++i) {
        fill(block, noise, deflated);
        if (entry.write(block.data(), static_cast<qint64>(block.size())) !=
            static_cast<qint64>(block.size())) {
            std::fprintf(stderr, "write failed (QuaZip error %d)\n", entry.getZipError());
            return 1;
        }
    }
    entry.close();
    zip.close();
    if (entry.getZipError() != UNZ_OK || zip.getZipError() != UNZ_OK) {
        std::fprintf(stderr, "cannot finish %s\n", qPrintable(archivePath));
        return 1;
    }
    return 0;
}

int extract(const QString& folder)
{
    std::atomic<bool> quitting{false};
    int last = -1;
    const PackageExtractor::Outcome outcome = PackageExtractor::extract(
        folder, PackageExtractor::ArchiveDisposal::Keep, quitting, [&last](int value) { last = value; });
    if (outcome.result != PackageExtractor::Outcome::Extracted || last != 50) {
        std::fprintf(stderr, "extraction failed: result %d, last progress %d\n", outcome.result, last);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("generate")) {
        return generate(args[2], args[3], args[4].toLongLong(), args[5] == QLatin1String("deflated"));
    }
    if (args.size() == 3 && args[1] == QLatin1String("extract")) {
        return extract(args[2]);
    }
    std::fprintf(stderr,
                 "usage: %s generate <archive.zip> <entry> <MiB> stored|deflated\n"
                 "       %s extract <working folder>\n",
                 argv[0], argv[0]);
    return 2;
}
