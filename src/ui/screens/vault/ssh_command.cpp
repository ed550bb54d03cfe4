/*
 * Builds the one-line ssh command for an SSH server item. sshCommand collects the words (program,
 * port option, option end marker, destination) and passes each value it takes from the item or
 * caller through shellQuote, so a value with spaces or shell characters stays a single word of the
 * command line.
 */
#include "ui/screens/vault/ssh_command.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvane {

QString shellQuote(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9@%+=:,./_-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Each ' ends the quoted run, adds an escaped quote and opens a new run: the word it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString sshCommand(const ItemData &item, const std::optional<QString> &host)
{
    const QString target = host ? *host : item.field(QStringLiteral("host"));
    const QString user = item.field(QStringLiteral("username"));
    const QString port = item.field(QStringLiteral("port"));
    QStringList words{QStringLiteral("ssh")};
    if (!port.isEmpty() && port != QLatin1String("22"))
        words << QStringLiteral("-p ") + shellQuote(port);
    // A destination that starts with "-" would be read as an option.
    if (user.startsWith(QLatin1Char('-')) || target.startsWith(QLatin1Char('-')))
        words << QStringLiteral("--");
    // The user and host are joined before quoting and go in as one word: user "root" with host "db
    // 1" gives 'root@db 1'.
    words << (user.isEmpty() ? shellQuote(target) : shellQuote(user + QLatin1Char('@') + target));
    return words.join(QLatin1Char(' '));
}

} // namespace corvane
