#pragma once
// The pages the vault screen and the home shell open: the item detail (as the wide layout's
// pane and as a page of its own), the item editor and the generator section. The screens
// make them only through these functions, so that the list and the shell do not depend on
// how those pages are put together.

#include "core/vault/models.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvane {

// The item detail as the pane beside the list; `onClose` runs after its close button and
// after it deleted, purged or restored its item.
QWidget *makeItemDetailPane(const QString &itemId, std::function<void()> onClose);
// Shows another item in a pane made above (its secrets start masked again).
void showInItemDetailPane(QWidget *pane, const QString &itemId);
// The item detail as a page of its own (it closes itself when its item goes away).
QWidget *makeItemDetailPage(const QString &itemId);
// The editor for a new item of `type`, an existing item (`itemId`) or a copy (`initial`).
// The page completes with the saved id (a QString) or without a result.
QWidget *makeItemEditPage(ItemType type, std::optional<QString> itemId = std::nullopt,
                          std::optional<ItemData> initial = std::nullopt);
// The generator section of the home shell.
QWidget *makeGeneratorSection();

} // namespace corvane
