#include "LoadAssembler.h"

#include "LoadPaths.h"
#include "ScatterPolicy.h"
#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"
#include "Utility/PortablePath.h"
#include "WorkingFolder.h"
#include "XML/Parser/Scramble.h"
#include "XML/Parser/XmlLimits.h"
#include "XmlText.h"

#include "Package/update_metadata.pb.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using FileInfo = chromeos_update_engine::ImageMetadata::FileInfo;

constexpr int kProgressStart = 50;
constexpr int kProgressSpan = 50;

// Local 8-bit text for the printf-style log calls. The returned array is a temporary, so its
// constData() is valid only within the statement that calls it.
QByteArray shown(const QString& path)
{
    return QDir::toNativeSeparators(path).toLocal8Bit();
}

QByteArray shown(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// Incremental MD5 through OpenSSL's EVP interface, as 32 lower-case hex digits.
class Md5
{
public:
    Md5() : context_((Md5Digest::initialiseLibrary(), EVP_MD_CTX_new()), &EVP_MD_CTX_free)
    {
        EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr);
    }

    void add(const char* data, qint64 size) { EVP_DigestUpdate(context_.get(), data, static_cast<size_t>(size)); }

    // Ends the digest: OpenSSL allows no further update after the final call, so use it once,
    // after the last add.
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex().toStdString();
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Sends each whole step of (done ÷ total) × 50 + 50 once, never backwards.
class Progress
{
public:
    // Keeps a reference to the sink, not a copy, so the sink must outlive this object.
    Progress(const std::function<void(int)>& sink, quint64 total) : sink_(sink), total_(total) {}

    void add(quint64 bytes)
    {
        done_ += bytes;
        // With only empty entries there is nothing to divide by, and no step is reported.
        if (total_ == 0) {
            return;
        }
        // With a total of 200 bytes, 50 done give 50 × 50 ÷ 200 = 12 in whole numbers, so 62 is
        // sent. The minimum caps the value at 100.
        const int value = kProgressStart + static_cast<int>(std::min(done_, total_) * kProgressSpan / total_);
        if (value > last_) {
            last_ = value;
            if (sink_) {
                sink_(value);
            }
        }
    }

private:
    const std::function<void(int)>& sink_;
    const quint64 total_;
    quint64 done_ = 0;
    // The extraction has already brought the bar to 50.
    int last_ = kProgressStart;
};

// Matches the text anywhere in the name, so "docs/scatter.txt" and "scatter.txt.bak" both count.
// Such entries are passed over and never written, which is also why checkEntries exempts them from
// the name rules.
bool isNotesEntry(const std::string& name)
{
    return name.find("scatter.txt") != std::string::npos;
}

// A single read may return fewer bytes than asked for, so it is repeated until the size is
// reached. An early end of file and a read error both give false; a size of 0 succeeds without
// reading.
bool readExactly(QFile& file, char* data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const qint64 count = file.read(data + got, size - got);
        if (count <= 0) {
            return false;
        }
        got += count;
    }
    return true;
}

// The working state of one assembly.
class Assembly
{
public:
    Assembly(const LoadAssembler::Inputs& inputs, const std::atomic<bool>& quitting,
             const std::function<void(int)>& progress)
        : inputs_(inputs), quitting_(quitting), progressSink_(progress)
    {
    }

    LoadAssembler::Result run();

private:
    enum class Step
    {
        Done,
        Failed,
        Cancelled
    };

    bool readHeader();
    bool checkEntries();
    Step writeEntry(const FileInfo& entry, Progress& progress);
    Step matchesExisting(const QString& path, const FileInfo& entry, bool& matches);
    Step copy(const QString& path, const FileInfo& entry, Progress& progress);
    bool quitRequested(const std::string& name) const;
    LoadAssembler::Header scatterHeader() const;

    // These three refer to the caller's objects, which must live as long as the assembly does.
    const LoadAssembler::Inputs& inputs_;
    const std::atomic<bool>& quitting_;
    const std::function<void(int)>& progressSink_;
    // Its read position is shared state: readHeader leaves it on the first data byte, and
    // writeEntry must move it by exactly the entry's size, or the entries after it would be read
    // from the wrong place.
    QFile container_;
    qint64 containerSize_ = 0;
    chromeos_update_engine::ImageMetadata header_;
    // One block, used in turn by matchesExisting and copy; run sizes it before the first entry.
    std::vector<char> buffer_;
};

