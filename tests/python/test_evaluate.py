# SPDX-License-Identifier: Apache-2.0
# qvhost.Scene.evaluate: the arrays are the very doubles `qvhost run` writes to tracks.csv, for
# every example, any choice of frames and objects, the geographic columns where tracks.csv
# leaves them empty, and scenes used from several threads.
import json
import threading
import time

import numpy as np
import pytest

import qvhost
from conftest import (EXAMPLES, GEOGRAPHIC, CsvTracks, assert_same_bits, assert_tracks_equal,
                      run_program)

# A planet unlike the examples' (its sea 250 m above a 1,000 km radius), with objects where
# tracks.csv leaves geographic fields empty: at the centre (a camera and an object) and not
# finite, all six; with a zero x axis, a place and no angles; two with every field.
GEO_SCENE = {
    "planet": {"radius": 1000000, "seaLevel": 250},
    "frames": [0, 1],
    "objects": [
        {"type": "Camera", "name": "Centre camera",
         "camera": {"position": [0, 0, 0], "view": [0, 1, 0], "up": [0, 0, 1], "fov": 40}},
        {"type": "Object", "name": "Centre", "position": [0, 0, 0]},
        {"type": "QV_Mover", "name": "Not finite",
         "params": {"Position relative to/Offset": [1e300, 0, 0], "Scale": [1e300, 1e300, 1e300]}},
        {"type": "QV_Mover", "name": "No forward",
         "params": {"Position relative to/Offset": [600000, 0, 800500], "Scale": [0, 1, 1]}},
        {"type": "Object", "name": "Placed",
         "at": {"longitude": -7.5, "latitude": 46.5, "height": 100}},
        {"type": "Camera", "name": "Looking",
         "camera": {"position": [0, 1000750, 0], "view": [1, 0, -1], "up": [0, 1, 0], "fov": 40}},
    ],
}
EMPTY = {"Centre camera": GEOGRAPHIC, "Centre": GEOGRAPHIC, "Not finite": GEOGRAPHIC,
         "No forward": ("heading", "pitch", "roll"), "Placed": (), "Looking": ()}


def assert_geographic_equal(tracks, csv_tracks):
    """The columns tracks.csv writes (of a non-finite matrix, its column 3 is not among them)."""
    assert list(tracks.names) == list(csv_tracks.names)
    assert_same_bits(tracks.matrix[..., :3], csv_tracks.matrix[..., :3], "matrix")
    for column in GEOGRAPHIC:
        assert_same_bits(getattr(tracks, column), getattr(csv_tracks, column), column)


@pytest.fixture(scope="module")
def geo_scene(tmp_path_factory):
    """GEO_SCENE's file and its tracks.csv as `qvhost run` writes it."""
    directory = tmp_path_factory.mktemp("geo")
    path = directory / "geo.json"
    path.write_text(json.dumps(GEO_SCENE))
    run_program("run", path, "--out", directory / "run", "--outputs", "csv")
    return path, CsvTracks(directory / "run" / "tracks.csv")


@pytest.mark.parametrize("example", ["orbit", "flight", "legacy_set1", "path_position_mode"])
def test_arrays_are_the_run_tracks_bit_for_bit(example, program_runs):
    tracks = qvhost.load(EXAMPLES / f"{example}.json").evaluate()
    assert_tracks_equal(tracks, program_runs(example))
    # The module's own conventions on top: NaN exactly where tracks.csv is empty.
    assert list(tracks.cameras) == [t == "Camera" for t in tracks.types]
    assert np.isnan(tracks.view[:, ~tracks.cameras]).all()
    assert np.isfinite(tracks.view[:, tracks.cameras]).all()


@pytest.mark.parametrize("frames", [
    range(100, 200, 7),
    slice(1430, None),
    [1439, 0, 720, 720],
    np.array([3, 1, 2], dtype=np.int32),
], ids=["range", "open slice", "list out of order", "int32 array"])
def test_chosen_frames_and_objects_are_those_rows_of_the_whole_run(frames, program_runs):
    whole = program_runs("orbit")
    scene = qvhost.load(EXAMPLES / "orbit.json")
    tracks = scene.evaluate(frames=frames, objects=["Orbit", "Orbit camera"])
    expected = list(range(1440)[frames]) if isinstance(frames, slice) else list(frames)
    assert list(tracks.frames) == expected
    # In the order of tracks.csv, whatever order they were asked in.
    assert list(tracks.names) == ["Orbit camera", "Orbit"]
    rows = np.searchsorted(whole.frames, expected)
    assert_same_bits(tracks.matrix, whole.matrix[rows][:, [0, 3]], "matrix")
    assert_same_bits(tracks.view, whole.view[rows][:, [0, 3]], "view")
    assert_same_bits(tracks.time, whole.time[rows], "time")
    # A camera and a mover: the geographic columns take each object's own attitude.
    for column in GEOGRAPHIC:
        assert_same_bits(getattr(tracks, column), getattr(whole, column)[rows][:, [0, 3]], column)


@pytest.mark.filterwarnings("ignore:.*non-finite transform:qvhost.SceneWarning")
def test_geographic_columns_are_nan_where_tracks_csv_is_empty(geo_scene):
    path, csv_tracks = geo_scene
    tracks = qvhost.load(path).evaluate()
    assert_geographic_equal(tracks, csv_tracks)
    for name, empty in EMPTY.items():
        k = tracks.index(name)
        for column in GEOGRAPHIC:
            values = getattr(tracks, column)[:, k]
            assert (np.isnan(values) if column in empty else np.isfinite(values)).all(), \
                (name, column, values)
    # Heights over this planet's sea, the place as `at` typed it (the ground is the sphere).
    placed = tracks.index("Placed")
    assert tracks.longitude[0, placed] == pytest.approx(-7.5, abs=1e-12)
    assert tracks.latitude[0, placed] == pytest.approx(46.5, abs=1e-12)
    assert tracks.height[0, placed] == pytest.approx(100 - 250, abs=1e-6)
    assert tracks.heading[0, placed] == pytest.approx(0, abs=1e-9)
    with pytest.raises(ValueError):
        tracks.height[0, placed] = 0.0


