/*
 * Turns on Qt's application-wide system proxy lookup through call_once, whichever thread calls
 * first.
 */
#include "SystemProxy.h"

#include <QNetworkProxyFactory>

#include <mutex>

namespace SystemProxy {

void use()
{
    static std::once_flag once;
    std::call_once(once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
}

} // namespace SystemProxy
