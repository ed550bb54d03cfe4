#include "platform/gui/link_opener.h"

#include "platform/links.h"

#include <QDesktopServices>

namespace corvane {

namespace {

QCoro::Task<bool> openWithDesktopServices(QUrl link)
{
    co_return QDesktopServices::openUrl(link);
}

} // namespace

void installLinkOpener()
{
    installLinkOpener(openWithDesktopServices);
}

} // namespace corvane
