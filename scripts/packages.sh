# The Debian packages that building, testing and running need. Sourced by
# test.sh and demo.sh; apt-get runs only when something is missing.
PV_PACKAGES="g++ cmake ninja-build ccache zlib1g-dev libicu-dev libsqlite3-dev libgtest-dev libbenchmark-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev xvfb xauth fonts-dejavu-core clang-14 libclang-rt-14-dev libxml2-utils python3-olefile libgsf-bin python3-msoffcrypto-tool libreoffice-calc-nogui libreoffice-writer-nogui libreoffice-base-drivers tidy unzip gzip"

pv_install_packages() {
  local missing=()
  local p
  for p in $PV_PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
