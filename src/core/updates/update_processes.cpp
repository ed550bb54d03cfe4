// How the appliers start outside programs: run to the end with a time limit, or left
// running past this process. Always by absolute path with an argument list.

#include "core/updates/update_install.h"

#include "core/updates/install_support.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QProcess>
#include <QTimer>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace corvane {

namespace {

using namespace install_detail;

QProcessEnvironment environmentWith(const ProcessEnvironment &vars)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[key, value] : vars)
        env.insert(key, value);
    return env;
}

} // namespace

// ---- processes ------------------------------------------------------------------------------

ProcessOps ProcessOps::system()
{
    ProcessOps ops;
    ops.run = [](QString program, QStringList arguments, ProcessEnvironment env) {
        return _run(std::move(program), std::move(arguments), std::move(env));
    };
    ops.startDetached = &_startDetached;
    return ops;
}

QCoro::Task<ProcessResult> _run(QString program, QStringList arguments, ProcessEnvironment env,
                                std::chrono::milliseconds limit)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environmentWith(env));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // Started, or failed to start (a missing program is reported from the event loop). The
    // state is looked at every few milliseconds: the signals that tell it (stateChanged,
    // started) carry Qt's private-signal tag, which an awaited signal would bind to null.
    while (process.state() == QProcess::Starting) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
    }
    // A short program may already have ended during the last pause: only a failed start is
    // an error, and a program that has ended is not waited for (its end was signalled).
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        throw IoError("cannot start " + describe(program) + ": " + describe(process.errorString()));

    // A program that hangs must not hold the installation forever: past the limit it is
    // killed, and its end reads as a failure.
    bool killed = false;
    if (process.state() != QProcess::NotRunning) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &process, [&process, &killed] {
            killed = true;
            process.kill();
        });
        deadline.start(limit);
        auto finishing = qCoro(&process, &QProcess::finished);
        co_await std::move(finishing);
        deadline.stop();
    }
    const int code = process.exitCode();
    const QProcess::ExitStatus status = process.exitStatus();
    ProcessResult result;
    result.exitCode = killed ? 1 : status == QProcess::NormalExit ? code : (code != 0 ? code : 1);
    result.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return result;
}

void _startDetached(QString program, QStringList arguments, ProcessEnvironment env)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environmentWith(env));
    process.setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
    // No console window for the hand-off script.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw IoError("cannot start " + describe(program) + ": " + describe(process.errorString()));
}

} // namespace corvane
