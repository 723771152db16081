# SPDX-License-Identifier: Apache-2.0
# `cmake --install` puts the module, the add-on, the host libraries and the plug-ins under a
# prefix; Python imports the module from there with PYTHONPATH alone, and it loads nothing of the
# build tree. Uses the standard library and pytest.
import os
import subprocess
import sys

import pytest

from conftest import EXAMPLES


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    cmake, build = os.environ.get("CMAKE"), os.environ.get("QV_BINARY_DIR")
    if not cmake or not build:
        pytest.fail("CMAKE and QV_BINARY_DIR must name cmake and the build directory")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([cmake, "--install", build, "--prefix", prefix, "--component", "python"],
                   check=True, capture_output=True)
    return prefix


SCRIPT = """
import sys, qvhost
scene = qvhost.load(sys.argv[1])
tracks = scene.evaluate(frames=[0, 720])
maps = open("/proc/self/maps").read()
loaded = sorted({line.split()[-1] for line in maps.splitlines()
                 if "mojo" in line or "QV_" in line or "qvhost" in line})
print(qvhost.__file__)
print(qvhost.plugin_directory())
print(tracks.position[1, 0].tolist())
print("\\n".join(loaded))
"""


def test_the_installed_module_imports_with_pythonpath_alone(prefix):
    site = prefix / "lib" / "python3" / "dist-packages"
    # Nothing of the build's environment but the sanitizer runtimes (asan preset).
    env = {k: v for k, v in os.environ.items() if k == "LD_PRELOAD" or k.endswith("SAN_OPTIONS")}
    env.update(PATH="/usr/bin:/bin", PYTHONPATH=str(site))
    done = subprocess.run([sys.executable, "-c", SCRIPT, EXAMPLES / "orbit.json"], env=env,
                          capture_output=True, text=True, cwd=prefix)
    assert done.returncode == 0, done.stderr
    module, plugins, position, *loaded = done.stdout.splitlines()
    assert module.startswith(str(site / "qvhost."))
    assert plugins == str(prefix / "lib" / "qvhost" / "plugins")
    assert len(eval(position)) == 3
    # The host libraries and both modules, all from the prefix.
    names = {os.path.basename(p) for p in loaded}
    assert {"libmojo.so", "libMojoUtil.so", "QV_Mover.so", "QV_Nurbs.so"} <= names, loaded
    assert all(p.startswith(str(prefix)) for p in loaded), loaded
    assert (site / "qvhost_blender" / "__init__.py").is_file()
