# The Debian packages that building, testing and running need. Sourced by
# test.sh and demo.sh; apt-get runs only when something is missing.
# (locales: the locale sources the settings tests compile with localedef.)
PV_PACKAGES="g++ cmake ninja-build ccache zlib1g-dev libicu-dev libsqlite3-dev libcsv-dev libgtest-dev libbenchmark-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev xvfb xauth fonts-dejavu-core clang-14 clang-format-14 libclang-rt-14-dev libxml2-utils python3-olefile libgsf-bin python3-msoffcrypto-tool libreoffice-calc-nogui libreoffice-writer-nogui libreoffice-base-drivers tidy unzip gzip locales"
# What building and running the demo alone needs.
PV_DEMO_PACKAGES="g++ cmake ninja-build zlib1g-dev libicu-dev libsqlite3-dev libcsv-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev fonts-dejavu-core xvfb xauth"

# The packages of the list (default: PV_PACKAGES) that are not installed,
# one a line.
pv_missing_packages() {
  local p
  for p in ${1:-$PV_PACKAGES}; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

pv_install_packages() {
  local missing
  mapfile -t missing < <(pv_missing_packages "${1:-$PV_PACKAGES}")
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# For a person at the keyboard: installs what is missing of the list when
# it can; without root (and no sudo that asks for nothing) or without
# network it prints the command to run instead and fails.
pv_install_or_explain() {
  local missing
  mapfile -t missing < <(pv_missing_packages "${1:-$PV_PACKAGES}")
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  local command="apt-get update && apt-get install -y ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo="sudo"
    else
      echo "These packages are missing: ${missing[*]}"
      echo "Install them as root, then run this again:"
      echo "  sudo sh -c '$command'"
      return 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  if ! $sudo apt-get update -qq || ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; then
    echo "The packages could not be installed (is there a network?). Install them, then run this again:"
    echo "  sudo sh -c '$command'"
    return 1
  fi
}
