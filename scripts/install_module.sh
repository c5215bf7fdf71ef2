#!/usr/bin/env bash
# Builds the Python module and the core and installs both into .venv, as `pip install .` does,
# from the packages already in .venv and with a build tree kept in build/pip for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
.venv/bin/python -m pip install -q --disable-pip-version-check --root-user-action=ignore \
  --no-build-isolation --no-deps -C build-dir=build/pip .
