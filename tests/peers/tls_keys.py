"""Private keys for the test peers' TLS certificates (tests/peers/tls_keys.hpp says why): an RSA
2048 key made once per user, machine and peer role and copied for each start."""

import os
import shutil
import stat
import subprocess


def _key_folder():
    # The same folder as tls_keys.cpp's: /tmp/quorv-test-keys-<uid>, whatever TMPDIR says.
    folder = f"/tmp/quorv-test-keys-{os.getuid()}"
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(folder)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o077:
        raise RuntimeError(f"the test key folder {folder} is not this user's own")
    return folder


def write_rsa_key(dest, role):
    """Writes the RSA 2048 key kept for `role` (made first if need be) to `dest`, mode 0600."""
    kept = os.path.join(_key_folder(), f"rsa2048-{role}.pem")
    if not os.path.exists(kept):
        made = f"{kept}.{os.getpid()}"
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                        "-out", made], check=True, capture_output=True)
        os.rename(made, kept)
    if os.path.exists(dest):
        os.remove(dest)
    shutil.copyfile(kept, dest)
    os.chmod(dest, 0o600)
