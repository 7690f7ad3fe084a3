// The records of the Platform API: the database the service created, in the front end's form, and
// the service's replies as they arrive (members not listed are ignored).
#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::vault::turso_api {

// A database just created at the service (values as the service reported them).
struct TursoDatabase {
    std::string dbId;
    std::string hostname;
    std::string name;
    bool operator==(const TursoDatabase&) const = default;
};
BOOST_DESCRIBE_STRUCT(TursoDatabase, (), (dbId, hostname, name))

namespace reply {

struct Group {
    std::string name;
};
BOOST_DESCRIBE_STRUCT(Group, (), (name))

struct GroupList {
    std::optional<std::vector<Group>> groups;  // absent: no groups
};
BOOST_DESCRIBE_STRUCT(GroupList, (), (groups))

struct Location {
    std::string server;
};
BOOST_DESCRIBE_STRUCT(Location, (), (server))

struct Database {
    std::string db_id;
    std::string hostname;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(Database, (), (db_id, hostname, name))

struct DatabaseReply {
    Database database;
};
BOOST_DESCRIBE_STRUCT(DatabaseReply, (), (database))

struct Token {
    std::string jwt;
};
BOOST_DESCRIBE_STRUCT(Token, (), (jwt))

}  // namespace reply

}  // namespace quorv::vault::turso_api

template <>
struct quorv::records::record_traits<quorv::vault::turso_api::TursoDatabase> {
    static constexpr std::string_view name = "TursoDatabase";
};
template <>
struct quorv::records::record_traits<quorv::vault::turso_api::reply::Group> {
    static constexpr std::string_view name = "TursoGroup";
};
template <>
struct quorv::records::record_traits<quorv::vault::turso_api::reply::GroupList> {
    static constexpr std::string_view name = "TursoGroupList";
};
template <>
struct quorv::records::record_traits<quorv::vault::turso_api::reply::Location> {
    static constexpr std::string_view name = "TursoLocation";
};
template <>
struct quorv::records::record_traits<quorv::vault::turso_api::reply::Database> {
    static constexpr std::string_view name = "TursoDatabase";
    static constexpr records::rename keys[] = {{"db_id", "DbId"}, {"hostname", "Hostname"}, {"name", "Name"}};
};
template <>
struct quorv::records::record_traits<quorv::vault::turso_api::reply::DatabaseReply> {
    static constexpr std::string_view name = "TursoDatabaseReply";
};
template <>
struct quorv::records::record_traits<quorv::vault::turso_api::reply::Token> {
    static constexpr std::string_view name = "TursoToken";
};
