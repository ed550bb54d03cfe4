#include "platform/gui/system_clipboard.h"

#include "core/base/secret_string.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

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
        if (QClipboard *cb = QGuiApplication::clipboard()) {
            wipeOurSecret();
            m_ours = makeSecretMimeData(text);
            cb->setMimeData(m_ours); // the clipboard takes ownership
        }
    }

    void clear() override
    {
        if (QClipboard *cb = QGuiApplication::clipboard()) {
            // An empty text rather than QClipboard::clear(): on X11 clear() only gives up
            // ownership, and a clipboard manager may then offer its own copy of the secret.
            wipeOurSecret();
            auto *data = new QMimeData;
            data->setText(QString());
            cb->setMimeData(data);
        }
    }

private:
    // Qt frees the replaced data as it is: its text is overwritten first, in place, since the
    // text the data hands out shares the characters it holds. Data that another program's
    // copy has already replaced is gone (the pointer is null then).
    void wipeOurSecret()
    {
        if (!m_ours)
            return;
        QString text = m_ours->text();
        wipeString(text, WipeShared::yes);
        m_ours = nullptr;
    }

    QPointer<QMimeData> m_ours;
};

} // namespace

QMimeData *makeSecretMimeData(const QString &text)
{
    auto *data = new QMimeData;
    // A copy of its own, not a share of the caller's text (the item's field): the wipe when
    // the clipboard is emptied overwrites these characters in place.
    data->setText(QString(text.constData(), text.size()));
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
