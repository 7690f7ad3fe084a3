// Small records shared by several features: Redis reply texts, the known-hosts store, X server
// installation progress, serial ports and streamed remote output.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "records/traits.hpp"

namespace quorv::records {

// A Redis command's reply rendered as console text (`reply` of db_redis_command's "done").
struct RedisReplyText {
    std::string text;
    bool isError = false;
    bool operator==(const RedisReplyText&) const = default;
};
BOOST_DESCRIBE_STRUCT(RedisReplyText, (), (text, isError))

// Accepted host identities: "host:port" to the accepted key's fingerprint.
struct KnownHosts {
    std::map<std::string, std::string> entries;
    bool operator==(const KnownHosts&) const = default;
};
BOOST_DESCRIBE_STRUCT(KnownHosts, (), (entries))

// Payload of "x11server-progress".
struct XServerProgress {
    std::string stage;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const XServerProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(XServerProgress, (), (stage, done, total))

// One element of the serial_list_ports reply.
struct SerialPortInfo {
    std::string name;
    std::string description;
    std::string port_type;
    bool operator==(const SerialPortInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(SerialPortInfo, (), (name, description, port_type))

// Payload of "archive-output", "tofu-output" and "ansible-output".
struct RemoteOutputChunk {
    std::string run_id;
    std::string stream;
    std::string data;
    bool operator==(const RemoteOutputChunk&) const = default;
};
BOOST_DESCRIBE_STRUCT(RemoteOutputChunk, (), (run_id, stream, data))

}  // namespace quorv::records
