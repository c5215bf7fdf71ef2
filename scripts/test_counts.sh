# The counts of a test run for the test command's last line; sourced by scripts/test.sh.

# "452 passed" from ctest's "100% tests passed ... out of 452" in the run's output $1; when it
# skipped some, each with its reason, from the run's log in the build tree $2.
ctest_counts() {
  local total skips
  total=$(sed -n 's/^[0-9]*% tests passed.* out of \([0-9]*\)$/\1/p' "$1")
  total=${total:-0}
  skips=$(grep -c ' (Skipped)$' "$1" || true)
  if ((skips)); then
    echo "$total run, $skips of them skipped ($(ctest_skips "$1" "$2")), the others passed"
  else
    echo "$total passed"
  fi
}

# "Name: reason; ..." of the skipped tests of the run's output $1, the reason read from the run's
# log in the build tree $2: the text of GoogleTest's skip, else the test's last line of output.
ctest_skips() {
  local names
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
  awk -v names="$names" '
    function reason(   i, j, text) {
      for (i = 1; i <= n; i++) {
        if (out[i] !~ /: Skipped$/) continue
        text = ""
        for (j = i + 1; j <= n && out[j] != "" && out[j] !~ /^\[  SKIPPED \]/; j++) {
          text = text (text == "" ? "" : " ") out[j]
        }
        return text == "" ? "no reason given" : text
      }
      for (i = n; i >= 1; i--) if (out[i] != "") return out[i]
      return "no reason given"
    }
    BEGIN { count = split(names, wanted, "\n"); for (i = 1; i <= count; i++) skipped[wanted[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
    $0 == "Output:" { getline; collecting = 1; n = 0; next }
    collecting && $0 == "<end of output>" {
      collecting = 0
      if (name in skipped) found[name] = reason()
      next
    }
    collecting { out[++n] = $0 }
    END {
      for (i = 1; i <= count; i++) {
        text = wanted[i] ": " (wanted[i] in found ? found[wanted[i]] : "no output logged")
        printf "%s%s", (i > 1 ? "; " : ""), text
      }
    }' "$2/Testing/Temporary/LastTest.log"
}

# "416 passed, 3 skipped" from pytest's closing line in the run's output $1; the reasons of the
# skips are in pytest's short summary just above it (-rs).
pytest_counts() {
  local counts
  counts=$(sed 's/\x1b\[[0-9;]*m//g' "$1" |
    sed -n 's/^=* *\([0-9][0-9]* [a-z].*\) in [0-9.]*s.*$/\1/p' | tail -n1)
  case $counts in
    *skipped*) echo "$counts (reasons above)" ;;
    *) echo "$counts" ;;
  esac
}
