#!/usr/bin/env bash
# scripts/wheels.sh where pyenv's CPython 3.6-3.9 are missing: one line on stderr naming the
# missing versions, where they were looked for and how to point at them, nothing on stdout; a
# skip (exit 0) outside CI, a failure (exit 1) under CI=true. It looks for the interpreters before
# it sets up or builds anything, so this takes no time.
set -euo pipefail
cd "$(dirname "$0")/../.."

pyenv_root=$(mktemp -d)
trap 'rm -rf "$pyenv_root"' EXIT
how='install them with pyenv (or set PYENV_ROOT), or name interpreters in'
how+=' PYTHONS="/path/to/python3.6 ..."'
skipped="wheels: skipped, no wheel built"
failed="wheels: failed (CI=true needs every version)"

bad=0
cases=0
# The versions under the pyenv root, CI's value ("-" unset), the exit status, the line's start,
# the versions it names.
while read -r present ci status start missing; do
  rm -rf "$pyenv_root/versions"
  [ "$present" != - ] || present=""
  for version in ${present//,/ }; do
    mkdir -p "$pyenv_root/versions/$version/bin"
    ln -s "$(command -v python3)" "$pyenv_root/versions/$version/bin/python"
  done
  environment=(-u PYTHONS -u CI PYENV_ROOT="$pyenv_root")
  [ "$ci" = - ] || environment+=(CI="$ci")
  got=0
  env "${environment[@]}" scripts/wheels.sh >"$pyenv_root/out" 2>"$pyenv_root/err" || got=$?
  want="${!start}: no CPython ${missing//,/ } under $pyenv_root/versions: $how"
  cases=$((cases + 1))
  if [ "$got" != "$status" ] || [ -s "$pyenv_root/out" ] ||
    [ "$(cat "$pyenv_root/err")" != "$want" ]; then
    bad=$((bad + 1))
    echo "wheels_test: with ${present:-none} under the pyenv root and CI=$ci: want exit $status" \
      "and only the line \"$want\"; got exit $got, stdout:" >&2
    cat "$pyenv_root/out" >&2
    echo "wheels_test: stderr:" >&2
    cat "$pyenv_root/err" >&2
  fi
done <<'CASES'
- - 0 skipped 3.6,3.7,3.8,3.9
- true 1 failed 3.6,3.7,3.8,3.9
3.7.9 false 0 skipped 3.6,3.8,3.9
3.6.15,3.8.18,3.9.18 true 1 failed 3.7
CASES

if ((bad)); then
  echo "wheels_test: $bad of $cases cases of scripts/wheels.sh without every CPython version" \
    "went wrong" >&2
  exit 1
fi
echo "wheels_test: scripts/wheels.sh without every CPython version: all $cases cases as expected"
