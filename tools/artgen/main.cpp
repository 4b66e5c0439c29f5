// Writes every picture of the window: orvo4_artgen <outdir>
#include "art.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QtEndian>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One row of the output table. The name becomes the file name without folder or suffix, and the
// size is in label units; main multiplies it by kScale and rejects a drawing that does not match.
struct Picture {
    const char* name;
    int width; // label size the window shows it at
    int height;
    std::function<QImage()> draw;
};

// Returns the table without drawing anything yet: the functions run later, one at a time, in main.
// Pictures that need arguments are wrapped in lambdas, while the parameterless ones are stored
// directly.
std::vector<Picture> pictures()
{
    using namespace art;
    std::vector<Picture> list = {
        {"bg_intro", 900, 620, introBackground},
        {"img_kelvra", 224, 72, kelvraLogo},
        {"img_sel", 280, 230, selectionFrame},
        {"img_orvo4", 280, 230, [] { return deviceCard(Model::Orvo4); }},
        {"img_orvo2", 280, 230, [] { return deviceCard(Model::Orvo2); }},
        {"img_orvo2lite", 280, 230, [] { return deviceCard(Model::Orvo2Lite); }},
        {"img_orvo", 280, 230, [] { return deviceCard(Model::Orvo); }},
        {"img_pelta10", 280, 230, [] { return deviceCard(Model::Pelta10); }},
        {"img_quillbox", 280, 230, [] { return deviceCard(Model::Quillbox); }},
        {"img_orvo2lite_left", 130, 230, [] { return sidePreview(Model::Orvo2Lite, true); }},
        {"img_orvo3_right", 130, 230, [] { return sidePreview(Model::Orvo3, false); }},
        {"img_orvo2_right", 130, 230, [] { return sidePreview(Model::Orvo2, false); }},
        {"img_overlay_left", 130, 230, [] { return overlay(true); }},
        {"img_overlay_right", 130, 230, [] { return overlay(false); }},
        {"img_orvo4_r2", 450, 200, connectScene},
        {"img_orvo_02", 660, 294, restartScene},
        {"img_orvo_03", 660, 294, finishedScene},
        {"step_check", 48, 48, stepDone},
        {"btn_left_nor", 20, 60, [] { return chevron(true, false); }},
        {"btn_left_press", 20, 60, [] { return chevron(true, true); }},
        {"btn_right_nor", 20, 60, [] { return chevron(false, false); }},
        {"btn_right_press", 20, 60, [] { return chevron(false, true); }},
        {"btn_line_nor", 120, 34, [] { return lineButton(false); }},
        {"btn_line_press", 120, 34, [] { return lineButton(true); }},
    };
    static const char* const selected[] = {"step_1_sel", "step_2_sel", "step_3_sel", "step_4_sel", "step_5_sel"};
    static const char* const notReached[] = {"step_2_nor", "step_3_nor", "step_4_nor", "step_5_nor"};
    // The lambda captures i by value because it runs long after the loop variable is gone.
    for (int i = 1; i <= 5; ++i)
        list.push_back({selected[i - 1], 48, 48, [i] { return stepSelected(i); }});
    // Starts at 2 since step 1 has no not-reached picture, so the index is shifted as well: i = 2
    // picks notReached[0], which is step_2_nor.
    for (int i = 2; i <= 5; ++i)
        list.push_back({notReached[i - 2], 48, 48, [i] { return stepNotReached(i); }});
    return list;
}

// Returns false on purpose, so that callers can report and give up in one expression, or record
// the failure and carry on.
bool fail(const QString& message)
{
    std::fprintf(stderr, "orvo4_artgen: %s\n", qPrintable(message));
    return false;
}

// mkpath creates missing parents too and succeeds when the folder already exists, so repeated runs
// into the same place work.
bool ensureFolder(const QString& dir)
{
    return QDir().mkpath(dir) || fail(QStringLiteral("cannot create folder %1").arg(dir));
}