@pytest.mark.filterwarnings("ignore:.*non-finite transform:qvhost.SceneWarning")
def test_geographic_columns_read_late_keep_the_planet_they_were_evaluated_on(geo_scene):
    """They are made when first read: by then another scene's planet may be the host's."""
    path, csv_tracks = geo_scene
    tracks = qvhost.load(path).evaluate()
    other = qvhost.load(EXAMPLES / "orbit.json").evaluate(frames=[0])
    assert np.isfinite(other.height).all()
    assert_geographic_equal(tracks, csv_tracks)


@pytest.mark.parametrize("frames, error", [
    ([1440], ValueError),
    (range(-1, 3), ValueError),
    (np.array([1.0, 2.0]), TypeError),
    (slice(0, 10, 0), ValueError),
    ([[1, 2], [3, 4]], ValueError),
])
def test_frames_outside_the_scene_or_not_whole_are_refused(frames, error):
    scene = qvhost.load(EXAMPLES / "orbit.json")
    with pytest.raises(error, match="frame"):
        scene.evaluate(frames=frames)


@pytest.mark.parametrize("name, says", [("Nobody", "not an object"), ("", "not an object")])
def test_unknown_objects_are_refused_by_name(name, says):
    scene = qvhost.load(EXAMPLES / "flight.json")
    with pytest.raises(KeyError, match=says):
        scene.evaluate(frames=[0], objects=[name])


def test_arrays_are_read_only_and_position_is_row_3_of_the_matrix():
    tracks = qvhost.load(EXAMPLES / "orbit.json").evaluate(frames=range(3))
    assert tracks.position.base is not None and np.shares_memory(tracks.position, tracks.matrix)
    with pytest.raises(ValueError):
        tracks.matrix[0, 0, 0, 0] = 1.0
    assert tracks.index("Orbit") == 3
    with pytest.raises(KeyError):
        tracks.index("Nobody")


def test_the_gil_is_released_while_evaluating():
    """A Python thread keeps running while a long evaluation runs in another."""
    scene = qvhost.load(EXAMPLES / "path_position_mode.json")
    # From 100 s of integration time on, position mode costs a million
    # Euler steps per frame: 60 frames take a good fraction of a second.
    scene.set("Follower", "Time Offset", 200.0)
    ticks = []
    running = threading.Event()
    done = threading.Event()

    def count():
        running.set()
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    worker = threading.Thread(target=count)
    worker.start()
    running.wait()
    start = time.perf_counter()
    scene.evaluate(frames=range(60))
    end = time.perf_counter()
    done.set()
    worker.join()
    inside = [t for t in ticks if start < t < end]
    assert end - start > 0.05, "the evaluation was too short to show anything"
    # With the GIL held throughout, the thread could not tick at all in there.
    assert len(inside) >= 10, f"{len(inside)} ticks in {end - start:.3f} s of evaluation"


def test_scenes_used_from_threads_at_once_give_what_each_gives_alone(program_runs):
    """Two scenes with different planets, and one scene from two threads, in turns or at once."""
    orbit = qvhost.load(EXAMPLES / "orbit.json")
    flight = qvhost.load(EXAMPLES / "flight.json")
    results = {}
    errors = []

    def evaluate(key, scene):
        try:
            for i in range(3):
                results[(key, i)] = scene.evaluate()
        except Exception as e:  # noqa: BLE001 - reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=evaluate, args=(k, s)) for k, s in
               (("orbit", orbit), ("flight", flight), ("orbit again", orbit))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    for (key, _), tracks in results.items():
        assert_tracks_equal(tracks, program_runs(key.split()[0]))


def test_threads_reading_geographic_columns_at_once_all_get_them_filled(program_runs):
    """The first reading fills all six without the GIL; readers that come meanwhile wait."""
    whole = program_runs("orbit")
    frames = np.tile(np.arange(1440), 10)
    tracks = qvhost.load(EXAMPLES / "orbit.json").evaluate(frames=frames)
    readers = 12
    start = threading.Barrier(readers)
    got = [None] * readers

    def read(i):
        start.wait()
        # Copied at once: what the reading gave, not what the array holds once all are done.
        got[i] = getattr(tracks, GEOGRAPHIC[i % len(GEOGRAPHIC)]).copy()

    threads = [threading.Thread(target=read, args=(i,)) for i in range(readers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    rows = np.searchsorted(whole.frames, frames)
    for i, array in enumerate(got):
        column = GEOGRAPHIC[i % len(GEOGRAPHIC)]
        assert_same_bits(array, getattr(whole, column)[rows], f"reader {i}: {column}")


def test_a_scene_let_go_while_another_thread_evaluates_waits_its_turn(program_runs):
    """Letting a scene go takes the host lock too; it waits, without the GIL, for a long evaluation."""
    busy = qvhost.load(EXAMPLES / "path_position_mode.json")
    out = []
    worker = threading.Thread(target=lambda: out.append(busy.evaluate()))
    other = qvhost.load(EXAMPLES / "orbit.json")
    worker.start()
    time.sleep(0.02)
    del other  # the last reference: the scene goes now, while the worker evaluates
    worker.join()
    assert_tracks_equal(out[0], program_runs("path_position_mode"))
