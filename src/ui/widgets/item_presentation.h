#pragma once
// How items are named and shown, alike on every screen: the label, icon and colour of an
// item type, the label of a field, the one-line subtitle of an item and the current
// one-time code of a stored secret. Pure functions: none keeps state, none fails.

#include "core/vault/models.h"
#include "ui/theme/corvane_theme.h"

#include <QString>
#include <optional>

class QWidget;

namespace corvane {

// The label of the type in the language in force for `view`.
QString categoryLabel(const QWidget *view, ItemType type);
// The name of the icon resource of the type (see ui/theme/icons.h).
QString categoryIcon(ItemType type);
// The colour role of the type, and its colour in `tokens`.
ColorRole categoryColorRole(ItemType type);
QColor categoryColor(const CorvaneTokens &tokens, ItemType type);

// The label of a field key; a key without a label of its own is its own label.
QString fieldLabel(const QWidget *view, const QString &key);

// The name shown for an item: its own, or the label of its type when it has none.
QString itemDisplayName(const QWidget *view, const ItemData &item);

// One line that identifies the item under its name; empty when there is nothing to show.
QString itemSubtitle(const ItemData &item);

// What a row of items tells assistive technology beside the item's name: the type its badge
// shows, then the line under the name when there is one ("SSH server · root@db").
QString itemRowDescription(const QWidget *view, ItemType type, const QString &subtitle);

// The current one-time code of a stored secret; none for an empty or invalid secret.
std::optional<QString> totpOf(const QString &secret);

} // namespace corvane
