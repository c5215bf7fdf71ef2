#!/usr/bin/env python3
"""Assembles the wheel of one CPython version from a build directory that holds that version's
module beside the core: quillon_open_api<suffix>.so and QuillonInterfacePY.so, side by side at
the top of the wheel, tagged for that interpreter. Name, version, summary and dependencies come
from pyproject.toml.

  wheel.py PYTHON BUILD_DIR OUT_DIR

PYTHON is the interpreter the wheel is for; it is asked for its tags and extension suffix. Prints
the wheel's path.
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tomllib
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORE = "QuillonInterfacePY.so"

ASK = """
import json, sys, sysconfig
print(json.dumps({
    "version": "%d.%d" % sys.version_info[:2],
    "soabi": sysconfig.get_config_var("SOABI"),
    "suffix": sysconfig.get_config_var("EXT_SUFFIX"),
    "platform": sysconfig.get_platform(),
}))
"""


def tags(python):
    found = json.loads(subprocess.run([python, "-c", ASK], check=True, stdout=subprocess.PIPE,
                                      universal_newlines=True).stdout)
    major, minor = found["version"].split(".")
    interpreter = f"cp{major}{minor}"
    # "cpython-36m-x86_64-linux-gnu" -> "cp36m"; "cpython-311-x86_64-linux-gnu" -> "cp311"
    abi = "cp" + found["soabi"].split("-")[1]
    platform = re.sub(r"[-.]", "_", found["platform"])
    return found["version"], f"{interpreter}-{abi}-{platform}", found["suffix"]


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main():
    python, build, out = sys.argv[1:4]
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        project = tomllib.load(f)["project"]
    version, tag, suffix = tags(python)
    name = re.sub(r"[-.]+", "_", project["name"])
    dist_info = f"{name}-{project['version']}.dist-info"

    metadata = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        # The module refuses every other minor version on import.
        f"Requires-Python: =={version}.*",
    ] + [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    wheel = [
        "Wheel-Version: 1.0",
        "Generator: quillon wheel.py",
        "Root-Is-Purelib: false",
        f"Tag: {tag}",
    ]
    files = []
    for built, member in ((f"quillon_open_api{suffix}", f"quillon_open_api{suffix}"),
                          (CORE, CORE)):
        with open(os.path.join(build, built), "rb") as f:
            files.append((member, f.read()))
    files.append((f"{dist_info}/METADATA", ("\n".join(metadata) + "\n").encode()))
    files.append((f"{dist_info}/WHEEL", ("\n".join(wheel) + "\n").encode()))

    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, f"{name}-{project['version']}-{tag}.whl")
    record = [record_line(member, data) for member, data in files]
    record.append(f"{dist_info}/RECORD,,")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for member, data in files:
            info = zipfile.ZipInfo(member, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if member.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
        info = zipfile.ZipInfo(f"{dist_info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        z.writestr(info, "\n".join(record) + "\n")
    print(path)


if __name__ == "__main__":
    main()
