// Driver for bench/parse_bench.sh: the load parse the window runs on its loader
// thread (flash.xml checked against flash.xsd, then the scrambled scatter read
// into partitions), against the same files read as plain DOM without a schema.
//
//   parse_bench make <folder> [partitions]   writes download_agent/flash.xml, flash.xsd,
//                                            the plain scatter and scatter_e.bin (default 300)
//   parse_bench ours <folder> <rounds>       FlashXMLParser + ScatterXMLParser on scatter_e.bin
//   parse_bench dom <folder> <rounds>        QDomDocument of flash.xml and the plain scatter
//
// ours and dom print "result <seconds per parse> <partitions seen>" with the median of the rounds.

#include "Package/LoadPaths.h"
#include "SampleLoad.h"
#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/Scramble.h"
#include "XML/Parser/ScatterXMLParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

int make(const QString& folder, int partitions)
{
    SampleLoad::Options options;
    options.partitions = partitions;
    const QByteArray scatter = SampleLoad::scatterXml(SampleLoad::partitions(options));
    QByteArray flashXml = SampleLoad::flashXml();
    // The window reads the scrambled scatter that assembly leaves in the load.
    flashXml.replace("../" + LoadPaths::plainScatterName().toUtf8(), QByteArrayLiteral("../scatter_e.bin"));
    const QString agent = folder + QLatin1String("/download_agent");
    if (!QDir().mkpath(agent) || !writeFile(agent + QLatin1String("/flash.xml"), flashXml) ||
        !writeFile(agent + QLatin1String("/flash.xsd"), SampleLoad::flashXsd()) ||
        !writeFile(folder + QLatin1Char('/') + LoadPaths::plainScatterName(), scatter) ||
        !writeFile(folder + QLatin1String("/scatter_e.bin"), Scramble::transformed(scatter))) {
        std::fprintf(stderr, "cannot write the load into %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("%s %d partitions, scatter %d bytes\n", qPrintable(folder), partitions, int(scatter.size()));
    return 0;
}

// One parse as AsyncFlashXMLLoader does it; the number of partitions to write, or -1.
int parseOurs(const QString& flashXml)
{
    FlashXMLParser flash;
    if (!flash.parseXMLFile(flashXml)) {
        std::fprintf(stderr, "flash.xml: %s\n", qPrintable(flash.getErrorMsg()));
        return -1;
    }
    ScatterXMLParser scatter;
    if (!scatter.parseXMLFile(flash.getScatterFile())) {
        std::fprintf(stderr, "scatter: %s\n", qPrintable(scatter.getErrorMsg()));
        return -1;
    }
    return scatter.getPartitionList().size();
}

// The baseline: both files into a DOM, nothing checked beyond well-formedness.
int parseDom(const QString& flashXml, const QString& scatterPath)
{
    int count = -1;
    for (const QString& path : {flashXml, scatterPath}) {
        QFile file(path);
        QDomDocument document;
        if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file, false)) {
            std::fprintf(stderr, "cannot parse %s\n", qPrintable(path));
            return -1;
        }
        count = document.elementsByTagName(QStringLiteral("partition_index")).size();
    }
    return count;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("make") && args.size() >= 3) {
        return make(args[2], args.size() > 3 ? args[3].toInt() : 300);
    }
    if ((command != QLatin1String("ours") && command != QLatin1String("dom")) || args.size() < 4) {
        std::fputs("usage: parse_bench make <folder> [partitions] | ours|dom <folder> <rounds>\n", stderr);
        return 2;
    }
    const QString folder = QDir(args[2]).absolutePath();
    const int rounds = std::max(1, args[3].toInt());
    const QString flashXml = folder + QLatin1String("/download_agent/flash.xml");
    const QString plainScatter = folder + QLatin1Char('/') + LoadPaths::plainScatterName();
    std::vector<double> seconds;
    int partitions = -1;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        partitions = command == QLatin1String("ours") ? parseOurs(flashXml) : parseDom(flashXml, plainScatter);
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
        if (partitions < 0) {
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    // On a line of its own: the schema validator writes to standard output too.
    std::printf("\nresult %.6f %d\n", seconds[seconds.size() / 2], partitions);
    return 0;
}