LoadAssembler::Result Assembly::run()
{
    const QString& folder = inputs_.workingFolder;
    const QString loadFolder = LoadPaths::loadFolder(folder);
    const QString containerPath = LoadAssembler::findContainer(folder);
    if (containerPath.isEmpty()) {
        LOGE("no container KXT*.dat in %s", shown(folder).constData());
        return LoadAssembler::Result::ContainerMissing;
    }
    container_.setFileName(containerPath);
    // Whole blocks are read straight into our buffer; a second buffer would only copy them.
    if (!container_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        LOGE("cannot open the container %s: %s", shown(containerPath).constData(),
             container_.errorString().toLocal8Bit().constData());
        return LoadAssembler::Result::ContainerMissing;
    }
    containerSize_ = container_.size();

    if (!readHeader() || !checkEntries()) {
        return LoadAssembler::Result::Failed;
    }
    // Made, with the marker that lets the clean-up remove it, only for a sound container;
    // a "merged" this program did not make is never written into.
    if (!WorkingFolder::claimLoadFolder(folder)) {
        return LoadAssembler::Result::Failed;
    }
    if (!QDir().mkpath(LoadPaths::downloadAgentFolder(folder))) {
        LOGE("cannot create the load folder %s", shown(loadFolder).constData());
        return LoadAssembler::Result::Failed;
    }

    quint64 total = 0;
    for (const FileInfo& entry : header_.files()) {
        total += static_cast<quint64>(entry.size());
    }
    Progress progress(progressSink_, total);
    buffer_.resize(LoadAssembler::kBlockSize);
    for (const FileInfo& entry : header_.files()) {
        switch (writeEntry(entry, progress)) {
        case Step::Done:
            break;
        case Step::Failed:
            return LoadAssembler::Result::Failed;
        case Step::Cancelled:
            return LoadAssembler::Result::Cancelled;
        }
    }
    container_.close();
    buffer_ = std::vector<char>();

    LoadAssembler::rewriteFlashXml(folder, inputs_.legacyPackage);
    LoadAssembler::rewriteFlashXsd(folder);
    if (!inputs_.legacyPackage) {
        // A scatter that cannot be rewritten is left as it is; the load parse reports it.
        LoadAssembler::rewriteScatter(folder, scatterHeader(), inputs_.formatMode, inputs_.midSysPolicy);
    } else if (inputs_.formatMode == FormatMode::KeepUserData) {
        const QString scatterPath = LoadPaths::plainScatter(folder);
        QDomDocument scatter;
        if (!ScatterPolicy::loadXmlDocument(scatterPath, scatter, false)) {
            return LoadAssembler::Result::Failed;
        }
        ScatterPolicy::applyFormatRule(scatter, FormatMode::KeepUserData, inputs_.midSysPolicy);
        if (!ScatterPolicy::saveXmlDocument(scatterPath, scatter)) {
            return LoadAssembler::Result::Failed;
        }
    }
    LOGI("assembled the load in %s", shown(loadFolder).constData());
    return LoadAssembler::Result::Assembled;
}

