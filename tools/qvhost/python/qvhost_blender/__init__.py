# SPDX-License-Identifier: Apache-2.0
# qvhost_blender: a Blender add-on that imports a qvhost scene through the qvhost module, and our
# glTF through Blender's own importer without its traps; uses bpy, numpy and qvhost only.
#
# File > Import > "qvhost scene (.json)" (bpy.ops.import_scene.qvhost) loads the scene with the
# qvhost module, evaluates every frame of its range and makes one empty or camera per object that
# has a transform, named after it, with its world matrix keyed at every frame (location,
# quaternion, scale; linear). Blender frame n is the scene's frame n; the scene's frame range and
# frame rate become Blender's.
#
# Everything is in the glTF's local frame (docs/qvhost.md, scene.gltf: the planetFrame of a run
# over the same frames), with Blender's Z up: Blender x is the frame's +X (east), Blender y its -Z
# (north), Blender z its +Y (up), as Blender's glTF importer turns the file. So an import of the
# scene and an import of its glTF coincide, and Blender's single-precision matrices keep
# millimetres near the action. The frame is kept on the Blender scene: "qvhost_origin" (its
# origin, planet metres) and "qvhost_axes" (Blender's x, y and z axes in planet coordinates, row
# after row): a Blender point b is the planet point origin + b.x*axes[0] + b.y*axes[1] +
# b.z*axes[2].
#
# File > Import > "qvhost glTF (.gltf)" (bpy.ops.import_scene.qvhost_gltf) imports scene.gltf
# with Blender's importer after setting the frame rate from the file's extras (the importer turns
# seconds into frames at the scene's frame rate as it stands), then sets the frame range to the
# file's (Blender frame 0 is the file's first frame, "qvhost_first_frame") and keeps the same
# frame properties. Enabling the add-on gives numpy back the alias numpy.bool that Blender 3.4's
# glTF importer still uses (numpy 1.24 removed it).
import math
import os

import bpy
import numpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper

