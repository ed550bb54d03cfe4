#pragma once
// The preferences store: typed get, set and remove by key. Production keeps an INI file in
// the per-user app-data folder (QSettings); tests use an in-memory map.

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace corvane {

class Preferences {
public:
    virtual ~Preferences() = default;
    // The stored value, or none when the key is absent.
    virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;

    // Typed reads: none when absent *or* of the wrong type (the caller logs and defaults).
    std::optional<qint64> intValue(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
};

// QSettings in INI format at `path`.
std::unique_ptr<Preferences> makeIniPreferences(const QString &path);

class MemoryPreferences final : public Preferences {
public:
    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    QVariantMap m_values;
};

} // namespace corvane