// Reads the front of the container: four length bytes, a message of that length, then
// kReservedBytes that are skipped. On success header_ is filled and the file position is on the
// first entry's data.
bool Assembly::readHeader()
{
    const QByteArray path = shown(container_.fileName());
    unsigned char lengthBytes[4];
    if (!readExactly(container_, reinterpret_cast<char*>(lengthBytes), sizeof lengthBytes)) {
        LOGE("the container %s is too short for its header length", path.constData());
        return false;
    }
    // Big-endian: the bytes 00 00 01 02 give 256 + 2 = 258. Each byte is widened first, since
    // shifting a high first byte by 24 would not fit a signed int.
    const quint64 length = (quint64(lengthBytes[0]) << 24) | (quint64(lengthBytes[1]) << 16) |
                           (quint64(lengthBytes[2]) << 8) | quint64(lengthBytes[3]);
    if (length >= LoadAssembler::kMaxHeaderLength) {
        LOGE("the container %s gives a header length of %llu bytes, beyond what the format supports",
             path.constData(), static_cast<unsigned long long>(length));
        return false;
    }
    // Checked before the header is allocated: a damaged length must not cost memory.
    const quint64 available = static_cast<quint64>(containerSize_);
    // The sum is taken in 64 bits and length is already below its limit, so it cannot wrap.
    // Equality passes: a container may end right after the reserved bytes, which leaves room only
    // for empty entries.
    if (4 + length + LoadAssembler::kReservedBytes > available) {
        LOGE("the container %s gives a header length of %llu bytes, which with the length and the reserved "
             "bytes needs %llu bytes, but it holds only %lld bytes",
             path.constData(), static_cast<unsigned long long>(length),
             static_cast<unsigned long long>(4 + length + LoadAssembler::kReservedBytes),
             static_cast<long long>(containerSize_));
        return false;
    }
    QByteArray message(static_cast<int>(length), Qt::Uninitialized);
    if (!readExactly(container_, message.data(), message.size())) {
        LOGE("cannot read the header of %s", path.constData());
        return false;
    }
    // The partial parse accepts a message with required fields absent, which leaves that case to
    // the separate test below and its clearer log line.
    if (!header_.ParsePartialFromArray(message.constData(), message.size())) {
        LOGE("the header of %s is not a valid ImageMetadata message", path.constData());
        return false;
    }
    // Checked here rather than by the runtime, which would only print to standard error.
    if (!header_.IsInitialized()) {
        LOGE("the header of %s is not a valid ImageMetadata message: an entry lacks its name, field 2 or "
             "its size",
             path.constData());
        return false;
    }
    if (!container_.seek(static_cast<qint64>(4 + length + LoadAssembler::kReservedBytes))) {
        LOGE("cannot skip the reserved bytes of %s", path.constData());
        return false;
    }
    return true;
}

// Everything the header promises is checked before the first byte is written.
bool Assembly::checkEntries()
{
    const QByteArray path = shown(container_.fileName());
    const quint64 available = static_cast<quint64>(containerSize_ - container_.pos());
    quint64 sum = 0;
    // The names written so far, by their collision key.
    QHash<QString, QString> written;
    for (const FileInfo& entry : header_.files()) {
        const QByteArray name = shown(entry.name());
        if (entry.size() < 0) {
            LOGE("the container entry \"%s\" has a negative size", name.constData());
            return false;
        }
        // Compared one by one, so that a huge size cannot wrap the sum around.
        if (static_cast<quint64>(entry.size()) > available - sum) {
            LOGE("the container entry \"%s\" runs past the end of %s: its data needs %llu bytes after the "
                 "header, the file holds %llu",
                 name.constData(), path.constData(), static_cast<unsigned long long>(sum + entry.size()),
                 static_cast<unsigned long long>(available));
            return false;
        }
        sum += static_cast<quint64>(entry.size());
        if (isNotesEntry(entry.name())) {
            continue; // skipped, never written
        }
        const QString entryName = QString::fromStdString(entry.name());
        const QString reason = PortablePath::refusal(entryName, PortablePath::kContainerEntry);
        if (!reason.isEmpty()) {
            LOGE("the container entry \"%s\" %s; nothing is written", name.constData(),
                 reason.toLocal8Bit().constData());
            return false;
        }
        // On Windows the later would overwrite the earlier, and the scatter would find one
        // image under both names.
        const QString key = PortablePath::collisionKey(entryName);
        const auto same = written.constFind(key);
        if (same != written.constEnd() && same.value() != entryName) {
            LOGE("the container entry \"%s\" is the same file as \"%s\" on Windows, where letter case "
                 "does not count; nothing is written",
                 name.constData(), same.value().toUtf8().constData());
            return false;
        }
        written.insert(key, entryName);
    }
    return true;
}

bool Assembly::quitRequested(const std::string& name) const
{
    // Relaxed order is enough: the flag only asks for a stop, and no other data is read on the
    // strength of it.
    if (!quitting_.load(std::memory_order_relaxed)) {
        return false;
    }
    LOGI("stopped at the container entry \"%s\": the application is quitting", shown(name).constData());
    return true;
}

