#!/usr/bin/env bash
# The package under a real systemd, checked as a school's administrator would: a Debian 12
# root booted with systemd-nspawn (systemd as PID 1), the built .deb installed with dpkg,
# then the service enabled and active, the page on :4000, a lookup through the proxy set in
# /etc/default against a stand-in meal site on the host's loopback, the journal, a dynamic
# user, a crash restarted, `systemctl start` returning when the port serves, a stop during a
# slow lookup, 20 restarts under a steady client, the live sandbox exposure, an edited page
# kept across an upgrade, remove and purge.
#   systemd_test.sh SOURCE_DIR BUILD_DIR
#
# The root is made once with debootstrap from the archive apt uses and cached outside the
# checkout (LUNCH_CONTAINER_CACHE, default /var/cache/lunch-menu-tests); each run boots a
# copy. The container shares this network namespace, so port 4000 is this machine's (the
# test holds the port lock). Exit 77 (a skip) where a container cannot be made or booted.
set -uo pipefail
source_dir=$1 build_dir=$2
skip() {
  echo "SKIP: $*"
  exit 77
}
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s)"; }

[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in systemd-nspawn debootstrap nsenter curl python3 flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs it)"
done

# `ip netns exec` mounts a /sys of its own, without the cgroup file systems systemd needs.
[ -e /sys/fs/cgroup/cgroup.controllers ] || [ -d /sys/fs/cgroup/unified ] ||
  skip "no cgroup file system under /sys/fs/cgroup (run in the host's namespaces, not under ip netns exec)"

# --- The cached root ---------------------------------------------------------------------
# What the root holds beyond minbase: systemd as init, and the libraries the package needs.
packages=systemd,systemd-sysv,dbus,libcurl4,liburing2,init-system-helpers
cache=${LUNCH_CONTAINER_CACHE:-/var/cache/lunch-menu-tests}
cached_root=$cache/bookworm-$(echo "$packages" | md5sum | cut -c1-12)
archive() {
  local file=/etc/apt/sources.list.d/debian.sources
  if [ -r "$file" ]; then
    awk '/^URIs:/ { print $2; exit }' "$file"
  else
    awk '$1 == "deb" && $3 ~ /^bookworm$/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null
  fi
}
mkdir -p "$cache" || skip "cannot make $cache"
(
  # One run builds the root while the others wait for it.
  flock 9
  [ -d "$cached_root" ] && exit 0
  url=$(archive)
  [ -n "$url" ] || { echo "no Debian archive in apt's sources"; exit 1; }
  echo "building the container root from $url (once; cached in $cached_root)"
  build_started=$SECONDS
  rm -rf "$cached_root.new"
  if ! debootstrap --variant=minbase --include="$packages" bookworm "$cached_root.new" "$url" \
      >"$cache/debootstrap.log" 2>&1; then
    tail -5 "$cache/debootstrap.log"
    rm -rf "$cached_root.new"
    exit 1
  fi
  mv "$cached_root.new" "$cached_root"
  echo "root built in $((SECONDS - build_started)) s"
) 9>"$cache/.lock" || skip "the container root cannot be built (see above)"
stage "root ready"

