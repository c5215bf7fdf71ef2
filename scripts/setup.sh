#!/usr/bin/env bash
# Installs everything the kit needs to build, test and run its sandbox on a fresh Debian machine.
# Idempotent: when everything is present it installs nothing and prints nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential pkg-config
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  nlohmann-json3-dev
  libprotobuf-dev protobuf-compiler
  libpaho-mqtt-dev
  libgtest-dev libgmock-dev
  mosquitto mosquitto-clients nginx-light tinyproxy chrony
)
PY_PACKAGES=(cryptography protobuf paho-mqtt pytest pybind11 numpy scikit-build-core cmake ninja)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Package scripts must not start services: the sandbox starts its own instances.
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# One virtual environment holds the Python side (module build, tests, sandbox).
PY=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$PY" -m venv .venv
fi
if ! .venv/bin/python - <<'PYEOF' 2>/dev/null
import cryptography, google.protobuf, paho.mqtt, pytest, pybind11, numpy, scikit_build_core
PYEOF
then
  echo "setup: installing Python packages" >&2
  .venv/bin/python -m pip install -q --disable-pip-version-check "${PY_PACKAGES[@]}" >/dev/null
fi
