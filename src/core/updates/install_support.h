#pragma once
// Small pieces the download, the process runner and the platform appliers share;
// private to this library.

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <filesystem>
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

} // namespace corvane::install_detail
