# Sourced by the CI scripts: `phase NAME COMMAND...` runs COMMAND and prints its wall-clock and CPU time
# (user+sys of everything it started), so a slow run shows which phase grew. With VANTOR_PHASE_LOG set, each
# phase is also appended there as "NAME WALL CPU" for scripts/ci-time's summary.

_phase_ticks=$(getconf CLK_TCK)
# CPU seconds of this shell's finished children ($$ is this shell even inside the command substitution; a
# subshell that times phases of its own sets _phase_shell to its $BASHPID).
_phase_cpu() {
  awk -v hz="$_phase_ticks" '{ sub(/^.*\) /, ""); printf "%.1f", ($14 + $15) / hz }' "/proc/${_phase_shell:-$$}/stat"
}

phase() {
  local name=$1; shift
  local t0=$EPOCHREALTIME c0 wall cpu status=0
  c0=$(_phase_cpu)
  # The status is passed on, so a caller that checks it (cmd || ...) sees a failure too.
  "$@" || status=$?
  wall=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  cpu=$(awk -v a="$c0" -v b="$(_phase_cpu)" 'BEGIN { printf "%.1f", b - a }')
  printf '== phase %-17s %8s s wall %8s s CPU (user+sys)\n' "$name" "$wall" "$cpu" >&2
  if [ -n "${VANTOR_PHASE_LOG:-}" ]; then echo "$name $wall $cpu" >> "$VANTOR_PHASE_LOG"; fi
  return $status
}
