# The steps of the test command (scripts/test), each run with its output logged and timed, and
# the summary block that ends the run: each step's result, its passed, failed and skipped test
# counts (where its output says them) and its time, then every skipped step with its reason.
# Sourced; defines run_step and print_summary and sets steps_failed when a step failed.

steps_failed=0
step_names=()
step_results=()
step_counts=()
step_seconds=()
step_skips=()
steps_log_dir=$(mktemp -d)

# "PASSED FAILED SKIPPED" of a step's log, or "- - -" when it states no counts. Understood:
# CTest's closing line (with its list of skipped tests), the end-to-end suites' "N passed, M
# failed", and GoogleTest's own closing lines.
step_counts_of() {
  local log=$1
  if grep -qE '[0-9]+ tests? failed out of [0-9]+' "$log"; then
    local total failed skipped
    total=$(grep -oE 'failed out of [0-9]+' "$log" | awk '{s += $4} END {print s + 0}')
    failed=$(grep -oE '[0-9]+ tests? failed out of' "$log" | awk '{s += $1} END {print s + 0}')
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\((Skipped|Disabled)\)$' "$log" || true)
    echo "$((total - failed - skipped)) $failed $skipped"
  elif grep -qE '^[0-9]+ passed, [0-9]+ failed$' "$log"; then
    grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | awk '{p += $1; f += $3} END {print p, f, 0}'
  elif grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$log"; then
    local passed failed skipped
    passed=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | awk '{s += $4} END {print s + 0}')
    failed=$(grep -oE '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | awk '{s += $4} END {print s + 0}')
    skipped=$(grep -oE '^\[  SKIPPED \] [0-9]+ tests?,' "$log" | awk '{s += $4} END {print s + 0}')
    echo "$passed $failed $skipped"
  else
    echo "- - -"
  fi
}

# run_step NAME LIMIT COMMAND...: runs COMMAND (its output shown as it comes and logged) with a
# time limit of LIMIT seconds (0: none). The step failed when COMMAND fails or times out; it
# was skipped when it succeeded but said "SKIPPED: reason" (its tests did not run).
run_step() {
  local name=$1 limit=$2
  shift 2
  local log
  log="$steps_log_dir/${#step_names[@]}.log"
  echo "== $name"
  local started=$SECONDS rc
  # The command's own exit status (not tee's), whatever the caller's errexit and pipefail.
  {
    local code=0
    if [ "$limit" -gt 0 ]; then
      timeout --kill-after=20 "$limit" "$@" 2>&1 || code=$?
    else
      "$@" 2>&1 || code=$?
    fi
    echo "$code" >"$log.rc"
  } | tee "$log"
  rc=$(cat "$log.rc")
  local result=passed
  if [ "$rc" -eq 124 ] && [ "$limit" -gt 0 ]; then
    result="FAILED (timed out after $limit s)"
    echo "FAILED: $name did not finish within $limit s"
  elif [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc)"
  elif grep -qE '^SKIPPED: ' "$log"; then
    result=SKIPPED
    while IFS= read -r line; do step_skips+=("$name: ${line#SKIPPED: }"); done < <(grep -E '^SKIPPED: ' "$log")
  fi
  [ "$rc" -eq 0 ] || steps_failed=1
  step_names+=("$name")
  step_results+=("$result")
  step_counts+=("$(step_counts_of "$log")")
  step_seconds+=($((SECONDS - started)))
  return 0
}

# The summary block: one line per step, the totals, the skipped steps with their reasons.
print_summary() {
  local i passed failed skipped total_p=0 total_f=0 total_s=0 total_t=0
  echo
  echo "== summary"
  printf '%-44s %-30s %7s %7s %8s %7s\n' step result passed failed skipped time
  for i in "${!step_names[@]}"; do
    read -r passed failed skipped <<<"${step_counts[$i]}"
    printf '%-44s %-30s %7s %7s %8s %6ss\n' "${step_names[$i]}" "${step_results[$i]}" "$passed" "$failed" \
      "$skipped" "${step_seconds[$i]}"
    [ "$passed" = - ] || total_p=$((total_p + passed))
    [ "$failed" = - ] || total_f=$((total_f + failed))
    [ "$skipped" = - ] || total_s=$((total_s + skipped))
    total_t=$((total_t + step_seconds[i]))
  done
  printf '%-44s %-30s %7s %7s %8s %6ss\n' "all ${#step_names[@]} steps" "" "$total_p" "$total_f" "$total_s" "$total_t"
  if [ ${#step_skips[@]} -gt 0 ]; then
    echo "Skipped (these tests did not run):"
    for i in "${step_skips[@]}"; do echo "  $i"; done
  fi
  if [ "$steps_failed" -ne 0 ]; then
    echo "Some tests failed."
  elif [ ${#step_skips[@]} -gt 0 ]; then
    echo "Every step that ran passed; ${#step_skips[@]} skipped."
  else
    echo "Every step passed."
  fi
  rm -rf "$steps_log_dir"
}
