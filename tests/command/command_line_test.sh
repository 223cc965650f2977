#!/usr/bin/env bash
# The command's own options answer without a display, a sound server or any
# of the program's files: nothing is created in the user's folders.
set -euo pipefail
command=$1
version=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "command_line_test: $*" >&2; exit 1; }
run() { env -i PATH=/usr/bin:/bin HOME="$home" "$command" "$@"; }

[ "$(run --version)" = "Kalimbara $version" ] || fail "--version printed: $(run --version)"
[ "$(run -v)" = "Kalimbara $version" ] || fail "-v printed: $(run -v)"
help=$(run --help)
for option in "-h, --help" "-v, --version"; do
  grep -qF -- "$option" <<<"$help" || fail "--help does not list $option: $help"
done
grep -q "^Usage: kalimbara" <<<"$help" || fail "--help names no command: $help"
[ -z "$(ls -A "$home")" ] || fail "the options touched the user's folders: $(ls -A "$home")"

# Without those options it becomes the program, which needs a display.
if run -platform minimal-nonexistent >/dev/null 2>&1; then fail "the program started on a missing platform"; fi
echo "command_line_test: passed"
