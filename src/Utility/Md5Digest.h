// Incremental MD5 through OpenSSL's EVP interface (its MD5_* functions are deprecated),
// written as 32 lower-case hexadecimal digits, the form the catalog uses.
#ifndef ORVO4_MD5DIGEST_H
#define ORVO4_MD5DIGEST_H

#include <QByteArray>
#include <QString>

struct evp_md_ctx_st;

class Md5Digest
{
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    // Starts a new digest.
    void reset();
    void add(const char* data, qint64 size);
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    // Ends the digest: 32 lower-case hex digits, empty on a failure of the library.
    // reset() starts the next one.
    QString hex();

    // 32 lower-case hexadecimal digits: a text the catalog's MD5 may be compared with, and
    // safe to use as a file name.
    static bool isMd5Text(const QString& text);

    // Once per process, before OpenSSL is first used (the first initialisation decides):
    // OpenSSL frees nothing at exit. Qt's threads are detached, so a pool thread that
    // used it may still be ending while the exit handlers run, and its thread-local
    // clean-up would free again what OpenSSL's exit handler freed. The system takes
    // the memory back at exit anyway. Every digest calls it; the programs call it first.
    static void initialiseLibrary();

private:
    evp_md_ctx_st* context_;
};

#endif // ORVO4_MD5DIGEST_H
