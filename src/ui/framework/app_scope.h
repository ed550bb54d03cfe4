#pragma once
// How screens reach the one AppModel, and the breach checker the password badges ask. The
// root installs them on the window (or the application); a screen asks from any widget below:
//   AppScope::of(this)       returns the model and connects this->refresh() to changed(), so
//                            the screen updates itself after every change of the model;
//   AppScope::read(this)     returns it without connecting (for one-off reads and operations);
//   AppScope::breaches(this) the breach checker: the one installed above, else the
//                            process-wide one (made on first use). Tests install their own.

#include "core/app_model.h"
#include "core/breach/breach_checker.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <stdexcept>

namespace corvane {

class AppScope {
public:
    // Places `model` above `holder` and everything inside it. The model must outlive it.
    static void install(QObject *holder, AppModel *model)
    {
        holder->setProperty(kProperty, QVariant::fromValue<QObject *>(model));
    }

    // Places `checker` above `holder` for the badges inside it. It must outlive them.
    static void installBreaches(QObject *holder, BreachChecker *checker)
    {
        holder->setProperty(kBreachProperty, QVariant::fromValue<void *>(checker));
    }

    static BreachChecker &breaches(const QWidget *widget)
    {
        for (const QWidget *w = widget; w; w = w->parentWidget())
            if (auto *c = static_cast<BreachChecker *>(w->property(kBreachProperty).value<void *>()))
                return *c;
        if (qApp)
            if (auto *c = static_cast<BreachChecker *>(qApp->property(kBreachProperty).value<void *>()))
                return *c;
        return BreachChecker::shared();
    }

    // The model above `widget`; throws std::logic_error when there is none (a screen built
    // outside the root is a programming error).
    static AppModel &read(const QWidget *widget)
    {
        if (AppModel *m = find(widget))
            return *m;
        throw std::logic_error("no AppModel above this widget");
    }

    // The model above `widget`, or null while there is none: for a widget that may be made
    // before it is placed under the model (a page about to be pushed) or outside any.
    static AppModel *find(const QWidget *widget)
    {
        for (const QWidget *w = widget; w; w = w->parentWidget())
            if (auto *m = qobject_cast<AppModel *>(w->property(kProperty).value<QObject *>()))
                return m;
        if (qApp)
            if (auto *m = qobject_cast<AppModel *>(qApp->property(kProperty).value<QObject *>()))
                return m;
        return nullptr;
    }

    // The model above `widget`, with widget->refresh() subscribed to its notifications
    // (once, however often it is asked). The connection ends with the widget.
    template <typename W>
    static AppModel &of(W *widget)
    {
        AppModel &model = read(widget);
        QObject::connect(&model, &AppModel::changed, widget, &W::refresh, Qt::UniqueConnection);
        return model;
    }

private:
    static constexpr const char *kProperty = "corvane.appModel";
    static constexpr const char *kBreachProperty = "corvane.breachChecker";
};

} // namespace corvane
