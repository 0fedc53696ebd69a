# Sourced by the runners that time a program on the reference orders table.
# anchor_setup NAME [BUILD_DIR] [ANCHORS_DIR] sets bench to the program NAME
# of the build folder (default: build beside the source tree, so root must
# be set), copies the reference folder (default: ../shared/anchors beside
# the source tree) to a temporary folder (work) that goes on exit, and
# changes to it. anchor_table does the same and writes data/orders.csv and
# data/orders.sqlite there with ROWS rows (environment, default 1000000),
# or links the table of the folder DATA.
anchor_setup() {
  build=${2:-$root/build}
  anchors=${3:-$root/../shared/anchors}
  build=$(cd "$build" && pwd)
  anchors=$(cd "$anchors" && pwd)
  bench="$build/bench/$1"
  [ -x "$bench" ] || { echo "build the $1 target first ($bench)" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp -r "$anchors"/. "$work"
  cd "$work"
}

# anchor_npm installs DuckDB's package in the copied reference folder or stops.
anchor_npm() {
  npm ci --silent >/dev/null 2>&1 || { echo "npm ci failed in the reference folder" >&2; exit 1; }
}

anchor_table() {
  anchor_setup "$@"
  rows=${ROWS:-1000000}
  # DATA: a folder holding the table made before for ROWS rows, reused.
  if [ -n "${DATA:-}" ]; then
    mkdir -p data
    ln -s "$DATA/orders.csv" data/orders.csv
    ln -s "$DATA/orders.sqlite" data/orders.sqlite
  else
    python3 gen_orders.py "$rows" "data/orders.csv" >/dev/null 2>&1
  fi
}
