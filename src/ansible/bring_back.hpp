// What a remote run brings back into the project when its command changes project files (vault
// encrypt and decrypt, galaxy installs and removals): the remote copy, packed there after the run
// (tar inside gzip, printed as base64 text), is unpacked here in memory and compared with the copy
// that was sent. Every file whose content differs from what was sent, or that was not sent, is
// written into the project folder (folders made as needed, never through a symbolic link, a file
// replaced through a temporary file beside it); after a galaxy command every file below a folder
// that was sent and is gone there is removed here, with the folders that this leaves empty and that
// the remote copy no longer has. Entries that
// are not regular files, names that are absolute or hold "..", and the folders that are never copied are
// passed over. The calls that touch files belong on the blocking pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ansible/records.hpp"
#include "core/result.hpp"
#include "crypto/digest.hpp"

namespace quorv::ansible {

// The most content a returned copy may unpack to, all files together.
inline constexpr std::size_t kReturnedContentLimit = 256u * 1024u * 1024u;

// Whether `command` writes into the project folder, so that a remote run of it must bring its
// changes back: vault encrypt and decrypt, role install and remove, collection install.
bool changes_project_files(AnsibleCommand command);

// The POSIX script that prints the archive of the remote folder `dir` (written bare, as the run's
// folder is: "$HOME/.quorv/ansible/<plain id>") as base64 text; its status is tar's.
std::string remote_pack_script(std::string_view dir);

struct ReturnedFile {
    std::string name;  // relative, with "/" between folders
    std::string content;
    unsigned mode = 0644;  // permission bits
};

struct ReturnedCopy {
    std::vector<ReturnedFile> files;
    std::set<std::string> folders;  // the folders the copy holds (relative names)
    std::size_t passed_over = 0;    // links and other entries that are not regular files
};

// The files of the returned copy, from the base64 text the remote script printed. Fails with a
// sentence when the text or the archive is damaged or its content passes `limit`.
Result<ReturnedCopy> unpack_returned_copy(std::string_view base64_text,
                                          std::size_t limit = kReturnedContentLimit);

struct BroughtBack {
    std::size_t written = 0;
    std::size_t removed = 0;
};

// Whether a run of `command` may remove project files: the galaxy commands, which replace and
// remove roles and collections. A vault command only rewrites files, so a file gone from its copy
// is never removed here.
bool removes_project_files(AnsibleCommand command);

// Applies the changes of `returned` against what was `sent` (name to SHA-256) to `folder`; files
// gone there are removed here only when `remove_gone` and only inside a folder of the project (a
// file at its top, such as site.yml or ansible.cfg, is never removed). A copy without any file,
// of a project that sent some, is refused. Fails with "<name>: <reason>" at the first file that
// cannot be written or removed (the ones before it stay done).
Result<BroughtBack> bring_back_changes(const std::filesystem::path& folder,
                                       const std::map<std::string, crypto::Sha256Digest>& sent,
                                       const ReturnedCopy& returned, bool remove_gone);

}  // namespace quorv::ansible
