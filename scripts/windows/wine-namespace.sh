# SPDX-License-Identifier: MIT
# Sourced by the Wine checks: a network namespace of their own (loopback only, so nothing a
# program under test sends can leave the machine) with a Wine prefix of its own (Wine's sockets
# belong to wineserver: one started outside the namespace would carry connections out of it).
# In the namespace ANAF's host name is 127.0.0.1 (ip netns exec puts /etc/netns/NAME/hosts over
# /etc/hosts), so an installed program, which cannot be aimed at another address, meets the
# fake service.
#
# Xvfb runs in the namespace from the start, and DISPLAY names it before the first Wine process:
# Wine's desktop process (explorer.exe, started with the prefix and kept while any program of it
# runs) holds the graphics driver for every later process; started without a display it takes
# the null driver, and a window opened later never reaches X.
#
#   wine_namespace_start   makes the namespace, its display and the prefix (sets WINE_NS,
#                          WINE_NS_WORK, WINEPREFIX, DISPLAY); with WINE_PREFIX_TEMPLATE set,
#                          the prefix is a copy of that one instead of a new wineboot
#   wine_prefix_template DIR  boots a prefix once, in a namespace of its own, and leaves it in
#                          DIR with no wineserver on it, to be copied by wine_namespace_start
#   in_namespace CMD...    runs CMD in the namespace, with the prefix
#   wine_namespace_stop    stops wineserver, removes the namespace and the prefix

wine_namespace_start() {
  WINE_NS=vcif-wine-$BASHPID  # a subshell of its own gets a namespace of its own
  WINE_NS_WORK=$(mktemp -d /tmp/verificare-cif-wine.XXXXXX)
  export WINE_NS WINE_NS_WORK
  export WINEPREFIX=$WINE_NS_WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine maps file names through the locale: without UTF-8 the Romanian names cannot exist.
  export LC_ALL=C.UTF-8
  ip netns add "$WINE_NS"
  ip netns exec "$WINE_NS" ip link set lo up
  mkdir -p "/etc/netns/$WINE_NS"
  printf '127.0.0.1 localhost\n127.0.0.1 webservicesp.anaf.ro\n' >"/etc/netns/$WINE_NS/hosts"
  wine_namespace_display
  if [ -n "${WINE_PREFIX_TEMPLATE:-}" ]; then
    # A booted prefix copied (wineboot and its wait are ~12 s, the copy a few): the prefix's
    # update stamp comes with it, so the first program does not boot it again. Its desktop
    # process starts with this namespace's display.
    cp -a "$WINE_PREFIX_TEMPLATE" "$WINEPREFIX"
    return
  fi
  # A prefix wineboot could not finish shows in the program run in it, with its log.
  in_namespace wineboot -i >/dev/null 2>&1 || true
  # With a display, the desktop process may keep wineserver alive: the wait is bounded.
  timeout 60 ip netns exec "$WINE_NS" wineserver -w || true
}

wine_prefix_template() (
  local dir=$1
  unset WINE_PREFIX_TEMPLATE
  trap wine_namespace_stop EXIT
  wine_namespace_start
  # No wineserver may be left on the prefix while it is copied.
  in_namespace wineserver -k 2>/dev/null || true
  timeout 60 ip netns exec "$WINE_NS" wineserver -w || return 1
  mv "$WINEPREFIX" "$dir"
)

# Xvfb picks a free display itself: X's lock and socket files in /tmp are shared with every
# other namespace, so a fixed number can meet another program's display.
wine_namespace_display() {
  local number=$WINE_NS_WORK/display
  : >"$number"
  in_namespace Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$number" \
    >/dev/null 2>&1 &
  for _ in $(seq 50); do [ -s "$number" ] && break; sleep 0.2; done
  [ -s "$number" ] || { echo "wine-namespace: Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(tr -d '\n' <"$number")
  for _ in $(seq 50); do in_namespace xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
}

in_namespace() {
  ip netns exec "$WINE_NS" "$@"
}

wine_namespace_stop() {
  [ -n "${WINE_NS:-}" ] || return 0
  in_namespace wineserver -k 2>/dev/null || true
  in_namespace wineserver -w 2>/dev/null || true
  # Whatever else was started in the namespace (the fake service, Xvfb) ends with it.
  local pids
  pids=$(ip netns pids "$WINE_NS" 2>/dev/null || true)
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  ip netns del "$WINE_NS" 2>/dev/null || true
  rm -rf "/etc/netns/$WINE_NS" "$WINE_NS_WORK"
  WINE_NS=
}
