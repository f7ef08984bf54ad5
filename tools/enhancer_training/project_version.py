"""The project's version, as the top-level CMakeLists.txt states it, for the
Python tools' --version."""
import os
import re

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version():
    try:
        with open(os.path.join(_ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            match = re.search(r"project\(zelpra VERSION ([0-9.]+)", f.read())
    except OSError:
        match = None
    return match.group(1) if match else "unknown"
