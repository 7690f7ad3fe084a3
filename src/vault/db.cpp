#include "vault/db.hpp"

#include <fmt/format.h>

#include "vault/errors.hpp"

namespace quorv::vault {

namespace {
constexpr const char* kTypeNames[] = {"Null", "Text", "Blob", "Integer", "Real"};

// The column's value in place, or the error for a missing column or another storage type.
template <class T>
Result<const T*> column_ref(const std::vector<DbValue>& values, std::size_t column, const char* wanted) {
    if (column >= values.size()) return errors::database(fmt::format("Invalid column index: {}", column));
    if (const T* v = std::get_if<T>(&values[column])) return v;
    return errors::database(fmt::format("Invalid column type {} at index {}, expected {}",
                                        kTypeNames[values[column].index()], column, wanted));
}

template <class T>
Result<T> column_as(const std::vector<DbValue>& values, std::size_t column, const char* wanted) {
    QUORV_TRY(const T* v, column_ref<T>(values, column, wanted));
    return *v;
}
}  // namespace

Result<std::string> DbRow::text(std::size_t column) const {
    return column_as<std::string>(values_, column, "Text");
}
Result<Blob> DbRow::blob(std::size_t column) const {
    return column_as<Blob>(values_, column, "Blob");
}
Result<std::string_view> DbRow::text_view(std::size_t column) const {
    QUORV_TRY(const std::string* v, column_ref<std::string>(values_, column, "Text"));
    return std::string_view(*v);
}
Result<std::span<const std::uint8_t>> DbRow::blob_view(std::size_t column) const {
    QUORV_TRY(const Blob* v, column_ref<Blob>(values_, column, "Blob"));
    return std::span<const std::uint8_t>(*v);
}
Result<std::int64_t> DbRow::int64(std::size_t column) const {
    return column_as<std::int64_t>(values_, column, "Integer");
}

}  // namespace quorv::vault
