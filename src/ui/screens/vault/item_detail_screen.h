#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

class ItemDetailView;
class TopBar;

// The item detail as a page of its own (the narrow layout, the health screen's lists): a
// top bar with the way back over the view. The page removes itself from its page stack when
// its item disappears from the model or the vault is no longer unlocked.
class ItemDetailScreen final : public QWidget {
    Q_OBJECT
public:
    explicit ItemDetailScreen(QString itemId, QWidget *parent = nullptr);
    ~ItemDetailScreen() override;

    ItemDetailView *view() const { return m_view; }
    TopBar *topBar() const { return m_bar; }
    void refresh();

protected:
    bool event(QEvent *) override;

private:
    void attach();
    void closeSoon();

    TopBar *m_bar;
    ItemDetailView *m_view;
    bool m_attached = false;
    bool m_closing = false;
};

} // namespace corvane