// Handles one entry in one of three ways: notes are skipped, a matching file is kept, anything
// else is copied. Each way that ends in Done moves the container past the entry's data and adds
// its full size to the progress, so the bar reaches 100 however many entries were skipped.
Assembly::Step Assembly::writeEntry(const FileInfo& entry, Progress& progress)
{
    if (quitRequested(entry.name())) {
        return Step::Cancelled;
    }
    if (isNotesEntry(entry.name())) {
        if (!container_.seek(container_.pos() + entry.size())) {
            LOGE("cannot skip the container entry \"%s\"", shown(entry.name()).constData());
            return Step::Failed;
        }
        // Skipped is done: a finished assembly shows 100, not what the notes weigh less.
        progress.add(static_cast<quint64>(entry.size()));
        return Step::Done;
    }
    const QString path = LoadPaths::loadFolder(inputs_.workingFolder) + QLatin1Char('/') +
                         QString::fromStdString(entry.name());
    // Legacy entries are always written afresh. The comparison uses entry.md5(), while an
    // encrypted legacy entry is written unscrambled and checked against plain_md5(), so it would
    // be comparing different forms of the data.
    if (!inputs_.legacyPackage) {
        bool matches = false;
        const Step checked = matchesExisting(path, entry, matches);
        if (checked != Step::Done) {
            return checked;
        }
        if (matches) {
            // The check read only the file on disk, so the container still stands at the start of
            // this entry.
            if (!container_.seek(container_.pos() + entry.size())) {
                LOGE("cannot skip the container entry \"%s\"", shown(entry.name()).constData());
                return Step::Failed;
            }
            progress.add(static_cast<quint64>(entry.size()));
            return Step::Done;
        }
    }
    return copy(path, entry, progress);
}

// A file left by an earlier run over the same container is kept when its size and MD5 match.
Assembly::Step Assembly::matchesExisting(const QString& path, const FileInfo& entry, bool& matches)
{
    // Done means only that the check ran; the answer is in matches. A file that is absent, differs
    // in size or cannot be read gives Done with false, so it is written again instead of failing
    // the assembly.
    matches = false;
    const QFileInfo info(path);
    // The size is compared first because it costs no reading; only a file of the right length is
    // hashed.
    if (!info.isFile() || info.size() != entry.size()) {
        return Step::Done;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return Step::Done;
    }
    Md5 md5;
    for (;;) {
        // Asked before every block, so that quitting does not have to wait for a large file to be
        // hashed.
        if (quitRequested(entry.name())) {
            return Step::Cancelled;
        }
        const qint64 count = file.read(buffer_.data(), LoadAssembler::kBlockSize);
        if (count < 0) {
            return Step::Done;
        }
        if (count == 0) {
            break;
        }
        md5.add(buffer_.data(), count);
    }
    // An exact text comparison: the computed digest is in lower case, so a header digest in
    // capitals would not match and the file would be copied again.
    matches = md5.hex() == entry.md5();
    if (matches) {
        LOGD("kept %s: it matches its container entry", shown(path).constData());
    }
    return Step::Done;
}

// Streams one entry block by block to its file while hashing it, then compares the digest. A copy
// that fails or is cancelled leaves its file behind, incomplete or wrong; a later run replaces it,
// as its size or MD5 does not match or the package is legacy.
Assembly::Step Assembly::copy(const QString& path, const FileInfo& entry, Progress& progress)
{
    const QByteArray name = shown(entry.name());
    // Only names checkEntries accepted get here, so the folder lies inside "merged".
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        LOGE("cannot create the folder %s for \"%s\"", shown(parent).constData(), name.constData());
        return Step::Failed;
    }
    QFile output(path);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        LOGE("cannot write %s: %s", shown(path).constData(), output.errorString().toLocal8Bit().constData());
        return Step::Failed;
    }
    // Both conditions are needed: in other packages an encrypted entry is stored in the load as it
    // is, and rewriteScatter marks it as encrypted instead.
    const bool unscramble = inputs_.legacyPackage && entry.encrypted();
    // The key depends on the size of the whole entry, not of a block, so one key serves the entire
    // loop.
    const QByteArray key = unscramble ? Scramble::key(entry.size()) : QByteArray();
    Md5 md5;
    qint64 written = 0;
    while (written < entry.size()) {
        if (quitRequested(entry.name())) {
            return Step::Cancelled;
        }
        // The last block is cut to what is left of the entry; reading a full one would take bytes
        // of the next entry and shift everything after it.
        const qint64 count = std::min(LoadAssembler::kBlockSize, entry.size() - written);
        if (!readExactly(container_, buffer_.data(), count)) {
            LOGE("cannot read the container entry \"%s\" at byte %lld: %s", name.constData(),
                 static_cast<long long>(written), container_.errorString().toLocal8Bit().constData());
            return Step::Failed;
        }
        if (unscramble) {
            // The block's offset within the entry is passed along, because the data is handled in
            // pieces while the key belongs to the whole entry.
            Scramble::apply(buffer_.data(), count, key, written);
        }
        // Hashed after unscrambling, so the digest covers the very bytes that go to disk.
        md5.add(buffer_.data(), count);
        if (output.write(buffer_.data(), count) != count) {
            LOGE("cannot write %s: %s", shown(path).constData(), output.errorString().toLocal8Bit().constData());
            return Step::Failed;
        }
        written += count;
        progress.add(static_cast<quint64>(count));
    }
    // Closing can itself fail, so the error is looked at only afterwards; before it, such a
    // failure would go unseen.
    output.close();
    if (output.error() != QFileDevice::NoError) {
        LOGE("cannot finish %s: %s", shown(path).constData(), output.errorString().toLocal8Bit().constData());
        return Step::Failed;
    }
    // Legacy images are checked in their unscrambled form.
    const std::string& expected = unscramble ? entry.plain_md5() : entry.md5();
    const std::string actual = md5.hex();
    if (actual != expected) {
        LOGE("the container entry \"%s\" fails its MD5 check: %s expected, %s written", name.constData(),
             shown(expected).constData(), actual.c_str());
        return Step::Failed;
    }
    return Step::Done;
}

