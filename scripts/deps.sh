# Debian packages the build, the tests and ./run need; installed when missing.
# Sourced by ./run and ./test.

DEBIAN_PACKAGES=(
  cmake ninja-build g++ git pkg-config
  libgtk-3-dev libx11-dev libx11-xcb-dev libxcb1-dev libxtst-dev libpng-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  googletest
  wine wine64
  xvfb openbox x11-utils xdotool imagemagick
  fonts-noto-cjk
  desktop-file-utils
  dbus-daemon at-spi2-core libatspi2.0-dev tint2 make
)

missing_packages() {
  local p
  for p in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

install_deps() {
  local missing
  mapfile -t missing < <(missing_packages)
  ((${#missing[@]})) || return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "Please install as root: apt-get install ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}
