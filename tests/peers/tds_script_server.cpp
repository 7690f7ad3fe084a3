#include "peers/tds_script_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "peers/tls_keys.hpp"

namespace quorv::testpeers {

namespace {

constexpr std::uint8_t kBatch = 0x01, kReply = 0x04, kAttention = 0x06, kLogin7 = 0x10, kPrelogin = 0x12;

void put16le(TdsBytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(TdsBytes& b, std::uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
void put64le(TdsBytes& b, std::uint64_t v) {
    put32le(b, static_cast<std::uint32_t>(v));
    put32le(b, static_cast<std::uint32_t>(v >> 32));
}
void append(TdsBytes& b, const TdsBytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
void b_varchar(TdsBytes& b, std::string_view text) {
    const TdsBytes u = tds::utf16(text);
    b.push_back(static_cast<std::uint8_t>(u.size() / 2));
    append(b, u);
}
void us_varchar(TdsBytes& b, std::string_view text) {
    const TdsBytes u = tds::utf16(text);
    put16le(b, static_cast<std::uint32_t>(u.size() / 2));
    append(b, u);
}

std::string from_utf16(const std::uint8_t* p, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char32_t c = static_cast<char32_t>(p[i] | (p[i + 1] << 8));
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes) {
            const char32_t low = static_cast<char32_t>(p[i + 2] | (p[i + 3] << 8));
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

namespace tds {

TdsBytes hex(std::string_view digits) {
    TdsBytes out;
    int high = -1;
    for (char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

TdsBytes utf16(std::string_view text) {
    TdsBytes out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            len = 2;
        }
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put16le(out, 0xD800 + (cp >> 10));
            put16le(out, 0xDC00 + (cp & 0x3FF));
        } else {
            put16le(out, cp);
        }
    }
    return out;
}

TdsBytes intn(std::int64_t v, int size) {
    TdsBytes out{static_cast<std::uint8_t>(size)};
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return out;
}

TdsBytes nvarchar(std::string_view text) {
    TdsBytes out;
    const TdsBytes u = utf16(text);
    put16le(out, static_cast<std::uint32_t>(u.size()));
    append(out, u);
    return out;
}

TdsBytes null_bytelen() {
    return {0};
}
TdsBytes null_ushort() {
    return {0xFF, 0xFF};
}
TdsBytes intn_type(int size) {
    return {0x26, static_cast<std::uint8_t>(size)};
}
TdsBytes nvarchar_type(int max_chars) {
    TdsBytes out{0xE7};
    put16le(out, static_cast<std::uint32_t>(max_chars * 2));
    append(out, hex("09 04 d0 00 34"));  // Latin1_General_CI_AS
    return out;
}

}  // namespace tds

TdsReply& TdsReply::columns(const std::vector<TdsColumn>& cols) {
    bytes_.push_back(0x81);
    put16le(bytes_, static_cast<std::uint32_t>(cols.size()));
    for (const TdsColumn& c : cols) {
        put32le(bytes_, 0);     // user type
        put16le(bytes_, 0x09);  // nullable, updatable unknown
        append(bytes_, c.type_info);
        b_varchar(bytes_, c.name);
    }
    return *this;
}

TdsReply& TdsReply::row(const std::vector<TdsBytes>& values) {
    bytes_.push_back(0xD1);
    for (const TdsBytes& v : values) append(bytes_, v);
    return *this;
}

TdsReply& TdsReply::nbcrow(const std::vector<bool>& nulls, const std::vector<TdsBytes>& values) {
    bytes_.push_back(0xD2);
    TdsBytes bitmap((nulls.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < nulls.size(); ++i)
        if (nulls[i]) bitmap[i / 8] = static_cast<std::uint8_t>(bitmap[i / 8] | (1U << (i % 8)));
    append(bytes_, bitmap);
    for (const TdsBytes& v : values) append(bytes_, v);
    return *this;
}

TdsReply& TdsReply::done(std::uint64_t count, bool more) {
    bytes_.push_back(0xFD);
    put16le(bytes_, 0x10 | (more ? 0x01 : 0));
    put16le(bytes_, 0xC1);
    put64le(bytes_, count);
    last_count_ = count;
    return *this;
}

TdsReply& TdsReply::done_in_proc(std::uint64_t count) {
    bytes_.push_back(0xFF);
    put16le(bytes_, 0x11);
    put16le(bytes_, 0xC1);
    put64le(bytes_, count);
    last_count_ = count;
    return *this;
}

namespace {
void message_token(TdsBytes& out, std::uint8_t token, std::int32_t number, std::string_view text,
                   std::uint8_t severity) {
    TdsBytes body;
    put32le(body, static_cast<std::uint32_t>(number));
    body.push_back(1);  // state
    body.push_back(severity);
    us_varchar(body, text);
    b_varchar(body, "tds-peer");
    b_varchar(body, "");
    put32le(body, 1);
    out.push_back(token);
    put16le(out, static_cast<std::uint32_t>(body.size()));
    append(out, body);
}
TdsBytes done_token(std::uint16_t status, std::uint64_t count) {
    TdsBytes out{0xFD};
    put16le(out, status);
    put16le(out, 0);
    put64le(out, count);
    return out;
}
}  // namespace

TdsReply& TdsReply::error(std::int32_t number, std::string_view text, std::uint8_t severity) {
    message_token(bytes_, 0xAA, number, text, severity);
    return *this;
}

TdsReply& TdsReply::info(std::int32_t number, std::string_view text) {
    message_token(bytes_, 0xAB, number, text, 0);
    return *this;
}

TdsReply& TdsReply::raw(const TdsBytes& bytes) {
    append(bytes_, bytes);
    return *this;
}

// One client connection: its socket, its TLS session (memory buffers) and what arrived unread.
struct TdsScriptServer::Conn {
    int fd = -1;
    std::uint16_t spid = 0;
    SSL* ssl = nullptr;
    bool tls_on = false;
    TdsBytes in;
    std::uint64_t last_count = 0;
    bool killed = false;  // under the server's mutex
    ~Conn() {
        if (ssl != nullptr) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }

    bool send_raw(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }
    bool flush_tls() {
        BIO* out = SSL_get_wbio(ssl);
        TdsBytes b(BIO_ctrl_pending(out));
        if (b.empty()) return true;
        const int n = BIO_read(out, b.data(), static_cast<int>(b.size()));
        return n <= 0 || send_raw(b.data(), static_cast<std::size_t>(n));
    }
    static TdsBytes frame(std::uint8_t type, const TdsBytes& payload, std::size_t packet_size,
                          std::uint16_t spid) {
        TdsBytes out;
        const std::size_t room = packet_size - 8;
        std::size_t at = 0;
        std::uint8_t id = 1;
        do {
            const std::size_t n = std::min(room, payload.size() - at);
            const bool last = at + n == payload.size();
            out.push_back(type);
            out.push_back(last ? 1 : 0);
            out.push_back(static_cast<std::uint8_t>((n + 8) >> 8));
            out.push_back(static_cast<std::uint8_t>(n + 8));
            out.push_back(static_cast<std::uint8_t>(spid >> 8));
            out.push_back(static_cast<std::uint8_t>(spid));
            out.push_back(id++);
            out.push_back(0);
            out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                       payload.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } while (at < payload.size());
        return out;
    }
    bool send_message(std::uint8_t type, const TdsBytes& payload, std::size_t packet_size) {
        const TdsBytes framed = frame(type, payload, packet_size, spid);
        if (!tls_on) return send_raw(framed.data(), framed.size());
        if (SSL_write(ssl, framed.data(), static_cast<int>(framed.size())) <= 0) return false;
        return flush_tls();
    }
    bool fill() {
        std::uint8_t buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        if (!tls_on) {
            in.insert(in.end(), buf, buf + n);
            return true;
        }
        BIO_write(SSL_get_rbio(ssl), buf, static_cast<int>(n));
        while (true) {
            std::uint8_t plain[16384];
            const int k = SSL_read(ssl, plain, sizeof plain);
            if (k <= 0) break;
            in.insert(in.end(), plain, plain + k);
        }
        return true;
    }
    // The next packet: its type and payload; false when the connection ended.
    bool read_packet(std::uint8_t& type, std::uint8_t& status, TdsBytes& payload) {
        while (in.size() < 8)
            if (!fill()) return false;
        const std::size_t length = (static_cast<std::size_t>(in[2]) << 8) | in[3];
        if (length < 8) return false;
        while (in.size() < length)
            if (!fill()) return false;
        type = in[0];
        status = in[1];
        payload.assign(in.begin() + 8, in.begin() + static_cast<std::ptrdiff_t>(length));
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
        return true;
    }
    bool read_message(std::uint8_t& type, TdsBytes& payload) {
        payload.clear();
        while (true) {
            std::uint8_t status = 0;
            TdsBytes part;
            if (!read_packet(type, status, part)) return false;
            append(payload, part);
            if ((status & 1) != 0) return true;
        }
    }
    void drain_forever() {
        std::uint8_t buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }
};

std::unique_ptr<TdsScriptServer> TdsScriptServer::start(TdsPeerOptions options) {
    std::unique_ptr<TdsScriptServer> server(new TdsScriptServer());
    server->options_ = std::move(options);
    if (server->options_.tls != TdsTls::none) {
        server->dir_ = std::make_unique<TempDir>("quorv-tds-peer");
        const auto cert = (server->dir_->path() / "cert.pem").string();
        const auto key = (server->dir_->path() / "key.pem").string();
        write_rsa_key(key, "tds");
        const RunResult made = run(
            {"openssl", "req", "-x509", "-key", key, "-out", cert, "-days", "2", "-subj", "/CN=tds-peer"});
        if (made.status != 0)
            throw std::runtime_error("openssl could not make the certificate: " + made.output);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // SQL Server speaks TLS 1.2 inside TDS 7.x pre-login packets.
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("the peer's certificate could not be loaded");
        }
        server->tls_context_ =
            std::shared_ptr<void>(ctx, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
    }
    server->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(server->listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(server->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(server->listen_fd_, 16) != 0 ||
        ::getsockname(server->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("the TDS peer could not listen");
    server->port_ = ntohs(addr.sin_port);
    server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

TdsScriptServer::~TdsScriptServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        for (auto& [spid, conn] : conns_) ::shutdown(conn->fd, SHUT_RDWR);
    }
    changed_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    ::close(listen_fd_);
}

std::filesystem::path TdsScriptServer::certificate() const {
    return dir_ ? dir_->path() / "cert.pem" : std::filesystem::path();
}

void TdsScriptServer::on(const std::string& sql, TdsReply reply) {
    std::lock_guard lock(mutex_);
    replies_[sql] = std::move(reply);
}

void TdsScriptServer::stall_on(const std::string& sql) {
    std::lock_guard lock(mutex_);
    stalls_.push_back(sql);
}

std::size_t TdsScriptServer::attentions() const {
    std::lock_guard lock(mutex_);
    return attentions_;
}

std::vector<std::string> TdsScriptServer::batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

std::vector<std::uint64_t> TdsScriptServer::batch_transactions() const {
    std::lock_guard lock(mutex_);
    return transactions_;
}

std::vector<TdsLoginSeen> TdsScriptServer::logins() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

bool TdsScriptServer::wait_for_batch(const std::string& sql, std::size_t n) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPeerStartLimit, [&] {
        return static_cast<std::size_t>(std::count(batches_.begin(), batches_.end(), sql)) >= n;
    });
}

void TdsScriptServer::accept_loop() {
    while (!stopping_) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_ || errno != EINTR) return;
            continue;
        }
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // the connection closes with `conn`
        conn->spid = next_spid_++;
        conns_[conn->spid] = conn;
        threads_.emplace_back([this, conn] { serve(conn); });
    }
}

void TdsScriptServer::serve(const std::shared_ptr<Conn>& conn) {
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        conns_.erase(conn->spid);
        ::shutdown(conn->fd, SHUT_RDWR);
    };
    if (options_.stall == TdsStall::prelogin) {
        conn->drain_forever();
        return finish();
    }
    std::uint8_t type = 0;
    TdsBytes msg;
    if (!conn->read_message(type, msg) || type != kPrelogin) return finish();
    TdsLoginSeen seen;
    for (std::size_t i = 0; i + 5 <= msg.size() && msg[i] != 0xFF; i += 5) {
        const std::size_t offset = (static_cast<std::size_t>(msg[i + 1]) << 8) | msg[i + 2];
        if (msg[i] == 0x01 && offset < msg.size()) seen.encryption = msg[offset];
    }
    std::uint8_t answer = 2;  // ENCRYPT_NOT_SUP
    if (options_.tls == TdsTls::offered) answer = seen.encryption == 0 ? 0 : seen.encryption == 2 ? 2 : 1;
    if (options_.tls == TdsTls::required) answer = 3;
    if (options_.tls == TdsTls::login_only) answer = seen.encryption == 2 ? 2 : 0;
    TdsBytes reply = tds::hex("00 001A 0006  01 0020 0001  02 0021 0001  03 0022 0000  04 0022 0001  FF");
    append(reply, tds::hex("10 00 07 D0 00 00"));  // 16.0.2000
    reply.push_back(answer);
    reply.push_back(0);  // instance
    reply.push_back(0);  // MARS off
    if (!conn->send_message(kReply, reply, options_.packet_size)) return finish();
    const bool client_refuses = seen.encryption == 2 || seen.encryption == 0xFF;
    const bool use_tls = answer != 2 && !(answer == 3 && client_refuses);
    if (answer == 3 && client_refuses) return finish();
    if (use_tls) {
        conn->ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_.get()));
        SSL_set_bio(conn->ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_accept_state(conn->ssl);
        while (true) {
            std::uint8_t status = 0;
            TdsBytes part;
            if (!conn->read_packet(type, status, part) || type != kPrelogin) return finish();
            BIO_write(SSL_get_rbio(conn->ssl), part.data(), static_cast<int>(part.size()));
            const int rc = SSL_do_handshake(conn->ssl);
            BIO* out = SSL_get_wbio(conn->ssl);
            TdsBytes flight(BIO_ctrl_pending(out));
            if (!flight.empty()) {
                BIO_read(out, flight.data(), static_cast<int>(flight.size()));
                if (!conn->send_message(kPrelogin, flight, options_.packet_size)) return finish();
            }
            if (rc == 1) break;
            if (SSL_get_error(conn->ssl, rc) != SSL_ERROR_WANT_READ) {
                ERR_clear_error();
                return finish();
            }
        }
        conn->tls_on = true;
    }
    if (options_.stall == TdsStall::login) {
        conn->drain_forever();
        return finish();
    }
    if (!conn->read_message(type, msg) || type != kLogin7 || msg.size() < 94) return finish();
    if (answer == 0) conn->tls_on = false;  // login-only encryption
    auto field = [&](std::size_t at) {
        const std::size_t offset = msg[at] | (msg[at + 1] << 8);
        const std::size_t chars = msg[at + 2] | (msg[at + 3] << 8);
        if (offset + chars * 2 > msg.size()) return std::string();
        return from_utf16(msg.data() + offset, chars * 2);
    };
    seen.tds_version = static_cast<std::uint32_t>(msg[4] | (msg[5] << 8) | (msg[6] << 16)) |
                       (static_cast<std::uint32_t>(msg[7]) << 24);
    seen.user = field(40);
    {
        const std::size_t offset = msg[44] | (msg[45] << 8);
        const std::size_t chars = msg[46] | (msg[47] << 8);
        TdsBytes plain;
        for (std::size_t i = 0; i < chars * 2 && offset + i < msg.size(); ++i) {
            const std::uint8_t x = msg[offset + i] ^ 0xA5;
            plain.push_back(static_cast<std::uint8_t>(((x << 4) | (x >> 4)) & 0xFF));
        }
        seen.password = from_utf16(plain.data(), plain.size());
    }
    seen.app_name = field(48);
    seen.database = field(68);
    seen.tls = use_tls;
    {
        std::lock_guard lock(mutex_);
        logins_.push_back(seen);
    }
    changed_.notify_all();
    TdsBytes tokens;
    if (seen.user != options_.user || seen.password != options_.password) {
        message_token(tokens, 0xAA, 18456, "Login failed for user '" + seen.user + "'.", 14);
        append(tokens, done_token(0x02, 0));
        conn->send_message(kReply, tokens, options_.packet_size);
        return finish();
    }
    const std::string database = seen.database.empty() ? "master" : seen.database;
    TdsBytes env;
    env.push_back(1);
    b_varchar(env, database);
    b_varchar(env, "master");
    tokens.push_back(0xE3);
    put16le(tokens, static_cast<std::uint32_t>(env.size()));
    append(tokens, env);
    TdsBytes collation = tds::hex("07 05 09 04 d0 00 34 00");
    tokens.push_back(0xE3);
    put16le(tokens, static_cast<std::uint32_t>(collation.size()));
    append(tokens, collation);
    message_token(tokens, 0xAB, 5701, "Changed database context to '" + database + "'.", 0);
    TdsBytes ack;
    ack.push_back(1);
    append(ack, tds::hex("74 00 00 04"));
    b_varchar(ack, "Microsoft SQL Server");
    append(ack, tds::hex("10 00 07 D0"));
    tokens.push_back(0xAD);
    put16le(tokens, static_cast<std::uint32_t>(ack.size()));
    append(tokens, ack);
    TdsBytes size;
    size.push_back(4);
    b_varchar(size, std::to_string(options_.packet_size));
    b_varchar(size, "4096");
    tokens.push_back(0xE3);
    put16le(tokens, static_cast<std::uint32_t>(size.size()));
    append(tokens, size);
    append(tokens, done_token(0, 0));
    if (!conn->send_message(kReply, tokens, options_.packet_size)) return finish();
    while (!stopping_) {
        if (!conn->read_message(type, msg)) break;
        if (type == kAttention) {
            // An ATTENTION after the reply's end is acknowledged all the same.
            {
                std::lock_guard lock(mutex_);
                ++attentions_;
                changed_.notify_all();
            }
            if (!conn->send_message(kReply, done_token(0x20, 0), options_.packet_size)) break;
            continue;
        }
        if (type != kBatch || msg.size() < 4) continue;
        const std::size_t headers =
            msg[0] | (msg[1] << 8) | (msg[2] << 16) | (static_cast<std::size_t>(msg[3]) << 24);
        if (headers > msg.size()) break;
        std::uint64_t transaction = 0;  // the transaction descriptor header, when it is the first
        if (headers >= 22 && msg[8] == 2 && msg[9] == 0)
            for (int i = 7; i >= 0; --i)
                transaction = (transaction << 8) | msg[10 + static_cast<std::size_t>(i)];
        answer_batch(*conn, from_utf16(msg.data() + headers, msg.size() - headers), transaction);
        std::lock_guard lock(mutex_);
        if (conn->killed) break;
    }
    finish();
}

namespace {

// Whether a line of the batch is GO alone (any letter case, blanks around it).
bool has_go_line(std::string_view sql) {
    while (!sql.empty()) {
        const std::size_t end = sql.find('\n');
        std::string_view line = sql.substr(0, end);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.size() == 2 && (line[0] == 'G' || line[0] == 'g') && (line[1] == 'O' || line[1] == 'o'))
            return true;
        if (end == std::string_view::npos) break;
        sql.remove_prefix(end + 1);
    }
    return false;
}

// The batch after its leading blanks and "--" comment lines, which the server skips.
std::string_view without_leading_comments(std::string_view sql) {
    for (;;) {
        while (!sql.empty() &&
               (sql.front() == ' ' || sql.front() == '\t' || sql.front() == '\r' || sql.front() == '\n'))
            sql.remove_prefix(1);
        if (!sql.starts_with("--")) return sql;
        const std::size_t end = sql.find('\n');
        if (end == std::string_view::npos) return {};
        sql.remove_prefix(end + 1);
    }
}

}  // namespace

