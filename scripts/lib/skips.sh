# Which tests a ctest run skipped, and whether CI may skip them. Sourced by trees.sh.
#
# A test program that ctest runs as one test (CI's sanitizer tree) exits 0 when some of its
# tests skip, and ctest calls it passed; so the skips are read from what each test printed.
# Those of GoogleTest come out as "[  SKIPPED ] Suite.Name (0 ms)" after the reason; a ctest
# test skipped as a whole (its SKIP_RETURN_CODE) is in ctest's own summary, with the reason as
# its last line of output.

# skipped_tests TREE CTEST_OUTPUT: one line per skipped test, its name, a tab and the reason.
skipped_tests() {
  local tree=$1 ctest_output=$2
  local log="$tree/Testing/Temporary/LastTest.log"
  {
    [ -f "$log" ] && awk '
      /^[0-9]+\/[0-9]+ Test: / { ctest = $3; last = "" }
      /^\[ RUN      \] / { reason = ""; awaiting = 0 }
      awaiting && !/^\[  SKIPPED \] / { reason = $0; awaiting = 0 }
      /: Skipped$/ { awaiting = 1 }
      /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
        printf "%s\t%s\n", $4, (reason == "" ? "no reason given" : reason)
        gtest[$4] = 1
      }
      /^<end of output>$/ { ended[ctest] = last }
      NF { last = $0 }
      END {
        # ctest tests skipped as a whole, named in the summary, which comes after the log.
        while ((getline line < summary) > 0) {
          if (line ~ /^The following tests did not run:/) listing = 1
          else if (listing && line ~ /\(Skipped\)$/) {
            sub(/^[ \t]*[0-9]+ - /, "", line); sub(/ \(Skipped\)$/, "", line)
            if (!(line in gtest)) printf "%s\t%s\n", line, ended[line]
          }
        }
      }' summary="$ctest_output" "$log"
  } | sort -u
}

# The tests that CI may skip: the first word of each line of scripts/allowed-skips.
allowed_skips() {
  sed -e 's/#.*//' "$repo/scripts/allowed-skips" | awk 'NF { print $1 }'
}

# check_skips TREE CTEST_OUTPUT: lists every skipped test with its reason; in CI (CI set, as .ci/run
# sets it) fails when one of them is not among those CI's machine cannot run.
check_skips() {
  local skipped unexpected
  skipped=$(skipped_tests "$@")
  [ -n "$skipped" ] || return 0
  echo "== skipped, with the reason:"
  echo "$skipped" | sed 's/\t/: /; s/^/  /'
  case "${CI:-}" in '' | false | 0) return 0 ;; esac
  unexpected=$(echo "$skipped" | cut -f1 | grep -vxF -f <(allowed_skips) || true)
  if [ -n "$unexpected" ]; then
    echo "== SKIPPED, though CI's machine can run them (this fails the run; scripts/allowed-skips lists those it cannot): $(echo "$unexpected" | tr '\n' ' ')"
    return 1
  fi
}
