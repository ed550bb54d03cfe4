// corvane_fake_cloud: the in-memory test service as a program, for trying the account screens
// of a test build by hand (see "Trying the account screens" in the README).
//
//   corvane_fake_cloud [--port 8765] [--email ana@example.test --password "..." [--totp]]
//                      [--tls-ca ca.pem] [--feed answer.json] [--file /files/a.tar.gz=a.tar.gz ...]
//                      [--drop-answer "DELETE /v1/account" ...]
//
// It serves plain http on 127.0.0.1 (a test build of the app accepts loopback http; no
// certificate to trust). With --tls-ca it speaks HTTPS instead and writes the certificate
// authority it made up to that file (a test build's update client trusts the file named by
// CORVANE_TEST_CA_FILE); --feed answers the release feed with a file's JSON and --file serves
// a file's bytes at a path, for trying self-update (scripts/try-update); --drop-answer carries
// the next request of that method and path out but never answers it (the app gives up waiting
// after its time limit), for trying a reply lost on the way. With --email and --password it first plays "another device": it makes
// a vault with a few items, registers and confirms the account, signs in and synchronises, and
// prints the account's recovery kit. While it runs it prints every code it mails and, for every
// account whose authenticator codes are on or being set up, the current code each time it
// changes. Everything it
// knows lives in memory and is gone when it stops. Never point a real vault at it.
#include "support/async.h"
#include "support/fake_cloud.h"
#include "support/fake_platform.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/vault/local_store.h"
#include "platform/preferences.h"
#include "core/secure_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>

