#include "ui/screens/vault/item_pages.h"

#include "ui/screens/generator_screen.h"
#include "ui/screens/vault/item_detail.h"
#include "ui/screens/vault/item_detail_screen.h"
#include "ui/screens/vault/item_edit.h"

namespace corvane {

QWidget *makeItemDetailPane(const QString &itemId, std::function<void()> onClose)
{
    return new ItemDetailView(itemId, true, std::move(onClose));
}

void showInItemDetailPane(QWidget *pane, const QString &itemId)
{
    if (auto *view = qobject_cast<ItemDetailView *>(pane))
        view->setItemId(itemId);
}

QWidget *makeItemDetailPage(const QString &itemId)
{
    return new ItemDetailScreen(itemId);
}

QWidget *makeItemEditPage(ItemType type, std::optional<QString> itemId, std::optional<ItemData> initial)
{
    return new ItemEditScreen(type, std::move(itemId), std::move(initial));
}

QWidget *makeGeneratorSection()
{
    return new GeneratorScreen;
}

} // namespace corvane
