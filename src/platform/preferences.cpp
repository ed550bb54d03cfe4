#include "platform/preferences.h"

#include <QSettings>

namespace corvane {

std::optional<qint64> Preferences::intValue(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v->toLongLong(&ok);
    if (!ok) {
        // INI files hold text: "5" is an integer, "5.5" and "x" are not.
        return std::nullopt;
    }
    if (v->typeId() == QMetaType::Double || v->typeId() == QMetaType::Float) {
        if (double(n) != v->toDouble())
            return std::nullopt;
    }
    return n;
}

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::Bool)
        return v->toBool();
    const QString s = v->toString();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() != QMetaType::QString && v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v->toString();
}

namespace {
class IniPreferences final : public Preferences {
public:
    explicit IniPreferences(const QString &path) : m_settings(path, QSettings::IniFormat) {}
    std::optional<QVariant> value(const QString &key) const override
    {
        if (!m_settings.contains(key))
            return std::nullopt;
        return m_settings.value(key);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        m_settings.setValue(key, value);
        m_settings.sync();
    }
    void remove(const QString &key) override
    {
        m_settings.remove(key);
        m_settings.sync();
    }

private:
    QSettings m_settings;
};
} // namespace

std::unique_ptr<Preferences> makeIniPreferences(const QString &path)
{
    return std::make_unique<IniPreferences>(path);
}

std::optional<QVariant> MemoryPreferences::value(const QString &key) const
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryPreferences::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

void MemoryPreferences::remove(const QString &key)
{
    m_values.remove(key);
}

} // namespace corvane
