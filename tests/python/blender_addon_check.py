# SPDX-License-Identifier: Apache-2.0
# Run inside Blender by check-blender-addon.sh (blender -b --factory-startup --python this --
# PYTHON_DIR QVHOST OUT_DIR EXAMPLE...): enables the add-on qvhost_blender, imports each example
# with bpy.ops.import_scene.qvhost and checks every object's matrix_world at the first, a middle
# and the last frame against `qvhost run`'s tracks.csv taken into the run's glTF local frame;
# then the glTF route (bpy.ops.import_scene.qvhost_gltf) for the cameras. Uses bpy, numpy and
# the standard library; prints one line per check and "blender-addon: ok" or "... FAILED".
import csv
import json
import math
import os
import subprocess
import sys

args = sys.argv[sys.argv.index("--") + 1:]
python_dir, qvhost_program, out_dir, examples = args[0], args[1], args[2], args[3:]
# Blender's Python ignores PYTHONPATH; the module and the add-on are beside each other here.
sys.path.insert(0, python_dir)

import bpy  # noqa: E402
import numpy  # noqa: E402

TOLERANCE_METRES = 1e-3
TOLERANCE_RADIANS = 1e-6
failures = []


def check(ok, message):
    print(f"blender-addon: {'ok' if ok else 'FAILED'}: {message}")
    if not ok:
        failures.append(message)


def read_tracks(path):
    rows = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            rows[(int(r["frame"]), r["name"])] = r
    return rows


def vector(row, prefix):
    return numpy.array([float(row[f"{prefix}_{c}"]) for c in "xyz"])


def expected_matrix(row, origin, axes):
    """The object's matrix in Blender's local frame from a tracks.csv row, in double precision."""
    b = numpy.asarray(axes).reshape(3, 3)
    m = numpy.identity(4)
    if row["type"] == "Camera":
        view, up = b @ vector(row, "view"), b @ vector(row, "up")
        m[:3, :3] = numpy.column_stack([numpy.cross(view, up), up, -view])
    else:
        m[:3, :3] = numpy.column_stack([b @ vector(row, a) for a in ("x_axis", "y_axis", "z_axis")])
    m[:3, 3] = b @ (vector(row, "position") - numpy.asarray(origin))
    return m


def angle(a, b):
    """The angle between two directions, from the cross product: exact for tiny angles."""
    return math.atan2(numpy.linalg.norm(numpy.cross(a, b)), numpy.dot(a, b))


def compare(obj, want, what):
    got = numpy.array(obj.matrix_world)
    metres = numpy.linalg.norm(got[:3, 3] - want[:3, 3])
    radians = max(angle(got[:3, k], want[:3, k]) for k in range(3))
    lengths = max(abs(numpy.linalg.norm(got[:3, k]) / numpy.linalg.norm(want[:3, k]) - 1)
                  for k in range(3))
    return metres, radians, lengths


bpy.ops.preferences.addon_enable(module="qvhost_blender")
check(hasattr(bpy.ops.import_scene, "qvhost"), "the add-on registers import_scene.qvhost")

for scene_path in examples:
    name = os.path.splitext(os.path.basename(scene_path))[0]
    run = os.path.join(out_dir, name)
    subprocess.run([qvhost_program, "run", scene_path, "--out", run], check=True,
                   stdout=subprocess.DEVNULL)
    rows = read_tracks(os.path.join(run, "tracks.csv"))
    with open(os.path.join(run, "scene.gltf")) as f:
        extras = json.load(f)["scenes"][0]["extras"]
    planet_frame = extras["planetFrame"]
    x, y, z = (numpy.array(planet_frame[k]) for k in "xyz")

    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.preferences.addon_enable(module="qvhost_blender")
    # Twice: the second import replaces the first.
    for _ in range(2):
        result = bpy.ops.import_scene.qvhost(filepath=scene_path)
    scene = bpy.context.scene
    check(result == {"FINISHED"}, f"{name}: imported")
    names = sorted({n for (_, n) in rows})
    made = sorted(o.name for o in scene.objects)
    check(made == names, f"{name}: one object per tracked object, replaced on re-import ({made})")
    first, last = extras["firstFrame"], extras["lastFrame"]
    check((scene.frame_start, scene.frame_end) == (first, last), f"{name}: frame range {first}-{last}")
    check(scene.render.fps / scene.render.fps_base == extras["frameRate"],
          f"{name}: frame rate {extras['frameRate']}")
    origin = list(scene["qvhost_origin"])
    axes = list(scene["qvhost_axes"])
    check(origin == planet_frame["origin"] and
          axes == list(numpy.concatenate([x, -z, y])),
          f"{name}: qvhost_origin and qvhost_axes are the glTF's planetFrame, Z up")

    worst = [0.0, 0.0, 0.0]
    for frame in (first, (first + last) // 2, last):
        scene.frame_set(frame)
        for obj in scene.objects:
            row = rows[(frame, obj.name)]
            if (obj.type == "CAMERA") != (row["type"] == "Camera"):
                check(False, f"{name}: {obj.name} is a {obj.type}, a {row['type']} in the scene")
            errors = compare(obj, expected_matrix(row, origin, axes), obj.name)
            worst = [max(w, e) for w, e in zip(worst, errors)]
    check(worst[0] <= TOLERANCE_METRES and worst[1] <= TOLERANCE_RADIANS and worst[2] <= 1e-6,
          f"{name}: matrix_world at frames {first}, {(first + last) // 2}, {last}: position "
          f"within {worst[0] * 1000:.3f} mm, axes within {worst[1]:.2e} rad, lengths within "
          f"{worst[2]:.1e}")

    # The glTF route: Blender's importer, at the file's rate, frame 0 the file's first frame.
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.preferences.addon_enable(module="qvhost_blender")
    result = bpy.ops.import_scene.qvhost_gltf(filepath=os.path.join(run, "scene.gltf"))
    scene = bpy.context.scene
    check(result == {"FINISHED"} and (scene.frame_start, scene.frame_end) == (0, last - first)
          and scene.render.fps == extras["frameRate"], f"{name}: glTF imported at its rate and range")
    worst_gltf = 0.0
    for frame in (first, (first + last) // 2, last):
        scene.frame_set(frame - first)
        for obj in (o for o in scene.objects if o.type == "CAMERA"):
            row = rows[(frame, obj.name)]
            want = expected_matrix(row, origin, axes)
            worst_gltf = max(worst_gltf, numpy.linalg.norm(numpy.array(obj.matrix_world)[:3, 3] -
                                                           want[:3, 3]))
    check(worst_gltf <= TOLERANCE_METRES,
          f"{name}: glTF cameras within {worst_gltf * 1000:.3f} mm at the same frames")

print("blender-addon: ok" if not failures else f"blender-addon: FAILED ({len(failures)})")
sys.exit(1 if failures else 0)