void TdsScriptServer::answer_batch(Conn& conn, const std::string& sql, std::uint64_t transaction) {
    std::unique_lock lock(mutex_);
    batches_.push_back(sql);
    transactions_.push_back(transaction);
    changed_.notify_all();
    TdsReply reply;
    if (std::find(stalls_.begin(), stalls_.end(), sql) != stalls_.end()) {
        // The batch runs until a KILL ends it or the client's ATTENTION stops it. An ATTENTION is
        // answered as the protocol asks: the batch ends and a DONE with DONE_ATTN acknowledges it,
        // with nothing of the batch's own result before it.
        bool attention = false;
        while (!conn.killed && !stopping_ && !attention) {
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            if (conn.killed || stopping_) break;
            lock.unlock();
            pollfd ready{.fd = conn.fd, .events = POLLIN, .revents = 0};
            std::uint8_t type = 0;
            TdsBytes msg;
            const bool arrived = (!conn.in.empty() || ::poll(&ready, 1, 0) > 0);
            const bool read = arrived && conn.read_message(type, msg);
            lock.lock();
            if (arrived && !read) return;
            if (read && type == kAttention) {
                attention = true;
                ++attentions_;
                changed_.notify_all();
            }
        }
        if (stopping_) return;
        if (attention) {
            reply.raw(done_token(0x20, 0));
        } else {
            reply.error(596, "Cannot continue the execution because the session is in the kill state.", 21);
            reply.raw(done_token(0x02 | 0x100, 0));
        }
    } else if (sql == "SELECT @@SPID") {
        reply.columns({{"", tds::intn_type(2)}}).row({tds::intn(conn.spid, 2)}).done(1);
    } else if (sql == "SELECT @@ROWCOUNT") {
        reply.columns({{"", tds::intn_type(4)}})
            .row({tds::intn(static_cast<std::int64_t>(conn.last_count), 4)})
            .done(1);
    } else if (sql.rfind("KILL ", 0) == 0) {
        const int target = std::atoi(sql.c_str() + 5);
        auto it = conns_.find(static_cast<std::uint16_t>(target));
        if (it == conns_.end() || target == conn.spid) {
            reply.error(6106, "Process ID " + std::to_string(target) + " is not an active process ID.");
            reply.raw(done_token(0x02, 0));
        } else {
            it->second->killed = true;
            changed_.notify_all();
            reply.raw(done_token(0, 0));
        }
    } else if (has_go_line(sql)) {
        // GO ends a batch in the client tools; it is no Transact-SQL, and a server that is sent one
        // refuses the batch as a syntax error.
        reply.error(102, "Incorrect syntax near 'GO'.", 15);
        reply.raw(done_token(0x02, 0));
    } else if (auto it = replies_.find(sql); it != replies_.end()) {
        reply = it->second;
    } else if (const std::string_view code = without_leading_comments(sql);
               code.rfind("SET ", 0) == 0 || code.rfind("set ", 0) == 0) {
        reply.raw(done_token(0, 0));
    } else {
        reply.error(2812, "The peer has no reply scripted for: " + sql);
        reply.raw(done_token(0x02, 0));
    }
    conn.last_count = reply.last_count();
    lock.unlock();
    conn.send_message(kReply, reply.bytes(), options_.packet_size);
}

}  // namespace quorv::testpeers
