#!/usr/bin/env bash
# Where a run's threads spend their time, apart from the CPU: records the scheduler system-wide
# (perf sched) while COMMAND runs and sums, for the process's main thread and for its other
# threads, the time on a CPU, asleep (blocked on a lock, a condition or I/O), preempted (runnable
# but switched out for another task) and woken but waiting for a CPU, with the number of switches;
# then the time from the process's first slice to its first other thread's, and from the other
# threads' last slice to the process's end (the run's start and end).
# Usage: bench/thread_waits.sh [--slices FILE] [--samples FILE [--frequency HZ]] COMMAND [ARGUMENT...]
#   (as root, or with perf_event_paranoid <= 1)
# --slices writes each slice of the process's threads into FILE, one a line: the thread's id and,
# in seconds, since when it was runnable (woken or preempted), since when on a CPU, and the end.
# --samples also samples the call stacks on every processor (HZ times a second, default 10000) in
# the same recording, and keeps it in FILE, for `perf script -i FILE` (the slices' threads are the
# process's). Sampling slows the run down: time the run without it.
# For example, the CLI at two jobs on small pictures against the whole-file loop at two threads:
#   bench/thread_waits.sh build-release/bin/tamblewick-cli -j 2 -q 50 SMALL OUT
#   bench/thread_waits.sh build-release/bin/whole_file_loop SMALL OUT 50 2
set -euo pipefail
usage="Usage: bench/thread_waits.sh [--slices FILE] [--samples FILE [--frequency HZ]] COMMAND [ARGUMENT...]"
slices="" samples="" frequency=10000
while [ $# -gt 1 ]; do
  case $1 in
    --slices) slices=$2 ;;
    --samples) samples=$2 ;;
    --frequency) frequency=$2 ;;
    *) break ;;
  esac
  shift 2
done
(($#)) || { echo "$usage" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

data=$scratch/sched.data sampling=()
# Sampled system-wide like the scheduler: a sampler that follows the process into each new thread
# (perf record COMMAND) slows its threads' start and end down far more.
[ -n "$samples" ] && data=$samples sampling=(-e "cpu-clock/period=$((1000000000 / frequency)),call-graph=dwarf,stack-size=8192/")
# The process's own id, known before it starts, so that only its threads are counted.
# shellcheck disable=SC2016 # the inner shell expands them
perf sched record -q -o "$data" "${sampling[@]}" -- sh -c 'echo $$ >"$0"; exec "$@"' "$scratch/pid" "$@" >/dev/null
pid=$(cat "$scratch/pid")

# A line's wait time is the time off a CPU before that slice, the scheduling delay (woken, waiting
# for a CPU) included; its state is the one the slice ended in, so the wait before the next slice
# of the same thread was sleep (S, D) or preemption (R).
perf sched timehist --state -i "$data" 2>/dev/null | awk -v pid="$pid" -v slices="$slices" '
  NR > 3 {
    name = $3
    main = name ~ "\\[" pid "\\]"
    if (!main && name !~ "/" pid "\\]") next
    role = main ? "main thread" : "other threads"
    preemptedBefore = (name in last) && last[name] == "R"
    if (name in last) { if (preemptedBefore) preempted[role] += $4; else asleep[role] += $4 - $5 }
    woken[role] += $5; run[role] += $6; switches[role]++; last[name] = $7
    start = $1 - $6 / 1000
    if (slices != "") {
      match(name, /\[-?[0-9]+/) # -1 for a thread that has exited
      printf "%s %.6f %.6f %.6f\n", substr(name, RSTART + 1, RLENGTH - 1),
             start - (preemptedBefore ? $4 : $5) / 1000, start, $1 > slices
    }
    # The lines come in the order their slices end.
    if (!first || start < first) first = start
    if (!main) { if (!firstOther || start < firstOther) firstOther = start; lastOther = $1 }
    end = $1
  }
  END {
    printf "wall %.1f ms\n", (end - first) * 1000
    for (r in run)
      printf "%-13s on CPU %7.1f ms  asleep %7.1f ms  preempted %7.1f ms  woken, waiting for a CPU %6.1f ms  switches %d\n",
             r, run[r], asleep[r], preempted[r], woken[r], switches[r]
    if (firstOther)
      printf "start: %.1f ms to the first other thread; end: %.1f ms after the other threads last ran\n",
             (firstOther - first) * 1000, (end - lastOther) * 1000
  }'
