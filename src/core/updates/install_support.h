#pragma once
// Small pieces the download, the process runner, the platform appliers and the controller
// share; private to this library.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::install_detail {

inline constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
inline constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

inline std::string describe(const QString &text)
{
    return text.toStdString();
}

inline std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

inline qint64 pidOr(qint64 pid)
{
    return pid != 0 ? pid : QCoreApplication::applicationPid();
}

// The bytes of standard base64 `text`, its surrounding blanks ignored; none for a malformed
// text or any character outside ASCII (which toLatin1 would turn into a "?").
inline std::optional<QByteArray> strictBase64(const QString &text)
{
    const QString t = text.trimmed();
    for (QChar c : t)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return r.decoded;
}

} // namespace corvane::install_detail
