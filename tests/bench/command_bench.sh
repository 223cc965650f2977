#!/usr/bin/env bash
# How long "kalimbara --version" takes, beside the program proper's own
# "--version" path (Qt's, which loads every library of the program first);
# the two interleaved, median of 21 runs each, and their ratio.
set -euo pipefail
bin=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bin}
measure() { local start end; start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s%N); echo $(((end - start) / 1000)); }
command_times=() program_times=()
for _ in $(seq 21); do
  command_times+=("$(measure env -i PATH=/usr/bin:/bin "$bin/kalimbara" --version)")
  # The program proper ends at once without a display: its libraries are loaded by then.
  program_times+=("$(measure env -i PATH=/usr/bin:/bin "$bin/kalimbara-program" -platform none)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 11p; }
c=$(median "${command_times[@]}") p=$(median "${program_times[@]}")
echo "kalimbara --version: median $((c / 1000)).$(((c % 1000) / 100)) ms"
echo "program proper, loaded and ended: median $((p / 1000)).$(((p % 1000) / 100)) ms"
awk -v c="$c" -v p="$p" 'BEGIN { printf "ratio command/program: %.2f\n", c / p }'
