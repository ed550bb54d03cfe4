#pragma once
// The ready-made SSH commands of an SSH server item: one line to paste into a POSIX shell.

#include "core/vault/models.h"

#include <QString>
#include <optional>

namespace corvane {

// `word` as one word of a POSIX shell command line: unchanged when it holds only
// [A-Za-z0-9@%+=:,./_-] (and is not empty), else in single quotes, each ' written as '\''.
QString shellQuote(const QString &word);

// The command that opens an SSH session to the item's "host" field, or to `host` when
// given: "ssh", then "-p <port>" when the port is set and is not "22", then the destination
// (user@host, or the host alone without a user). Values that a shell would split or expand
// are quoted, and "--" ends the options before a destination whose user or host starts with
// "-"; ordinary values give the plain command.
QString sshCommand(const ItemData &item, const std::optional<QString> &host = std::nullopt);

} // namespace corvane
