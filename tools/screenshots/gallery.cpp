#include "screenshots/gallery.h"
#include "screenshots/account_samples.h"
#include "screenshots/health_samples.h"
#include "screenshots/import_samples.h"
#include "screenshots/item_samples.h"
#include "screenshots/onboarding_samples.h"
#include "screenshots/settings_samples.h"
#include "screenshots/update_samples.h"
#include "screenshots/vault_samples.h"

#include "core/vault/models.h"
#include "platform/clock.h"
#include "ui/framework/overlay_choice.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/widgets/item_presentation.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/strength_gauge.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::screenshots {

namespace {

// A page-coloured sheet with padding, the ground every sample sits on.
QWidget *sheet(int width, int height)
{
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    w->resize(width, height);
    return w;
}

QLabel *label(const QString &text, const TextStyle &style, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    applyTextStyle(l, style);
    return l;
}

QWidget *tokensSample()
{
    struct Role {
        const char *name;
        ColorRole role;
    };
    static const Role roles[] = {
        {"background", &CorvaneTokens::background}, {"surface", &CorvaneTokens::surface},
        {"surfaceMuted", &CorvaneTokens::surfaceMuted}, {"border", &CorvaneTokens::border},
        {"text", &CorvaneTokens::text}, {"textMuted", &CorvaneTokens::textMuted},
        {"primary", &CorvaneTokens::primary}, {"onPrimary", &CorvaneTokens::onPrimary},
        {"primarySoft", &CorvaneTokens::primarySoft}, {"goldDeep", &CorvaneTokens::goldDeep},
        {"gold", &CorvaneTokens::gold}, {"success", &CorvaneTokens::success},
        {"warning", &CorvaneTokens::warning}, {"danger", &CorvaneTokens::danger},
        {"successSoft", &CorvaneTokens::successSoft}, {"warningSoft", &CorvaneTokens::warningSoft},
        {"dangerSoft", &CorvaneTokens::dangerSoft}, {"categoryTeal", &CorvaneTokens::categoryTeal},
        {"categoryIndigo", &CorvaneTokens::categoryIndigo}, {"categoryBlue", &CorvaneTokens::categoryBlue},
        {"categoryViolet", &CorvaneTokens::categoryViolet}, {"categoryMagenta", &CorvaneTokens::categoryMagenta},
        {"categoryGreen", &CorvaneTokens::categoryGreen}, {"categorySlate", &CorvaneTokens::categorySlate},
    };
    QWidget *w = sheet(760, 420);
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(10);
    const CorvaneTokens &t = CorvaneContext::tokens(w);
    int i = 0;
    for (const Role &r : roles) {
        auto *chip = new QFrame(w);
        chip->setFixedSize(28, 28);
        chip->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px;")
                                .arg((t.*r.role).name(), t.border.name()));
        auto *cell = new QHBoxLayout;
        cell->addWidget(chip);
        cell->addWidget(label(QStringLiteral("%1  %2").arg(QLatin1String(r.name), (t.*r.role).name().toUpper()),
                              CorvaneContext::theme(w).text.bodyMedium));
        grid->addLayout(cell, i % 8, i / 8);
        ++i;
    }
    return w;
}

QWidget *typeSample()
{
    QWidget *w = sheet(760, 720);
    const CorvaneTheme &th = CorvaneContext::theme(w);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(6);
    const QString sample = QStringLiteral("Hamburgefonstiv 0123 ÅøșğĂ");
    const std::pair<const char *, TextStyle> rows[] = {
        {"displayLarge · Archivo 125/800", th.text.displayLarge},
        {"headlineMedium · Archivo 112/700", th.text.headlineMedium},
        {"titleLarge · Archivo 100/600", th.text.titleLarge},
        {"dialogTitle · Archivo 104/650", th.components.dialogTitle},
        {"titleMedium · Next 700", th.text.titleMedium},
        {"bodyLarge · Next 400", th.text.bodyLarge},
        {"labelLarge · Next 600", th.text.labelLarge},
        {"bodyMedium · Next 400", th.text.bodyMedium},
        {"bodySmall · Next 400 muted", th.text.bodySmall},
        {"secretStyle(20) · Mono 500", secretStyle(*th.tokens, 20)},
        {"otpStyle · Mono 600", otpStyle(*th.tokens)},
    };
    for (const auto &[name, style] : rows) {
        col->addWidget(label(QString::fromUtf8(name).toUpper(), labelSmallCaps(*th.tokens)));
        col->addWidget(label(QString::fromUtf8(name).startsWith(QLatin1String("otp")) ? QStringLiteral("482 913") : sample, style));
    }
    col->addStretch();
    return w;
}

