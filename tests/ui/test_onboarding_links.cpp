// Links in and out: recovery links read back as the recovery screen's fields, the link
// argument taken out of argv, the external-link opener, and the single-instance hand-off.
#include "core/export/paper_vault.h"
#include "corvane_app.h"
#include "platform/links.h"
#include "support/async.h"
#include "support/fake_platform.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <vector>

namespace corvane {
namespace {

using testing::LogCapture;
using testing::runTask;
using testing::spinUntil;

// Checks the ways a link enters or leaves the app. readRecoveryLink is run over a table of links
// and over what recoveryLink writes. takeLinkArgument is run over an Argv that mimics a writable
// argv, and openExternalLink against a missing, a recording and a throwing opener.
// CorvaneLinks::under is checked against two base addresses. SingleInstance is run against a
// socket in a per-test temporary folder, where the first claim becomes primary and later starts
// hand it their link, or just an activation.
const QString kKit = QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX");

// opens tells whether readRecoveryLink should return fields; email and kit hold the expected
// values, with nullopt meaning the parameter counts as absent.
struct LinkCase {
    const char *link;
    bool opens;
    std::optional<QString> email;
    std::optional<QString> kit;
};

TEST(RecoveryLinks, ReadAsTheRecoveryScreenFields)
{
    // Scheme and host match in any case, and a trailing slash or unknown parameter is allowed. An
    // empty email counts as absent, but an empty kit is kept. The first of two kit values wins,
    // and '+' reads as a space while %2B reads as '+'. Another host, another scheme, or a link
    // without // is refused.
    const LinkCase cases[] = {
        {"corvane://recover?email=ann%40example.org&kit=ABCD-EFGH", true, u"ann@example.org"_qs, u"ABCD-EFGH"_qs},
        {"corvane://recover", true, std::nullopt, std::nullopt},
        {"corvane://recover?email=&kit=", true, std::nullopt, u""_qs},
        {"corvane://recover?email=a+b%2Bc%C3%A9%40x.org", true, u"a b+cé@x.org"_qs, std::nullopt},
        {"CORVANE://Recover?kit=K", true, std::nullopt, u"K"_qs},
        {"corvane://recover?kit=first&kit=second", true, std::nullopt, u"first"_qs},
        {"corvane://recover/?kit=K&other=1", true, std::nullopt, u"K"_qs},
        {"corvane://unlock?kit=K", false, std::nullopt, std::nullopt},
        {"https://recover?kit=K", false, std::nullopt, std::nullopt},
        {"corvane:recover?kit=K", false, std::nullopt, std::nullopt},
        {"not a link at all", false, std::nullopt, std::nullopt},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.link);
        const std::optional<RecoveryLinkFields> fields = readRecoveryLink(QString::fromUtf8(c.link));
        ASSERT_EQ(fields.has_value(), c.opens);
        if (!fields)
            continue;
        EXPECT_EQ(fields->email, c.email);
        EXPECT_EQ(fields->kit, c.kit);
    }
}

TEST(RecoveryLinks, WhatTheDocumentsWriteReadsBackUnchanged)
{
    // Addresses with a quote, '+', '&', '=', a non-ASCII letter and a space must survive writing
    // and reading back unchanged.
    for (const QString &email : {u"ann@example.org"_qs, u"Ann O'Neil+tag&x=1@exämple.org"_qs, u"a b@c.d"_qs}) {
        SCOPED_TRACE(email.toStdString());
        const std::optional<RecoveryLinkFields> fields = readRecoveryLink(recoveryLink(email, kKit));
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->email, email);
        EXPECT_EQ(fields->kit, kKit);
    }
}

// argv as the C runtime hands it over: writable strings.
struct Argv {
    std::vector<std::vector<char>> storage;
    std::vector<char *> pointers;
    int argc = 0;

