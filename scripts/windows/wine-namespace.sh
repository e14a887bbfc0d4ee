# SPDX-License-Identifier: MIT
# Sourced by the Wine checks: a network namespace of their own (loopback only, so nothing a
# program under test sends can leave the machine) with a Wine prefix of its own (Wine's sockets
# belong to wineserver: one started outside the namespace would carry connections out of it).
# In the namespace ANAF's host name is 127.0.0.1 (ip netns exec puts /etc/netns/NAME/hosts over
# /etc/hosts), so an installed program, which cannot be aimed at another address, meets the
# fake service.
#
#   wine_namespace_start   makes the namespace and the prefix (sets WINE_NS, WINEPREFIX)
#   in_namespace CMD...    runs CMD in the namespace, with the prefix
#   wine_namespace_stop    stops wineserver, removes the namespace and the prefix

wine_namespace_start() {
  WINE_NS=vcif-wine-$$
  WINE_NS_WORK=$(mktemp -d /tmp/verificare-cif-wine.XXXXXX)
  export WINE_NS WINE_NS_WORK
  export WINEPREFIX=$WINE_NS_WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine maps file names through the locale: without UTF-8 the Romanian names cannot exist.
  export LC_ALL=C.UTF-8
  ip netns add "$WINE_NS"
  ip netns exec "$WINE_NS" ip link set lo up
  mkdir -p "/etc/netns/$WINE_NS"
  printf '127.0.0.1 localhost\n127.0.0.1 webservicesp.anaf.ro\n' >"/etc/netns/$WINE_NS/hosts"
  in_namespace wineboot -i >/dev/null 2>&1
  in_namespace wineserver -w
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
