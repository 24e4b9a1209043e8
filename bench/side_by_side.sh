#!/usr/bin/env bash
# Runs two physbench binaries in turn, round after round, on the same scenes and thread counts,
# and prints each one's median of the rounds' ms_per_step_median, with the load average (1 minute)
# at the end of every round. --busy N runs N busy loops beside every run.
#
#   bench/side_by_side.sh [--rounds R] [--busy N] [--threads "1 8"] BEFORE AFTER "SCENE ARGS" ...
#   bench/side_by_side.sh --rounds 5 old/physbench build/physbench "--scene grid --verts 10000 --no-breaks"
set -euo pipefail
rounds=5
busy=0
threads="1 8"
while [[ $# -gt 0 && $1 == --* ]]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --busy) busy=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        *) echo "side_by_side: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ $# -ge 3 ]] || { echo "usage: side_by_side.sh [--rounds R] [--busy N] [--threads \"1 8\"] BEFORE AFTER \"SCENE ARGS\" ..." >&2; exit 2; }
before=$1 after=$2
shift 2

results=$(mktemp)
loops=()
trap '[[ ${#loops[@]} -eq 0 ]] || kill "${loops[@]}" 2>/dev/null; rm -f "$results"' EXIT
for ((i = 0; i < busy; ++i)); do
    sh -c 'while :; do :; done' &
    loops+=($!)
done
for ((r = 1; r <= rounds; ++r)); do
    for scene in "$@"; do
        for t in $threads; do
            for side in before after; do
                binary=$before
                [[ $side == after ]] && binary=$after
                # shellcheck disable=SC2086
                ms=$("$binary" $scene --threads "$t" | awk '/^ms_per_step_median:/ { print $2 }')
                printf '%s\t%s\t%s\t%s\n' "$scene" "$t" "$side" "$ms" >>"$results"
            done
        done
    done
    echo "round $r: load $(cut -d' ' -f1 /proc/loadavg)"
done

# The median of each scene, thread count and side over the rounds.
sort -t$'\t' -k1,1 -k2,2n -k3,3 -k4,4g "$results" | awk -F'\t' '
    function flush() { if (n) printf "%-40s %2s threads %-6s %8.3f ms  (%s)\n", key1, key2, key3, v[int((n + 1) / 2)], all; n = 0; all = "" }
    { key = $1 FS $2 FS $3; if (key != last) { flush(); last = key; key1 = $1; key2 = $2; key3 = $3 } v[++n] = $4; all = all (all ? " " : "") $4 }
    END { flush() }'
