#include "Utility/Md5Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

void Md5Digest::initialiseLibrary()
{
    // Thread-safe and idempotent in OpenSSL itself.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Md5Digest::Md5Digest() : context_((initialiseLibrary(), EVP_MD_CTX_new()))
{
    reset();
}

Md5Digest::~Md5Digest()
{
    EVP_MD_CTX_free(context_);
}

void Md5Digest::reset()
{
    EVP_DigestInit_ex(context_, EVP_md5(), nullptr);
}

void Md5Digest::add(const char* data, qint64 size)
{
    // A negative size would turn into a huge size_t in the cast.
    if (size > 0) {
        EVP_DigestUpdate(context_, data, static_cast<size_t>(size));
    }
}

QString Md5Digest::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) {
        return QString();
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

bool Md5Digest::isMd5Text(const QString& text)
{
    if (text.size() != 32) {
        return false;
    }
    // Upper-case digits fail, so a digest has one accepted spelling and can be compared directly.
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !letter) {
            return false;
        }
    }
    return true;
}
