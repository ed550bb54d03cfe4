#pragma once
// What assistive technology reads of a window: the tree of QAccessibleInterface objects below a
// widget, walked as a screen reader walks it, and the checks the screen tables share.
//
//     const auto nodes = testing::accessibleTree(window);
//     EXPECT_EQ(testing::unnamedControls(nodes), QStringList());
//     EXPECT_FALSE(testing::treeText(nodes).contains(secret));

#include <QAccessible>
#include <QAccessibleInterface>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace corvane::testing {

struct AccessibleNode {
    QAccessibleInterface *iface = nullptr;
    int depth = 0;
    QString path; // "Window/Panel[2]/Button 'Save'": where a failure points
};

inline QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window: return QStringLiteral("Window");
    case QAccessible::Dialog: return QStringLiteral("Dialog");
    case QAccessible::Client: return QStringLiteral("Client");
    case QAccessible::Pane: return QStringLiteral("Pane");
    case QAccessible::Grouping: return QStringLiteral("Grouping");
    case QAccessible::Separator: return QStringLiteral("Separator");
    case QAccessible::Heading: return QStringLiteral("Heading");
    case QAccessible::StaticText: return QStringLiteral("StaticText");
    case QAccessible::EditableText: return QStringLiteral("EditableText");
    case QAccessible::Button: return QStringLiteral("Button");
    case QAccessible::CheckBox: return QStringLiteral("CheckBox");
    case QAccessible::RadioButton: return QStringLiteral("RadioButton");
    case QAccessible::ComboBox: return QStringLiteral("ComboBox");
    case QAccessible::List: return QStringLiteral("List");
    case QAccessible::ListItem: return QStringLiteral("ListItem");
    case QAccessible::Slider: return QStringLiteral("Slider");
    case QAccessible::ProgressBar: return QStringLiteral("ProgressBar");
    case QAccessible::Graphic: return QStringLiteral("Graphic");
    case QAccessible::Link: return QStringLiteral("Link");
    case QAccessible::PageTab: return QStringLiteral("PageTab");
    case QAccessible::PageTabList: return QStringLiteral("PageTabList");
    case QAccessible::ScrollBar: return QStringLiteral("ScrollBar");
    case QAccessible::Table: return QStringLiteral("Table");
    case QAccessible::Row: return QStringLiteral("Row");
    case QAccessible::Cell: return QStringLiteral("Cell");
    case QAccessible::Alert: return QStringLiteral("Alert");
    case QAccessible::AlertMessage: return QStringLiteral("AlertMessage");
    case QAccessible::Notification: return QStringLiteral("Notification");
    case QAccessible::Border: return QStringLiteral("Border");
    case QAccessible::Indicator: return QStringLiteral("Indicator");
    case QAccessible::Clock: return QStringLiteral("Clock");
    case QAccessible::NoRole: return QStringLiteral("NoRole");
    default: return QStringLiteral("Role%1").arg(int(role));
    }
}

// Every object below `root` that a screen reader reaches: depth first, children in order,
// invisible (hidden) ones and everything under them left out.
inline std::vector<AccessibleNode> accessibleTree(QWidget *root)
{
    std::vector<AccessibleNode> out;
    QSet<QAccessibleInterface *> seen; // a broken tree can hand out a parent as a child
    const auto visit = [&](auto &&self, QAccessibleInterface *iface, int depth, const QString &parentPath, int index) -> void {
        if (!iface || !iface->isValid() || seen.contains(iface) || iface->state().invisible)
            return;
        seen.insert(iface);
        const QString name = iface->text(QAccessible::Name);
        QString path = parentPath.isEmpty() ? QString() : parentPath + QLatin1Char('/');
        path += roleName(iface->role());
        if (index >= 0)
            path += QStringLiteral("[%1]").arg(index);
        if (!name.isEmpty())
            path += QStringLiteral(" '%1'").arg(name.left(40));
        out.push_back({iface, depth, path});
        for (int i = 0; i < iface->childCount(); ++i)
            self(self, iface->child(i), depth + 1, path, i);
    };
    visit(visit, QAccessible::queryAccessibleInterface(root), 0, QString(), -1);
    return out;
}

// The object offers an action (press, toggle, increase...) or takes the keyboard focus.
inline bool isControl(QAccessibleInterface *iface)
{
    if (iface->state().focusable)
        return true;
    QAccessibleActionInterface *actions = iface->actionInterface();
    return actions && !actions->actionNames().isEmpty();
}

