/*
 * Creates databases and their access tokens at Turso through its HTTP management interface. The
 * awaitable methods read the account from the vault settings first, then hand the matching
 * blocking "_now" method to the blocking pool. Creating a database is a chain of requests: list
 * the groups, choose one, create it if needed, then create the database in it. The first failing
 * step ends the chain, and its error is what the caller receives.
 */
#include "vault/turso_api/client.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "net/http_client.hpp"
#include "records/records.hpp"
#include "runtime/blocking.hpp"
#include "text/utf8.hpp"
#include "vault/errors.hpp"
#include "vault/manager.hpp"
#include "vault/turso_api/messages.hpp"

namespace quorv::vault::turso_api {

namespace {

// Reply bytes kept in memory; a longer reply is still received, and its kept part is reported.
constexpr std::size_t kBodyLimit = 1024 * 1024;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// The service's own client for one step: the endpoints' extra certificates, otherwise every
// setting at its default; when that cannot be built, the plain default client.
net::HttpClient step_client(const Endpoints& endpoints) {
    net::HttpClientOptions options;
    options.extra_ca_file = endpoints.extra_ca_file;
    auto built = net::HttpClient::build(std::move(options));
    if (built) return std::move(built).value();
    QLOG_WARN(kTarget, "The HTTP client for Turso could not be set up ({}); using the default one",
              built.message());
    return net::default_http_client();
}

// One request to the service; the bearer token, when given, only in the Authorization header.
net::HttpRequest make_request(const Endpoints& endpoints, std::string method, std::string url,
                              const std::string* bearer, std::string json_body = {}) {
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = endpoints.request_limit;
    request.body_limit = kBodyLimit;
    // A null bearer sends no Authorization header. The location probe relies on this, as its URL
    // comes from a separate setting and needs no account.
    if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
    // An empty body also means no Content-Type, as for the GET requests and the token request.
    if (!json_body.empty()) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = std::move(json_body);
    }
    return request;
}

// The reply's body as text (bytes that are not UTF-8 replaced).
std::string body_text(const net::HttpResponse& response) {
    return text::decode_utf8_lossy(response.body);
}

// Decodes a success reply as `T`; the reason when it is cut short or not a `T`.
template <class T>
Result<T> decode(const net::HttpResponse& response) {
    // body_length counts what was received, body holds what was kept. A reply of 1048577 bytes is
    // one over the limit and is refused here, instead of failing later as puzzling, cut-off JSON.
    if (response.body_length > response.body.size())
        return make_error("the reply is longer than " + std::to_string(kBodyLimit) + " bytes");
    auto decoded = records::from_json<T>(response.body);
    if (!decoded) return make_error(decoded.message());
    return decoded;
}

// Only the organization name is encoded here. The caller must encode any variable part of rest
// itself, as the token request does with the database name.
std::string organization_url(const Endpoints& endpoints, const Account& account, std::string_view rest) {
    return endpoints.api_base + "/organizations/" + path_segment(account.org) + std::string(rest);
}

std::string contact_failure(const Error& error) {
    return "Could not contact Turso: " + error.message;
}

// Returns the names in the order of the reply. A reply without a group list gives an empty result,
// not an error, so the choice of group goes on as for an account that has none.
Result<std::vector<std::string>> list_groups(const Endpoints& endpoints, const Account& account) {
    const net::HttpClient client = step_client(endpoints);
    auto response = client.send(
        make_request(endpoints, "GET", organization_url(endpoints, account, "/groups"), &account.token));
    if (!response) return errors::sync(contact_failure(response.error()));
    if (!is_success(response->status))
        return errors::sync(turso_error_message(response->status, body_text(*response), account.org));
    auto list = decode<reply::GroupList>(*response);
    if (!list) return errors::sync("Failed to parse Turso response: " + list.message());
    std::vector<std::string> names;
    if (list->groups)
        for (auto& group : *list->groups) names.push_back(std::move(group.name));
    return names;
}

// The code of the location nearest to the caller, whatever the probe's status.
Result<std::string> nearest_location(const Endpoints& endpoints, const net::HttpClient& client) {
    auto response = client.send(make_request(endpoints, "GET", endpoints.location_url, nullptr));
    std::string reason;
    if (!response) {
        reason = response.message();
    } else if (auto location = decode<reply::Location>(*response)) {
        // Any decodable reply wins, even one with an error status; the two failing branches only
        // record the reason for the log.
        return std::move(location->server);
    } else {
        reason = location.message();
    }
    QLOG_WARN(kTarget, "Turso's nearest-location probe failed: {}", reason);
    // The caller gets a fixed text; the detailed reason is only in the warning above.
    return errors::sync("Could not find the nearest Turso location for a new group");
}

Status create_group(const Endpoints& endpoints, const Account& account, const std::string& group) {
    const net::HttpClient client = step_client(endpoints);
    // The location is a required part of the body built below, so a failed probe ends the step
    // before anything is created.
    QUORV_TRY(std::string location, nearest_location(endpoints, client));
    const std::string body =
        boost::json::serialize(boost::json::object{{"name", group}, {"location", location}});
    auto response = client.send(make_request(
        endpoints, "POST", organization_url(endpoints, account, "/groups"), &account.token, body));
    if (!response) return errors::sync(contact_failure(response.error()));
    // 409 (Conflict) counts as success: the group may have appeared after the list was read, and
    // an existing group serves the next step equally well.
    if (!is_success(response->status) && response->status != 409)
        return errors::sync("Turso could not create the group \"" + group + "\": " +
                            turso_error_message(response->status, body_text(*response), account.org));
    QLOG_INFO(kTarget, "Turso: group {} ready in {}", group, location);
    return ok_status();
}

// The group has to exist by now, which create_database_now ensures by its order of steps. The
// database name goes into the JSON body as it is, without the path encoding that the token request
// needs.
Result<TursoDatabase> post_database(const Endpoints& endpoints, const Account& account,
                                    const std::string& db_name, const std::string& group) {
    const net::HttpClient client = step_client(endpoints);
    const std::string body = boost::json::serialize(boost::json::object{{"name", db_name}, {"group", group}});
    auto response = client.send(make_request(
        endpoints, "POST", organization_url(endpoints, account, "/databases"), &account.token, body));
    if (!response) return errors::sync("Failed to create Turso database: " + response.message());
    if (!is_success(response->status))
        return errors::sync(turso_error_message(response->status, body_text(*response), account.org));
    auto created = decode<reply::DatabaseReply>(*response);
    if (!created) return errors::sync("Failed to parse Turso response: " + created.message());
    // A reference into created, whose strings are moved out in the return, so nothing may read
    // created afterwards.
    auto& db = created->database;
    return TursoDatabase{std::move(db.db_id), std::move(db.hostname), std::move(db.name)};
}

// Treats a value of nothing but white space as not set, so read_account handles a blank setting
// like a missing one.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view kept = text::trim_white_space(*text);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

}  // namespace