// The ico writer stores one image per file; the window icon wants several sizes in one,
// so each size is written on its own and the entries are joined into one directory.
bool writeIcon(const QString& path)
{
    // A Windows icon file is a 6-byte header, one 16-byte entry per image, then the image data.
    // Each size is encoded to memory, split into entry and data, and reassembled below.
    const int sizes[] = {256, 64, 48, 32, 16};
    std::vector<QByteArray> entries;  // 16-byte directory entries
    std::vector<QByteArray> payloads; // image data they point at
    for (const int size : sizes) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        if (!writer.write(art::appIcon(size)))
            return fail(QStringLiteral("cannot encode the %1 px icon: %2").arg(size).arg(writer.errorString()));
        const QByteArray single = buffer.data();
        // 22 bytes are the header plus one entry, the least that can be parsed. The 16-bit count
        // at byte 4 has to be 1, as the offsets below assume a single entry.
        if (single.size() < 22 || qFromLittleEndian<quint16>(single.constData() + 4) != 1)
            return fail(QStringLiteral("unexpected icon layout for %1 px").arg(size));
        // Skipping the 6-byte header, the entry holds the data length at its byte 8 and the data's
        // file offset at its byte 12.
        const quint32 length = qFromLittleEndian<quint32>(single.constData() + 6 + 8);
        const quint32 offset = qFromLittleEndian<quint32>(single.constData() + 6 + 12);
        // Added in 64 bits, because two large 32-bit values could wrap round and slip past the
        // check.
        if (quint64(offset) + length > quint64(single.size()))
            return fail(QStringLiteral("truncated icon data for %1 px").arg(size));
        // The entry is kept as encoded, with its dimensions and colour depth; only the offset has
        // to change in the joined file.
        entries.push_back(single.mid(6, 16));
        payloads.push_back(single.mid(int(offset), int(length)));
    }

    QByteArray out(6, '\0');
    // Bytes 0 and 1 stay zero as reserved, type 1 at byte 2 marks an icon, and the image count
    // follows at byte 4.
    qToLittleEndian<quint16>(1, out.data() + 2);
    qToLittleEndian<quint16>(quint16(entries.size()), out.data() + 4);
    // The first image begins right after the directory: with five entries that is 6 + 5 * 16 = 86.
    quint32 offset = quint32(6 + 16 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QByteArray entry = entries[i];
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        out += entry;
        offset += quint32(payloads[i].size());
    }
    // The data must follow in the same order as the entries, since the offsets were summed up in
    // that order.
    for (const QByteArray& payload : payloads)
        out += payload;

    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // does not leave a half-written icon at the path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace

// Exit code 2 means wrong usage and 1 means that a folder, a picture or the icon failed. A failing
// picture does not stop the run, so one run reports the other failures too.
int main(int argc, char** argv)
{
    // Fonts need a running QGuiApplication, so it has to exist before any picture with text is
    // drawn.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: orvo4_artgen <outdir>\n");
        return 2;
    }
    const QDir out(args.at(1));
    const QString pictureDir = out.filePath(QStringLiteral("new/prefix1/ruv-06/xxxhdpi"));
    const QString icon = out.filePath(QStringLiteral("new/prefix1/ico_ruv/ico_ruv_256.ico"));
    if (!ensureFolder(pictureDir) || !ensureFolder(QFileInfo(icon).absolutePath()))
        return 1;
    bool ok = true;
    for (const Picture& picture : pictures()) {
        const QString path = pictureDir + QLatin1Char('/') + QLatin1String(picture.name) + QStringLiteral(".png");
        const QImage image = picture.draw();
        // Checked before writing, so a picture of the wrong size is reported and skipped and does
        // not reach the folder.
        if (image.size() != QSize(picture.width * art::kScale, picture.height * art::kScale)) {
            ok = fail(QStringLiteral("%1 drawn at the wrong size").arg(QLatin1String(picture.name)));
            continue;
        }
        QImageWriter writer(path, "png");
        if (!writer.write(image))
            ok = fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    }
    // writeIcon stands first so that it runs even after a picture has failed; the other way round,
    // && would skip it.
    ok = writeIcon(icon) && ok;
    return ok ? 0 : 1;
}
