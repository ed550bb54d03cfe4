#pragma once
// A breach range server for tests, on 127.0.0.1 with a free port: routes "/<route>/<prefix>"
// answer what the test set for the route (or for one prefix of it), and every request is
// recorded in full so that a test can see exactly what left the client. Both answer forms
// are at hand: the cloud service's JSON and the public service's text lines.
//
// Debian's cpp-httplib is a compiled library: link PkgConfig's cpp-httplib target.

#include <httplib.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testing {

// One answer of the range server.
struct RangeReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    bool chunked = false;     // no Content-Length: the size is only known while reading
    bool hold = false;        // answer only once released (or when the server stops)
    std::string location;     // for redirects
    std::string encoding;     // Content-Encoding
};

inline std::string textAnswer(std::initializer_list<std::pair<std::string, int>> lines)
{
    std::string out;
    for (const auto &[suffix, count] : lines)
        out += suffix + ":" + std::to_string(count) + "\r\n";
    return out;
}

inline std::string jsonAnswer(std::initializer_list<std::pair<std::string, int>> lines)
{
    std::string out = R"({"data":{"suffixes":{)";
    bool first = true;
    for (const auto &[suffix, count] : lines) {
        out += (first ? "\"" : ",\"") + suffix + "\":" + std::to_string(count);
        first = false;
    }
    return out + "}}}";
}

inline RangeReply jsonReply(std::string body)
{
    return RangeReply{200, std::move(body), "application/json"};
}

// A range server with two routes, "/primary/<prefix>" and "/public/<prefix>" (and anything
// else, for redirect targets). It records every request in full so that tests can see what
// left the client.
class RangeServer {
public:
    struct Seen {
        std::string route;
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    RangeServer()
    {
        // Stopping must not wait for idle or abandoned connections.
        m_server.set_keep_alive_max_count(1);
        m_server.set_keep_alive_timeout(1);
        m_server.Get(R"(/([a-z]+)/(.*))", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only closes the socket of a server that already runs: a server stopped before
        // its thread got going would wait in accept() for ever, and the destructor with it.
        for (int i = 0; i < 10000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RangeServer()
    {
        release();
        m_server.stop();
        m_thread.join();
    }

    QString base(const char *route) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(route)); }

    // The reply of a route ("primary"), or of one range of it ("primary/ABF7A").
    void set(const std::string &route, RangeReply reply)
    {
        std::lock_guard g(m_mutex);
        m_replies[route] = std::move(reply);
    }
    void release()
    {
        {
            std::lock_guard g(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    std::vector<Seen> seen() const
    {
        std::lock_guard g(m_mutex);
        return m_seen;
    }
    std::vector<std::string> targets() const
    {
        std::vector<std::string> out;
        for (const Seen &s : seen())
            out.push_back(s.target);
        return out;
    }
    int maxConcurrent() const { return m_maxConcurrent; }

private:
    void handle(const httplib::Request &req, httplib::Response &res)
    {
        const int now = ++m_concurrent;
        for (int seen = m_maxConcurrent; now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now);) {
        }
        RangeReply reply;
        {
            std::unique_lock lock(m_mutex);
            Seen s{req.matches[1], req.method, req.target, {}, req.body};
            for (const auto &[k, v] : req.headers)
                s.headers.emplace_back(k, v);
            m_seen.push_back(std::move(s));
            auto it = m_replies.find(std::string(req.matches[1]) + "/" + std::string(req.matches[2]));
            if (it == m_replies.end())
                it = m_replies.find(req.matches[1]);
            reply = it == m_replies.end() ? RangeReply{404, "not found"} : it->second;
            if (reply.hold)
                m_wake.wait(lock, [this] { return m_released; });
        }
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        if (!reply.encoding.empty())
            res.set_header("Content-Encoding", reply.encoding);
        if (reply.chunked) {
            auto body = std::make_shared<std::string>(reply.body);
            res.set_chunked_content_provider(reply.contentType, [body](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - offset);
                return sink.write(body->data() + offset, n);
            });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
        --m_concurrent;
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::map<std::string, RangeReply> m_replies;
    std::vector<Seen> m_seen;
    std::atomic<int> m_concurrent{0};
    std::atomic<int> m_maxConcurrent{0};
};

} // namespace corvane::testing
