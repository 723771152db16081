# SPDX-License-Identifier: Apache-2.0
# qvhost.load/loads, Scene.set, save and run, info: what the program does and says, through the
# module — errors as SceneError with the program's message, warnings as SceneWarning.
import datetime
import json
import re
import warnings

import numpy as np
import pytest

import qvhost
from conftest import EXAMPLES, CsvTracks, assert_tracks_equal, run_program

ORBIT = EXAMPLES / "orbit.json"


def example(name):
    return json.loads((EXAMPLES / f"{name}.json").read_text())


def test_a_scene_shows_its_objects_frames_and_planet():
    scene = qvhost.load(ORBIT)
    assert scene.objects == [("Orbit camera", "Camera"), ("Summit marker", "Object"),
                             ("Hut", "Object"), ("Orbit", "QV_Mover")]
    assert scene.objects[3].type == "QV_Mover"
    assert (scene.first_frame, scene.last_frame, scene.frames) == (0, 1439, range(0, 1440))
    assert scene.frame_rate == 24
    assert scene.planet == {"radius": 6371000, "sea_level": 0, "mountains": [
        {"longitude": 0, "latitude": 90, "height": 2500, "width": 0.05}]}
    assert qvhost.plugin_directory().endswith("plugins")


def test_loads_takes_text_and_dicts_as_the_file():
    doc = example("flight")
    from_text = qvhost.loads(json.dumps(doc), name="flight.json").evaluate(frames=[0, 600])
    from_dict = qvhost.loads(doc).evaluate(frames=[0, 600])
    from_file = qvhost.load(EXAMPLES / "flight.json").evaluate(frames=[0, 600])
    assert_tracks_equal(from_text, from_file)
    assert_tracks_equal(from_dict, from_file)
    with pytest.raises(TypeError):
        qvhost.loads(42)


BAD_SCENES = [
    # name, text, the JSON path in the message
    ("not JSON", '{"objects": [', ""),
    ("a vector of 2", '{"objects": [{"type": "QV_Mover", "params": {"Points to/Offset": [1, 2]}}]}',
     'objects[0].params."Points to/Offset"'),
    ("an unknown type", '{"objects": [{"type": "QV_Nothing"}]}', "objects[0].type"),
    ("a key twice", '{"frames": [0, 1], "frames": [0, 2], "objects": []}', "frames"),
    ("a label that repeats", '{"objects": [{"type": "QV_Mover", "params": {"Offset": [0, 0, 0]}}]}',
     'objects[0].params."Offset"'),
    ("a reference not accepted", '{"objects": [{"type": "Camera", "name": "Cam"}, '
     '{"type": "QV_Path", "refs": {"Path": "Cam"}}]}', 'objects[1].refs."Path"'),
    ("frames backwards", '{"frames": [5, 1], "objects": []}', "frames[1]"),
]


@pytest.mark.parametrize("name, text, path", BAD_SCENES, ids=[c[0] for c in BAD_SCENES])
def test_a_bad_scene_raises_the_programs_message_with_its_parts(name, text, path, tmp_path):
    scene_file = tmp_path / "bad.json"
    scene_file.write_text(text)
    said = run_program("run", scene_file, "--out", tmp_path / "out", check=False)
    assert said.returncode == 2
    message = said.stderr.strip().removeprefix("qvhost: ")
    with pytest.raises(qvhost.SceneError) as caught:
        qvhost.load(scene_file)
    error = caught.value
    assert str(error) == message
    assert isinstance(error, ValueError)
    assert (error.file, error.path) == (str(scene_file), path)
    assert str(error) == f"{scene_file}: {path + ': ' if path else ''}{error.reason}"
    # loads names the text as it is told to.
    with pytest.raises(qvhost.SceneError) as caught:
        qvhost.loads(text, name="mine.json")
    assert str(caught.value) == message.replace(str(scene_file), "mine.json", 1)


@pytest.mark.parametrize("path, says", [("missing.json", "cannot open"), (".", "is a directory")])
def test_a_file_that_cannot_be_read_is_a_scene_error(path, says, tmp_path):
    with pytest.raises(qvhost.SceneError, match=says) as caught:
        qvhost.load(tmp_path / path)
    assert caught.value.path == ""


UNPLACED_CAMERA = {"frames": [0, 2], "objects": [{"type": "Camera", "name": "Lost"}]}


