#include "pwmanager/file_safety.hpp"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace quorv::pwmanager {

namespace {

struct AclFree {
    void operator()(void* p) const { acl_free(p); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

std::string cannot_read(std::string_view label, const std::filesystem::path& path, int err) {
    return fmt::format("Passbolt: the permissions of {} at {} cannot be read: {}", label, path.string(),
                       std::strerror(err));
}

bool grants_write(acl_entry_t entry) {
    acl_permset_t perms = nullptr;
    if (acl_get_permset(entry, &perms) != 0) return true;
    return acl_get_perm(perms, ACL_WRITE) == 1;
}

// Whether anyone but the user or root may write through the group class of the access ACL (1) or
// not (0), or the negated error number. Without extended entries the group write bit says it all.
int acl_grants_others_write(const std::filesystem::path& path, const struct stat& st, uid_t me) {
    AclPtr acl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (!acl) {
        if (errno == ENOTSUP) return (st.st_mode & S_IWGRP) != 0 ? 1 : 0;
        return -errno;
    }
    if (acl_equiv_mode(acl.get(), nullptr) == 0) return (st.st_mode & S_IWGRP) != 0 ? 1 : 0;
    // The mask limits named users, named groups and the owning group.
    bool mask_allows_write = true;
    acl_entry_t entry = nullptr;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag{};
        if (acl_get_tag_type(entry, &tag) != 0) return -errno;
        if (tag == ACL_MASK) mask_allows_write = grants_write(entry);
    }
    if (!mask_allows_write) return 0;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag{};
        if (acl_get_tag_type(entry, &tag) != 0) return -errno;
        if (!grants_write(entry)) continue;
        if (tag == ACL_GROUP_OBJ || tag == ACL_GROUP) return 1;
        if (tag == ACL_USER) {
            void* qualifier = acl_get_qualifier(entry);
            if (!qualifier) return -errno;
            uid_t uid = *static_cast<uid_t*>(qualifier);
            acl_free(qualifier);
            if (uid != me && uid != 0) return 1;
        }
    }
    return 0;
}

}  // namespace

Status check_not_writable_by_others(const std::filesystem::path& path, std::string_view label) {
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_error(cannot_read(label, path, errno));
    if (st.st_uid != me && st.st_uid != 0)
        return make_error(fmt::format("Passbolt: {} at {} belongs to another user", label, path.string()));
    const std::string changeable =
        fmt::format("Passbolt: {} at {} can be changed by other users", label, path.string());
    if (st.st_mode & S_IWOTH) return make_error(changeable);
    const int group = acl_grants_others_write(path, st, me);
    if (group < 0) return make_error(cannot_read(label, path, -group));
    if (group > 0) return make_error(changeable);
    return ok_status();
}

}  // namespace quorv::pwmanager
