"""The suite runs against the package installed from its wheel: the library
must come from inside the package, with nothing in the environment."""
import importlib.metadata
import os
import subprocess
import sys
import sysconfig

import y16index

PROBE = ("import numpy, y16index; "
         "frame = (10 * numpy.arange(4)[:, None] + numpy.arange(4)).astype(numpy.uint16); "
         "print(y16index.evaluate(frame, (2, 2, 4, 4), (0, 0, 2, 2)).half_diff); "
         "print(y16index.library_path())")


def package_folder():
    return os.path.dirname(os.path.abspath(y16index.__file__))


def test_installed_as_a_platform_wheel():
    wheel = importlib.metadata.distribution("y16index").read_text("WHEEL")
    assert "Root-Is-Purelib: false" in wheel
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert f"Tag: py3-none-{platform}" in wheel
    assert package_folder().startswith(sysconfig.get_paths()["platlib"])


def test_imports_and_evaluates_from_any_folder_with_no_environment(tmp_path):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("Y16INDEX_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    result = subprocess.run([sys.executable, "-c", PROBE], cwd=tmp_path, env=clean,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    half_diff, library = result.stdout.split()
    assert half_diff == "20"
    assert os.path.dirname(library) == package_folder()


def test_building_without_wheel_support_says_what_is_missing(tmp_path):
    setup = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "setup.py")
    hide_wheel = ("import runpy, sys; sys.modules.update(dict.fromkeys(['wheel', "
                  "'wheel.bdist_wheel', 'setuptools.command.bdist_wheel'])); "
                  f"sys.argv = ['setup.py', '--version']; runpy.run_path({setup!r})")
    result = subprocess.run([sys.executable, "-c", hide_wheel], cwd=tmp_path, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode != 0
    assert "needs the 'wheel' package" in result.stderr and "python3-wheel" in result.stderr