def test_warnings_are_the_programs_and_go_through_the_warnings_module(tmp_path):
    scene_file = tmp_path / "lost.json"
    scene_file.write_text(json.dumps(UNPLACED_CAMERA))
    said = run_program("run", scene_file, "--out", tmp_path / "out")
    expected = [line.removeprefix("qvhost: warning: ") for line in said.stderr.splitlines()
                if line.startswith("qvhost: warning: ")]
    assert expected, "the program warned about nothing"
    with pytest.warns(qvhost.SceneWarning) as caught:
        qvhost.load(scene_file)
    assert [str(w.message) for w in caught] == expected
    # A filter that makes them errors makes loading fail.
    with warnings.catch_warnings():
        warnings.simplefilter("error", qvhost.SceneWarning)
        with pytest.raises(qvhost.SceneWarning, match="nothing places this camera"):
            qvhost.load(scene_file)


def test_evaluating_warns_about_non_finite_transforms_by_object_and_frame():
    doc = {"frames": [0, 1], "objects": [
        {"type": "Object", "name": "Far", "position": [0, 0, 0]},
        {"type": "QV_Mover", "name": "Huge", "params": {"Position relative to/Offset": [1e300, 0, 0],
                                                         "Scale": [1e300, 1e300, 1e300]}}]}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        scene = qvhost.loads(doc, name="huge.json")
    with pytest.warns(qvhost.SceneWarning) as caught:
        tracks = scene.evaluate()
    assert not np.isfinite(tracks.matrix[:, tracks.index("Huge")]).all()
    assert [str(w.message) for w in caught] == [
        '"Huge" at frame 0: non-finite transform', '"Huge" at frame 1: non-finite transform']


# Each change, made by Scene.set on the example, and written into the example's file.
CHANGES = [
    ("orbit", "Orbit", "Is Primary Direction?", True, True),
    ("orbit", "Orbit", "Position relative to/Long / Lat / Height",
     [(0, [10, 89.9, 800]), (60, [300, 89.95, 300])],
     {"keys": [[0, [10, 89.9, 800]], [60, [300, 89.95, 300]]]}),
    # Another name of a parameter the file gives: the file's own name goes.
    ("orbit", "Orbit", "#12", [(0, [0, 89.95, 900]), (60, [360, 89.95, 900])],
     {"keys": [[0, [0, 89.95, 900]], [60, [360, 89.95, 900]]]}),
    ("orbit", "Orbit", "Pivot", np.array([5.0, -2.0, 1.5]), [5.0, -2.0, 1.5]),
    ("flight", "Follower", "Speed Unit", "km/h", "km/h"),
    ("flight", "Flight path", "Control Points", [[0, 0, 0], [900, 0, 40], [2000, 500, 80],
                                                  [4200, 2600, 0]],
     [[0, 0, 0], [900, 0, 40], [2000, 500, 80], [4200, 2600, 0]]),
]


@pytest.mark.parametrize("name, obj, param, value, in_file", CHANGES,
                         ids=[f"{c[0]} {c[2]}" for c in CHANGES])
def test_a_scene_changed_by_set_is_the_scene_of_a_file_with_that_change(
        name, obj, param, value, in_file, tmp_path):
    scene = qvhost.load(EXAMPLES / f"{name}.json")
    before = scene.evaluate()
    scene.set(obj, param, value)
    changed = scene.evaluate()

    doc = example(name)
    record = next(o for o in doc["objects"] if o.get("name") == obj)
    params = record.setdefault("params", {})
    if param.startswith("#"):
        params.pop("Position relative to/Long / Lat / Height")
    params[param] = in_file
    scene_file = tmp_path / f"{name}.json"
    scene_file.write_text(json.dumps(doc))
    assert_tracks_equal(changed, qvhost.load(scene_file).evaluate())
    assert not np.array_equal(changed.matrix, before.matrix), "the change changed nothing"
    # And as the program runs the changed scene.
    out = tmp_path / "run"
    scene.run(out)
    assert_tracks_equal(changed, CsvTracks(out / "tracks.csv"))


def test_a_set_that_does_not_load_raises_and_leaves_the_scene_as_it_was():
    scene = qvhost.load(ORBIT)
    before = scene.evaluate(frames=[0, 700])
    with pytest.raises(qvhost.SceneError) as caught:
        scene.set("Orbit", "No such parameter", 1)
    assert caught.value.file == str(ORBIT)
    assert caught.value.path == 'objects[3].params."No such parameter"'
    with pytest.raises(qvhost.SceneError, match="expected 3 finite numbers"):
        scene.set("Orbit", "Pivot", [1, 2])
    with pytest.raises(KeyError, match="no object named"):
        scene.set("Nobody", "Pivot", [1, 2, 3])
    assert_tracks_equal(scene.evaluate(frames=[0, 700]), before)


