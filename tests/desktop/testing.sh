# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the desktop tests: runs the meter, keeps what it said, counts
# checks. Each test ends with `finish`, whose status is the test's.
set -uo pipefail
scratch="$(mktemp -d "${TMPDIR:-/tmp}/pelorin-desktop.XXXXXX")"
meter=""
# A meter a failed check left running goes too.
trap '[ -n "$meter" ] && kill -9 "$meter" 2>/dev/null; rm -rf "$scratch"' EXIT
checks=0 failures=0 status="" out="" err=""
# Qt wants a private runtime folder, and says so when there is none.
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"
# Leaks of the sound library's plugins are matched by where they were made.
export LSAN_OPTIONS="${LSAN_OPTIONS:-}:fast_unwind_on_malloc=0"

# run COMMAND...: sets status, out and err; a command still running after a
# minute is stopped (status 124).
run() {
  timeout -k 5 60 "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out="$(cat "$scratch/out")" err="$(cat "$scratch/err")"
}

# expect DESCRIPTION TEST...: counts one check; prints what was seen when
# TEST fails.
expect() {
  local what="$1"; shift
  checks=$((checks + 1))
  if ! "$@"; then
    failures=$((failures + 1))
    printf 'FAILED: %s\n  status: %s\n  stdout: %s\n  stderr: %s\n' "$what" "$status" "$out" "$err"
  fi
}

matches() { [[ "$1" =~ $2 ]]; }

# wait_caught PID SIGNAL: waits (10 s at most) until the process handles the
# signal itself, as /proc tells; false if it never does.
wait_caught() {
  local mask bit
  bit=$(( 1 << ($(kill -l "$2") - 1) ))
  for _ in $(seq 100); do
    mask="$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)" || return 1
    [ -n "$mask" ] && (( 16#$mask & bit )) && return 0
    sleep 0.1
  done
  return 1
}

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ] && [ "$checks" -gt 0 ]
}

# start_meter ARG...: starts the meter in the background, its output in
# $scratch/meter.out and .err; sets meter to its process id.
start_meter() {
  "$pelorin" "$@" >"$scratch/meter.out" 2>"$scratch/meter.err" &
  meter=$!
}

# wait_printed FIELD: waits (20 s at most) until the meter printed a line
# with the tab-separated field FIELD (the feed's strongest bin, for one).
wait_printed() {
  for _ in $(seq 200); do
    awk -F '\t' -v f="$1" '{ for (i = 1; i <= NF; i++) if ($i == f) found = 1 } END { exit !found }' \
      "$scratch/meter.out" && return 0
    kill -0 "$meter" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# stop_meter SIGNAL: sends it and waits (10 s at most) for the meter to end;
# sets status, out and err as run does (status "hung" when it did not end).
stop_meter() {
  kill "-$1" "$meter" 2>/dev/null
  status=hung
  for _ in $(seq 100); do
    if ! kill -0 "$meter" 2>/dev/null; then
      wait "$meter"
      status=$?
      break
    fi
    sleep 0.1
  done
  [ "$status" = hung ] && kill -9 "$meter" 2>/dev/null && wait "$meter" 2>/dev/null
  out="$(cat "$scratch/meter.out")" err="$(cat "$scratch/meter.err")"
}
