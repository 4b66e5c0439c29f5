// Catalog and package requests go the way the computer is set up to reach the
// web: through its proxy (on Linux the http_proxy, https_proxy and no_proxy
// variables; on Windows and macOS the system's settings), as a browser would.
// Without it, a person behind a company or school proxy could not update at all.
#ifndef ORVO4_SYSTEMPROXY_H
#define ORVO4_SYSTEMPROXY_H

namespace SystemProxy {

// Once per process, before the first request; later calls do nothing.
void use();

} // namespace SystemProxy

#endif // ORVO4_SYSTEMPROXY_H
