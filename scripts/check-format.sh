#!/usr/bin/env bash
# Checks C++ files against .clang-format without changing them.
#
#   scripts/check-format.sh                 every C++ file of common/, engine/, core/ and app/
#   scripts/check-format.sh FILE...         just these
#   scripts/check-format.sh -l [FILE...]    names only, no diffs
#
# Prints a diff per file that clang-format would change and exits 1 if
# there is one (2 when clang-format is missing). CLANG_FORMAT picks the
# program (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

list_only=0
if [[ ${1:-} == -l ]]; then
  list_only=1
  shift
fi
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format not found (apt-get install clang-format)" >&2
  exit 2
fi

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'common/*' 'engine/*' 'core/*' 'app/*' |
    grep -E '\.(cpp|cc|h|hpp)$')
fi

changed=0
for f in "${files[@]}"; do
  if ! out=$("$format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -); then
    changed=$((changed + 1))
    if ((list_only)); then
      echo "$f"
    else
      printf '%s\n' "$out"
    fi
  fi
done
if ((changed)); then
  echo "check-format: $changed of ${#files[@]} files differ from .clang-format" >&2
  exit 1
fi
