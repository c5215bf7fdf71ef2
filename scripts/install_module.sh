#!/usr/bin/env bash
# Builds the Python module and the core and installs both into .venv, as `pip install .` does,
# from the packages already in .venv and with a build tree kept in build/pip for the next run.
# The long option: the pip of a Debian venv (23.0) does not know -C.
# QUILLON_WERROR=ON makes every warning in the kit's own code an error (the test command's check);
# off otherwise, so that a newer compiler's new warnings never stop the install.
set -euo pipefail
cd "$(dirname "$0")/.."
.venv/bin/python -m pip install -q --disable-pip-version-check --root-user-action=ignore \
  --no-build-isolation --no-deps --config-settings=build-dir=build/pip \
  --config-settings=cmake.define.QUILLON_WERROR="${QUILLON_WERROR:-OFF}" . || {
  echo "install_module: building the module or installing it into .venv failed (pip's output" \
    "above; scripts/setup.sh installs what the build needs)" >&2
  exit 1
}
