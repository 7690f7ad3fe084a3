#include "dragout/preview_icon.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/paths.hpp"

namespace quorv::dragout {

namespace fs = std::filesystem;

Result<fs::path> app_cache_dir(const EnvLookup& env) {
    if (auto xdg = env("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute())
        return fs::path(*xdg) / kAppIdentifier;
    if (auto home = env("HOME"); home && fs::path(*home).is_absolute()) {
        return fs::path(*home) / ".cache" / kAppIdentifier;
    }
    return make_error("neither XDG_CACHE_HOME nor HOME names an absolute folder");
}

Result<fs::path> drag_preview_icon_file(const EnvLookup& env) {
    auto dir = app_cache_dir(env);
    if (!dir) return make_error("No cache directory: " + dir.error().message);
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return make_error(ec.message());
    const fs::path file = *dir / "drag-preview.png";
    (void)fs::status(file, ec);
    if (ec) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto png = drag_preview_png();
        if (out)
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (out) out.close();
        if (!out) return make_error(std::string(std::strerror(errno != 0 ? errno : EIO)));
    }
    return file;
}

}  // namespace quorv::dragout