    explicit Argv(std::initializer_list<const char *> args)
    {
        // All strings are stored before any pointer is taken, so no later emplace_back can move
        // the buffers the pointers refer to.
        for (const char *a : args)
            storage.emplace_back(a, a + std::strlen(a) + 1);
        for (auto &s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        argc = int(args.size());
    }
    // Looks up by storage index rather than by pointer slot, because takeLinkArgument shifts the
    // pointers; returns true when every byte, terminator included, is zero.
    bool wiped(std::size_t index) const
    {
        const auto &s = storage[index];
        return std::all_of(s.begin(), s.end(), [](char c) { return c == 0; });
    }
};

TEST(LinkArgument, IsTakenOutOfArgvAndItsBytesWiped)
{
    // Both link arguments leave argv, the second despite its mixed-case scheme, but only the first
    // is returned. argc drops from 5 to 3, the remaining arguments close up in order before a null
    // entry, and both link strings' bytes are zeroed.
    Argv args{"corvane", "--verbose", "corvane://recover?kit=SECRET", "CorVane://recover?kit=OTHER", "tail"};
    const std::optional<QString> link = takeLinkArgument(args.argc, args.pointers.data());
    EXPECT_EQ(link, u"corvane://recover?kit=SECRET"_qs);
    ASSERT_EQ(args.argc, 3);
    EXPECT_STREQ(args.pointers[0], "corvane");
    EXPECT_STREQ(args.pointers[1], "--verbose");
    EXPECT_STREQ(args.pointers[2], "tail");
    EXPECT_EQ(args.pointers[3], nullptr);
    EXPECT_TRUE(args.wiped(2));
    EXPECT_TRUE(args.wiped(3));

    Argv plain{"corvane", "--verbose"};
    EXPECT_FALSE(takeLinkArgument(plain.argc, plain.pointers.data()));
    EXPECT_EQ(plain.argc, 2);
}

TEST(ExternalLinks, OnlyAnInstalledOpenerOpensAndOnlyHttps)
{
    // With no opener installed, even a known https page is not opened.
    detail::resetLinkOpenerForTesting();
    EXPECT_FALSE(runTask(openExternalLink(CorvaneLinks::get().support)));

    std::vector<QUrl> opened;
    // The opener records each link and succeeds; only the https privacy page reaches it, because
    // the http, corvane and file links are refused first.
    installLinkOpener([&opened](QUrl link) -> QCoro::Task<bool> {
        opened.push_back(link);
        co_return true;
    });
    EXPECT_TRUE(runTask(openExternalLink(CorvaneLinks::get().privacy)));
    EXPECT_FALSE(runTask(openExternalLink(QUrl(u"http://example.org/"_qs))));
    EXPECT_FALSE(runTask(openExternalLink(QUrl(u"corvane://recover?kit=K"_qs))));
    EXPECT_FALSE(runTask(openExternalLink(QUrl(u"file:///etc/passwd"_qs))));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], CorvaneLinks::get().privacy);

    // The unreachable co_return makes the lambda a coroutine, so the exception is raised inside
    // the task; openExternalLink reports it as false.
    installLinkOpener([](QUrl) -> QCoro::Task<bool> {
        throw std::runtime_error("launcher gone");
        co_return true;
    });
    EXPECT_FALSE(runTask(openExternalLink(CorvaneLinks::get().terms)));
    detail::resetLinkOpenerForTesting();
}

TEST(ExternalLinks, MakersPagesLieUnderTheSiteAddress)
{
    // A base with or without a trailing slash gives the same page addresses.
    for (const QString &base : {u"https://site.test"_qs, u"https://site.test/"_qs}) {
        const CorvaneLinks links = CorvaneLinks::under(base);
        EXPECT_EQ(links.support.toString(), u"https://site.test/support"_qs);
        EXPECT_EQ(links.terms.toString(), u"https://site.test/terms"_qs);
        EXPECT_EQ(links.privacy.toString(), u"https://site.test/privacy"_qs);
        EXPECT_EQ(links.deleteAccount.toString(), u"https://site.test/account/delete"_qs);
    }
    EXPECT_EQ(CorvaneLinks::get().support.scheme(), u"https"_qs);
}

class Instance : public ::testing::Test {
protected:
    SingleInstance::Place place() const { return {dir.path(), u"t"_qs}; }

    QTemporaryDir dir;
};