// Settings are read anew on each call, so a change takes effect with the next operation. The
// organization is checked before the token: when both are missing, only the organization is
// reported. A missing group is no error and falls back to "default".
boost::asio::awaitable<Result<Account>> read_account(VaultManager& manager) {
    QUORV_CO_TRY(AppSettings settings, co_await manager.get_app_settings());
    auto org = trimmed(settings.tursoOrg);
    if (!org) co_return make_error("Turso organization not configured");
    auto token = trimmed(settings.tursoApiToken);
    if (!token) co_return make_error("Turso API token not configured");
    co_return Account{std::move(*org), std::move(*token), trimmed(settings.tursoGroup).value_or("default")};
}

// Blocks for two to four requests: the group list and the database always, the location probe and
// the group creation only when a new group is needed. The request limit applies to each one
// separately, so the total wait can be several times that limit.
Result<TursoDatabase> PlatformClient::create_database_now(const Account& account,
                                                          const std::string& db_name) const {
    QUORV_TRY(std::vector<std::string> names, list_groups(endpoints_, account));
    // Later steps must use choice.name, not account.group, since the choice also depends on the
    // groups that exist.
    const GroupChoice choice = pick_group(names, account.group);
    // A group created here stays even if the database request then fails; a further attempt sees
    // it in the list.
    if (choice.create) QUORV_CHECK(create_group(endpoints_, account, choice.name));
    return post_database(endpoints_, account, db_name, choice.name);
}

Result<std::string> PlatformClient::create_database_token_now(const Account& account,
                                                              const std::string& db_name) const {
    // Built anew for each step, so no client is shared between calls that run on different pool
    // threads.
    const net::HttpClient client = step_client(endpoints_);
    const std::string url =
        organization_url(endpoints_, account, "/databases/" + path_segment(db_name) + "/auth/tokens");
    auto response = client.send(make_request(endpoints_, "POST", url, &account.token));
    if (!response) return errors::sync("Failed to create Turso token: " + response.message());
    if (!is_success(response->status))
        return errors::sync(turso_error_message(response->status, body_text(*response), account.org));
    auto token = decode<reply::Token>(*response);
    if (!token) return errors::sync("Failed to parse Turso token response: " + token.message());
    return std::move(token->jwt);
}

boost::asio::awaitable<Result<TursoDatabase>> PlatformClient::create_database(VaultManager& manager,
                                                                              std::string db_name) const {
    // Missing settings end the call here, before a pool thread is taken or a request is sent.
    QUORV_CO_TRY(Account account, co_await read_account(manager));
    // The job borrows account and db_name from this coroutine's frame and the client through this,
    // so all three must stay alive until the job has ended.
    co_return co_await runtime::run_blocking(
        [this, &account, &db_name] { return create_database_now(account, db_name); });
}

boost::asio::awaitable<Result<std::string>> PlatformClient::create_database_token(VaultManager& manager,
                                                                                  std::string db_name) const {
    // The account is read again rather than taken over from create_database. If the organization
    // setting changes between the two calls, this one looks for the database under the new
    // organization.
    QUORV_CO_TRY(Account account, co_await read_account(manager));
    co_return co_await runtime::run_blocking(
        [this, &account, &db_name] { return create_database_token_now(account, db_name); });
}

}  // namespace quorv::vault::turso_api
