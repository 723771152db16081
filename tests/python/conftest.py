# SPDX-License-Identifier: Apache-2.0
# Fixtures of the qvhost module's tests: the program beside the module, the examples, and
# tracks.csv read back into arrays; uses numpy and the standard library only.
import csv
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("QV_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLES = SOURCE_DIR / "examples"


def qvhost_program():
    path = os.environ.get("QVHOST")
    if not path or not os.access(path, os.X_OK):
        pytest.fail(f"QVHOST must name the qvhost program to compare with (found {path!r})")
    return path


# tracks.csv's geographic columns, each an (F, N) array of Tracks of the same name.
GEOGRAPHIC = ("longitude", "latitude", "height", "heading", "pitch", "roll")


def run_program(*args, check=True):
    """Runs qvhost with `args`; returns the CompletedProcess (text)."""
    done = subprocess.run([qvhost_program(), *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        pytest.fail(f"qvhost {' '.join(map(str, args))}: exit {done.returncode}\n{done.stderr}")
    return done


class CsvTracks:
    """tracks.csv parsed back: the same attributes as qvhost.Tracks, as float() reads the text."""

    def __init__(self, path):
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
        self.frames = np.array(sorted({int(r["frame"]) for r in rows}), dtype=np.int64)
        names = []
        for r in rows:
            if r["name"] not in names:
                names.append(r["name"])
        self.names = np.array(names)
        self.types = np.array([next(r["type"] for r in rows if r["name"] == n) for n in names])
        f_index = {f: i for i, f in enumerate(self.frames)}
        n_index = {n: i for i, n in enumerate(names)}
        shape = (len(self.frames), len(names))
        self.time = np.full(len(self.frames), np.nan)
        self.matrix = np.full(shape + (4, 4), np.nan)
        self.view = np.full(shape + (3,), np.nan)
        self.up = np.full(shape + (3,), np.nan)
        for column in GEOGRAPHIC:
            setattr(self, column, np.full(shape, np.nan))

        def numbers(row, prefix):
            return [float(row[f"{prefix}_{c}"]) if row[f"{prefix}_{c}"] else np.nan for c in "xyz"]

        for r in rows:
            i, k = f_index[int(r["frame"])], n_index[r["name"]]
            self.time[i] = float(r["time"])
            m = self.matrix[i, k]
            for axis, prefix in enumerate(("x_axis", "y_axis", "z_axis", "position")):
                m[axis, :3] = numbers(r, prefix)
            m[:, 3] = (0, 0, 0, 1)
            self.view[i, k] = numbers(r, "view")
            self.up[i, k] = numbers(r, "up")
            for column in GEOGRAPHIC:
                getattr(self, column)[i, k] = float(r[column]) if r[column] else np.nan
        self.position = self.matrix[:, :, 3, :3]


def assert_same_bits(got, want, what):
    """Equal as doubles bit for bit (so -0.0 differs from 0.0), and NaN equal to NaN whatever
    its sign and payload (tracks.csv writes every NaN as "nan")."""
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    assert got.shape == want.shape, f"{what}: shape {got.shape}, expected {want.shape}"
    differ = (got.view(np.uint64) != want.view(np.uint64)) & ~(np.isnan(got) & np.isnan(want))
    if differ.any():
        where = tuple(np.argwhere(differ)[0])
        raise AssertionError(f"{what}: {differ.sum()} values differ; first at {where}: "
                             f"{got[where]!r}, expected {want[where]!r}")


def assert_tracks_equal(got, want):
    assert list(got.names) == list(want.names)
    assert list(got.types) == list(want.types)
    assert list(got.frames) == list(want.frames)
    for what in ("time", "matrix", "position", "view", "up") + GEOGRAPHIC:
        assert_same_bits(getattr(got, what), getattr(want, what), what)


@pytest.fixture(scope="session")
def program_runs(tmp_path_factory):
    """tracks.csv of `qvhost run EXAMPLE`, each example run once per session."""
    runs = {}

    def get(example):
        if example not in runs:
            out = tmp_path_factory.mktemp("run") / example
            run_program("run", EXAMPLES / f"{example}.json", "--out", out)
            runs[example] = CsvTracks(out / "tracks.csv")
        return runs[example]

    return get
