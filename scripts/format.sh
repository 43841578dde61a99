#!/bin/sh
# Formats the project's C and C++ sources with clang-format 14: the root
# .clang-format, and the 2-space one of the media layer, the client and the
# parts beneath or beside them (veltrixsource/live555/.clang-format).
#
#   scripts/format.sh           formats every source in place
#   scripts/format.sh --check   changes nothing; names every source that is not
#                               formatted and fails if there is one
#   scripts/format.sh --list    prints the sources, one a line
#
# The sources are the *.c *.cc *.cpp *.h *.hh *.hpp files git knows (tracked,
# or new and not ignored), so build trees are never among them; nothing else
# of the tree (fuzz corpora, golden *.inc data, scripts) is. This list is the
# only one: scripts/test.sh runs --check.
#
# Other formatter versions format some constructs differently, so another
# major version is refused; CLANG_FORMAT names the program to run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cf=${CLANG_FORMAT:-clang-format}

sources() {
  git ls-files --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hh' '*.hpp' ':!:*/corpus/*' |
    while IFS= read -r f; do
      # Files removed from the work tree but still in the index are skipped.
      [ -f "$f" ] && printf '%s\n' "$f"
    done
}

git rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
  echo "format.sh: $root is not a git work tree; the sources are the files git knows" >&2
  exit 2
}

mode=${1:-format}
case $mode in
  format | --check | --list) ;;
  *) echo "usage: scripts/format.sh [--check | --list]" >&2; exit 2 ;;
esac
if [ "$mode" = --list ]; then
  sources
  exit 0
fi

command -v "$cf" >/dev/null 2>&1 || {
  echo "format.sh: $cf is not installed (Debian package clang-format)" >&2
  exit 2
}
version=$("$cf" --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "format.sh: needs clang-format 14, $cf is version ${version:-unknown}" >&2
  exit 2
fi

jobs=$(nproc 2>/dev/null || echo 4)
list=$(mktemp)
trap 'rm -f "$list"' EXIT
sources >"$list"
[ -s "$list" ] || { echo "format.sh: no sources found" >&2; exit 2; }

if [ "$mode" = format ]; then
  tr '\n' '\0' <"$list" | xargs -0 -r -P "$jobs" -n 32 "$cf" -i
  exit 0
fi

# --check: each unformatted file's name, then the formatter's first complaints.
bad=$(tr '\n' '\0' <"$list" | xargs -0 -r -P "$jobs" -n 32 sh -c '
  for f; do "$0" --dry-run -Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"; done' "$cf" | sort)
if [ -z "$bad" ]; then
  echo "format.sh: all $(wc -l <"$list") sources are formatted"
  exit 0
fi
n=$(printf '%s\n' "$bad" | wc -l)
echo "format.sh: $n of $(wc -l <"$list") sources are not formatted as .clang-format asks:" >&2
printf '%s\n' "$bad" | sed 's/^/  /' >&2
first=$(printf '%s\n' "$bad" | head -n 1)
echo "format.sh: the first of them, as clang-format reports it:" >&2
"$cf" --dry-run "$first" 2>&1 | head -n 20 >&2
echo "format.sh: scripts/format.sh formats them in place" >&2
exit 1
