// Writes a sample export of the sibling product (".dv") under a passphrase of your choice, for
// trying its import by hand:
//   corvane_dv_sample <file.dv> <passphrase>
// The records cover every kind the import reads: hosts (one using an identity and its SSH key,
// one with a password of its own), an SSH key, a database connection, a code-hosting account,
// an AI service credential, a snippet, an identity that stands alone, and a kind it skips.
#include "support/export_fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using namespace corvane;

namespace {

const char *kRecords = R"([
  {"id": "key-1", "type": "ssh_key", "data": {"label": "Deploy key", "public_key": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB4m deploy@build", "private_key": "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----", "passphrase": "key passphrase"}},
  {"id": "id-1", "type": "identity", "data": {"label": "Ops login", "username": "ops", "password": "Ops-Login-2024!", "ssh_key_id": "key-1"}},
  {"id": "host-1", "type": "host", "data": {"label": "Build server", "address": "build.internal.example", "identity_id": "id-1", "tags": ["ci", "prod"]}},
  {"id": "host-2", "type": "host", "data": {"address": "10.0.0.5", "port": 2222, "username": "root", "password": "own-root-pw"}},
  {"id": "db-1", "type": "db_connection", "data": {"engine": "postgres", "host": "db.internal", "port": 5432, "database": "app", "username": "app", "password": "db-pw", "tls": true}},
  {"id": "gh-1", "type": "github_account", "data": {"login": "octo-dev", "token": "ghp_sample0123456789abcdef"}},
  {"id": "ai-1", "type": "ai_credential", "data": {"provider": "Example AI", "api_key": "sk-sample-0123456789"}},
  {"id": "snip-1", "type": "snippet", "data": {"label": "Restart the app", "script": "sudo systemctl restart app"}},
  {"id": "id-2", "type": "identity", "data": {"label": "Router admin", "username": "admin", "password": "router-admin-pw"}},
  {"id": "pr-1", "type": "printer", "data": {"label": "Office printer"}}
])";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file.dv> <passphrase>\n", argv[0]);
        return 2;
    }
    testing::ExportShape shape = testing::dvShape();
    shape.kdf = KdfParams::defaults(); // as the sibling product writes them
    Json payload = Json::object();
    payload["items"] = Json::parse(kRecords);
    const QByteArray bytes = testing::fileBytes(testing::exportFileJson(shape, dumpCompact(payload), QString::fromLocal8Bit(argv[2])));
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s (%lld bytes)\n", argv[1], static_cast<long long>(bytes.size()));
    return 0;
}
