// A body read under a byte cap, over a real loopback exchange: the cap itself is allowed,
// one byte more is refused whether the length is announced or only seen while reading, and
// nothing is taken or reported as progress once refused.
#include "core/breach/range_server.h"
#include "core/net/capped_body.h"
#include "core/net/http_answer.h"
#include "support/async.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST(CappedBody, TheCapIsAllowedAndOneByteMoreIsRefused)
{
    // Over two of the server's 64 KiB chunks when chunked; not a text type, so that the
    // server does not compress it.
    constexpr qint64 kCap = 100000;
    struct Case {
        const char *name;
        std::size_t size;
        bool chunked;
        bool refused;
    };
    const Case cases[] = {
        {"at the cap, length announced", kCap, false, false},
        {"at the cap, chunked", kCap, true, false},
        {"one over, length announced", kCap + 1, false, true},
        {"one over, chunked", kCap + 1, true, true},
        {"far over, chunked: chunks keep coming after the refusal", 16 * kCap, true, true},
    };
    RangeServer server;
    QNetworkAccessManager http;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string sent(c.size, 'x');
        for (std::size_t i = 0; i < sent.size(); i += 997)
            sent[i] = char('a' + i % 26);
        server.set("body", RangeReply{200, sent, "application/octet-stream", c.chunked});

        QNetworkRequest request(QUrl(server.base("body") + QStringLiteral("/x")));
        OwnedReply reply(http.get(request));
        // What the caller's hooks see, in order: 'p' progress, 'r' refusal.
        std::string seen;
        auto body = CappedBody::watch(reply.get(), kCap,
                                      {.progressed = [&seen] { seen += 'p'; }, .refused = [&seen] { seen += 'r'; }});
        ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));

        EXPECT_EQ(body->tooLarge(), c.refused);
        EXPECT_FALSE(body->timedOut());
        EXPECT_EQ(body->readRest(), !c.refused);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 'r'), c.refused ? 1 : 0) << seen;
        if (c.refused) {
            EXPECT_TRUE(body->body().isEmpty());
            EXPECT_TRUE(!seen.empty() && seen.back() == 'r') << "progress after the refusal: " << seen;
            // An announced length is refused before any body is taken.
            if (!c.chunked) {
                EXPECT_EQ(seen, "r");
            }
        } else {
            EXPECT_EQ(body->body(), QByteArray::fromStdString(sent));
            EXPECT_FALSE(seen.empty());
            EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        }
    }
}

} // namespace
