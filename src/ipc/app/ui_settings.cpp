/*
 * Reads and writes the page's preferences as a JSON record that holds the page's own JSON text as
 * a string, beside its time. Reading and writing apply the same size limit and object check to
 * that inner text. The two commands add only the file's place in the data folder, so the functions
 * under them work on whatever path they are given.
 */
#include "ipc/app/ui_settings.hpp"

#include <boost/json.hpp>

#include <cmath>

#include "core/atomic_file.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"

namespace quorv::ipc::app_cmd {

namespace json = boost::json;

namespace {

constexpr std::string_view kFileName = "ui-settings.json";
// The file holds the page's text as a string with its time: room for the escaping.
constexpr std::size_t kFileLimit = 2 * kUiSettingsLimit + 256;

std::filesystem::path settings_file() {
    return app_data_dir() / kFileName;
}

bool is_object_text(std::string_view text) {
    boost::system::error_code ec;
    auto value = json::parse(text, ec);
    return !ec && value.is_object();
}

}  // namespace

std::optional<UiSettings> read_ui_settings(const std::filesystem::path& file) {
    auto opened = RegularFile::open(file);
    // The size is checked before reading, so an oversized file is not loaded, and again afterwards
    // in case it grew in between. The limit is 2 * 524288 + 256 = 1048832 bytes.
    if (!opened || opened->size() > kFileLimit) return std::nullopt;
    std::string content;
    if (!opened->read_rest(content) || content.size() > kFileLimit) return std::nullopt;
    boost::system::error_code ec;
    auto value = json::parse(content, ec);
    if (ec || !value.is_object()) return std::nullopt;
    const auto& object = value.as_object();
    const auto* text = object.if_contains("text");
    const auto* saved_at = object.if_contains("savedAt");
    // The type checks come first because the conversions below rely on them. The time may be
    // parsed as an integer or as a double, and to_number takes either.
    if (!text || !text->is_string() || !saved_at || !saved_at->is_number()) return std::nullopt;
    UiSettings settings{std::string(text->as_string()), saved_at->to_number<double>()};
    // The inner text is parsed separately: a record whose text is "[]" is well-formed outside but
    // still reads as nothing.
    if (settings.text.size() > kUiSettingsLimit || !is_object_text(settings.text)) return std::nullopt;
    return settings;
}

Status write_ui_settings(const std::filesystem::path& file, const UiSettings& settings) {
    if (settings.text.size() > kUiSettingsLimit)
        return make_error(Errc::invalid_argument, "The settings are larger than the " +
                                                      std::to_string(kUiSettingsLimit / 1024) +
                                                      " KiB they may take; nothing was saved.");
    if (!is_object_text(settings.text))
        return make_error(Errc::invalid_argument, "The settings are not a JSON object; nothing was saved.");
    // The finite test also catches NaN, which the comparison with zero would let through. Zero
    // itself is accepted.
    if (!std::isfinite(settings.savedAt) || settings.savedAt < 0)
        return make_error(Errc::invalid_argument, "The settings' time is not a time; nothing was saved.");
    json::object record;
    record["text"] = settings.text;
    record["savedAt"] = settings.savedAt;
    std::error_code ec;
    // An error here is not answered by itself; if the folder is missing, the write below fails and
    // supplies the message.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (auto written = write_file_atomic(file, json::serialize(record)); !written)
        return make_error(Errc::io, "The settings could not be saved: " + written.message());
    return ok_status();
}

Result<std::optional<UiSettings>> ui_settings_get() {
    return read_ui_settings(settings_file());
}

Status ui_settings_set(UiSettings& args) {
    return write_ui_settings(settings_file(), args);
}

}  // namespace quorv::ipc::app_cmd
