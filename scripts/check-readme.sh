#!/usr/bin/env bash
# Guards the README's commands against being mangled (a C++ formatter run over it once split
# "bash scripts/run.sh" over two lines and broke the curl examples). Not a prose linter.
# Usage: check-readme.sh [FILE]  (default: the project's README.md)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readme="${1:-$root/README.md}"
failures=0
fail() {
  echo "README check: $*" >&2
  failures=$((failures + 1))
}

first="$(head -n 1 "$readme")"
[[ "$first" =~ ^#\ [^[:space:]] ]] || fail "the first line is not a Markdown heading: '$first'"

grep -qxF '    bash scripts/run.sh' "$readme" || fail "the set-up command 'bash scripts/run.sh' is not a line of its own"
grep -qxF '    bash scripts/test.sh' "$readme" || fail "the test command 'bash scripts/test.sh' is not a line of its own"

# Every indented command that runs one of our scripts names a script that exists.
while IFS= read -r line; do
  script="$(sed -E 's/^ +bash +([^ ]+).*/\1/' <<<"$line")"
  [ -f "$root/$script" ] || fail "an indented command names a script that does not exist: '${line# *}'"
done < <(grep -E '^ {4,}bash scripts' "$readme" || true)

# Every indented curl example is whole (continued lines joined): options attached to their dash and an
# intact https:// address.
curls=0
while IFS= read -r line; do
  curls=$((curls + 1))
  [[ "$line" =~ https://[^[:space:]] ]] || fail "a curl example has no whole https:// address: '${line# *}'"
  [[ "$line" =~ [[:space:]]-[[:space:]] ]] && fail "a curl example has an option split from its dash: '${line# *}'"
done < <(awk '/\\$/ { sub(/\\$/, ""); held = held $0; next } { print held $0; held = "" }' "$readme" |
  grep -E '^ {4,}curl( |$)' || true)
[ "$curls" -gt 0 ] || fail "no curl example is left in the web API section"

# What the formatter leaves of a command split over lines: a lone dash option or a lone "/ name".
if grep -nE '^ +(- [[:alnum:]]+|/ [[:alnum:]_.-]+)$' "$readme" >&2; then
  fail "lines above look like pieces of a command split over lines"
fi

if [ "$failures" -gt 0 ]; then
  echo "README check: $failures problem(s) in $readme" >&2
  exit 1
fi
echo "README check: the heading, set-up commands and curl examples are whole."