@pytest.mark.parametrize("example_name", ["legacy_set1", "flight"])
def test_save_writes_what_the_program_saves(example_name, tmp_path):
    run_program("save", EXAMPLES / f"{example_name}.json", tmp_path / "program.json")
    qvhost.load(EXAMPLES / f"{example_name}.json").save(tmp_path / "module.json")
    assert (tmp_path / "module.json").read_bytes() == (tmp_path / "program.json").read_bytes()


def test_save_refuses_state_a_scene_file_cannot_hold(tmp_path):
    doc = {"objects": [{"type": "QV_Mover", "name": "Huge",
                        "params": {"Position relative to/Offset": [1e300, 0, 0],
                                   "Scale": [1e300, 1e300, 1e300]}}]}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        scene = qvhost.loads(doc, name="huge.json")
    with pytest.raises(qvhost.SceneError, match="Huge") as caught:
        scene.save(tmp_path / "out.json")
    assert caught.value.file == "huge.json"
    assert not (tmp_path / "out.json").exists()


def test_run_writes_the_programs_output_set(tmp_path):
    run_program("run", ORBIT, "--frames", "10-30", "--out", tmp_path / "program")
    result = qvhost.load(ORBIT).run(tmp_path / "module", frames=range(10, 31))
    assert result["frames"] == (10, 30) and result["objects"] == 4
    for name in ("tracks.csv", "scene.gltf", "scene.bin", "scene.czml", "tour.kml"):
        assert (tmp_path / "module" / name).read_bytes() == \
            (tmp_path / "program" / name).read_bytes(), name
    # Bad input is refused as the program refuses it, naming the option.
    with pytest.raises(qvhost.SceneError, match=re.escape("--frames 0-5000: the scene's frames")):
        qvhost.load(ORBIT).run(tmp_path / "refused", frames=(0, 5000))
    assert not (tmp_path / "refused").exists()


# outputs= as the module takes it, the program's --outputs, and the files the set then holds.
OUTPUTS = [
    (["csv", "czml"], "csv,czml", {"tracks.csv": "tracks", "scene.czml": "czml"}),
    ("kml,gltf", "kml,gltf", {"tour.kml": "kml", "scene.gltf": "gltf", "scene.bin": "bin"}),
    (("png",), "png", {"preview_0010.png": "previews"}),
]
# Frames 10-20 of the orbit: a part of the whole, with its part.json (a
# preview's "first" would be the scene's frame 0, in another part).


@pytest.mark.parametrize("outputs, program_outputs, files", OUTPUTS,
                         ids=[o[1] for o in OUTPUTS])
def test_run_writes_exactly_the_outputs_chosen(outputs, program_outputs, files, tmp_path):
    preview = "10" if "png" in program_outputs else None
    args = ["--preview", preview] if preview else []
    run_program("run", ORBIT, "--frames", "10-20", "--outputs", program_outputs, *args,
                "--out", tmp_path / "program")
    result = qvhost.load(ORBIT).run(tmp_path / "module", frames="10-20", outputs=outputs,
                                    preview=preview)
    module = tmp_path / "module"
    assert sorted(p.name for p in module.iterdir()) == sorted([*files, "part.json"])
    for name in [*files, "part.json"]:
        assert (module / name).read_bytes() == (tmp_path / "program" / name).read_bytes(), name
    # The result names what was written, None for the rest.
    for key in ("tracks", "gltf", "bin", "czml", "kml"):
        want = [str(module / n) for n, k in files.items() if k == key]
        assert result[key] == (want[0] if want else None), key
    assert result["previews"] == [str(module / n) for n, k in files.items() if k == "previews"]


@pytest.mark.parametrize("epoch", [
    "2024-06-01T11:30:00+02:00",
    datetime.datetime(2024, 6, 1, 9, 30, tzinfo=datetime.timezone.utc),
], ids=["text", "datetime"])
def test_run_takes_the_epoch_of_the_globe_documents(epoch, tmp_path):
    run_program("run", ORBIT, "--frames", "0-5", "--outputs", "czml,kml",
                "--epoch", "2024-06-01T09:30:00Z", "--out", tmp_path / "program")
    qvhost.load(ORBIT).run(tmp_path / "module", frames="0-5", outputs="czml,kml", epoch=epoch)
    for name in ("scene.czml", "tour.kml"):
        written = (tmp_path / "module" / name).read_bytes()
        assert written == (tmp_path / "program" / name).read_bytes(), name
        assert b"2024-06-01T09:30:00Z" in written, name


