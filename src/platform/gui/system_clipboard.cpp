#include "platform/gui/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdint>

namespace corvane {

namespace {

#ifdef Q_OS_WIN
// Qt maps "application/x-qt-windows-mime;value=\"<name>\"" to the clipboard format registered
// under <name>.
QString windowsFormat(const char *name)
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

QByteArray dword(std::uint32_t value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}
#endif

class SystemClipboard final : public Clipboard {
public:
    void setSecretText(const QString &text) override
    {
        if (QClipboard *cb = QGuiApplication::clipboard())
            cb->setMimeData(makeSecretMimeData(text)); // the clipboard takes ownership
    }

    void clear() override
    {
        if (QClipboard *cb = QGuiApplication::clipboard()) {
            // An empty text rather than QClipboard::clear(): on X11 clear() only gives up
            // ownership, and a clipboard manager may then offer its own copy of the secret.
            auto *data = new QMimeData;
            data->setText(QString());
            cb->setMimeData(data);
        }
    }
};

} // namespace

QMimeData *makeSecretMimeData(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
#ifdef Q_OS_WIN
    data->setData(windowsFormat("ExcludeClipboardContentFromMonitorProcessing"), dword(1));
    data->setData(windowsFormat("CanIncludeInClipboardHistory"), dword(0));
    data->setData(windowsFormat("CanUploadToCloudClipboard"), dword(0));
#else
    data->setData(QLatin1String(kKdePasswordHintFormat), QByteArrayLiteral("secret"));
#endif
    return data;
}

std::unique_ptr<Clipboard> makeSystemClipboard()
{
    return std::make_unique<SystemClipboard>();
}

} // namespace corvane
