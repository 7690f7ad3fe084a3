// Test support: a scripted MySQL-protocol server on 127.0.0.1 that asks every client to log in
// with one named authentication plugin (one the client may not have), first in its greeting and
// then in an authentication switch, and finally refuses the login with error 1045. It serves
// connections one after another on its own thread until dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace quorv::testpeers {

class MysqlGreeting {
  public:
    static std::unique_ptr<MysqlGreeting> start(std::string plugin);
    ~MysqlGreeting();
    MysqlGreeting(const MysqlGreeting&) = delete;
    MysqlGreeting& operator=(const MysqlGreeting&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    MysqlGreeting() = default;
    void serve();
    void serve_one(int fd) const;

    std::string plugin_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace quorv::testpeers