LoadAssembler::Header Assembly::scatterHeader() const
{
    // Keeps the header's order and includes the notes entries too. The names are what
    // rewriteScatter compares with each partition's file_name.
    LoadAssembler::Header entries;
    entries.reserve(header_.files_size());
    for (const FileInfo& entry : header_.files()) {
        entries.append({QString::fromStdString(entry.name()), entry.size(), entry.encrypted()});
    }
    return entries;
}

// flash.xml and flash.xsd are written as text, in the locale's encoding, like the
// vendor's files; the scatter is saved as UTF-8 bytes.
bool writeText(const QString& path, const QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        LOGE("cannot write %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    QTextStream stream(&file);
    stream << document.toString(1);
    // The stream holds text back in its own buffer, so a full disk may show only once it is
    // flushed; the status tested before that could still be Ok.
    stream.flush();
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        LOGE("cannot write %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

bool readText(const QString& path, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOGW("cannot open %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    const QByteArray content = file.readAll();
    QString refusal;
    // The limits are applied to the raw bytes, before the parser builds a tree from them.
    if (!XmlLimits::acceptable(content, refusal)) {
        LOGW("%s is refused: %s", shown(path).constData(), refusal.toLocal8Bit().constData());
        return false;
    }
    QString message;
    int line = 0;
    int column = 0;
    // The false turns namespace processing off; rewriteFlashXsd depends on it, since it looks
    // elements up by their prefixed names.
    if (!document.setContent(content, false, &message, &line, &column)) {
        LOGW("%s is not XML: %s, error line: %d, error column: %d", shown(path).constData(),
             message.toLocal8Bit().constData(), line, column);
        return false;
    }
    return true;
}

} // namespace

// Both ends of the name are matched with case, so "KXT1.dat" is found and "kxt1.dat" is not. With
// several matches the last one listed wins, and the listing is unsorted, so a folder should hold
// one container. Returns an empty string when there is none.
QString LoadAssembler::findContainer(const QString& folder)
{
    QString found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1String("KXT"), Qt::CaseSensitive) &&
            name.endsWith(QLatin1String(".dat"), Qt::CaseSensitive)) {
            found = entry.filePath();
        }
    }
    return found;
}

LoadAssembler::Result LoadAssembler::assemble(const Inputs& inputs, const std::atomic<bool>& quitting,
                                              const std::function<void(int)>& progress)
{
    Assembly assembly(inputs, quitting, progress);
    return assembly.run();
}

