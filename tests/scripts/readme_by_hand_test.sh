#!/usr/bin/env bash
# The README's by-hand commands work as written after scripts/setup.sh on a fresh Debian machine,
# whose PATH is the standard one (not .venv/bin): every program they run from the PATH comes
# from a package that setup.sh installs or that the README names as already there, and the plain
# CMake build configures with what is found on that PATH, the module too with .venv's interpreter
# (building them takes minutes: not here).
set -euo pipefail
cd "$(dirname "$0")/../.."

standard_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# A program the README's commands run from the PATH -> the package that brings it.
declare -A provider=(
  [cmake]=cmake
  [ninja]=ninja-build       # the plain build's generator
  [cc]=build-essential
  [install]=coreutils
  [mkdir]=coreutils
  [pip]=python3-pip
  [valgrind]=valgrind       # memcheck on one's own C program
)
# Packages the README assumes (git, python3 with venv and pip) or that every Debian has.
given=" python3-pip coreutils "

apt_packages=" $(sed -n '/^APT_PACKAGES=(/,/^)/p' scripts/setup.sh | sed '1d;$d' | tr -s ' \n' '  ') "
# The indented command lines, outside fenced code blocks.
commands=$(awk '/^```/ { fenced = !fenced; next } !fenced && /^    [^ ]/' README.md)

bad=0
fail() {
  echo "readme_by_hand_test: $*" >&2
  bad=$((bad + 1))
}

programs=(ninja)  # run by cmake, named by no command line
while read -r program; do
  programs+=("$program")
done < <(printf '%s\n' "$commands" | sed 's/#.*//; s/&&/\n/g; s/;/\n/g' |
  awk '{ print $1 }' | grep -v -e '/' -e '^$' -e '^set$' -e '^export$' -e '^\.$' | sort -u)

for program in "${programs[@]}"; do
  package=${provider[$program]:-}
  if [ -z "$package" ]; then
    fail "the README runs \"$program\": name the package that brings it in this test's table"
    continue
  fi
  case "$apt_packages$given" in
    *" $package "*) ;;
    *) fail "\"$program\" comes from $package, which scripts/setup.sh does not install" \
      "(add it to APT_PACKAGES)" ;;
  esac
  env -i PATH="$standard_path" sh -c "command -v $program" >/dev/null ||
    fail "\"$program\" is not on the standard PATH ($standard_path) after scripts/setup.sh"
done

trees=()
trap 'rm -rf "${trees[@]}"' EXIT
# Runs a configure line of the README with the standard PATH from the repository's root, into a
# directory of its own in place of `build`; its output in $out.
configure_alone() {
  local tree
  tree=$(mktemp -d)
  trees+=("$tree")
  configured=$tree
  out=$(env -i PATH="$standard_path" HOME="$HOME" bash -c "${1/-B build/-B $tree}" 2>&1)
}

# The plain build's configure step, as written but into a directory of its own.
configure=$(printf '%s\n' "$commands" | sed -n 's/^ *\(cmake -S \. -B build -G Ninja\) && .*/\1/p' |
  head -n1)
if [ -z "$configure" ]; then
  fail "the README has no plain build \"cmake -S . -B build -G Ninja && ...\""
elif ! configure_alone "$configure"; then
  printf '%s\n' "$out" >&2
  fail "the README's \"$configure\" fails with the standard PATH (its output above)"
else
  # Where it leaves the module out, the README quotes why, and its configure for the module
  # (with .venv's interpreter, which has pybind11) builds it.
  not_built=$(printf '%s\n' "$out" | sed -n 's/^-- \(pybind11 not found: .*\)/\1/p')
  if [ -n "$not_built" ] && ! tr -s ' \n' '  ' <README.md | grep -qF "\"$not_built\""; then
    fail "the plain build says \"$not_built\": the README does not quote it"
  fi
  module=$(printf '%s\n' "$commands" |
    sed -n 's/^ *\(cmake -S \. -B build -G Ninja -D.*QUILLON_BUILD_PYTHON=ON\)\( && .*\)\{0,1\}$/\1/p' |
    head -n1)
  if [ -z "$module" ]; then
    fail "the README has no plain build of the module (\"cmake ... -DQUILLON_BUILD_PYTHON=ON\")"
  elif ! configure_alone "$module" ||
    ! grep -qx 'QUILLON_BUILD_PYTHON:BOOL=ON' "$configured/CMakeCache.txt" ||
    printf '%s\n' "$out" | grep -q "not built"; then
    printf '%s\n' "$out" >&2
    fail "the README's \"$module\" does not configure the module with the standard PATH"
  fi
fi

if ((bad)); then
  exit 1
fi
echo "readme_by_hand_test: ${#programs[@]} programs of the README's commands come from" \
  "installed packages on the standard PATH, and its plain build configures, with the module too"