QWidget *controlsSample()
{
    QWidget *w = sheet(760, 520);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);

    auto *buttons = new QHBoxLayout;
    auto *filled = new QPushButton(QStringLiteral("Unlock"), w);
    auto *outlined = new QPushButton(QStringLiteral("Print"), w);
    outlined->setProperty("variant", "outlined");
    auto *text = new QPushButton(QStringLiteral("Forgot password"), w);
    text->setProperty("variant", "text");
    auto *disabled = new QPushButton(QStringLiteral("Disabled"), w);
    disabled->setEnabled(false);
    auto *danger = new QPushButton(QStringLiteral("Delete"), w);
    danger->setProperty("variant", "danger");
    auto *iconButton = new QToolButton(w);
    iconButton->setIcon(icon(QStringLiteral("content_copy"), CorvaneContext::tokens(w).textMuted, 20));
    iconButton->setIconSize(QSize(20, 20));
    for (QWidget *b : {static_cast<QWidget *>(filled), static_cast<QWidget *>(outlined), static_cast<QWidget *>(text),
                       static_cast<QWidget *>(disabled), static_cast<QWidget *>(danger), static_cast<QWidget *>(iconButton)})
        buttons->addWidget(b);
    buttons->addStretch();
    col->addLayout(buttons);

    auto *fields = new QHBoxLayout;
    auto *idle = new TextField(QStringLiteral("Master password"), w);
    auto *filledField = new TextField(QStringLiteral("Email address"), w);
    filledField->setText(QStringLiteral("ana@example.com"));
    auto *focused = new TextField(QStringLiteral("Search a host, an account…"), w);
    focused->setObjectName(QStringLiteral("focusMe"));
    for (QWidget *f : {static_cast<QWidget *>(idle), static_cast<QWidget *>(filledField), static_cast<QWidget *>(focused)})
        fields->addWidget(f);
    col->addLayout(fields);

    auto *card = new QFrame(w);
    card->setProperty("card", true);
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(16, 14, 16, 14);
    const CorvaneTheme &th = CorvaneContext::theme(w);
    cardCol->addWidget(label(QStringLiteral("PASSWORD"), labelSmallCaps(*th.tokens)));
    cardCol->addWidget(label(QStringLiteral("x7#Qm!2vL9$pZr&4"), secretStyle(*th.tokens, 16)));
    auto *divider = new QFrame(card);
    divider->setProperty("divider", true);
    divider->setFixedHeight(1);
    cardCol->addWidget(divider);
    for (Tone tone : {Tone::muted, Tone::danger, Tone::warning, Tone::success, Tone::primary, Tone::gold}) {
        auto *l = label(QStringLiteral("Tone %1").arg(QLatin1String(toneName(tone))), th.text.bodyMedium, card);
        l->setPalette(QPalette());
        setTone(l, tone);
        cardCol->addWidget(l);
    }
    col->addWidget(card);
    col->addStretch();
    return w;
}

QWidget *brandSample()
{
    QWidget *w = sheet(560, 150);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(24, 24, 24, 24);
    for (int size : {96, 80, 64, 56})
        row->addWidget(new BrandMark(size, std::nullopt, std::nullopt, w), 0, Qt::AlignCenter);
    auto *cover = new QFrame(w);
    cover->setFixedSize(120, 120);
    cover->setStyleSheet(QStringLiteral("background: #0F1E33; border-radius: 12px;"));
    auto *coverRow = new QHBoxLayout(cover);
    coverRow->addWidget(new BrandMark(96, QColor::fromRgba(0xFFF2EFE8), QColor::fromRgba(0xFFC8932F), cover), 0, Qt::AlignCenter);
    row->addWidget(cover);
    return w;
}

QWidget *badgeSample()
{
    QWidget *w = sheet(760, 200);
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(24, 24, 24, 24);
    int col = 0;
    for (ItemType type : kAllItemTypes) {
        grid->addWidget(new CategoryBadge(type, 30, w), 0, col, Qt::AlignCenter);
        grid->addWidget(new CategoryBadge(type, 34, w), 1, col, Qt::AlignCenter);
        grid->addWidget(new CategoryBadge(type, 36, w), 2, col, Qt::AlignCenter);
        auto *l = label(categoryLabel(w, type), CorvaneContext::theme(w).text.bodySmall, w);
        l->setAlignment(Qt::AlignCenter);
        grid->addWidget(l, 3, col);
        ++col;
    }
    return w;
}

QWidget *qrSample()
{
    QWidget *w = sheet(460, 240);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(24, 24, 24, 24);
    row->addWidget(new QrView(QStringLiteral("corvane://recover?email=ana%40example.com&kit=ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX"), 168, w));
    row->addWidget(new QrView(QStringLiteral("otpauth://totp/Corvane:ana@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Corvane"), 190, w));
    return w;
}

