"""pandas tables of the records, masked arrays, and what stays optional."""
import subprocess
import sys

import numpy as np
import pytest

import y16index
from bits import bits

A, B = (4, 3, 12, 9), (0, 0, 4, 3)


def frames():
    """Thermal-like frames, a flat one (a NaN in its record)
    and a full-range one."""
    rng = np.random.default_rng(11)
    stack = rng.normal(3000, 40, size=(6, 12, 16)).astype(np.uint16)
    stack[2] = 500
    stack[4] = rng.integers(0, 65536, size=(12, 16), dtype=np.uint16)
    return stack


def same_columns(table, records):
    """Every column of the table holds exactly the records' figures, in their dtype."""
    return all(table[name].dtype == records.dtype[name]
               and bits(table[name]) == bits(records[name])
               for name in y16index.FIELDS)


def test_to_dataframe_is_a_row_per_frame_in_frame_order():
    records = y16index.evaluate_many(frames(), A, B)
    table = y16index.to_dataframe(records)
    assert list(table.columns) == ["half_diff", "mean", "std_dev", "non_uniformity",
                                   "contrast_to_noise"]
    assert table.index.name == "frame" and list(table.index) == list(range(6))
    assert same_columns(table, records)
    assert np.isnan(table["contrast_to_noise"][2])
    shifted = y16index.to_dataframe(records[3:], first_frame=3)
    assert list(shifted.index) == [3, 4, 5] and same_columns(shifted, records[3:])


def test_to_dataframe_of_no_frames_has_the_columns():
    table = y16index.to_dataframe(y16index.evaluate_many(frames()[:0], A, B))
    assert len(table) == 0 and list(table.columns) == list(y16index.FIELDS)


def test_to_dataframe_refuses_what_are_not_records():
    with pytest.raises(TypeError, match="records of evaluate_many"):
        y16index.to_dataframe(np.zeros(3))


def test_without_pandas_the_error_says_what_to_install(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    with pytest.raises(ImportError, match="to_dataframe needs pandas"):
        y16index.to_dataframe(y16index.evaluate_many(frames(), A, B))


def test_importing_the_package_loads_neither_pandas_nor_dask():
    probe = "import sys, y16index; print(sorted({'pandas', 'dask'} & set(sys.modules)))"
    result = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "[]"


@pytest.mark.parametrize("call", [
    lambda: y16index.evaluate(np.ma.masked_equal(frames()[0], 3000), A, B),
    lambda: y16index.evaluate(np.ma.masked_array(frames()[0]), A, B),        # no mask set
    lambda: y16index.evaluate(np.ma.masked_array(frames()[0].ravel()), A, B, width=16, height=12),
    lambda: y16index.evaluate_many(np.ma.masked_greater(frames(), 4000), A, B),
], ids=["masked frame", "empty mask", "masked buffer", "masked stack"])
def test_masked_arrays_are_refused(call):
    with pytest.raises(TypeError, match="masked arrays are not accepted"):
        call()
