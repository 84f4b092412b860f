#!/usr/bin/env bash
# Where a run's threads spend their time, apart from the CPU: records the scheduler system-wide
# (perf sched) while COMMAND runs and sums, for the process's main thread and for its other
# threads, the time on a CPU, asleep (blocked on a lock, a condition or I/O), preempted (runnable
# but switched out for another task) and woken but waiting for a CPU, with the number of switches;
# then the time from the process's first slice to its first other thread's, and from the other
# threads' last slice to the process's end (the run's start and end).
# Usage: bench/thread_waits.sh COMMAND [ARGUMENT...]   (as root, or with perf_event_paranoid <= 1)
# For example, the CLI at two jobs on small pictures against the whole-file loop at two threads:
#   bench/thread_waits.sh build-release/bin/tamblewick-cli -j 2 -q 50 SMALL OUT
#   bench/thread_waits.sh build-release/bin/whole_file_loop SMALL OUT 50 2
set -euo pipefail
(($#)) || { echo "Usage: bench/thread_waits.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The process's own id, known before it starts, so that only its threads are counted.
# shellcheck disable=SC2016 # the inner shell expands them
perf sched record -q -o "$scratch/sched.data" -- sh -c 'echo $$ >"$0"; exec "$@"' "$scratch/pid" "$@" >/dev/null
pid=$(cat "$scratch/pid")

# A line's wait time is the wait before that slice; its state is the one the slice ended in, so
# the wait before the next slice of the same thread was sleep (S, D) or preemption (R).
perf sched timehist --state -i "$scratch/sched.data" 2>/dev/null | awk -v pid="$pid" '
  NR > 3 {
    name = $3
    main = name ~ "\\[" pid "\\]"
    if (!main && name !~ "/" pid "\\]") next
    role = main ? "main thread" : "other threads"
    if (name in last) { if (last[name] == "R") preempted[role] += $4; else asleep[role] += $4 }
    woken[role] += $5; run[role] += $6; switches[role]++; last[name] = $7
    start = $1 - $6 / 1000
    if (!first) first = start
    if (!main) { if (!firstOther) firstOther = start; lastOther = $1 }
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
