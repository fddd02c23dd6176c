#!/usr/bin/env bash
# Records what the built program tells its user about a check run, in an X
# server of its own (xvfb-run -a) with a session bus of its own, against
# proxies of its own on 127.0.0.1:
#
#   docs/caption-during-run.txt   the window's caption during the run, as a
#                                 task bar reads it (xprop -name, WM_NAME and
#                                 _NET_WM_NAME), beside the launcher entry's
#                                 progress the stand-in dock had received then
#   docs/window-during-run.png    the window at that moment
#   docs/notification.txt         the notification and the launcher entry's
#                                 updates, as a stand-in notification server
#                                 and dock on the bus received them
#   docs/tooltip-working.png      the tooltip of a Working entry
#
# Needs xvfb, xauth, imagemagick, xdotool, x11-utils, dbus-x11 and
# python3-dbus; installs them when missing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
source "$top/scripts/install-missing.sh"
install_missing xvfb xauth imagemagick xdotool x11-utils dbus-x11 python3-dbus python3-gi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Proxies on 127.0.0.1: each port answers after its delay in seconds with
# its status line; the ports go to the ready file once all listen.
cat >"$work/proxies.py" <<'PY'
import socket, sys, threading, time
replies = [(0, b"HTTP/1.0 200 OK"), (0, b"HTTP/1.1 403 Forbidden"), (1.2, b"HTTP/1.0 200 OK"), (2.5, b"HTTP/1.0 200 OK")]
def serve(server, delay, status):
    while True:
        connection, _ = server.accept()
        connection.recv(65536)
        time.sleep(delay)
        connection.sendall(status + b"\r\n\r\n")
        connection.close()
ports = []
for delay, status in replies:
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen()
    ports.append(server.getsockname()[1])
    threading.Thread(target=serve, args=(server, delay, status), daemon=True).start()
with open(sys.argv[1], "w") as ready:
    ready.write(" ".join(map(str, ports)) + "\n")
threading.Event().wait()
PY

# A notification server and a dock, as far as the program talks to them.
cat >"$work/standin.py" <<'PY'
import sys
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
out = open(sys.argv[1], "w", buffering=1)
bus = dbus.SessionBus()
def text(value):
    if isinstance(value, dbus.Dictionary):
        return "{" + ", ".join(f"{text(k)}: {text(v)}" for k, v in value.items()) + "}"
    if isinstance(value, dbus.Array):
        return "[" + ", ".join(text(v) for v in value) + "]"
    if isinstance(value, dbus.Boolean):
        return "true" if value else "false"
    if isinstance(value, (dbus.String, str)):
        return repr(str(value))
    return str(value)
class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        out.write(f"org.freedesktop.Notifications.Notify(app_name={text(app)}, replaces_id={replaces}, "
                  f"app_icon={text(icon)}, summary={text(summary)}, body={text(body)}, actions={text(actions)}, "
                  f"hints={text(hints)}, expire_timeout={timeout})\n")
        return 1
def update(uri, properties, path=None):
    out.write(f"com.canonical.Unity.LauncherEntry.Update on {path}: {text(uri)}, {text(properties)}\n")
bus.add_signal_receiver(update, "Update", "com.canonical.Unity.LauncherEntry", path_keyword="path")
name = dbus.service.BusName("org.freedesktop.Notifications", bus)
Notifications(bus, "/org/freedesktop/Notifications")
GLib.MainLoop().run()
PY

# Runs inside the X server: waits for each thing it needs, never a set time.
cat >"$work/take.sh" <<'INNER'
set -euo pipefail
program=$1 work=$2 docs=$3
eval "$(dbus-launch --sh-syntax)"
/usr/bin/python3 "$work/standin.py" "$work/bus.txt" &
standin=$!
/usr/bin/python3 "$work/proxies.py" "$work/ports" &
proxies=$!
trap 'kill "$standin" "$proxies" "$DBUS_SESSION_BUS_PID" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    [[ -s $work/ports ]] && dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q 'boolean true' && break
    sleep 0.05
done
read -r fast refusing slow slower <"$work/ports"
printf '127.0.0.1:%s\r\n127.0.0.1:%s\r\n127.0.0.1:%s\r\n127.0.0.1:%s\r\n' "$fast" "$refusing" "$slow" "$slower" \
    >"$work/queue.pxy"
"$program" "$work/queue.pxy" >/dev/null 2>&1 &
app=$!
trap 'kill "$app" "$standin" "$proxies" "$DBUS_SESSION_BUS_PID" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Gatelark - By Marrowby$' | head -n 1)
sleep 0.5 # the queue loads in the background
# Another window takes the focus, so the end of the run is notified.
xmessage -geometry +0+400 'another window' &
other=$!
xdotool mousemove --window "$window" 212 136 click 1 # Start
other_window=$(timeout 20 xdotool search --sync --onlyvisible --name '^xmessage$' | head -n 1)
xdotool windowfocus --sync "$other_window" || true
# Two of the four checked (the launcher entry says 2 left), the slow ones
# still to come: the caption, the launcher entry and the window then.
for _ in $(seq 100); do
    grep -q "'count': 2," "$work/bus.txt" && break
    sleep 0.05
done
caption=$(xprop -name 'Gatelark - By Marrowby' WM_NAME _NET_WM_NAME)
launcher=$(grep 'LauncherEntry.Update' "$work/bus.txt" | tail -n 1)
import -window "$window" "$docs/window-during-run.png"
{
    echo "During the run, two of four entries checked:"
    echo
    echo "What a task bar reads from the window (xprop -name 'Gatelark - By Marrowby' WM_NAME _NET_WM_NAME):"
    echo "$caption"
    echo
    echo "The launcher entry's last update the stand-in dock had received by then:"
    echo "$launcher"
} >"$docs/caption-during-run.txt"
for _ in $(seq 200); do
    grep -q 'Notify' "$work/bus.txt" && break
    sleep 0.05
done
{
    echo "What the session bus's stand-in notification server and dock received during one run"
    echo "(a queue of four: two working, one refusing with 403, the last two slow):"
    echo
    cat "$work/bus.txt"
} >"$docs/notification.txt"
kill "$other" 2>/dev/null || true
{
    echo
    echo "After the run (xprop -name 'Gatelark - By Marrowby' WM_NAME):"
    xprop -name 'Gatelark - By Marrowby' WM_NAME
} >>"$docs/caption-during-run.txt"

# The Working view, and the pointer resting on its second entry (lag 1 s).
xdotool mousemove --window "$window" 132 40 click 1
xdotool mousemove --window "$window" 60 92
sleep 0.1
xdotool mousemove --window "$window" 61 93
eval "$(xdotool getwindowgeometry --shell "$window")"
for _ in $(seq 100); do
    if xdotool search --onlyvisible --class 'gatelark' | grep -qv "^$window$"; then
        break
    fi
    sleep 0.05
done
sleep 0.3 # the tooltip fades in
import -window root -crop "$((WIDTH + 80))x$((HEIGHT))+$X+$Y" +repage "$docs/tooltip-working.png"
INNER
xvfb-run -a -s '-screen 0 640x480x24 -nolisten tcp' bash "$work/take.sh" "$build/app/gatelark" "$work" "$top/docs"
echo "wrote docs/caption-during-run.txt docs/window-during-run.png docs/notification.txt docs/tooltip-working.png"