# --- This run's copy, the packages, the stand-in site ------------------------------------
work=$(mktemp -d /var/tmp/lunch-systemd-test-XXXXXX)
root=$work/root
machine=lunch-test-$$
nspawn_pid= site_pid= client_pid= pid1=
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
inside() { nsenter -t "$pid1" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    [ -n "$pid1" ] && inside systemctl poweroff >/dev/null 2>&1
    for _ in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
  # nspawn leaves its empty cgroups and state folders behind on a host without systemd
  # (rmdir removes only what is empty: nothing another container still uses).
  for hierarchy in /sys/fs/cgroup/unified /sys/fs/cgroup/systemd /sys/fs/cgroup; do
    for group in payload supervisor; do
      [ -d "$hierarchy/$group" ] && find "$hierarchy/$group" -depth -type d -exec rmdir {} + 2>/dev/null
    done
  done
  rm -rf "/run/systemd/nspawn/unix-export/$machine"
  find /run/systemd/nspawn -depth -type d -empty -exec rmdir {} \; 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cp -a "$cached_root" "$root" || skip "cannot copy the root"
. "$build_dir/packaging/package.env"
old_version=$LUNCH_VERSION new_version=$LUNCH_VERSION+upgrade1
arch=$(dpkg --print-architecture)
for version in "$old_version" "$new_version"; do
  "$source_dir/packaging/make-deb" "$build_dir" "$root/var/tmp" "$version" >/dev/null ||
    { echo "make-deb $version failed"; exit 1; }
done
old_deb=/var/tmp/lunch-menu_${old_version}_$arch.deb new_deb=/var/tmp/lunch-menu_${new_version}_$arch.deb

# The meal site's stand-in: every answer waits a second, so a lookup is under way long
# enough to stop the service in the middle of one.
python3 "$source_dir/demo/site.py" --port 0 --delay 1.5 >"$work/site.out" 2>"$work/site.err" &
site_pid=$!
for _ in $(seq 50); do grep -q '^demo meal site on' "$work/site.out" && break; sleep 0.1; done
site=$(sed -n 's|^demo meal site on \(http://[0-9.:]*\)/$|\1|p' "$work/site.out")
[ -n "$site" ] || { echo "the stand-in site did not start: $(cat "$work/site.err")"; exit 1; }

# --- Boot ---------------------------------------------------------------------------------
boot_started=$SECONDS
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 setsid systemd-nspawn -D "$root" -b --register=no \
  --keep-unit --console=pipe -M "$machine" \
  --capability=CAP_NET_ADMIN,CAP_BPF,CAP_PERFMON,CAP_IPC_LOCK --system-call-filter=bpf \
  </dev/null >"$work/boot.log" 2>&1 &
nspawn_pid=$!
for _ in $(seq 300); do
  kill -0 "$nspawn_pid" 2>/dev/null || break
  pid1=$(cat "/proc/$nspawn_pid/task/$nspawn_pid/children" 2>/dev/null | awk '{print $1}')
  if [ -n "$pid1" ]; then
    state=$(inside systemctl is-system-running 2>/dev/null)
    [ "$state" = running ] || [ "$state" = degraded ] && break
  fi
  sleep 0.2
done
if [ "${state:-}" != running ] && [ "${state:-}" != degraded ]; then
  tail -20 "$work/boot.log"
  pid1=
  skip "the container did not boot (state '${state:-none}'): this machine cannot run systemd in a container"
fi
[ "$state" = running ] || fail "the container booted degraded: $(inside systemctl --failed --no-legend)"
stage "booted in $((SECONDS - boot_started)) s"

# --- Install ------------------------------------------------------------------------------
port_free=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 http://127.0.0.1:4000/)
[ "$port_free" = 000 ] || { echo "port 4000 is taken on this machine: stop what holds it"; exit 1; }
inside dpkg -i "$old_deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
for unit in lunch-menu.service lunch-menu.socket; do
  [ "$(inside systemctl is-enabled "$unit")" = enabled ] || fail "$unit is not enabled"
  [ "$(inside systemctl is-active "$unit")" = active ] || fail "$unit is not active"
done
page() { curl -s --max-time 10 -o "$work/page" -w '%{http_code}' "$@"; }
[ "$(page http://127.0.0.1:4000/)" = 200 ] || fail "GET / over IPv4"
grep -q '<title>School lunch menu</title>' "$work/page" || fail "not the shipped page"
[ "$(page 'http://[::1]:4000/')" = 200 ] || fail "GET / over IPv6"
inside journalctl -u lunch-menu --no-pager | grep -q 'Listening on http://localhost:4000' ||
  fail "no start-up line in journalctl -u lunch-menu"
[ -f "$root/usr/share/man/man5/lunch-menu-page.5.gz" ] || fail "the page editor's guide is not installed"

# A dynamic user, not root, and the io_uring ring the sandbox allows.
main_pid() { inside systemctl show -p MainPID --value lunch-menu.service; }
pid=$(main_pid)
uid=$(inside awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
[ -n "$uid" ] && [ "$uid" -ge 61184 ] && [ "$uid" -le 65519 ] ||
  fail "the server runs as uid '$uid', not a dynamic user"
exposure=$(inside systemd-analyze security lunch-menu.service --no-pager |
  sed -n 's/.*Overall exposure level for lunch-menu.service: \([0-9.]*\).*/\1/p')
echo "live exposure: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 1.1) }' || fail "live exposure $exposure above 1.1"
stage "installed"

# --- The proxy in /etc/default, and a lookup through it ------------------------------------
echo "http_proxy=$site" >>"$root/etc/default/lunch-menu"
inside systemctl restart lunch-menu.service || fail "restart after setting the proxy"
code=$(page --data 'day=monday&how=lunch' http://127.0.0.1:4000/)
[ "$code" = 200 ] && grep -q 'Spaghetti bolognese' "$work/page" ||
  fail "a lookup through the proxy answered $code"
grep -q 'GET http://menu.school.example/vorn/food/2023/monday/lunch' "$work/site.err" ||
  fail "the stand-in site saw no lookup through the proxy"

# --- A crash is restarted ------------------------------------------------------------------
pid=$(main_pid)
inside sh -c "kill -SEGV $pid"
for _ in $(seq 150); do
  new_pid=$(main_pid)
  [ "$new_pid" != 0 ] && [ "$new_pid" != "$pid" ] &&
    [ "$(inside systemctl is-active lunch-menu.service)" = active ] && break
  sleep 0.1
done
[ "$new_pid" != "$pid" ] && [ "$new_pid" != 0 ] || fail "the crashed server was not restarted"
[ "$(page http://127.0.0.1:4000/)" = 200 ] || fail "GET / after the crash"
stage "crash restarted"

# --- start returns when the server serves --------------------------------------------------
inside systemctl stop lunch-menu.socket lunch-menu.service
[ "$(page http://127.0.0.1:4000/)" = 000 ] || fail "port 4000 still open with both units stopped"
inside systemctl start lunch-menu.service || fail "systemctl start"
# No retry and a short limit: the port must serve the moment start returns.
code=$(curl -s --max-time 2 -o /dev/null -w '%{http_code}' http://127.0.0.1:4000/)
[ "$code" = 200 ] || fail "GET / right after systemctl start answered $code"
[ "$(inside systemctl show -p Type --value lunch-menu.service)" = notify ] || fail "not Type=notify"

# --- stop during a slow lookup -------------------------------------------------------------
curl -s --max-time 20 -o "$work/slow" -w '%{http_code}' --data 'day=tuesday&how=lunch' \
  http://127.0.0.1:4000/ >"$work/slow.code" &
visitor=$!
sleep 0.5
stop_started=$(date +%s%N)
inside systemctl stop lunch-menu.service
stop_ms=$((($(date +%s%N) - stop_started) / 1000000))
wait "$visitor"
echo "stop with a lookup in flight: $stop_ms ms"
[ "$(cat "$work/slow.code")" = 200 ] && grep -q 'Chicken curry with rice' "$work/slow" &&
  grep -q '</html>' "$work/slow" || fail "the visitor of the stopped lookup got $(cat "$work/slow.code")"
status=$(inside systemctl show -p ExecMainCode -p ExecMainStatus -p Result lunch-menu.service | sort | tr '\n' ' ')
[ "$status" = "ExecMainCode=1 ExecMainStatus=0 Result=success " ] ||
  fail "the stopped server did not exit 0: $status"
inside journalctl -u lunch-menu --no-pager | grep -q 'Stopping: requests in progress' ||
  fail "no stopping line in the journal"
inside systemctl start lunch-menu.service || fail "start after the stop"
stage "stopped during a lookup"

# --- 20 restarts under a steady client ----------------------------------------------------
python3 "$source_dir/tests/systemd/steady_client.py" 4000 "$work/stop-client" >"$work/client.out" 2>&1 &
client_pid=$!
sleep 1
for _ in $(seq 20); do inside systemctl restart lunch-menu.service || fail "systemctl restart"; done
sleep 1
touch "$work/stop-client"
wait "$client_pid"
client_pid=
echo "20 restarts under a steady client: $(head -1 "$work/client.out")"
grep -q ' refused=0 failed=0 ' "$work/client.out" || fail "requests failed during restarts: $(cat "$work/client.out")"
stage "restarts"

# --- An edited page survives an upgrade ----------------------------------------------------
sed -i 's|<title>School lunch menu</title>|<title>Our own lunch menu</title>|' "$root/etc/lunch-menu/home.zehtml"
inside dpkg -i "$new_deb" </dev/null >"$work/upgrade.log" 2>&1 || fail "upgrade: $(cat "$work/upgrade.log")"
[ "$(inside dpkg-query -W -f='${Version}' lunch-menu)" = "$new_version" ] || fail "not upgraded"
[ "$(page http://127.0.0.1:4000/)" = 200 ] && grep -q '<title>Our own lunch menu</title>' "$work/page" ||
  fail "the edited page did not survive the upgrade"
[ "$(inside systemctl is-active lunch-menu.service)" = active ] || fail "not active after the upgrade"
grep -q 'http_proxy=' "$root/etc/default/lunch-menu" || fail "the proxy setting did not survive"

# --- Remove keeps the page, purge removes everything ---------------------------------------
inside dpkg -r lunch-menu >"$work/remove.log" 2>&1 || fail "dpkg -r: $(cat "$work/remove.log")"
grep -q '<title>Our own lunch menu</title>' "$root/etc/lunch-menu/home.zehtml" || fail "remove lost the page"
[ -e "$root/usr/bin/lunch-server" ] && fail "remove left the program"
for unit in lunch-menu.service lunch-menu.socket; do
  [ "$(inside systemctl is-active "$unit")" = active ] && fail "$unit still active after remove"
done
[ "$(page http://127.0.0.1:4000/)" = 000 ] || fail "port 4000 still served after remove"
inside dpkg -P lunch-menu >"$work/purge.log" 2>&1 || fail "dpkg -P: $(cat "$work/purge.log")"
left=$(cd "$root" && find etc var/lib/systemd lib/systemd usr -name '*lunch-menu*' 2>/dev/null)
[ -z "$left" ] || fail "purge left: $left"
stage "removed and purged"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "systemd container checks passed in $((SECONDS - started)) s"
