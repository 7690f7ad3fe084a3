# Sourced by the sharing tests and the sharing bench: runs the rest of the calling script inside a
# private network namespace with loopback up, IPv6 off and a veth pair holding 192.0.2.1/24 (a
# documentation address) with the default route on it, so two browsers can open a peer connection
# to each other and nothing can leave the machine. Where a private namespace cannot be made, ends
# the script with status 77 (skipped) and says why; under CI, which runs as root, ends it as failed.
# usage (at the top of a script, before anything else runs): . share_netns.sh "$0" "$@"
if [ -z "${QUORV_SHARE_NETNS:-}" ]; then
    if ! unshare -n true 2>/dev/null; then
        . "$(dirname "${BASH_SOURCE[0]}")"/harness.sh
        skip_unless_ci "a private network namespace (unshare -n) is not permitted here; the sharing test needs one"
    fi
    QUORV_SHARE_NETNS=1 exec unshare -n -- "$@"
fi
# Without IPv6 no address changes after this point: the veth ends' link-local addresses would
# come a second or two after the links (once the kernel's duplicate address check ends), and
# Chromium fails every request in flight at an address change, its page's own files included.
echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6
echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6
ip link set lo up
ip link add qshare0 type veth peer name qshare1
ip addr add 192.0.2.1/24 dev qshare0
ip link set qshare0 up
ip link set qshare1 up
ip route add default dev qshare0