TEST_F(Instance, ALaterStartHandsItsLinkToTheFirstAndNothingIsLogged)
{
    LogCapture log;
    SingleInstance first(place(), u"corvane://recover?kit=FIRST"_qs);
    ASSERT_EQ(runTask(first.claim()), SingleInstance::Role::primary);
    struct stat info{};
    // The primary's socket exists as a socket file with owner-only 0600 permissions.
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QSignalSpy links(&first, &LinkSource::linkReceived);
    QSignalSpy activations(&first, &LinkSource::activationRequested);

    {
        // second is destroyed at the end of the block after handing its link over, and it keeps no
        // initial link of its own.
        SingleInstance second(place(), u"corvane://recover?kit=SECRET-KIT"_qs);
        EXPECT_EQ(runTask(second.claim()), SingleInstance::Role::handedOff);
        EXPECT_FALSE(second.takeInitialLink()); // handed over, not kept
    }
    // Delivery goes through the event loop, so the test spins until the signal arrives.
    ASSERT_TRUE(spinUntil([&] { return links.count() == 1; }));
    EXPECT_EQ(links.at(0).at(0).toString(), u"corvane://recover?kit=SECRET-KIT"_qs);

    SingleInstance third(place(), std::nullopt);
    // A start without a link only asks the first instance to activate; no link signal is added.
    EXPECT_EQ(runTask(third.claim()), SingleInstance::Role::handedOff);
    ASSERT_TRUE(spinUntil([&] { return activations.count() == 1; }));
    EXPECT_EQ(links.count(), 1);

    EXPECT_EQ(first.takeInitialLink(), u"corvane://recover?kit=FIRST"_qs);
    EXPECT_FALSE(first.takeInitialLink());
    EXPECT_FALSE(log.containsText("SECRET") || log.containsText("FIRST"));
}

TEST_F(Instance, MalformedOrOverlongMessagesAreDropped)
{
    LogCapture log;
    SingleInstance first(place(), std::nullopt);
    ASSERT_EQ(runTask(first.claim()), SingleInstance::Role::primary);
    QSignalSpy links(&first, &LinkSource::linkReceived);
    QSignalSpy activations(&first, &LinkSource::activationRequested);

    const QByteArray header = QByteArrayLiteral("corvane-link/1\n");
    // One message lacks the header, one carries kMaxMessage bytes after it, one has a newline
    // inside the link, and one has raw bytes. The log counts expect three to be malformed and one
    // over-long.
    const QByteArray messages[] = {
        QByteArrayLiteral("corvane://recover?kit=NOHEADER"),
        header + QByteArray(SingleInstance::kMaxMessage, 'k'),
        header + QByteArrayLiteral("corvane://recover?kit=A\nB"),
        header + QByteArrayLiteral("corvane://recover?kit=\xff\xfe"),
    };
    for (const QByteArray &message : messages) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(message);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(2000);
    }
    // A well-formed message after them still arrives, so the bad ones were read and dropped.
    ASSERT_TRUE(runTask(SingleInstance::handOff(first.socketPath(), u"corvane://recover?kit=GOOD"_qs)));
    ASSERT_TRUE(spinUntil([&] { return links.count() == 1; }));
    EXPECT_EQ(links.at(0).at(0).toString(), u"corvane://recover?kit=GOOD"_qs);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(log.count("corvane: single instance: ignored a malformed"), 3);
    EXPECT_EQ(log.count("corvane: single instance: dropped an over-long"), 1);
    EXPECT_FALSE(log.containsText("kit="));
}

// A link longer than a message may be is refused by the later start itself, before it
// connects: the first instance sees nothing, and the log says why (without the link).
TEST_F(Instance, AnOverlongLinkIsRefusedBeforeConnecting)
{
    LogCapture log;
    SingleInstance first(place(), std::nullopt);
    ASSERT_EQ(runTask(first.claim()), SingleInstance::Role::primary);
    QSignalSpy links(&first, &LinkSource::linkReceived);
    QSignalSpy activations(&first, &LinkSource::activationRequested);

    // The link is kMaxMessage characters plus its prefix, longer than a message may be.
    const QString link = u"corvane://recover?kit="_qs + QString(int(SingleInstance::kMaxMessage), u'K');
    SingleInstance second(place(), link);
    // A primary exists, so second still hands off, yet handOff for this link returns false.
    EXPECT_EQ(runTask(second.claim()), SingleInstance::Role::handedOff);
    EXPECT_FALSE(runTask(SingleInstance::handOff(first.socketPath(), link)));
    // One round of events lets any delivery arrive before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(log.count("corvane: single instance: the link is too long to hand off"), 1);
    EXPECT_EQ(log.count("corvane: single instance: ignored a malformed"), 0);
    EXPECT_EQ(log.count("corvane: single instance: dropped an over-long"), 0);
    EXPECT_FALSE(log.containsText("does not answer"));
    EXPECT_FALSE(log.containsText("KKKK"));
}

} // namespace
} // namespace corvane