// Roles that say nothing about what an object is: a control must never carry one. Client is
// what a plain QWidget reports; the AT-SPI bridge reads it as a "filler".
inline bool isVagueRole(QAccessible::Role role)
{
    return role == QAccessible::NoRole || role == QAccessible::Client;
}

// The paths of every enabled control without a name, or with a role that says nothing.
inline QStringList unnamedControls(const std::vector<AccessibleNode> &nodes)
{
    QStringList bad;
    for (const AccessibleNode &n : nodes) {
        if (!isControl(n.iface) || n.iface->state().disabled)
            continue;
        if (n.iface->text(QAccessible::Name).trimmed().isEmpty() || isVagueRole(n.iface->role()))
            bad << n.path;
    }
    return bad;
}

// The paths of the texts and headings shown without any words: a reader stops on them and
// says nothing.
inline QStringList emptyTexts(const std::vector<AccessibleNode> &nodes)
{
    QStringList bad;
    for (const AccessibleNode &n : nodes) {
        const QAccessible::Role role = n.iface->role();
        if ((role == QAccessible::StaticText || role == QAccessible::Heading) && n.iface->text(QAccessible::Name).trimmed().isEmpty())
            bad << n.path;
    }
    return bad;
}

// The first node whose name is `name` (and whose role is `role`, when given).
inline QAccessibleInterface *findAccessible(const std::vector<AccessibleNode> &nodes, const QString &name,
                                            std::optional<QAccessible::Role> role = std::nullopt)
{
    for (const AccessibleNode &n : nodes)
        if (n.iface->text(QAccessible::Name) == name && (!role || n.iface->role() == *role))
            return n.iface;
    return nullptr;
}

// The value an object reports: the value interface's current value, else the text
// interface's whole text, else its Value text.
inline QString accessibleValue(QAccessibleInterface *iface)
{
    if (QAccessibleValueInterface *v = iface->valueInterface())
        return v->currentValue().toString();
    if (QAccessibleTextInterface *t = iface->textInterface())
        return t->text(0, t->characterCount());
    return iface->text(QAccessible::Value);
}

// The paths of the objects that report the focused state: one at most, a control.
inline QStringList focusedNodes(const std::vector<AccessibleNode> &nodes)
{
    QStringList out;
    for (const AccessibleNode &n : nodes)
        if (n.iface->state().focused)
            out << n.path;
    return out;
}

// The names of the labels tied to `iface` (QAccessible::Label relations: a buddy label).
inline QStringList labelsOf(QAccessibleInterface *iface)
{
    QStringList out;
    for (const auto &[label, relation] : iface->relations(QAccessible::Label))
        if (label)
            out << label->text(QAccessible::Name);
    return out;
}

// The position of the first node named `name` (of `role`, when given) in reading order; -1
// when there is none.
inline int readingIndex(const std::vector<AccessibleNode> &nodes, const QString &name,
                        std::optional<QAccessible::Role> role = std::nullopt)
{
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].iface->text(QAccessible::Name) == name && (!role || nodes[i].iface->role() == *role))
            return int(i);
    return -1;
}

// The names of every node of `role`, in reading order.
inline QStringList namesOfRole(const std::vector<AccessibleNode> &nodes, QAccessible::Role role)
{
    QStringList out;
    for (const AccessibleNode &n : nodes)
        if (n.iface->role() == role)
            out << n.iface->text(QAccessible::Name);
    return out;
}

// Everything the tree says in words (names, descriptions, values, help, whole texts), one line
// per object: for checking that a hidden secret appears nowhere.
inline QString treeText(const std::vector<AccessibleNode> &nodes)
{
    QStringList lines;
    for (const AccessibleNode &n : nodes) {
        QAccessibleInterface *i = n.iface;
        lines << i->text(QAccessible::Name) << i->text(QAccessible::Description) << i->text(QAccessible::Value)
              << i->text(QAccessible::Help) << i->text(QAccessible::Accelerator);
        if (QAccessibleTextInterface *t = i->textInterface())
            lines << t->text(0, t->characterCount());
        if (QAccessibleValueInterface *v = i->valueInterface())
            lines << v->currentValue().toString();
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane::testing
