/*
 * Hands an address to the desktop's URL opener only when it parses strictly with a host and an
 * http or https scheme; otherwise returns false.
 */
#include "webaddress.h"

#include <QDesktopServices>
#include <QUrl>

namespace kestravo::platform {

bool WebAddress::Open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace kestravo::platform
