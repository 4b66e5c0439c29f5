// Builds the load folder "merged" from the package's container: every file
// written with its MD5 checked, then flash.xml, flash.xsd and the scatter
// adapted to this system, the scatter kept only in scrambled form.
#ifndef ORVO4_LOADASSEMBLER_H
#define ORVO4_LOADASSEMBLER_H

#include "Package/FormatMode.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class QDomDocument;

class LoadAssembler
{
public:
    struct Inputs
    {
        QString workingFolder;
        bool legacyPackage = false;
        FormatMode formatMode = FormatMode::FullReset;
        // The catalog's (or override's) partition policy for mid_sys; empty when absent.
        QString midSysPolicy;
    };

    enum class Result
    {
        Assembled,
        // No container, or it cannot be opened: the window tells the user and quits.
        ContainerMissing,
        Failed,
        Cancelled
    };

    // One header entry, as far as the scatter rewrite needs it.
    struct HeaderEntry
    {
        QString name;
        qint64 size = 0;
        bool encrypted = false;
    };
    using Header = QVector<HeaderEntry>;

    // Bytes per read and write; one buffer of this size serves the whole assembly.
    static constexpr qint64 kBlockSize = 2 * 1024 * 1024;
    // Header lengths from this value on are not supported by the format.
    static constexpr quint64 kMaxHeaderLength = quint64(1) << 31;
    static constexpr int kReservedBytes = 32;

    // The last "KXT*.dat" listed directly in the folder (letter case exact); empty when none.
    static QString findContainer(const QString& folder);

    // Writes the container's files into working folder/merged and adapts the load. "merged"
    // is made with this program's marker (WorkingFolder::claimLoadFolder) once the container's
    // header has been checked; one without the marker is left alone and the assembly fails.
    // Every entry's name must pass PortablePath::kContainerEntry, and no two may name one
    // file on Windows, or nothing is written.
    // progress receives every change of (done ÷ total) × 50 + 50, never falling.
    // Stops before the next block once quitting is set. Every failure is logged.
    static Result assemble(const Inputs& inputs, const std::atomic<bool>& quitting,
                           const std::function<void(int)>& progress);

    // The rewrites of steps 7 and 8, for a load already in place. Each returns
    // false when it changed nothing because its file could not be read or written.
    // Current packages: the scatter element names "../scatter_e.bin". Both: the
    // first contact element goes.
    static bool rewriteFlashXml(const QString& workingFolder, bool legacyPackage);
    // Removes the flashInfo type's contact element, so flash.xml stays valid without it.
    static bool rewriteFlashXsd(const QString& workingFolder);
    // Current packages: adds is_encrypted and file_size to each partition, sets
    // mid_sys's operation type, applies the format rule when keeping user data, and
    // replaces the plain scatter by scatter_e.bin.
    static bool rewriteScatter(const QString& workingFolder, const Header& header, FormatMode formatMode,
                               const QString& midSysPolicy);
};

#endif // ORVO4_LOADASSEMBLER_H
