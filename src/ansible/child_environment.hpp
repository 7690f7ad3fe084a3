// The environment Ansible's programs start with: no colour codes in what they print, and a UTF-8
// locale, without which ansible-core refuses to start ("Ansible requires the locale encoding to
// be UTF-8"). A user's UTF-8 locale is kept; any other (C, POSIX, a Latin-1 one) is replaced by
// C.UTF-8, which every glibc has.
#pragma once

#include <string_view>

#include "process/environment.hpp"

namespace quorv::ansible {

// Whether the locale the environment gives character handling (LC_ALL, else LC_CTYPE, else LANG)
// is a UTF-8 one.
bool has_utf8_locale(const process::Environment& env);

void prepare_ansible_environment(process::Environment& env);

}  // namespace quorv::ansible
