#!/usr/bin/env bash
# The Ansible run benchmarks (not run by CI; they need root, OpenSSH's sshd and ansible-core):
#   sync      copying a 2,000-file, 50 MB project through ansible_run_command's ssh target (the call
#             to its "Synced" note) against `tar czf - . | ssh host 'tar xzf - -C dir'` on the same
#             sshd on 127.0.0.1, with our peak memory;
#   playbook  a local one-task playbook through ansible_run_command against the same
#             ansible-playbook from a shell.
# Each alternates with its reference in one run of bench/ansible/ansible_bench (which starts its own
# sshd) and prints the medians, the median of the pairwise ratios and the load average beside them.
# Leaves nothing running and sends nothing off the machine.
#   scripts/bench-ansible.sh [--quick] [sync|playbook ...]
# Knobs: BENCH_RUNS (5; 3 with --quick), PRESET (default), BENCH_NO_BUILD=1.
# Goals: sync ratio at most 1.25, playbook ratio at most 1.1.
set -euo pipefail
RUNS=${BENCH_RUNS:-5}
if [ "${1:-}" = --quick ]; then
  shift
  RUNS=${BENCH_RUNS:-3}
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
# shellcheck source=bench-program.sh
. "$ROOT/scripts/bench-program.sh"
bench_build ansible_bench
[ "$#" -gt 0 ] || set -- sync playbook
for what in "$@"; do
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  bench_run "ansible-$what" "$PROGRAM" "$what" "$RUNS"
  echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
done
