# Debian packages the build, the tests and ./run need; installed when missing.
# Sourced by ./run and ./test.

DEBIAN_PACKAGES=(
  cmake ninja-build g++ git pkg-config
  libgtk-3-dev libx11-dev libx11-xcb-dev libxcb1-dev libxtst-dev libpng-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  googletest
  wine wine64
  qtbase5-dev libqt5x11extras5-dev qtwayland5 iproute2
  xvfb openbox x11-utils xdotool imagemagick
  fonts-noto-cjk
  desktop-file-utils
  dbus-daemon at-spi2-core libatspi2.0-dev tint2 make
  doxygen
  strace
  dpkg-dev lintian
)
# The scenario on real desktops (tests/desktops): X11 window managers,
# Wayland compositors with XWayland, screenshots, the tree's JSON, getcap
# (finds a compositor binary the container cannot exec), the virtual
# keyboard's libraries, GTK 4 and Qt 6 (widgets, QML, its Wayland client)
# for their helpers, and PipeWire with its session manager and GStreamer's
# reader of it (mutter's screen as a screen-sharing program sees it). Without
# their recommendations, which are whole desktop environments (about 900
# packages and 2.2 GB more).
DEBIAN_DESKTOP_PACKAGES=(
  mutter kwin-x11 kwin-wayland sway xwayland grim jq libcap2-bin
  libwayland-dev libxkbcommon-dev
  pipewire-bin wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  libgtk-4-dev libgl-dev qt6-base-dev qt6-declarative-dev qt6-wayland
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript
)

missing_packages() { # [package...]: those not installed; none given: all of ours
  local p
  (($#)) || set -- "${DEBIAN_PACKAGES[@]}" "${DEBIAN_DESKTOP_PACKAGES[@]}"
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

install_deps() {
  local missing desktop
  mapfile -t missing < <(missing_packages "${DEBIAN_PACKAGES[@]}")
  mapfile -t desktop < <(missing_packages "${DEBIAN_DESKTOP_PACKAGES[@]}")
  ((${#missing[@]} + ${#desktop[@]})) || return 0
  echo "Installing Debian packages: ${missing[*]} ${desktop[*]}"
  local sudo=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "Please install as root: apt-get install ${missing[*]} ${desktop[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq || return 1
  if ((${#missing[@]})); then "${apt[@]}" install -y -qq "${missing[@]}" || return 1; fi
  if ((${#desktop[@]})); then "${apt[@]}" install -y -qq --no-install-recommends "${desktop[@]}" || return 1; fi
}