QWidget *gaugeSample()
{
    QWidget *w = sheet(460, 420);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(18);
    for (const char *pw : {"", "abc", "Sunflower1", "river-Stone-42", "x7#Qm!2vL9$pZr", "x7#Qm!2vL9$pZr&4Tw@8Kc%6Nb^3Hj*5Gf"}) {
        col->addWidget(label(QString::fromUtf8(*pw ? pw : "(empty)"), secretStyle(CorvaneContext::tokens(w), 14), w));
        col->addWidget(new StrengthGauge(QString::fromUtf8(pw), w));
    }
    col->addStretch();
    return w;
}

QWidget *itemsSample()
{
    QWidget *w = sheet(460, 420);
    const CorvaneTheme &th = CorvaneContext::theme(w);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 16, 16, 16);
    const auto make = [](ItemType type, const char *name, std::initializer_list<std::pair<const char *, const char *>> f) {
        ItemData d;
        d.type = type;
        d.name = QString::fromUtf8(name);
        for (const auto &[k, v] : f)
            d.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
        return d;
    };
    const ItemData items[] = {
        make(ItemType::sshServer, "Home NAS", {{"username", "root"}, {"host", "10.0.0.2"}, {"port", "2222"}}),
        make(ItemType::emailAccount, "Work mail", {{"email", "ana@example.com"}}),
        make(ItemType::website, "Forum", {{"username", "ana"}, {"url", "https://forum.example.org/login"}}),
        make(ItemType::sshKey, "Deploy key", {{"public_key", "ssh-ed25519 AAAAC3Nza ana@host"}}),
        make(ItemType::apiToken, "", {{"service", "GitHub"}}),
        make(ItemType::cryptoWallet, "Cold wallet", {{"network", "Bitcoin"}, {"address", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"}}),
        make(ItemType::secureNote, "Wi-Fi notes", {{"body", "…"}}),
    };
    for (const ItemData &item : items) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new CategoryBadge(item.type, 30, w));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(itemDisplayName(w, item), th.text.bodyMedium.withWeight(600), w));
        const QString subtitle = itemSubtitle(item);
        if (!subtitle.isEmpty()) {
            TextStyle mono;
            mono.family = kFamilyMono;
            mono.size = 11.5;
            mono.color = th.tokens->textMuted;
            texts->addWidget(label(subtitle, mono, w));
        }
        row->addLayout(texts, 1);
        if (item.type == ItemType::website) {
            auto *star = new IconView(QStringLiteral("star-fill"), &CorvaneTokens::gold, 14, w);
            row->addWidget(star);
        }
        col->addLayout(row);
    }
    col->addStretch();
    return w;
}

QWidget *iconSample()
{
    QWidget *w = sheet(760, 260);
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(24, 24, 24, 24);
    const QStringList names = {QStringLiteral("shield"), QStringLiteral("shield-fill"), QStringLiteral("autorenew"),
                               QStringLiteral("monitor_heart"), QStringLiteral("monitor_heart-fill"), QStringLiteral("settings"),
                               QStringLiteral("settings-fill"), QStringLiteral("lock"), QStringLiteral("search"),
                               QStringLiteral("add"), QStringLiteral("folder"), QStringLiteral("grid_view"),
                               QStringLiteral("delete"), QStringLiteral("restore_from_trash"), QStringLiteral("delete_forever"),
                               QStringLiteral("open_in_new"), QStringLiteral("content_copy"), QStringLiteral("person"),
                               QStringLiteral("key"), QStringLiteral("star"), QStringLiteral("star-fill"),
                               QStringLiteral("visibility"), QStringLiteral("visibility_off"), QStringLiteral("fingerprint"),
                               QStringLiteral("print"), QStringLiteral("warning"), QStringLiteral("check_circle"),
                               QStringLiteral("translate"), QStringLiteral("cloud"), QStringLiteral("logout")};
    int i = 0;
    for (const QString &n : names) {
        const ColorRole role = n.endsWith(QLatin1String("-fill")) ? &CorvaneTokens::primary
                               : n == QLatin1String("star") ? &CorvaneTokens::gold
                                                              : &CorvaneTokens::textMuted;
        grid->addWidget(new IconView(n, role, 24, w), i / 10, i % 10, Qt::AlignCenter);
        ++i;
    }
    return w;
}

