// Test entry point: one QApplication on the offscreen platform for every test program, so
// coroutine tests can run the event loop and widget tests can show widgets.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // A private runtime folder keeps Qt quiet under a bare root shell.
    QTemporaryDir runtime;
    if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    QStandardPaths::setTestModeEnabled(true);
    // The application's start-up update check stays quiet in test runs.
    qputenv("CORVANE_TEST_HARNESS", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Pages and dialogs destroyed by the last test resume their waiters from the event loop:
    // let them finish, so their coroutine frames are freed before the leak check at exit.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return result;
}
