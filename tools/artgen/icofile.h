// The window icon's .ico container, written here rather than by Qt's ico writer,
// which leaves the padding of its mask rows unset: the same pictures must give
// the same bytes, and no stray memory may end up in the program.
#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

namespace art {

// Each image, in order, as a 32-bit BMP entry with its AND mask, set where the
// picture is wholly transparent, for readers that take no alpha (BMP, not PNG,
// entries: older Windows reads only those below 256 px). Empty when an image is
// null or larger than 256 px.
QByteArray icoFile(const std::vector<QImage>& images);

} // namespace art
