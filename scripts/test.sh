#!/usr/bin/env bash
# Installs what is needed, builds (the benchmarks too), and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# The benchmarks too, so that every change still compiles them.
"$top/scripts/build.sh" -DTALVINOR_BENCH=ON
cd "${BUILD_DIR:-$top/build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
