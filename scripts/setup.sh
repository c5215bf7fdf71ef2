#!/usr/bin/env bash
# Installs everything the kit needs to build, test and run its sandbox on a fresh Debian machine.
# Needs git and python3 with venv and pip already there (PYTHON picks another interpreter).
# Idempotent: when everything is present it installs nothing and prints nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "setup: $*" >&2
  exit 1
}

# cmake and ninja-build: the README's plain build runs them from the standard PATH (.venv's own
# serve the module's install); Debian 12's cmake is 3.25, the least the build takes.
APT_PACKAGES=(
  build-essential pkg-config cmake ninja-build
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  nlohmann-json3-dev
  libprotobuf-dev protobuf-compiler
  libpaho-mqtt-dev
  libgtest-dev libgmock-dev valgrind
  mosquitto mosquitto-clients nginx-light tinyproxy chrony
)
# One pybind11 builds the module for every CPython version of the kit: 2.12 is its last release
# for 3.6 and supports every later one up to 3.12.
PYBIND11=2.12.1
PY_PACKAGES=(cryptography protobuf paho-mqtt pytest "pybind11==$PYBIND11" numpy scikit-build-core
  cmake ninja)

# The interpreter that builds the module (the one .venv is made from) needs its C headers. A
# Debian interpreter has them in its own -dev package; any other must come with them.
PY=${PYTHON:-python3}
py=$PY
[ ! -x .venv/bin/python ] || py=.venv/bin/python
py_include=$("$py" -c 'import sysconfig; print(sysconfig.get_path("include"))') ||
  fail "$py does not run as a Python interpreter: set PYTHON to one"
if [ ! -f "$py_include/Python.h" ]; then
  py_binary=$(readlink -f "$(command -v "$py")")
  if dpkg-query -S "$py_binary" >/dev/null 2>&1; then
    APT_PACKAGES+=("python$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')-dev")
  else
    fail "$py_binary has no C headers ($py_include/Python.h missing):" \
      "set PYTHON to an interpreter that has them"
  fi
fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Package scripts must not start services: the sandbox starts its own instances.
  { printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null &&
    $SUDO chmod +x /usr/sbin/policy-rc.d; } ||
    fail "could not write /usr/sbin/policy-rc.d (run as root or as a user who may use sudo)"
  $SUDO apt-get update -qq >/dev/null || fail "apt-get update failed (its errors above)"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    fail "apt-get could not install ${missing[*]} (its errors above)"
fi

# One virtual environment holds the Python side (module build, tests, sandbox).
# A venv that failed half-way is removed: the next run makes it anew.
if [ ! -x .venv/bin/python ]; then
  "$PY" -m venv .venv || {
    rm -rf .venv
    fail "$PY could not make .venv (on Debian: apt-get install python3-venv)"
  }
fi
if ! .venv/bin/python - "$PYBIND11" <<'PYEOF' 2>/dev/null
import sys
import cryptography, google.protobuf, paho.mqtt, pytest, pybind11, numpy, scikit_build_core
assert pybind11.__version__ == sys.argv[1]
PYEOF
then
  echo "setup: installing Python packages" >&2
  .venv/bin/python -m pip install -q --disable-pip-version-check "${PY_PACKAGES[@]}" >/dev/null ||
    fail "pip could not install ${PY_PACKAGES[*]} into .venv (its errors above)"
fi