@pytest.mark.parametrize("options, error, says", [
    ({"outputs": ["csv", "obj"]}, qvhost.SceneError, '--outputs csv,obj: expected some of csv'),
    ({"outputs": []}, qvhost.SceneError, "--outputs : expected"),
    ({"outputs": ["csv", 3]}, TypeError, "outputs is a list"),
    ({"outputs": {"csv"}}, TypeError, "outputs is a list"),
    ({"outputs": "csv", "preview": "first"}, qvhost.SceneError, "add png to --outputs"),
    ({"epoch": "yesterday"}, qvhost.SceneError, "--epoch "),
    ({"epoch": datetime.datetime(2024, 6, 1, 9, 30)}, qvhost.SceneError,
     '--epoch "2024-06-01T09:30:00": expected a UTC time'),
    ({"epoch": 1717234200}, TypeError, "epoch is ISO 8601 text"),
], ids=["unknown output", "no output", "not a word", "a set", "preview without png",
        "not a time", "naive datetime", "a number"])
def test_run_refuses_outputs_and_epochs_as_the_program_does(options, error, says, tmp_path):
    with pytest.raises(error, match=re.escape(says)):
        qvhost.load(ORBIT).run(tmp_path / "refused", **options)
    assert not (tmp_path / "refused").exists()


def test_the_planet_frame_is_the_gltf_one(tmp_path):
    scene = qvhost.load(EXAMPLES / "flight.json")
    scene.run(tmp_path / "run", frames="100-110")
    frame = json.loads((tmp_path / "run" / "scene.gltf").read_text())["scenes"][0]["extras"][
        "planetFrame"]
    got = scene.planet_frame(100)
    assert got["origin"].tolist() == frame["origin"]
    assert got["axes"].tolist() == [frame["x"], frame["y"], frame["z"]]


def test_info_is_the_programs_description_as_data():
    text = run_program("info", "QV_Mover").stdout
    info = qvhost.load(ORBIT).info("QV_Mover")
    assert info["type"] == "QV_Mover" and info["module"] == "QV_Mover.so"
    assert text.startswith(f"QV_Mover (QV_Mover.so, plug 0x{info['plug_id']:08X}, "
                           f"class {info['plug_class']}, type {info['plug_type']})")
    assert len(info["parameters"]) == 15
    for p in info["parameters"]:
        assert re.search(rf'#{p["index"]} +"{re.escape(p["name"])}"  +{re.escape(p["kind"])}',
                         text), p
    for r in info["references"]:
        assert re.search(rf'"{re.escape(r["name"])}"  +accepts {", ".join(r["accepts"])}\n', text)
    kinds = {p["name"]: (p["kind"], p["initial"]) for p in info["parameters"]}
    assert kinds["Vertical above/Is Primary Direction?"] == ("check box", True)
    assert kinds["Pivot"] == ("vector", [0, 0, 0])
    follower = qvhost.info("QV_Path")
    unit = next(p for p in follower["parameters"] if p["name"] == "Speed Unit")
    assert unit["kind"] == "choice" and unit["choices"] == ["m/s", "km/h", "path_length/s"]
    modules = {m["file"] for m in qvhost.info()}
    assert {"QV_Mover.so", "QV_Nurbs.so"} <= modules
    # One identity of a plug everywhere, the module list's; the class a type's
    # objects report, where it is another (the follower's), named apart.
    identity = ("plug_id", "plug_class", "plug_type")
    for plug in (p for m in qvhost.info() for p in m["plugs"]):
        data = qvhost.info(plug["type"])
        assert [data[k] for k in identity] == [plug[k] for k in identity], plug["type"]
    assert "object_class" not in info
    assert (follower["plug_class"], follower["object_class"]) == (2, 25)
    assert (f"its objects report class {follower['object_class']}, "
            in run_program("info", "QV_Path").stdout)
    said = run_program("info", "QV_Nothing", check=False)
    with pytest.raises(ValueError) as caught:
        qvhost.info("QV_Nothing")
    assert str(caught.value) == said.stderr.strip().removeprefix("qvhost: ")
