"""Where the package finds libGetIndexofY16, checked in fresh interpreters."""
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import y16index

PROBE = ("import numpy, y16index; "
         "y16index.evaluate(numpy.zeros((2, 2), numpy.uint16), (0, 0, 1, 1), (0, 0, 1, 1)); "
         "print(y16index.library_path())")


def run(package_parent, **env):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("Y16INDEX_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    clean.update(env, PYTHONPATH=str(package_parent))
    return subprocess.run([sys.executable, "-c", PROBE], env=clean, capture_output=True,
                          text=True, timeout=60)


@pytest.fixture
def library():
    path = y16index.library_path()
    assert os.path.isfile(path), "the tests need the library named by a full path"
    return path


@pytest.fixture
def package_copy(tmp_path):
    """A copy of the package with no library beside it."""
    shutil.copytree(os.path.dirname(y16index.__file__), tmp_path / "y16index",
                    ignore=shutil.ignore_patterns("__pycache__", "*GetIndexofY16*"))
    return tmp_path


def test_environment_variable_comes_first(package_copy, library):
    beside = package_copy / "y16index" / "libGetIndexofY16.so.1"
    shutil.copy(library, beside)
    result = run(package_copy, Y16INDEX_LIBRARY=library)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == library


def test_a_library_beside_the_package_is_found(package_copy, library):
    beside = package_copy / "y16index" / "libGetIndexofY16.so.1"
    shutil.copy(library, beside)
    result = run(package_copy)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(beside)


def test_the_loader_search_path_is_used_last(package_copy, library):
    result = run(package_copy, LD_LIBRARY_PATH=os.path.dirname(library))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "libGetIndexofY16.so.1"


def test_a_wrong_environment_variable_is_an_error_not_a_fallback(package_copy, library):
    result = run(package_copy, Y16INDEX_LIBRARY=str(package_copy / "missing.so"),
                 LD_LIBRARY_PATH=os.path.dirname(library))
    assert result.returncode != 0
    assert "Y16INDEX_LIBRARY=" + str(package_copy / "missing.so") in result.stderr


def test_when_nothing_is_found_the_error_lists_where_it_looked(package_copy):
    result = run(package_copy)
    assert result.returncode != 0
    assert "Y16INDEX_LIBRARY: not set" in result.stderr
    assert str(package_copy / "y16index" / "libGetIndexofY16.so.1") in result.stderr
    assert "loader's search path" in result.stderr


def test_without_the_stack_loop_evaluate_many_loops_in_python(package_copy, library):
    # A plain copy of the package folder has no stack loop built beside it.
    for name in os.listdir(package_copy / "y16index"):
        if name.startswith("y16index_stack"):
            os.remove(package_copy / "y16index" / name)
    probe = ("import sys, numpy, y16index; "
             "stack = numpy.random.default_rng(5).integers(0, 65536, (7, 6, 9), numpy.uint16); "
             "r = y16index.evaluate_many(stack, (1, 2, 8, 6), (0, 0, 3, 3)); "
             "sys.stdout.write(' '.join(r[name].tobytes().hex() for name in y16index.FIELDS))")
    clean = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    clean.update(Y16INDEX_LIBRARY=library, PYTHONPATH=str(package_copy))
    result = subprocess.run([sys.executable, "-c", probe], env=clean, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    stack = np.random.default_rng(5).integers(0, 65536, (7, 6, 9), np.uint16)
    records = y16index.evaluate_many(stack, (1, 2, 8, 6), (0, 0, 3, 3))
    # Field by field: the padding after half_diff holds whatever the call left.
    assert result.stdout == " ".join(records[name].tobytes().hex() for name in y16index.FIELDS)
