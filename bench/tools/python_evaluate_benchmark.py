#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# The qvhost Python module's Scene.evaluate of the orbit's 1,440 frames into arrays, timed beside
# its peer in the program's libraries (scene_benchmark's BM_OrbitFramesSampled: the same frames
# evaluated and sampled as `qvhost run` does), with the ratio; the same evaluation with its
# geographic columns read (made on the first reading, from GeoSampleOf per sample); and the
# memory an evaluation holds against its frame count (tracemalloc: numpy's arrays and the
# module's Python objects). Uses numpy, the standard library and the qvhost module.
# usage: python_evaluate_benchmark.py BUILD_DIR   (PYTHONPATH=BUILD_DIR/python)
import json
import pathlib
import subprocess
import sys
import time
import tracemalloc

import numpy as np

import qvhost

build = pathlib.Path(sys.argv[1])
orbit = pathlib.Path(__file__).resolve().parents[2] / "examples" / "orbit.json"
scene = qvhost.load(orbit)

# Checked once before timing: the camera moves over the range.
tracks = scene.evaluate()
assert np.linalg.norm(tracks.position[-1, 0] - tracks.position[0, 0]) > 1.0, "the orbit is still"


def best_of(repeats, work):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times), float(np.median(times))


GEOGRAPHIC = ("longitude", "latitude", "height", "heading", "pitch", "roll")


def evaluate_with_geographic():
    tracks = scene.evaluate()
    for column in GEOGRAPHIC:
        getattr(tracks, column)


python_best, python_median = best_of(30, scene.evaluate)
geo_best, geo_median = best_of(30, evaluate_with_geographic)
peer = subprocess.run([build / "bin" / "scene_benchmark", "--benchmark_filter=^BM_OrbitFrames",
                       "--benchmark_format=json", "--benchmark_repetitions=10",
                       "--benchmark_report_aggregates_only=true"],
                      check=True, capture_output=True, text=True)
medians = {b["run_name"]: b["real_time"] / 1e3 for b in json.loads(peer.stdout)["benchmarks"]
           if b.get("aggregate_name") == "median"}  # milliseconds to seconds
sampled = medians["BM_OrbitFramesSampled"]
alone = medians["BM_OrbitFrames"]
print("python_evaluate_benchmark: the orbit's 1,440 frames, 4 objects")
print(f"  qvhost.Scene.evaluate()                 {python_median * 1e3:8.3f} ms median, "
      f"{python_best * 1e3:.3f} ms best of 30")
print(f"  BM_OrbitFramesSampled (as run samples)  {sampled * 1e3:8.3f} ms median")
print(f"  BM_OrbitFrames (evaluation alone)       {alone * 1e3:8.3f} ms median")
ratio = python_median / sampled
print(f"  ratio to the program's evaluation: {ratio:.2f} (the bound is 1.5: "
      f"{'within' if ratio <= 1.5 else 'OVER'})")
print(f"  evaluate(), geographic columns read     {geo_median * 1e3:8.3f} ms median, "
      f"{geo_best * 1e3:.3f} ms best of 30 ({geo_median / sampled:.2f} x BM_OrbitFramesSampled)")

# Memory: what an evaluation keeps beyond its arrays, against the frame count.
print("  memory held by an evaluation, its geographic columns read (tracemalloc), beside its "
      "arrays' bytes:")
for repeat in (1, 10, 100):
    frames = np.tile(np.arange(1440), repeat)
    tracemalloc.start()
    t = scene.evaluate(frames=frames)
    for column in GEOGRAPHIC:
        getattr(t, column)
    current, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    arrays = sum(getattr(t, a).nbytes for a in ("frames", "time", "matrix", "view", "up", "fov",
                                               "names", "types", "cameras") + GEOGRAPHIC)
    print(f"    {len(frames):7d} frames: arrays {arrays / 1e6:8.2f} MB, held {current / 1e6:8.2f} MB, "
          f"peak {peak / 1e6:8.2f} MB, beyond the arrays {(peak - arrays) / 1e3:6.1f} kB")
    del t
