#!/usr/bin/env bash
# Every C++ file of the project is formatted as .clang-format says.
set -euo pipefail
root=${1:?usage: format_test.sh PROJECT_ROOT}
cd "$root"
status=0
while IFS= read -r -d '' file; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || {
        echo "not formatted: $file (run clang-format -i on it)"
        status=1
    }
done < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $status
