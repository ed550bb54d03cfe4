#include "screenshots/item_samples.h"
#include "screenshots/sample_breaches.h"

#include "core/app_model.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/text_field.h"
#include "ui/screens/generator_screen.h"
#include "ui/screens/vault/field_editor.h"
#include "ui/screens/vault/item_detail.h"
#include "ui/screens/vault/item_detail_screen.h"
#include "ui/screens/vault/item_edit.h"
#include "ui/screens/vault/seed_phrase_row.h"
#include "samples/memory_vault.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/secret_row.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::screenshots {

namespace {

const QString kSamplePassword = QStringLiteral("sample master password");
const char *const kLongName = "accounts.subdomain-of-a-very-long-imported-host.example.info";

class NoClipboard final : public Clipboard {
public:
    void setSecretText(const QString &) override {}
    void clear() override {}
};

// The tool's own waiting: it runs the event loop until a task is done (never in the app).
template <typename T>
void runToEnd(QCoro::Task<T> task)
{
    bool done = false;
    auto driver = [](QCoro::Task<T> t, bool *flag) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *flag = true;
    }(std::move(task), &done);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A real vault in a temporary folder (cheap key derivation), so that the samples run the
// screens' own code: saving, the trash, the master-password check of the recovery phrase.
struct SampleVault {
    QTemporaryDir dir;
    MemoryPreferences prefs;
    SecureStore secure{std::make_unique<NoSecrets>()};
    NoClipboard clipboard;
    std::unique_ptr<AppModel> model;
    QHash<QString, QString> ids; // name -> id

