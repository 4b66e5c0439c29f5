/*
 * Builds a challenge input from hex-coded values and computes its HMAC-SHA256 answer, so both
 * sides can go through challengeInput and then answer and compare equal bytes.
 */
#include "SecureLink.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#ifndef ORVO4_SLA_SECRET
#error "ORVO4_SLA_SECRET must be defined by the build"
#endif

namespace SecureLink {

QByteArray answer(const QByteArray& challengeInput)
{
    return QMessageAuthenticationCode::hash(challengeInput, QByteArrayLiteral(ORVO4_SLA_SECRET),
                                            QCryptographicHash::Sha256);
}

namespace {

// Fixed width whatever the input: "0A0B" with size 16 gives two bytes and 14 zeros, and an empty
// value gives zeros alone.
QByteArray field(const QByteArray& hex, int size)
{
    QByteArray value = QByteArray::fromHex(hex).left(size);
    value.append(QByteArray(size - value.size(), '\0'));
    return value;
}

} // namespace

QByteArray challengeInput(int form, const QByteArray& rndHex, const QByteArray& hridHex,
                          const QByteArray& socidHex)
{
    switch (form) {
    case 1:
        return field(hridHex, 16) + field(rndHex, 16);
    case 2:
        return field(socidHex, 32) + field(rndHex, 16);
    default:
        return field(rndHex, 16);
    }
}

} // namespace SecureLink
