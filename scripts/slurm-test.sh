#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's Slurm job array run as written on a Slurm cluster of this one machine that the
# test starts itself: munged with its own key and socket, slurmctld and slurmd with a
# configuration and state in a temporary directory (SLURM_CONF points at it), on ports of
# their own; the job array of 4 parts and the join job that depends on it are submitted,
# waited for (at most 150 s), and the joined set is compared byte for byte with one run over
# all the frames. The daemons are stopped by the PIDs it started, whatever happens. It needs
# root (slurmd runs the jobs as their user); when Slurm cannot start it fails, saying why,
# with the daemons' logs.
# Usage: scripts/slurm-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
qvhost="$build/bin/qvhost"
started=$(date +%s)

fail() {
  echo "slurm-test: FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root, to run slurmd and munged (CI runs as root)"
for tool in munged slurmctld slurmd sbatch squeue sinfo; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is not installed (Debian: apt-get install slurm-wlm munge; scripts/setup.sh does)"
done
[ -x "$qvhost" ] || fail "$qvhost is not built (make build)"

tmp=$(mktemp -d /tmp/qvhost-slurm.XXXXXX)
pids=()
names=()
stop_daemons() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in munged.log slurmctld.log slurmd.log; do
      [ -f "$tmp/$log" ] && { echo "---- $log (last 40 lines)" >&2; tail -n 40 "$tmp/$log" >&2; }
    done
    for log in "$tmp"/work/slurm-*.out; do
      [ -f "$log" ] && { echo "---- $(basename "$log")" >&2; cat "$log" >&2; }
    done
  fi
  rm -rf "$tmp"
  echo "slurm-test: $( [ "$status" -eq 0 ] && echo passed || echo failed ) in $(($(date +%s) - started)) s" >&2
}
trap stop_daemons EXIT

# Ports nobody listens on, so that tests running beside this one are not disturbed.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')

# munge: a key and a socket of its own.
mkdir -p "$tmp/munge" "$tmp/state" "$tmp/spool" "$tmp/work"
chmod 700 "$tmp/munge"
dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/munge/munge.key"
munged --foreground --force --socket="$tmp/munge/munge.socket" --key-file="$tmp/munge/munge.key" \
  --log-file="$tmp/munged.log" --pid-file="$tmp/munge/munged.pid" \
  --seed-file="$tmp/munge/munged.seed" >>"$tmp/munged.log" 2>&1 &
pids+=($!)
names+=(munged)
for _ in $(seq 50); do [ -S "$tmp/munge/munge.socket" ] && break; sleep 0.1; done
[ -S "$tmp/munge/munge.socket" ] || fail "munged did not start"

host=$(hostname -s)
node=$(slurmd -C | head -n 1)
cat >"$tmp/slurm.conf" <<CONF
ClusterName=qvhost-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/munge/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
SlurmctldTimeout=30
SlurmdTimeout=30
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=qvhost Nodes=$host Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF="$tmp/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >>"$tmp/slurmctld.log" 2>&1 &
pids+=($!)
names+=(slurmctld)
slurmd -D -f "$SLURM_CONF" -N "$host" >>"$tmp/slurmd.log" 2>&1 &
pids+=($!)
names+=(slurmd)
ready=""
for _ in $(seq 150); do
  if sinfo -h -N -o '%T' 2>/dev/null | grep -Eq '^(idle|mixed|allocated)'; then ready=1; break; fi
  for i in "${!pids[@]}"; do
    kill -0 "${pids[$i]}" 2>/dev/null || fail "${names[$i]} exited before the node was up (its log below)"
  done
  sleep 0.2
done
[ -n "$ready" ] || fail "the node did not become idle: $(sinfo -N 2>&1 | tr '\n' ' ')"
echo "slurm-test: Slurm is up ($host, $(sinfo -h -N -o '%c') CPUs) after $(($(date +%s) - started)) s"

# The README's recipe, run as written in a directory laid out as the source tree.
cd "$tmp/work"
mkdir -p build/default/bin
ln -s "$qvhost" build/default/bin/qvhost
ln -s "$source_dir/examples" examples
recipe=$(bash "$source_dir/scripts/readme-recipe.sh" "$source_dir/README.md" "job array")
[ -n "$recipe" ] || fail "README.md has no recipe marked job array"
echo "slurm-test: submitting the README's recipe:"
echo "$recipe"
bash -euo pipefail -c "$recipe" </dev/null
echo "slurm-test: submitted after $(($(date +%s) - started)) s"
deadline=$(($(date +%s) + 150))
while [ -n "$(squeue -h -o '%i' 2>/dev/null)" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the jobs did not end within 150 s: $(squeue 2>&1 | tr '\n' ' ')"
  sleep 0.5
done

build/default/bin/qvhost run examples/orbit.json --out out/whole --progress none
[ -d out/orbit ] || fail "the join job wrote no out/orbit"
diff -r out/whole out/orbit || fail "the joined set is not the whole run's"
# Each part's log holds its progress lines, the last at 360/360.
for i in 1 2 3 4; do
  grep -q "360/360 frames (100%), done" slurm-*_"$i".out ||
    fail "part $i's log has no last progress line"
done
echo "slurm-test: the job array and the join gave the whole run's set:" $(ls out/orbit)
