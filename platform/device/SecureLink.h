// The secure-link rule shared by the secure-link stand-in, which answers the
// download agent's challenge, and the virtual device, which checks the answer.
// The answer is a keyed digest of the challenge input under a secret fixed at
// build time, so only a library built with the same secret answers right.
#ifndef ORVO4_SECURELINK_H
#define ORVO4_SECURELINK_H

#include <QByteArray>

namespace SecureLink {

// The answer to a challenge input (32 bytes).
QByteArray answer(const QByteArray& challengeInput);

// The challenge input the host builds from the device's values for a form:
// 1: 16 bytes of hrid, 16 of rnd; 2: 32 of socid, 16 of rnd; other: 16 of rnd.
// Each value is decoded from hexadecimal, zero-padded or cut to its field.
QByteArray challengeInput(int form, const QByteArray& rndHex, const QByteArray& hridHex,
                          const QByteArray& socidHex);

} // namespace SecureLink

#endif // ORVO4_SECURELINK_H
