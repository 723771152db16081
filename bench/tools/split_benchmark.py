#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# A split run against one process: the orbit over 1,000,000 frames (3.4 GB of outputs) run
# whole by one qvhost, and as 4 parts (run --part I/4) on 4 cores at once followed by qvhost
# join, on tmpfs (/dev/shm) and on the build directory's disk. Reports the median wall times
# of 3 rounds, the speed-up of parts + join over the whole, and the join's time beside the
# parts'. The joined set is checked to be the whole run's, byte for byte, once. Uses the
# standard library and the built qvhost.
# usage: split_benchmark.py BUILD_DIR
import filecmp
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

build = pathlib.Path(sys.argv[1]).resolve()
qvhost = build / "bin" / "qvhost"
orbit = pathlib.Path(__file__).resolve().parents[2] / "examples" / "orbit.json"
FRAMES = 1_000_000
PARTS = 4
ROUNDS = 3
cores = sorted(os.sched_getaffinity(0))[:PARTS]


def scene_in(directory):
    text = orbit.read_text().replace('"frames": [0, 1439]', f'"frames": [0, {FRAMES - 1}]')
    assert f"{FRAMES - 1}]" in text, "the orbit's frames are not where the benchmark expects"
    path = directory / "orbit-1e6.json"
    path.write_text(text)
    return path


def start(args, allowed):
    return subprocess.Popen([str(qvhost), *args, "--progress", "none"], stdout=subprocess.DEVNULL,
                            preexec_fn=lambda: os.sched_setaffinity(0, allowed))


def timed(processes_args, shared=False):
    # Each process on a core of its own, as a job array's tasks would be; a shared process
    # (the join, whose outputs are joined side by side) on all of them.
    began = time.perf_counter()
    processes = [start(args, set(cores) if shared else {cores[i % len(cores)]})
                 for i, args in enumerate(processes_args)]
    for p in processes:
        if p.wait() != 0:
            sys.exit(f"split_benchmark: qvhost {' '.join(p.args[1:])} failed")
    return time.perf_counter() - began


def same_sets(a, b):
    names = sorted(os.listdir(a))
    return names == sorted(os.listdir(b)) and all(
        filecmp.cmp(a / n, b / n, shallow=False) for n in names)


def measure(root):
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    scene = scene_in(root)
    parts = [root / f"part-{i}" for i in range(1, PARTS + 1)]
    whole, split, join = [], [], []
    for round_ in range(ROUNDS):
        for d in [root / "whole", root / "joined", *parts]:
            shutil.rmtree(d, ignore_errors=True)
        os.sync()
        whole.append(timed([["run", str(scene), "--out", str(root / "whole")]]))
        os.sync()
        split.append(timed([["run", str(scene), "--part", f"{i}/{PARTS}", "--out", str(p)]
                            for i, p in enumerate(parts, 1)]))
        os.sync()
        join.append(timed([["join", *map(str, parts), "--out", str(root / "joined")]],
                          shared=True))
        if round_ == 0 and not same_sets(root / "whole", root / "joined"):
            sys.exit(f"split_benchmark: the joined set in {root} is not the whole run's")
    bytes_ = sum(f.stat().st_size for f in (root / "whole").iterdir())
    shutil.rmtree(root, ignore_errors=True)
    print(f"  {root}: whole {whole}, parts {split}, join {join}", file=sys.stderr)
    return statistics.median(whole), statistics.median(split), statistics.median(join), bytes_


print(f"split_benchmark: the orbit over {FRAMES:,} frames, {PARTS} parts on cores "
      f"{','.join(map(str, cores))}, median of {ROUNDS} rounds (wall seconds)")
print(f"{'where':<34} {'whole':>7} {'parts':>7} {'join':>7} {'parts+join':>10} "
      f"{'speed-up':>8} {'join/parts':>10}")
for name, root in [("tmpfs (/dev/shm)", pathlib.Path("/dev/shm") / f"qvhost-split-bench-{os.getpid()}"),
                   (f"disk ({build})", build / "split-bench")]:
    w, s, j, b = measure(root)
    print(f"{name[:34]:<34} {w:7.2f} {s:7.2f} {j:7.2f} {s + j:10.2f} {w / (s + j):7.2f}x "
          f"{j / s:10.2f}   ({b / 1e9:.2f} GB a set)")
