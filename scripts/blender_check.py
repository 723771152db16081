# SPDX-License-Identifier: Apache-2.0
# Run by scripts/check-blender.sh inside Blender (blender -b --python this -- GLTF CSV):
# imports the glTF as Blender's own importer does and compares every camera's world position and
# view direction, frame by frame, with tracks.csv mapped through the file's planetFrame extras.
# Prints one summary line per camera and "blender-check: ok" or "blender-check: FAILED".
import csv
import json
import math
import sys

import bpy
import numpy

# Debian 12's blender 3.4 glTF importer still says numpy.bool, which its
# numpy 1.24 no longer has: give it back the alias it means.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

args = sys.argv[sys.argv.index("--") + 1:]
gltf_path, csv_path = args[0], args[1]
tolerance_metres = float(args[2]) if len(args) > 2 else 1e-3
tolerance_degrees = float(args[3]) if len(args) > 3 else 2e-5

with open(gltf_path) as f:
    frame = json.load(f)["scenes"][0]["extras"]["planetFrame"]
origin = frame["origin"]
axes = [frame["x"], frame["y"], frame["z"]]


def to_planet_vector(g):
    return [axes[0][k] * g[0] + axes[1][k] * g[1] + axes[2][k] * g[2] for k in range(3)]


bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=gltf_path)
scene = bpy.context.scene
fps = scene.render.fps / scene.render.fps_base

rows = {}
with open(csv_path) as f:
    for row in csv.DictReader(f):
        if row["type"] == "Camera":
            rows.setdefault(row["name"], []).append(row)

ok = True
for name, camera_rows in rows.items():
    obj = next((o for o in scene.objects if o.type == "CAMERA" and o.name.startswith(name)), None)
    if obj is None:
        print("blender-check: no camera object for", name)
        ok = False
        continue
    worst_metres = 0.0
    worst_degrees = 0.0
    for row in camera_rows:
        t = float(row["time"])
        whole = math.floor(t * fps + 1e-9)
        scene.frame_set(int(whole), subframe=t * fps - whole)
        m = obj.matrix_world
        # Blender is Z up: its (x, y, z) is glTF's (x, -z, y).
        pb = m.translation
        g = (pb.x, pb.z, -pb.y)
        offset = to_planet_vector(g)
        p = [origin[k] + offset[k] for k in range(3)]
        want = [float(row["position_" + c]) for c in "xyz"]
        worst_metres = max(worst_metres, math.dist(p, want))
        # A Blender camera looks down its local -Z.
        vb = -m.col[2].xyz
        vb = vb / vb.length
        view = to_planet_vector((vb.x, vb.z, -vb.y))
        want_view = [float(row["view_" + c]) for c in "xyz"]
        n = math.sqrt(sum(v * v for v in want_view))
        cosine = sum(a * b for a, b in zip(view, want_view)) / n
        # The angle from the cross product's length: accurate for tiny angles.
        cross = [view[1] * want_view[2] - view[2] * want_view[1],
                 view[2] * want_view[0] - view[0] * want_view[2],
                 view[0] * want_view[1] - view[1] * want_view[0]]
        angle = math.degrees(math.atan2(math.sqrt(sum(c * c for c in cross)) / n, cosine))
        worst_degrees = max(worst_degrees, angle)
    print(f"blender-check: {name}: {len(camera_rows)} frames, position within "
          f"{worst_metres * 1000:.3f} mm, view within {worst_degrees:.2e} degrees")
    ok = ok and worst_metres <= tolerance_metres and worst_degrees <= tolerance_degrees
print("blender-check: ok" if ok else "blender-check: FAILED")
sys.exit(0 if ok else 1)