bl_info = {
    "name": "qvhost scenes",
    "author": "QV_Mover developers",
    "version": (3, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > qvhost scene (.json), qvhost glTF (.gltf)",
    "description": "Imports qvhost scenes (through the qvhost Python module) and qvhost's glTF",
    "category": "Import-Export",
}

# Marks what an import made, so that the next import replaces it.
MADE_BY = "qvhost_import"


def blender_axes(planet_frame_axes):
    """Blender's x, y, z in planet coordinates from the glTF's X (east), Y (up), Z (south)."""
    x, y, z = (numpy.asarray(a, dtype=numpy.float64) for a in planet_frame_axes)
    return numpy.array([x, -z, y])


def keep_frame(scene, origin, axes):
    scene["qvhost_origin"] = [float(v) for v in origin]
    scene["qvhost_axes"] = [float(v) for v in numpy.asarray(axes).reshape(9)]


def set_frame_rate(scene, frames_per_second):
    """Blender's rate is fps / fps_base with fps a whole number from 1."""
    fps = max(1, round(frames_per_second))
    scene.render.fps = fps
    scene.render.fps_base = fps / frames_per_second


def quaternions(rotations):
    """(..., 3, 3) rotation matrices (columns the axes) to (..., 4) quaternions w, x, y, z."""
    r = rotations
    trace = r[..., 0, 0] + r[..., 1, 1] + r[..., 2, 2]
    q = numpy.empty(r.shape[:-2] + (4,))
    # Shepperd's method: divide by the largest of the four candidates, never a small one.
    candidates = numpy.stack([trace, r[..., 0, 0], r[..., 1, 1], r[..., 2, 2]], axis=-1)
    pick = numpy.argmax(candidates, axis=-1)
    for case in range(4):
        m = pick == case
        if not m.any():
            continue
        a = r[m]
        if case == 0:
            s = numpy.sqrt(1.0 + trace[m]) * 2
            q[m] = numpy.stack([0.25 * s, (a[:, 2, 1] - a[:, 1, 2]) / s,
                                (a[:, 0, 2] - a[:, 2, 0]) / s, (a[:, 1, 0] - a[:, 0, 1]) / s], -1)
        elif case == 1:
            s = numpy.sqrt(1.0 + a[:, 0, 0] - a[:, 1, 1] - a[:, 2, 2]) * 2
            q[m] = numpy.stack([(a[:, 2, 1] - a[:, 1, 2]) / s, 0.25 * s,
                                (a[:, 0, 1] + a[:, 1, 0]) / s, (a[:, 0, 2] + a[:, 2, 0]) / s], -1)
        elif case == 2:
            s = numpy.sqrt(1.0 + a[:, 1, 1] - a[:, 0, 0] - a[:, 2, 2]) * 2
            q[m] = numpy.stack([(a[:, 0, 2] - a[:, 2, 0]) / s, (a[:, 0, 1] + a[:, 1, 0]) / s,
                                0.25 * s, (a[:, 1, 2] + a[:, 2, 1]) / s], -1)
        else:
            s = numpy.sqrt(1.0 + a[:, 2, 2] - a[:, 0, 0] - a[:, 1, 1]) * 2
            q[m] = numpy.stack([(a[:, 1, 0] - a[:, 0, 1]) / s, (a[:, 0, 2] + a[:, 2, 0]) / s,
                                (a[:, 1, 2] + a[:, 2, 1]) / s, 0.25 * s], -1)
    q /= numpy.linalg.norm(q, axis=-1, keepdims=True)
    # Neighbouring frames on the same side, so that interpolation takes the short way.
    for f in range(1, q.shape[0]):
        q[f] *= numpy.where(numpy.sum(q[f] * q[f - 1], axis=-1) < 0, -1.0, 1.0)[..., None]
    return q


def local_transforms(tracks, origin, axes):
    """Per frame and object: location (F, N, 3), quaternion (F, N, 4), scale (F, N, 3) in
    Blender's local frame, from the tracks (host matrices, row-vector) in double precision."""
    b = numpy.asarray(axes)
    # Rows 0-2 of a host matrix are the images of the local axes: in Blender's frame they are
    # the columns of its matrix_world.
    columns = numpy.einsum("ij,fnkj->fnik", b, tracks.matrix[:, :, :3, :3])
    location = numpy.einsum("ij,fnj->fni", b, tracks.position - origin)
    # A camera as glTF and Blender hold one: it looks down its -Z with +Y up, columns
    # (view x up, up, -view), no scale.
    cams = tracks.cameras
    if cams.any():
        view = numpy.einsum("ij,fnj->fni", b, tracks.view[:, cams])
        up = numpy.einsum("ij,fnj->fni", b, tracks.up[:, cams])
        columns[:, cams] = numpy.stack([numpy.cross(view, up), up, -view], axis=-1)
    scale = numpy.linalg.norm(columns, axis=-2)
    # A left-handed set of axes: a negative z scale, as the glTF has it.
    flip = numpy.linalg.det(columns) < 0
    scale[..., 2] = numpy.where(flip, -scale[..., 2], scale[..., 2])
    with numpy.errstate(divide="ignore", invalid="ignore"):
        rotation = columns / scale[..., None, :]
    return location, quaternions(rotation), scale


def key_curves(obj, frames, location, quaternion, scale):
    """Keys location, rotation_quaternion and scale at `frames`, linear."""
    obj.rotation_mode = "QUATERNION"
    obj.animation_data_create()
    action = bpy.data.actions.new(obj.name)
    action[MADE_BY] = True
    obj.animation_data.action = action
    f = numpy.asarray(frames, dtype=numpy.float64)
    linear = bpy.types.Keyframe.bl_rna.properties["interpolation"].enum_items["LINEAR"].value
    for path, values in (("location", location), ("rotation_quaternion", quaternion),
                         ("scale", scale)):
        for index in range(values.shape[-1]):
            curve = action.fcurves.new(path, index=index, action_group=obj.name)
            curve.keyframe_points.add(len(f))
            co = numpy.empty(2 * len(f))
            co[0::2] = f
            co[1::2] = values[:, index]
            curve.keyframe_points.foreach_set("co", co)
            curve.keyframe_points.foreach_set("interpolation", [linear] * len(f))
            curve.update()


def remove_last_import():
    for obj in [o for o in bpy.data.objects if o.get(MADE_BY)]:
        data = obj.data
        bpy.data.objects.remove(obj, do_unlink=True)
        if data is not None and data.users == 0:
            bpy.data.cameras.remove(data)
    for action in [a for a in bpy.data.actions if a.get(MADE_BY) and a.users == 0]:
        bpy.data.actions.remove(action)
    for collection in [c for c in bpy.data.collections if c.get(MADE_BY)]:
        bpy.data.collections.remove(collection)


def import_scene(context, filepath, report):
    import warnings

    import qvhost

    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always", qvhost.SceneWarning)
        scene = qvhost.load(filepath)
        tracks = scene.evaluate()
    for w in said:
        report({"WARNING"}, str(w.message))
    frame = scene.planet_frame()
    origin = frame["origin"]
    axes = blender_axes(frame["axes"])
    location, quaternion, scale = local_transforms(tracks, origin, axes)

    remove_last_import()
    blender_scene = context.scene
    collection = bpy.data.collections.new(f"qvhost {os.path.basename(filepath)}")
    collection[MADE_BY] = True
    blender_scene.collection.children.link(collection)
    # The far plane as the glTF's: 4 times the farthest sampled position from the origin.
    extent = float(numpy.nanmax(numpy.linalg.norm(location, axis=-1), initial=0.0))
    far = max(100.0, 4.0 * extent)
    for k, name in enumerate(tracks.names):
        if tracks.cameras[k]:
            data = bpy.data.cameras.new(str(name))
            data.sensor_fit = "VERTICAL"
            data.angle_y = math.radians(float(tracks.fov[0, k]))
            data.clip_end = far
            data.clip_start = far * 1e-5
        else:
            data = None
        obj = bpy.data.objects.new(str(name), data)
        obj[MADE_BY] = True
        if data is None:
            obj.empty_display_type = "ARROWS"
            obj.empty_display_size = 10.0
        collection.objects.link(obj)
        key_curves(obj, tracks.frames, location[:, k], quaternion[:, k], scale[:, k])

    blender_scene.frame_start = scene.first_frame
    blender_scene.frame_end = scene.last_frame
    set_frame_rate(blender_scene, scene.frame_rate)
    keep_frame(blender_scene, origin, axes)
    blender_scene.frame_set(scene.first_frame)
    return len(tracks.names)


def import_gltf(context, filepath, report):
    import json

    with open(filepath) as f:
        extras = json.load(f)["scenes"][0]["extras"]
    blender_scene = context.scene
    rate = float(extras["frameRate"])
    # Blender's glTF importer turns seconds into frames at render.fps, a whole number, and
    # ignores fps_base: a rate that is not whole cannot come through it exactly.
    if rate != round(rate):
        report({"WARNING"}, f"frame rate {rate}: Blender's glTF importer keys at whole rates; "
                            "import the scene (.json) instead")
    blender_scene.render.fps = max(1, round(rate))
    blender_scene.render.fps_base = 1.0
    bpy.ops.import_scene.gltf(filepath=filepath)
    # Animation time 0 is the file's first frame.
    blender_scene.frame_start = 0
    blender_scene.frame_end = int(extras["lastFrame"]) - int(extras["firstFrame"])
    blender_scene["qvhost_first_frame"] = int(extras["firstFrame"])
    frame = extras["planetFrame"]
    keep_frame(blender_scene, frame["origin"], blender_axes([frame["x"], frame["y"], frame["z"]]))
    blender_scene.frame_set(0)


class ImportQvhostScene(bpy.types.Operator, ImportHelper):
    """Import a qvhost scene file: its objects keyed at every frame, in the glTF's local frame"""

    bl_idname = "import_scene.qvhost"
    bl_label = "Import qvhost scene"
    bl_options = {"REGISTER", "UNDO"}
    filename_ext = ".json"
    filter_glob: StringProperty(default="*.json", options={"HIDDEN"})

    def execute(self, context):
        try:
            count = import_scene(context, self.filepath, self.report)
        except ImportError as e:
            self.report({"ERROR"}, f"the qvhost module is not importable here: {e}")
            return {"CANCELLED"}
        except Exception as e:  # a SceneError or the like: said, not a traceback
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        self.report({"INFO"}, f"{self.filepath}: {count} objects")
        return {"FINISHED"}


class ImportQvhostGltf(bpy.types.Operator, ImportHelper):
    """Import qvhost's scene.gltf with Blender's importer, at the file's frame rate and range"""

    bl_idname = "import_scene.qvhost_gltf"
    bl_label = "Import qvhost glTF"
    bl_options = {"REGISTER", "UNDO"}
    filename_ext = ".gltf"
    filter_glob: StringProperty(default="*.gltf", options={"HIDDEN"})

    def execute(self, context):
        try:
            import_gltf(context, self.filepath, self.report)
        except (OSError, KeyError, ValueError) as e:
            self.report({"ERROR"}, f"{self.filepath}: not a qvhost glTF: {e}")
            return {"CANCELLED"}
        return {"FINISHED"}


def menu_import(self, context):
    self.layout.operator(ImportQvhostScene.bl_idname, text="qvhost scene (.json)")
    self.layout.operator(ImportQvhostGltf.bl_idname, text="qvhost glTF (.gltf)")


def register():
    # Blender 3.4's glTF importer says numpy.bool, which numpy 1.24 removed; it meant bool.
    if not hasattr(numpy, "bool"):
        numpy.bool = bool
    bpy.utils.register_class(ImportQvhostScene)
    bpy.utils.register_class(ImportQvhostGltf)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    bpy.utils.unregister_class(ImportQvhostGltf)
    bpy.utils.unregister_class(ImportQvhostScene)
