// The SSH command of an SSH server item: plain for ordinary values, quoted where a shell would
// split or expand them, and never read as an option.
#include "item_screens_rig.h"

#include "ui/screens/vault/ssh_command.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ScreenRig;

// Wraps ScreenRig::item to build an SSH server item named Router from name/value pairs.
ItemData ssh(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    return ScreenRig::item(ItemType::sshServer, QStringLiteral("Router"), fields);
}

// An empty user drops the "user@" part and an empty port drops -p. A value with a space, a quote,
// ; or $ is single-quoted, and an inner quote is written as '\''. A target starting with - follows
// --. The port is quoted on its own, apart from the target.
TEST(SshCommand, OrdinaryValuesGiveThePlainCommandAndOthersAreQuoted)
{
    struct Case {
        const char *user, *host, *port;
        const char *expected;
    };
    const Case cases[] = {
        {"", "10.0.0.2", "22", "ssh 10.0.0.2"},
        {"root", "nas.local", "2222", "ssh -p 2222 root@nas.local"},
        {"ana", "h", "", "ssh ana@h"},
        {"ana", "h", " 22", "ssh -p ' 22' ana@h"},
        {"ana", "my host", "", "ssh 'ana@my host'"},
        {"o'neil", "h", "", "ssh 'o'\\''neil@h'"},
        {"", "h;rm -rf ~", "", "ssh 'h;rm -rf ~'"},
        {"", "$(id)", "", "ssh '$(id)'"},
        {"", "-oProxyCommand=x", "", "ssh -- -oProxyCommand=x"},
        {"-x", "h", "", "ssh -- -x@h"},
        {"ana", "-h", "", "ssh -- ana@-h"},
        {"ana", "h", "22; id", "ssh -p '22; id' ana@h"},
    };
    for (const Case &c : cases) {
        const ItemData item = ssh({{"username", c.user}, {"host", c.host}, {"port", c.port}});
        EXPECT_EQ(sshCommand(item).toStdString(), c.expected) << c.user << " / " << c.host << " / " << c.port;
    }
    const ItemData item = ssh({{"username", "u"}, {"host", "h"}, {"host_local", "192.168.1.2"}});
    EXPECT_EQ(sshCommand(item, QStringLiteral("192.168.1.2")), QStringLiteral("ssh u@192.168.1.2"));
}

} // namespace
} // namespace corvane
