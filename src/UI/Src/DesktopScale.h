// The window's display scale: it follows the desktop's setting exactly, and a
// bare X display whose desktop sets none shows it at 100 %.
#ifndef ORVO4_DESKTOPSCALE_H
#define ORVO4_DESKTOPSCALE_H

namespace DesktopScale {

// Call once before the application exists, with main's arguments (Qt's
// -platform and -display options count).
void prepare(int argc, char* argv[]);

} // namespace DesktopScale

#endif // ORVO4_DESKTOPSCALE_H
