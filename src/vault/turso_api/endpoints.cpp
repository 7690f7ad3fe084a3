#include "vault/turso_api/endpoints.hpp"

#ifndef QUORV_TURSO_API_BASE
#error "QUORV_TURSO_API_BASE is a build setting of the Platform API client"
#endif
#ifndef QUORV_TURSO_LOCATION_URL
#error "QUORV_TURSO_LOCATION_URL is a build setting of the Platform API client"
#endif

namespace quorv::vault::turso_api {

std::string_view built_in_api_base() noexcept {
    return QUORV_TURSO_API_BASE;
}

std::string_view built_in_location_url() noexcept {
    return QUORV_TURSO_LOCATION_URL;
}

}  // namespace quorv::vault::turso_api