    SampleVault()
    {
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = &secure;
        deps.clipboard = &clipboard;
        KdfParams cheap;
        cheap.m = 8192;
        cheap.t = 1;
        cheap.p = 1;
        deps.defaultKdf = cheap;
        model = std::make_unique<AppModel>([](QString) -> QCoro::Task<bool> { co_return false; },
                                           std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json"))), deps);
        runToEnd(model->init());
        runToEnd(model->createVault(kSamplePassword));
        using T = ItemType;
        add(T::sshServer, "Home NAS", {{"host", "nas.local"}, {"host_local", "192.168.1.20"}, {"host_external", "nas.example.org"},
                                       {"port", "2222"}, {"username", "root"}, {"password", "Tr4il-Mosaic-Quartz-81"},
                                       {"totp", "JBSWY3DPEHPK3PXP"}, {"group", "Home"}}, true);
        add(T::cryptoWallet, "Cold wallet", {{"address", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"}, {"network", "Bitcoin"},
                                             {"pin", "4821"},
                                             {"seed_phrase", "abandon ability able about above absent absorb abstract absurd abuse access accident"}});
        add(T::website, "Old router", {{"url", "http://192.168.1.1"}, {"username", "admin"}, {"password", "password"}}, false, true);
        add(T::sshKey, "Deploy key", {{"public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl ana@build"},
                                      {"private_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\nQyNTUxOQAAACDjKqp5Fc65tEnRulDqKiy7Gm4B+QvaJFotHYdpfRiiZQ\n-----END OPENSSH PRIVATE KEY-----"},
                                      {"passphrase", "x7#Qm!2vL9$pZr"}, {"group", "Work"}});
        add(T::secureNote, "Wi-Fi notes", {{"body", "Guest network: Corvane-Guest\nPassword on the fridge"}, {"group", "Home"}});
        add(T::apiToken, "GitHub", {{"service", "GitHub"}, {"token", "ghp_16C7e42F292c6912E7710c838347Ae178B4a"}, {"group", "Work"}});
        // The longest content the screens take: an imported item named after its host (60
        // characters, no space), 64-character values, and what the import kept for no field.
        add(T::website, kLongName, {{"url", "https://accounts.subdomain-of-a-very-long-imported-host.example.info/signin"},
                                    {"username", "firstname.middlename.lastname.department@example-company.info"},
                                    {"password", "Xq7!mB2#vR9$kL4&pW6*nT3^jH8@cF5%zD1+sG0=yU7~aE4?rK2#wM9!oP6$iN3&"},
                                    {"group", "SharedWithTheWholeFamilyAndFriendsOverseas"},
                                    {"notes", "security_question: Name of the first school you went to\nsecurity_answer: Grundschule-am-Lindenbergweg-Oberhausen"},
                                    {"folder", "Imported/Shared-with-the-whole-family-and-friends-overseas"}});
    }

    void add(ItemType type, const char *name, SampleFields fields, bool favorite = false, bool trashed = false)
    {
        ItemData d = sampleItem(type, name, fields, favorite);
        QString id;
        auto saving = [](AppModel &m, ItemData item, QString *out) -> QCoro::Task<void> {
            QCoro::Task<QString> saving = m.saveItem(std::nullopt, std::move(item));
            *out = co_await std::move(saving);
        }(*model, std::move(d), &id);
        runToEnd(std::move(saving));
        if (trashed)
            runToEnd(model->deleteItem(id));
        ids.insert(QString::fromUtf8(name), id);
    }
};

SampleVault &vault()
{
    static SampleVault v;
    return v;
}

ScreenHost *host(int width, int height)
{
    auto *h = new ScreenHost(Scheduler::qt());
    AppScope::install(h, vault().model.get());
    h->resize(width, height);
    h->pages().setRoot(new QWidget);
    return h;
}

QWidget *detailSample(const char *name, int width = 720, int height = 900)
{
    ScreenHost *h = host(width, height);
    h->pages().push(new ItemDetailScreen(vault().ids.value(QString::fromUtf8(name))));
    return h;
}

void revealFirstSecret(QWidget *w)
{
    if (auto *view = w->findChild<ItemDetailView *>())
        for (SecretRow *row : view->secretRows())
            if (row->secret()) {
                row->toggleReveal();
                return;
            }
}

void revealSeed(QWidget *w)
{
    auto *view = w->findChild<ItemDetailView *>();
    if (!view || !view->seedRow())
        return;
    view->seedRow()->reveal();
    settleFor(50);
    auto *field = w->findChild<QLineEdit *>(QStringLiteral("seedPassword"));
    if (!field)
        return;
    field->setText(kSamplePassword);
    Q_EMIT field->returnPressed();
    QElapsedTimer t;
    t.start();
    while (!view->seedRow()->revealed() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void askToTrash(QWidget *w)
{
    if (auto *view = w->findChild<ItemDetailView *>())
        view->moveToTrash();
    settleFor(50);
    if (auto *dialog = w->findChild<NameConfirmDialog *>())
        dialog->nameField()->setText(QStringLiteral("Home"));
}

QWidget *editSample(ItemType type, const char *name, int width = 720, int height = 1000)
{
    static SampleChecker breaches(Answers::known);
    ScreenHost *h = host(width, height);
    AppScope::installBreaches(h, &breaches);
    std::optional<QString> id;
    if (name)
        id = vault().ids.value(QString::fromUtf8(name));
    h->pages().push(new ItemEditScreen(type, id));
    return h;
}

void fillNewWebsite(QWidget *w)
{
    auto *edit = w->findChild<ItemEditScreen *>();
    if (!edit)
        return;
    edit->nameField()->setText(QStringLiteral("Forum"));
    edit->editor(QStringLiteral("url"))->setText(QStringLiteral("https://forum.example.org"));
    edit->editor(QStringLiteral("username"))->setText(QStringLiteral("ana.silva"));
    edit->editor(QStringLiteral("password"))->setText(QStringLiteral("river-Stone-42"));
    edit->groupField()->setText(QStringLiteral("Home"));
}

void showPrivateKey(QWidget *w)
{
    if (auto *edit = w->findChild<ItemEditScreen *>())
        if (auto *key = edit->editor(QStringLiteral("private_key")))
            key->toggleHidden();
}

void saveWithBadCode(QWidget *w)
{
    if (auto *edit = w->findChild<ItemEditScreen *>()) {
        edit->editor(QStringLiteral("totp"))->setText(QStringLiteral("not base32 !"));
        edit->nameField()->setText(QStringLiteral("Broken code"));
        edit->save();
        settleFor(50);
    }
}

void focusGroup(QWidget *w)
{
    if (auto *edit = w->findChild<ItemEditScreen *>()) {
        edit->groupField()->setFocus();
        edit->groupField()->clear();
    }
}

void openGenerator(QWidget *w)
{
    if (auto *edit = w->findChild<ItemEditScreen *>())
        if (auto *pw = edit->editor(QStringLiteral("password")))
            pw->generateButton()->click();
}

QWidget *generatorSample(GeneratorMode mode, int width = 900, int height = 720)
{
    ScreenHost *h = host(width, height);
    auto *screen = new GeneratorScreen;
    h->pages().setRoot(screen);
    if (mode != GeneratorMode::password)
        screen->panel()->chooseMode(mode);
    return h;
}

QWidget *rowsSample()
{
    ScreenHost *h = host(560, 420);
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    auto *card = new QFrame(page);
    card->setProperty("card", true);
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(0, 0, 0, 0);
    cardCol->addWidget(new SecretRow(QStringLiteral("Host"), QStringLiteral("db.internal.example.org"), false, true, false, card));
    cardCol->addWidget(new SecretRow(QStringLiteral("Password"), QStringLiteral("x"), true, true, false, card));
    auto *shown = new SecretRow(QStringLiteral("Password"), QStringLiteral("Tr4il-Mosaic-Quartz-81"), true, true, false, card);
    cardCol->addWidget(shown);
    auto *note = new SecretRow(QStringLiteral("Notes"),
                               QStringLiteral("A long note that wraps over more than two lines when it is shown, so that the "
                                              "row cuts it with an ellipsis at the end of its second line and no further."),
                               false, false, false, card);
    cardCol->addWidget(note);
    col->addWidget(card);
    col->addStretch(1);
    h->pages().setRoot(page);
    shown->setObjectName(QStringLiteral("revealMe"));
    return h;
}

void askToTrashLong(QWidget *w)
{
    if (auto *view = w->findChild<ItemDetailView *>())
        view->moveToTrash();
    settleFor(50);
    if (auto *dialog = w->findChild<NameConfirmDialog *>())
        dialog->nameField()->setText(QString::fromUtf8(kLongName).left(31));
}

// The longest samples, in the smallest window and in German, whose words are longest.
std::vector<Sample> longSamples()
{
    const QString de = QStringLiteral("de");
    const auto longest = [](QWidget *w) {
        if (auto *g = w->findChild<GeneratorScreen *>())
            g->panel()->setLength(GeneratorPanel::kMaxLength);
    };
    return {
        {QStringLiteral("long-item-detail"), [] { return detailSample(kLongName, 720, 560); }, revealFirstSecret},
        {QStringLiteral("long-item-detail-de"), [] { return detailSample(kLongName, 720, 560); }, revealFirstSecret, de},
        {QStringLiteral("long-item-detail-narrow-de"), [] { return detailSample(kLongName, 360, 560); }, revealFirstSecret, de},
        {QStringLiteral("long-item-delete-de"), [] { return detailSample(kLongName, 720, 560); }, askToTrashLong, de},
        {QStringLiteral("long-item-edit-de"), [] { return editSample(ItemType::website, kLongName, 720, 560); }, {}, de},
        {QStringLiteral("long-item-edit-imported-de"), [] { return editSample(ItemType::website, kLongName, 720, 560); },
         [](QWidget *w) {
             // Down to the import's notes and folder after the type's fields.
             auto *edit = w->findChild<ItemEditScreen *>();
             auto *scroll = w->findChild<QScrollArea *>(QStringLiteral("editScroll"));
             if (!edit || !scroll)
                 return;
             if (QWidget *folder = edit->editor(QStringLiteral("folder"))) {
                 if (auto *line = folder->findChild<QLineEdit *>())
                     line->setFocus();
                 QCoreApplication::processEvents();
                 scroll->ensureWidgetVisible(folder);
             }
         },
         de},
        {QStringLiteral("long-generator-de"), [] { return generatorSample(GeneratorMode::password, 720, 560); }, longest, de},
        {QStringLiteral("long-generator-pronounceable-de"),
         [] { return generatorSample(GeneratorMode::pronounceable, 720, 560); }, longest, de},
    };
}

std::vector<Sample> baseItemSamples()
{
    const auto narrowSheet = [](QWidget *w) {
        fillNewWebsite(w);
        openGenerator(w);
    };
    return {
        {QStringLiteral("secret-rows"), rowsSample,
         [](QWidget *w) {
             if (auto *r = w->findChild<SecretRow *>(QStringLiteral("revealMe")))
                 r->toggleReveal();
         }},
        {QStringLiteral("item-detail-ssh"), [] { return detailSample("Home NAS"); }, revealFirstSecret},
        {QStringLiteral("item-detail-wallet"), [] { return detailSample("Cold wallet"); }, {}},
        {QStringLiteral("item-detail-wallet-revealed"), [] { return detailSample("Cold wallet"); }, revealSeed},
        {QStringLiteral("item-detail-ssh-key"), [] { return detailSample("Deploy key"); }, {}},
        {QStringLiteral("item-detail-trash"), [] { return detailSample("Old router"); }, {}},
        {QStringLiteral("item-detail-delete"), [] { return detailSample("Home NAS"); }, askToTrash},
        {QStringLiteral("item-detail-narrow"), [] { return detailSample("Home NAS", 380, 760); }, {}},
        {QStringLiteral("item-edit-new"), [] { return editSample(ItemType::website, nullptr); }, fillNewWebsite},
        {QStringLiteral("item-edit-ssh"), [] { return editSample(ItemType::sshServer, "Home NAS"); }, {}},
        {QStringLiteral("item-edit-ssh-key"), [] { return editSample(ItemType::sshKey, "Deploy key"); }, showPrivateKey},
        {QStringLiteral("item-edit-error"), [] { return editSample(ItemType::website, nullptr, 720, 700); }, saveWithBadCode},
        {QStringLiteral("item-edit-groups"), [] { return editSample(ItemType::apiToken, "GitHub", 720, 700); }, focusGroup},
        {QStringLiteral("generator"), [] { return generatorSample(GeneratorMode::password); }, {}},
        {QStringLiteral("generator-pronounceable"), [] { return generatorSample(GeneratorMode::pronounceable); }, {}},
        {QStringLiteral("generator-pin"), [] { return generatorSample(GeneratorMode::pin, 420, 640); }, {}},
        {QStringLiteral("generator-dialog"), [] { return editSample(ItemType::website, nullptr, 1000, 800); }, narrowSheet},
        {QStringLiteral("generator-sheet"), [] { return editSample(ItemType::website, nullptr, 600, 800); }, narrowSheet},
    };
}

} // namespace

std::vector<Sample> itemSamples()
{
    std::vector<Sample> all = baseItemSamples();
    for (Sample &s : longSamples())
        all.push_back(std::move(s));
    return all;
}

} // namespace corvane::screenshots