// A window: a page with its top bar, a transient message, and a dialog or a sheet.
QWidget *frameSample(bool sheetStyle)
{
    auto *host = new ScreenHost(Scheduler::qt());
    host->resize(sheetStyle ? 560 : 900, 560);
    auto *root = new QWidget;
    auto *col = new QVBoxLayout(root);
    col->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TopBar(root);
    bar->setTitle(QStringLiteral("Vault"));
    bar->setBackVisible(true);
    col->addWidget(bar);
    auto *body = new QLabel(QStringLiteral("Page content"), root);
    body->setContentsMargins(24, 0, 0, 0);
    col->addWidget(body);
    col->addStretch();
    host->pages().setRoot(root);
    return host;
}

// The print-or-save chooser a finished document is offered with.
void chooseSample(QWidget *w)
{
    static OverlayChoiceDialog chooser;
    auto *host = static_cast<ScreenHost *>(w);
    const QList<DialogChoice> choices{{QStringLiteral("Print"), QStringLiteral("print")},
                                      {QStringLiteral("Save as PDF"), QStringLiteral("download")}};
    // Left open: the tool grabs the window while the chooser is shown.
    auto choosing = chooser.choose(host->pages().root(), QStringLiteral("Document ready"), choices);
}

void presentSample(QWidget *w, bool sheetStyle)
{
    auto *host = static_cast<ScreenHost *>(w);
    host->messages().showMessage(QStringLiteral("Copied. Clipboard will clear in 30 s."), std::chrono::hours(1));
    auto *content = new QWidget;
    const CorvaneTheme &th = CorvaneContext::theme(w);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(12);
    col->addWidget(label(sheetStyle ? QStringLiteral("New item") : QStringLiteral("Delete “Router”?"), th.components.dialogTitle));
    if (sheetStyle) {
        for (ItemType type : {ItemType::sshServer, ItemType::website, ItemType::secureNote}) {
            auto *row = new QHBoxLayout;
            row->addWidget(new CategoryBadge(type, 36, content));
            row->addWidget(label(categoryLabel(content, type), th.text.bodyLarge, content), 1);
            col->addLayout(row);
        }
    } else {
        auto *text = label(QStringLiteral("The item will stay in the trash for 30 days. Type its name to confirm."), th.components.dialogBody);
        text->setWordWrap(true);
        col->addWidget(text);
        col->addWidget(new TextField(QStringLiteral("Item name"), content));
        auto *actions = new QHBoxLayout;
        actions->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
        cancel->setProperty("variant", "text");
        auto *del = new QPushButton(QStringLiteral("Delete"), content);
        del->setProperty("variant", "danger");
        actions->addWidget(cancel);
        actions->addWidget(del);
        col->addLayout(actions);
    }
    PresentOptions options;
    options.style = sheetStyle ? PresentStyle::bottomSheet : PresentStyle::dialog;
    options.dragHandle = sheetStyle;
    auto task = host->overlays().present(content, options);
}

} // namespace

std::vector<Sample> gallery()
{
    const auto focus = [](QWidget *w) {
        if (auto *f = w->findChild<QWidget *>(QStringLiteral("focusMe")))
            f->setFocus();
    };
    std::vector<Sample> samples = {
        {QStringLiteral("tokens"), tokensSample, {}},
        {QStringLiteral("type-scale"), typeSample, {}},
        {QStringLiteral("controls"), controlsSample, focus},
        {QStringLiteral("brand-mark"), brandSample, {}},
        {QStringLiteral("category-badges"), badgeSample, {}},
        {QStringLiteral("qr-view"), qrSample, {}},
        {QStringLiteral("strength-gauge"), gaugeSample, {}},
        {QStringLiteral("item-rows"), itemsSample, {}},
        {QStringLiteral("icons"), iconSample, {}},
        {QStringLiteral("frame-dialog"), [] { return frameSample(false); }, [](QWidget *w) { presentSample(w, false); }},
        {QStringLiteral("frame-sheet"), [] { return frameSample(true); }, [](QWidget *w) { presentSample(w, true); }},
        {QStringLiteral("choice-dialog"), [] { return frameSample(false); }, [](QWidget *w) { chooseSample(w); }},
        {QStringLiteral("choice-sheet"), [] { return frameSample(true); }, [](QWidget *w) { chooseSample(w); }},
    };
    for (Sample &s : accountSamples())
        samples.push_back(std::move(s));
    for (Sample &s : healthSamples())
        samples.push_back(std::move(s));
    for (Sample &s : importSamples())
        samples.push_back(std::move(s));
    for (Sample &s : itemSamples())
        samples.push_back(std::move(s));
    for (Sample &s : onboardingSamples())
        samples.push_back(std::move(s));
    for (Sample &s : updateSamples())
        samples.push_back(std::move(s));
    for (Sample &s : vaultSamples())
        samples.push_back(std::move(s));
    for (Sample &s : settingsSamples())
        samples.push_back(std::move(s));
    return samples;
}

} // namespace corvane::screenshots
