// The account page's details: what it loads from the service, how it reads the answers, and
// revoking a device from the list.
#include "ui/screens/settings/account_screen.h"

#include "core/app_model.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/settings/account_texts.h"

namespace corvane {

using account::logIgnored;

namespace {

// Reads a string member of a JSON object. It gives none when the value is not an object, the key
// is absent, or the member is not a string, so {"name": 5} yields none for "name".
std::optional<QString> textMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}


} // namespace

// Only a JSON true under "totp_enabled" counts. A missing key, a non-object, or a non-boolean such
// as the string "true" all read as false.
bool AccountScreen::readTotpEnabled(const Json &account)
{
    if (!account.is_object())
        return false;
    const auto it = account.find("totp_enabled");
    return it != account.end() && it->is_boolean() && it->get<bool>();
}

// Skips entries that are not objects and keeps the rest in order, each field optional on its own.
// So [1, {"id":"a"}] gives one device with only an id, and anything but an array gives an empty
// list.
std::vector<AccountScreen::Device> AccountScreen::readDevices(const Json &devices)
{
    std::vector<Device> out;
    if (!devices.is_array())
        return out;
    for (const Json &d : devices) {
        if (!d.is_object())
            continue;
        out.push_back(Device{textMember(d, "id"), textMember(d, "name"), textMember(d, "platform"), textMember(d, "client_id")});
    }
    return out;
}

void AccountScreen::startRefresh()
{
    auto refreshing = refreshAccount(QPointer<AccountScreen>(this));
}

// Asks for the account first and for the devices only after it arrives. An exception from either
// request leaves this task for refreshAccount to catch.
QCoro::Task<AccountScreen::Details> AccountScreen::loadFromService(AppModel &model)
{
    QCoro::Task<Json> asking = model.api().account();
    Json account = co_await std::move(asking);
    QCoro::Task<Json> listing = model.api().devices();
    Json devices = co_await std::move(listing);
    Details out{std::move(account), std::move(devices)};
    co_return out;
}

QCoro::Task<void> AccountScreen::refreshAccount(QPointer<AccountScreen> self)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    if (!model.linked())
        co_return;
    const DetailsLoader loader = self->m_loader;
    // The serial is taken before the wait, so the order of starts decides, not the order of
    // answers. If refreshes 1 and 2 run and 2 is applied first, 1 then finds 1 < 2 and is dropped.
    const quint64 serial = ++self->m_refreshSerial;
    std::optional<Details> details;
    std::exception_ptr failure;
    try {
        QCoro::Task<Details> loading = loader(model);
        details = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logIgnored("account details not loaded", failure);
    // What was there stays when the details did not come, or no longer belong to this page.
    if (!details || !self || !isMounted(self) || !model.linked() || serial < self->m_appliedSerial)
        co_return;
    self->m_appliedSerial = serial;
    self->m_totpEnabled = readTotpEnabled(details->account);
    self->m_devices = readDevices(details->devices);
    self->rebuildDevices();
    self->refresh();
}

// The id is taken by value, so it lives in the coroutine frame across the wait. Whether or not
// revoking failed, a page still mounted reloads its details.
QCoro::Task<void> AccountScreen::revoke(QPointer<AccountScreen> self, QString id)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> revoking = model.api().revokeDevice(id);
        co_await std::move(revoking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logIgnored("device not revoked", failure);
    if (!self || !isMounted(self))
        co_return;
    self->startRefresh();
}

} // namespace corvane
