// A size limit on downloads: the transfer stops once the body passes it,
// with or without a length header, and no proxy attempt follows.
#include "LocalHttpServer.h"
#include "UnitHttpDownload.h"

#include <gtest/gtest.h>

TEST(HttpDownloadLimit, BodiesOverTheLimitAreRefused)
{
    struct Case {
        const char *what;
        bool contentLength;
        int size;
        bool refused;
    };
    const Case cases[] = {
        {"length header over the limit", true, 5000, true},
        {"no length header, body over the limit", false, 5000, true},
        {"exactly the limit", false, 1000, false},
        {"under the limit", true, 999, false},
    };
    for (const Case &c : cases) {
        LocalHttpServer server;
        LocalHttpServer::Reply reply;
        reply.body = QByteArray(c.size, 'a');
        reply.contentLength = c.contentLength;
        server.setReply(reply);
        QByteArray body;
        bool refused = false;
        try {
            HttpDownloadWithFallback(body, server.url(QStringLiteral("/f")), {}, THttpTimeouts(), 1000);
        } catch (const EHttpBodyTooLarge &) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.what;
        EXPECT_EQ(body.size(), c.refused ? 0 : c.size) << c.what;
        if (c.refused) {
            EXPECT_EQ(server.targets.size(), 1) << c.what; // no second attempt
        }
    }
}
