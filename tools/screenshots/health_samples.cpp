#include "screenshots/health_samples.h"
#include "screenshots/sample_breaches.h"

#include "core/app_model.h"
#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/health_screen.h"
#include "samples/memory_vault.h"
#include "ui/theme/corvane_theme.h"
#include "ui/widgets/breach_badge.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QCoroTimer>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::screenshots {

namespace {

// Adds an item last changed `daysSinceChange` days ago.
void add(MemoryVault &model, const char *id, ItemType type, const char *name, int daysSinceChange, SampleFields fields,
         bool trashed = false)
{
    ItemData d = sampleItem(type, name, fields);
    d.updatedAt = model.clock().now() - std::chrono::days(daysSinceChange);
    d.createdAt = d.updatedAt;
    model.put(QString::fromUtf8(id), std::move(d), trashed);
}

// Ten items of every type: two breached, one password in two items, weak ones, old ones,
// and one item in the trash that counts nowhere.
void addSampleItems(MemoryVault &model)
{
    add(model, "1", ItemType::website, "Bank of Alder", 20, {{"url", "https://alderbank.example"}, {"username", "ana.silva"}, {"password", "password"}});
    add(model, "2", ItemType::emailAccount, "Work mail", 30, {{"email", "ana@northwind.example"}, {"password", "Tr4il-Mosaic-Quartz-81"}});
    add(model, "3", ItemType::website, "Forum", 500, {{"url", "https://forum.example.org/login"}, {"username", "ana"}, {"password", "Tr4il-Mosaic-Quartz-81"}});
    add(model, "4", ItemType::sshServer, "Home NAS", 2, {{"host", "10.0.0.2"}, {"port", "2222"}, {"username", "root"}, {"password", "nas2019"}});
    add(model, "5", ItemType::sshKey, "Deploy key", 420, {{"public_key", "ssh-ed25519 AAAAC3Nza ana@build"}, {"passphrase", "x7#Qm!2vL9$pZr&4Tw@8"}});
    add(model, "6", ItemType::cryptoWallet, "Cold wallet", 90, {{"address", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"}, {"network", "Bitcoin"}, {"pin", "4821"}});
    add(model, "7", ItemType::website, "Shop", 10, {{"url", "https://shop.example.com"}, {"username", "ana.silva@mail.example"}, {"password", "qwerty123"}});
    add(model, "8", ItemType::apiToken, "GitHub", 5, {{"service", "GitHub"}, {"token", "ghp_16C7e42F292c6912E7710c838347Ae178B4a"}});
    add(model, "9", ItemType::secureNote, "Wi-Fi notes", 800, {{"body", "Guest network: Corvane-Guest"}});
    add(model, "10", ItemType::website, "Old router", 700, {{"url", "http://192.168.1.1"}, {"username", "admin"}, {"password", "password"}}, true);

}

QWidget *healthSample(int width, int height, bool empty = false, Answers answers = Answers::known)
{
    static MemoryPreferences prefs;
    static SecureStore secure(std::make_unique<NoSecrets>());
    auto *model = new MemoryVault(prefs, secure, QStringLiteral("corvane-sample-vault.json"));
    if (empty)
        add(*model, "0", ItemType::secureNote, "Trashed note", 3, {{"body", "-"}}, true);
    else
        addSampleItems(*model);

    auto *host = new ScreenHost(Scheduler::qt());
    model->setParent(host);
    AppScope::install(host, model);
    host->resize(width, height);
    auto *screen = new HealthScreen(host);
    screen->setObjectName(QStringLiteral("healthScreen"));
    screen->setCheckerFactory([answers] { return std::make_unique<SampleChecker>(answers); });
    host->pages().setRoot(screen);
    return host;
}

void runCheck(QWidget *w)
{
    if (auto *screen = w->findChild<HealthScreen *>(QStringLiteral("healthScreen")))
        screen->checkBreaches();
}

// Timers that fire at once (or never), so that each badge shows its state when grabbed.
class SampleScheduler final : public Scheduler {
public:
    explicit SampleScheduler(bool fire) : m_fire(fire) {}
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, Callback cb) override
    {
        return Scheduler::qt().periodic(interval, std::move(cb));
    }
    std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds, Callback cb) override
    {
        return Scheduler::qt().oneShot(m_fire ? std::chrono::milliseconds(0) : std::chrono::hours(24), std::move(cb));
    }

private:
    bool m_fire;
};

QCoro::Task<std::int64_t> sampleLookup(QString text)
{
    if (text == QLatin1String("offline-text"))
        throw BreachCheckException("network");
    for (const auto &[password, count] : kBreached)
        if (text == QLatin1String(password))
            co_return count;
    co_return text == QLatin1String("letmein!") ? 1 : 0;
}

QWidget *badgeStates()
{
    static SampleScheduler firing(true);
    static SampleScheduler waiting(false);
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    w->resize(620, 330);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    struct Row {
        const char *text;
        bool compact;
        bool fires;
        int width; // 0: as wide as the sheet
    };
    const Row rows[] = {
        {"Sunflower-Harbour-27", false, false, 0}, {"Sunflower-Harbour-27", false, true, 0}, {"password", false, true, 0},
        {"letmein!", false, true, 0},              {"offline-text", false, true, 0},         {"password", false, true, 300},
    };
    for (const Row &r : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(12);
        auto *field = new QLineEdit(QString::fromUtf8(r.text), w);
        field->setEchoMode(QLineEdit::Password);
        field->setFixedWidth(180);
        line->addWidget(field);
        auto *badge = new BreachBadge(QString::fromUtf8(r.text), r.compact, r.fires ? firing : waiting, sampleLookup, w);
        if (r.width)
            badge->setMaximumWidth(r.width);
        line->addWidget(badge, 1, Qt::AlignLeft);
        auto *compact = new BreachBadge(QString::fromUtf8(r.text), true, r.fires ? firing : waiting, sampleLookup, w);
        line->addWidget(compact);
        col->addLayout(line);
    }
    // Three characters: nothing is shown.
    auto *shortLine = new QHBoxLayout;
    auto *shortField = new QLineEdit(QStringLiteral("abc"), w);
    shortField->setFixedWidth(180);
    shortLine->addWidget(shortField);
    shortLine->addWidget(new BreachBadge(QStringLiteral("abc"), false, firing, sampleLookup, w), 1);
    shortLine->addStretch(1);
    col->addLayout(shortLine);
    col->addStretch();
    return w;
}

} // namespace

std::vector<Sample> healthSamples()
{
    return {
        {QStringLiteral("health-screen"), [] { return healthSample(900, 1480); }, runCheck},
        {QStringLiteral("health-screen-narrow"), [] { return healthSample(480, 900); }, runCheck},
        {QStringLiteral("health-screen-unchecked"), [] { return healthSample(760, 620); }, {}},
        {QStringLiteral("health-screen-checking"), [] { return healthSample(760, 420, false, Answers::never); }, runCheck},
        {QStringLiteral("health-screen-offline"), [] { return healthSample(760, 420, false, Answers::failing); }, runCheck},
        {QStringLiteral("health-screen-empty"), [] { return healthSample(760, 420, true); }, {}},
        {QStringLiteral("breach-badge"), badgeStates, {}},
    };
}

} // namespace corvane::screenshots
