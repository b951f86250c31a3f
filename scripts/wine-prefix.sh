# The Wine prefix set-up shared by ./run and tests/support/testenv. Sourced.
#   wine_prefix_env PREFIX   exports what every Wine call of ours runs with
#   init_wine_prefix LOG     makes the prefix named by WINEPREFIX; returns 1,
#                            with the log on standard error, if a step fails
#                            or outlives its deadline
wine_prefix_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

wine_prefix_env() {
  # No Mono or Gecko: their installers would ask for downloads.
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

init_wine_prefix() {
  local log=$1
  mkdir -p "$WINEPREFIX"
  if ! timeout 120 wineboot -i >"$log" 2>&1; then
    echo "wineboot failed or took over 120 s:" >&2
    cat "$log" >&2
    return 1
  fi
  # Wine's dialog font has no Japanese glyphs; link a CJK font to it.
  if ! timeout 60 wine regedit /S "$(winepath -w "$wine_prefix_repo/tests/support/cjk-fontlink.reg")" >>"$log" 2>&1; then
    echo "regedit (the CJK font link) failed or took over 60 s:" >&2
    cat "$log" >&2
    return 1
  fi
}
