/*
 * Decides from an environment value and a look at the device folder whether drawing is done in
 * software, and builds the script that tells the page.
 */
#include "desktop/software_gl.hpp"

#include <unistd.h>

#include <system_error>

namespace quorv::desktop {

bool gl_is_software(const std::filesystem::path& dri, std::string_view always_software) {
    // Mesa reads the variable as a boolean: any value but "0" and "false" forces software.
    if (!always_software.empty() && always_software != "0" && always_software != "false") return true;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // One render node that opens for both reading and writing, such as renderD128, settles it.
        // A folder that cannot be read ends the loop at once, and the answer is software.
        if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return false;
    }
    return true;
}

std::string host_facts_script(bool software_gl) {
    return std::string("Object.defineProperty(window,'__quorvHost',{value:Object.freeze({softwareGl:") +
           (software_gl ? "true" : "false") + "})});";
}

}  // namespace quorv::desktop