namespace {

using corvane::testing::FakeCloud;
using corvane::testing::runTask;

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

corvane::ItemData item(corvane::ItemType type, const QString &name,
                       std::initializer_list<std::pair<const char *, const char *>> fields)
{
    corvane::ItemData data;
    data.type = type;
    data.name = name;
    for (const auto &[key, value] : fields)
        data.fields.set(QString::fromUtf8(key), QString::fromUtf8(value));
    return data;
}

// The first device of the account: a vault with a few items, linked and synchronised.
// Answers the vault's recovery kit.
QString seedAccount(FakeCloud &cloud, const QString &email, const QString &password, bool totp)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the seeding device");
    corvane::MemoryPreferences prefs;
    corvane::SecureStore secure(std::make_unique<corvane::testing::FakeSecretBackend>());
    corvane::testing::FakeClipboard clipboard;
    corvane::AppModelDeps deps;
    deps.preferences = &prefs;
    deps.secure = &secure;
    deps.clipboard = &clipboard;
    deps.apiBase = cloud.baseUrl();
    corvane::AppModel model([](QString) -> QCoro::Task<bool> { co_return false; },
                            std::make_unique<corvane::LocalStore>(dir.filePath(QStringLiteral("vault.json"))),
                            deps);
    runTask(model.init());
    const QString kit = runTask(model.createVault(password));
    using corvane::ItemType;
    const corvane::ItemData items[] = {
        item(ItemType::website, QStringLiteral("Mail provider"),
             {{"url", "https://mail.example.test"}, {"username", "ana"}, {"password", "x7#Lq9!vR2@mZ4pW"}}),
        item(ItemType::sshServer, QStringLiteral("Build server"),
             {{"host", "build.example.test"}, {"port", "22"}, {"username", "deploy"}, {"password", "Tr0ub4dor&3-stable"}}),
        item(ItemType::apiToken, QStringLiteral("Payments API"), {{"service", "payments"}, {"token", "tok_live_51Hx"}}),
        item(ItemType::secureNote, QStringLiteral("Door codes"), {{"body", "Front 4711, garage 0815"}}),
    };
    for (const auto &data : items)
        runTask(model.saveItem(std::nullopt, data));
    runTask(model.registerAccount(email, password));
    runTask(model.verifyEmail(email, QString::fromStdString(cloud.emailCode(email).value_or(""))));
    runTask(model.loginAccount(email, password));
    runTask(model.syncNow());
    if (totp) {
        const corvane::Json setup = runTask(model.api().totpSetup());
        runTask(model.api().totpEnable(QString::fromStdString(cloud.totpCode(email))));
        say("authenticator secret: " + setup.value("secret", std::string()));
    }
    return kit;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("In-memory Corvane test service on 127.0.0.1."));
    args.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("Seed an account with this address."),
                                         QStringLiteral("email"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Master password of the seeded account."),
                                            QStringLiteral("password"));
    const QCommandLineOption totpOption(QStringLiteral("totp"),
                                        QStringLiteral("Turn on authenticator codes for the seeded account."));
    const QCommandLineOption caOption(QStringLiteral("tls-ca"),
                                      QStringLiteral("Speak HTTPS; write its certificate authority (PEM) to this file."),
                                      QStringLiteral("file"));
    const QCommandLineOption feedOption(QStringLiteral("feed"), QStringLiteral("Answer the release feed with this JSON file."),
                                        QStringLiteral("file"));
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("Serve a file: <path>=<local file>."),
                                        QStringLiteral("path=file"));
    const QCommandLineOption dropOption(QStringLiteral("drop-answer"),
                                        QStringLiteral("Carry out the next \"<METHOD> <path>\" request, never answer it."),
                                        QStringLiteral("request"));
    args.addOptions({portOption, emailOption, passwordOption, totpOption, caOption, feedOption, fileOption, dropOption});
    args.process(app);

    bool portOk = false;
    const int port = args.value(portOption).toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535) {
        std::fprintf(stderr, "corvane_fake_cloud: --port takes 1 to 65535\n");
        return 2;
    }
    const QString email = args.value(emailOption).trimmed().toLower();
    if (email.isEmpty() != args.value(passwordOption).isEmpty()) {
        std::fprintf(stderr, "corvane_fake_cloud: --email and --password go together\n");
        return 2;
    }

    FakeCloud::Options options;
    options.tls = args.isSet(caOption);
    options.port = port;
    std::unique_ptr<FakeCloud> cloud;
    try {
        cloud = std::make_unique<FakeCloud>(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvane_fake_cloud: %s\n", e.what());
        return 1;
    }
    if (options.tls) {
        QFile ca(args.value(caOption));
        if (!ca.open(QIODevice::WriteOnly | QIODevice::Truncate) || ca.write(cloud->caCertificatePem()) < 0) {
            std::fprintf(stderr, "corvane_fake_cloud: cannot write %s\n", qPrintable(ca.fileName()));
            return 1;
        }
    }
    if (args.isSet(feedOption)) {
        QFile feed(args.value(feedOption));
        if (!feed.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "corvane_fake_cloud: cannot read %s\n", qPrintable(feed.fileName()));
            return 1;
        }
        FakeCloud::Scripted answer;
        answer.body = feed.readAll().toStdString();
        cloud->serve(FakeCloud::kReleaseFeedPath, std::move(answer));
    }
    for (const QString &entry : args.values(fileOption)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        QFile file(eq > 0 ? entry.mid(eq + 1) : QString());
        if (eq <= 0 || !entry.startsWith(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "corvane_fake_cloud: --file takes /<path>=<readable file>, got %s\n", qPrintable(entry));
            return 2;
        }
        cloud->serveFile(entry.left(eq).toStdString(), std::make_shared<const std::string>(file.readAll().toStdString()));
    }
    say("serving " + cloud->baseUrl().toStdString());
    for (const QString &request : args.values(dropOption)) {
        const QStringList parts = request.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2 || !parts[1].startsWith(QLatin1Char('/'))) {
            std::fprintf(stderr, "corvane_fake_cloud: --drop-answer takes \"<METHOD> /<path>\", got %s\n", qPrintable(request));
            return 2;
        }
        FakeCloud::Scripted drop;
        drop.mode = FakeCloud::Mode::serveThenStall;
        cloud->scriptNext(parts[0].toUpper().toStdString(), parts[1].toStdString(), std::move(drop));
        say("the next " + request.toStdString() + " is carried out and never answered");
    }

    if (!email.isEmpty()) {
        try {
            const QString kit = seedAccount(*cloud, email, args.value(passwordOption), args.isSet(totpOption));
            say("seeded account " + email.toStdString() + " with 4 items");
            say("recovery kit: " + kit.toStdString());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "corvane_fake_cloud: seeding failed: %s\n", corvane::describeError(e).c_str());
            return 1;
        }
        cloud->clearRequests();
    }

    // Mailed codes and authenticator codes, as a user would read them off a mailbox or a phone.
    // The seeding device's own mailed codes are not news. Every address the service has been
    // told about is watched: its authenticator code is printed whenever it changes while its
    // codes are on or being set up (a set-up from the account screen included).
    std::map<std::string, std::string> mailed;
    std::map<std::string, std::string> shownTotp;
    std::set<std::string> addresses;
    if (!email.isEmpty()) {
        mailed[email.toStdString()] = cloud->emailCode(email).value_or("");
        addresses.insert(email.toStdString());
    }
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const auto &r : cloud->requests()) {
            if (!r.body.is_object() || !r.body.contains("email") || !r.body["email"].is_string())
                continue;
            const QString address = QString::fromStdString(r.body["email"].get<std::string>()).trimmed().toLower();
            addresses.insert(address.toStdString());
            const auto code = cloud->emailCode(address);
            if (code && mailed[address.toStdString()] != *code) {
                mailed[address.toStdString()] = *code;
                say("mailed to " + address.toStdString() + ": " + *code);
            }
        }
        for (const std::string &address : addresses) {
            std::string now;
            try {
                now = cloud->totpCode(QString::fromStdString(address));
            } catch (const std::exception &) {
                // No such account (yet, or any more), or its codes are off.
            }
            std::string &shown = shownTotp[address];
            if (!now.empty() && now != shown)
                say("authenticator code for " + address + ": " + now);
            shown = now;
        }
    });
    watch.start(250);
    return app.exec();
}
