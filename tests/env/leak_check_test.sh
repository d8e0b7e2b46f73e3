#!/usr/bin/env bash
# The leak check as test_env.sh sets it up, at a program's exit: a block held
# only from a dlopen'ed module's thread-local block is live (found from that
# block, not excused by a suppression) wherever the block lies, and the check
# itself does not fall over; a lost block is reported.
# Arguments: test_env.sh, the probe program, the module.
set -u
env_sh="$1" probe="$2" module="$3"
failed=0
# case | exit code wanted (0, or "fail" for any other) | text the output must hold
cases=(
  "held-at-page|0|placed"
  "held-elsewhere|0|placed"
  "lost|fail|Direct leak of 1337 byte(s) in 1 object(s)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r mode want text <<<"$c"
  out="$(LSAN_OPTIONS=print_suppressions=1 "$env_sh" "$probe" "$module" "$mode" 2>&1)"
  rc=$?
  problem=()
  [[ "$want" == 0 && $rc -ne 0 ]] && problem+=("exit code $rc")
  [[ "$want" == fail && $rc -eq 0 ]] && problem+=("exit code 0")
  [[ "$out" != *"$text"* ]] && problem+=("no \"$text\"")
  [[ "$want" == 0 && "$out" == *Sanitizer* ]] && problem+=("a sanitizer report")
  [[ "$out" == *"Suppressions used"* ]] && problem+=("a leak excused by a suppression")
  [[ "$out" == *"Tracer caught"* ]] && problem+=("the tracer fell over")
  if ((${#problem[@]})); then
    printf 'FAIL %s:' "$mode"; printf ' %s;' "${problem[@]}"; echo
    echo "$out" | sed 's/^/    /'
    failed=1
  else
    echo "ok   $mode"
  fi
done
exit $failed