// Points the scatter element at the scrambled file, except for a legacy package, and removes the
// first contact element. False means the file could not be read or written; a file without a
// scatter element is left as it is and counts as success.
bool LoadAssembler::rewriteFlashXml(const QString& workingFolder, bool legacyPackage)
{
    const QString path = LoadPaths::flashXml(workingFolder);
    QDomDocument document;
    if (!readText(path, document)) {
        return false;
    }
    QDomElement root = document.documentElement();
    if (!legacyPackage) {
        const QDomElement scatter = root.firstChildElement(QStringLiteral("scatter"));
        // Returns before the contact is removed as well, so the file stays untouched.
        if (scatter.isNull()) {
            LOGW("%s names no scatter; left unchanged", shown(path).constData());
            return true;
        }
        XmlText::set(scatter, QStringLiteral("../scatter_e.bin"));
    }
    const QDomElement contact = root.firstChildElement(QStringLiteral("contact"));
    // A legacy flash.xml without a contact element is still written back, which may change its
    // layout but not its elements.
    if (!contact.isNull()) {
        root.removeChild(contact);
    }
    return writeText(path, document);
}

// Takes the contact element out of the schema's flashInfo type, in step with its removal from
// flash.xml. A schema without that type or its sequence has nothing to remove: it is not written,
// and the result is true.
bool LoadAssembler::rewriteFlashXsd(const QString& workingFolder)
{
    const QString path = LoadPaths::flashXsd(workingFolder);
    QDomDocument document;
    if (!readText(path, document)) {
        return false;
    }
    const QDomElement root = document.documentElement();
    // Without namespace processing the tag names keep their "xs:" prefix.
    QDomElement type = root.firstChildElement(QStringLiteral("xs:complexType"));
    // Other complex types may come first, so the siblings are walked until the name fits or none
    // is left.
    while (!type.isNull() && type.attribute(QStringLiteral("name")) != QLatin1String("flashInfo")) {
        type = type.nextSiblingElement(QStringLiteral("xs:complexType"));
    }
    if (type.isNull()) {
        return true;
    }
    QDomElement sequence = type.firstChildElement(QStringLiteral("xs:sequence"));
    if (sequence.isNull()) {
        return true;
    }
    for (QDomElement element = sequence.firstChildElement(QStringLiteral("xs:element")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("xs:element"))) {
        if (element.attribute(QStringLiteral("name")) == QLatin1String("contact")) {
            sequence.removeChild(element);
            // Needed right after the removal: a detached element no longer leads to its former
            // siblings, so the loop could not go on from it.
            break;
        }
    }
    return writeText(path, document);
}

bool LoadAssembler::rewriteScatter(const QString& workingFolder, const Header& header, FormatMode formatMode,
                                   const QString& midSysPolicy)
{
    const QString plainPath = LoadPaths::plainScatter(workingFolder);
    QDomDocument scatter;
    if (!ScatterPolicy::loadXmlDocument(plainPath, scatter, false)) {
        return false;
    }
    if (formatMode == FormatMode::KeepUserData) {
        ScatterPolicy::applyFormatRule(scatter, FormatMode::KeepUserData, midSysPolicy);
    }
    const QDomNodeList partitions = scatter.elementsByTagName(QStringLiteral("partition_index"));
    for (int i = 0; i < partitions.count(); ++i) {
        QDomElement partition = partitions.at(i).toElement();
        const QDomElement fileName = partition.firstChildElement(QStringLiteral("file_name"));
        if (fileName.isNull()) {
            continue;
        }
        const QString name = fileName.text();
        QString encrypted = QStringLiteral("false");
        QString size = QStringLiteral("0");
        for (const HeaderEntry& entry : header) {
            if (entry.name == name) {
                size = QString::number(entry.size);
                if (entry.encrypted) {
                    encrypted = QStringLiteral("true");
                }
            }
        }
        QDomElement isEncrypted = scatter.createElement(QStringLiteral("is_encrypted"));
        isEncrypted.appendChild(scatter.createTextNode(encrypted));
        partition.appendChild(isEncrypted);
        QDomElement fileSize = scatter.createElement(QStringLiteral("file_size"));
        fileSize.appendChild(scatter.createTextNode(size));
        partition.appendChild(fileSize);
        if (name == QLatin1String("mid_sys.img")) {
            XmlText::set(partition.firstChildElement(QStringLiteral("operation_type")),
                         midSysPolicy.isEmpty() ? ScatterPolicy::defaultMidSysPolicy() : midSysPolicy);
        }
    }
    return ScatterPolicy::saveXmlDocument(plainPath, scatter) &&
           ScatterPolicy::scrambleFile(plainPath, LoadPaths::scrambledScatter(workingFolder));
}
