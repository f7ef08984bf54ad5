"""Enhancer model files (ZEMD) as named NumPy tables.

The table order, types and sizes come from enhancer_model_gen --list-tables,
so the C++ layout stays the only definition of the format.
"""
import subprocess
import numpy as np

HEADER_BYTES = 16


def table_layout(model_gen):
    """[(file name, dtype, count)] in file order."""
    out = subprocess.run([model_gen, '--list-tables'], check=True,
                         capture_output=True, text=True).stdout
    layout = []
    for line in out.splitlines():
        name, kind, count = line.split('\t')
        layout.append((name, np.dtype(kind).newbyteorder('<'), int(count)))
    return layout


def key(file_name):
    return file_name[:-len('.bin')]


def read_model(path, layout):
    """{table key: array} from a model file."""
    data = open(path, 'rb').read()
    at = HEADER_BYTES
    tables = {}
    for name, dtype, count in layout:
        tables[key(name)] = np.frombuffer(data, dtype, count, at).copy()
        at += dtype.itemsize * count
    if at != len(data):
        raise ValueError(f'{path}: size does not match the table layout')
    return tables


def write_tables(tables, folder, layout):
    """One raw little-endian file per table, as enhancer_model_gen --tables reads."""
    for name, dtype, count in layout:
        values = np.ascontiguousarray(tables[key(name)], dtype=dtype).reshape(-1)
        if values.size != count:
            raise ValueError(f'{name}: {values.size} values, expected {count}')
        values.tofile(f'{folder}/{name}')


def build_model(tables, folder, out, model_gen, layout):
    write_tables(tables, folder, layout)
    subprocess.run([model_gen, '--tables', folder, out], check=True)
