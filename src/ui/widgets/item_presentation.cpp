#include "ui/widgets/item_presentation.h"

#include "core/passwords/totp.h"

#include "l10n/generated/app_localizations.h"

#include <QStringList>
#include <array>

namespace corvane {

namespace {

struct TypePresentation {
    const char *icon;
    ColorRole color;
};

// In ItemType order. SSH key and API token share violet; no type is green.
constexpr std::array<TypePresentation, 7> kTypes = {{
    {"terminal", &CorvaneTokens::categoryTeal},
    {"mail", &CorvaneTokens::categoryIndigo},
    {"language", &CorvaneTokens::categoryBlue},
    {"key", &CorvaneTokens::categoryViolet},
    {"confirmation_number", &CorvaneTokens::categoryViolet},
    {"account_balance_wallet", &CorvaneTokens::categoryMagenta},
    {"edit_note", &CorvaneTokens::categorySlate},
}};

const TypePresentation &presentation(ItemType type)
{
    return kTypes[std::size_t(type)];
}

QString joinNonEmpty(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator);
}

} // namespace

QString categoryIcon(ItemType type)
{
    return QString::fromLatin1(presentation(type).icon);
}

ColorRole categoryColorRole(ItemType type)
{
    return presentation(type).color;
}

QColor categoryColor(const CorvaneTokens &tokens, ItemType type)
{
    return tokens.*presentation(type).color;
}

QString itemRowDescription(const QWidget *view, ItemType type, const QString &subtitle)
{
    const QString label = categoryLabel(view, type);
    return subtitle.isEmpty() ? label : label + QStringLiteral(" · ") + subtitle;
}

QString itemSubtitle(const ItemData &item)
{
    const auto f = [&item](const char *key) { return item.field(QString::fromLatin1(key)); };
    switch (item.type) {
    case ItemType::sshServer: {
        QString host = f("host");
        if (!host.isEmpty()) {
            const QString port = f("port");
            if (!port.isEmpty() && port != QLatin1String("22"))
                host += QLatin1Char(':') + port;
        }
        return joinNonEmpty({f("username"), host}, QStringLiteral("@"));
    }
    case ItemType::emailAccount:
        return f("email");
    case ItemType::website: {
        QString url = f("url");
        // Only the lower-case schemes are dropped, once, at the start.
        for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
            if (url.startsWith(scheme)) {
                url = url.mid(scheme.size());
                break;
            }
        return joinNonEmpty({f("username"), url}, QStringLiteral(" · "));
    }
    case ItemType::sshKey: {
        const QString key = f("public_key");
        const qsizetype space = key.indexOf(QLatin1Char(' '));
        return space < 0 ? key : key.left(space);
    }
    case ItemType::apiToken:
        return f("service");
    case ItemType::cryptoWallet: {
        const QString address = f("address");
        // The ellipsis follows the address whether or not anything was cut.
        const QString shortAddress = address.isEmpty() ? QString() : address.left(12) + QStringLiteral("…");
        return joinNonEmpty({f("network"), shortAddress}, QStringLiteral(" · "));
    }
    case ItemType::secureNote:
        return {};
    }
    return {};
}

std::optional<QString> totpOf(const QString &secret)
{
    try {
        return totpNow(secret).code;
    } catch (...) {
        // Any failure (empty or invalid secret, or anything else) means no code.
        return std::nullopt;
    }
}

QString categoryLabel(const QWidget *view, ItemType type)
{
    const AppLocalizations &t = AppLocalizations::of(view);
    switch (type) {
    case ItemType::sshServer:
        return t.categorySsh();
    case ItemType::emailAccount:
        return t.categoryMail();
    case ItemType::website:
        return t.categoryWeb();
    case ItemType::sshKey:
        return t.categoryKeys();
    case ItemType::apiToken:
        return t.categoryToken();
    case ItemType::cryptoWallet:
        return t.categoryCrypto();
    case ItemType::secureNote:
        return t.categoryNote();
    }
    return t.categoryNote();
}

QString itemDisplayName(const QWidget *view, const ItemData &item)
{
    return item.name.isEmpty() ? categoryLabel(view, item.type) : item.name;
}

QString fieldLabel(const QWidget *view, const QString &key)
{
    using Text = QString (AppLocalizations::*)() const;
    struct Entry {
        const char *key;
        Text text;
    };
    static const std::array<Entry, 22> kFields = {{
        {"host", &AppLocalizations::fieldHost},
        {"host_local", &AppLocalizations::fieldHostLocal},
        {"host_external", &AppLocalizations::fieldHostExternal},
        {"group", &AppLocalizations::fieldGroup},
        {"port", &AppLocalizations::fieldPort},
        {"username", &AppLocalizations::fieldUsername},
        {"password", &AppLocalizations::fieldPassword},
        {"email", &AppLocalizations::fieldEmail},
        {"server_in", &AppLocalizations::fieldServerIn},
        {"server_out", &AppLocalizations::fieldServerOut},
        {"url", &AppLocalizations::fieldUrl},
        {"totp", &AppLocalizations::fieldTotp},
        {"public_key", &AppLocalizations::fieldPublicKey},
        {"private_key", &AppLocalizations::fieldPrivateKey},
        {"passphrase", &AppLocalizations::fieldPassphrase},
        {"token", &AppLocalizations::fieldToken},
        {"service", &AppLocalizations::fieldService},
        {"address", &AppLocalizations::fieldAddress},
        {"network", &AppLocalizations::fieldNetwork},
        {"pin", &AppLocalizations::fieldPin},
        {"seed_phrase", &AppLocalizations::fieldSeedPhrase},
        {"body", &AppLocalizations::fieldNotes},
    }};
    for (const Entry &e : kFields)
        if (key == QLatin1String(e.key))
            return (AppLocalizations::of(view).*e.text)();
    return key;
}

} // namespace corvane
