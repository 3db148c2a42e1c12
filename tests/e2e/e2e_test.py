#!/usr/bin/python3
"""End-to-end test of the tray client.

As root it starts the strongSwan lab (tests/lab/vpnlab), opens the client charon's VICI socket
to everyone, and runs itself again inside the lab's client namespace as the unprivileged user
"nobody", under a private session bus with its own keyring (scripts/with-keyring). There it
starts a headless desktop (Xvfb, the accessibility bus, trayer as the XEmbed tray host) and the
fake service, stores the account's token in the keyring and drives the program as a screen
reader would: role and accessible name, Action, the real mouse through xdotool.

Exit status: 0 passed, 1 failed, 77 skipped (with the reason on standard error). A screenshot
of the whole screen is kept for every failure.
"""

import argparse
import contextlib
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SKIP = 77
NOBODY = 65534
INSIDE = "--inside-session"

# Everything the test reads from the program's screens, in one place. The texts are the
# program's own English strings.
TEXTS = {
    "switch": "Connect",  # role "check box"
    "chooser": "Connect to",  # description of the "combo box"; its name is its current item
    "favourite": "Netherlands",  # a favourite of the demo data, its server on responder 1
    "status": "Status",  # accessible description of the status line; its name is its text
    "connected": "VPN connected!",
    "connected_to": "Connected to:",
    "location": "Location",  # accessible description of the connected box's lines
    "favourite_button": "Favorite",
    "favourite_server": "de-lab-01",  # a favourite server of the demo data, on responder 0
    "continue": "Install VPN profile",
    "disconnected": "VPN not connected!",
    "blocked": "Unable to connect!",
    "unblock": "Unblock connection",
    "quit": re.compile(r"^Quit\b"),
    "consent_agree": "Agree & continue",
    "consent_opt_out": "I want to opt-out",
    "settings_set_aside": "Your settings file could not be read and was set aside; Quorlin "
    "started with its defaults.",
    "device_removed": "You have been automatically logged out, as you've removed this device "
    "from your account.",
    "service_down": "No network!",
    "service_garbage": "The service's answer could not be read; a network sign-in page or a "
    "proxy may be in the way. Your account is kept: try again in a moment.",
    "charon_down": re.compile(r".*strongSwan charon\) can't be reached", re.S),
    "keyring_locked": re.compile(r".*Your keyring is locked", re.S),
    "bad_deployment": "Quorlin can't start: its deployment settings are unreadable.",
}
TOKEN_SERVICE = "com.quorlin.osx.token"
# The account the fake service knows (its demo data) and one it refuses.
TOKEN = ("demo-access-token", "demo-token-secret")
REFUSED_TOKEN = ("revoked-access-token", "revoked-token-secret")


def log(*parts):
    print("e2e:", *parts, file=sys.stderr, flush=True)


def skip(reason):
    log("skipped:", reason)
    sys.exit(SKIP)


class Failure(Exception):
    pass


def store_token(session, token=TOKEN):
    """A token in the run's keyring, as a signed-in start finds it."""
    if session.keyring("set", TOKEN_SERVICE, *token).returncode != 0:
        raise Failure("the token could not be stored in the keyring")


def wait(predicate, timeout=15.0, what="a condition", pump=None):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        if pump:
            pump()
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # objects vanish while the screens change
            last = error
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}" + (f" (last error: {last})" if last else ""))


# --------------------------------------------------------------------------------------------
# Outside: root, the lab, then this script again as nobody inside the client namespace.
# --------------------------------------------------------------------------------------------


def outside(args):
    if not args.program:
        skip(os.environ.get("QUORLIN_E2E_SKIP_REASON",
                            "the program quorlin-vpn (target Quorlin_VPN) is not built in this tree"))
    if os.geteuid() != 0:
        skip("needs root for the lab's network namespaces and to run the program as nobody")
    for tool in ("Xvfb", "xdotool", "xwininfo", "trayer", "import", "setpriv", "ip",
                 "dbus-run-session", "gnome-keyring-daemon", "swanctl"):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/bin"):
            skip(f"{tool} is not installed (scripts/setup installs it)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("at-spi2-core is not installed (scripts/setup installs it)")
    check = subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], capture_output=True)
    if check.returncode != 0:
        skip("python3-pyatspi is not installed (scripts/setup installs it)")

    for name in ("program", "fake_service", "keyring_tool", "source_dir"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    top = tempfile.mkdtemp(prefix="quorlin-e2e.")
    os.chmod(top, 0o755)
    lab = None
    status = 1
    try:
        lab_dir = os.path.join(top, "lab")
        os.mkdir(lab_dir)
        lab = subprocess.Popen(
            [os.path.join(args.source_dir, "tests/lab/vpnlab"), "run", lab_dir,
             "--responder", f"user={TOKEN[0]},secret={TOKEN[1]}",
             # The demo data's Netherlands server stands behind the second responder.
             "--responder", f"user={TOKEN[0]},secret={TOKEN[1]}"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = lab.stdout.readline().strip()
        if line != "ready":
            code = lab.wait()
            if code == SKIP:
                skip("the strongSwan lab cannot run here")
            raise Failure(f"the lab did not start (exit {code})")
        env = {}
        with open(os.path.join(lab_dir, "lab.env")) as f:
            for entry in f:
                key, _, value = entry.strip().partition("=")
                if key:
                    env[key] = value
        # As a packaged charon does for its group: the user may open the control socket.
        for path in (lab_dir, env["LAB_CLIENT_DIR"]):
            os.chmod(path, 0o755)
        os.chmod(env["LAB_VICI"], 0o666)

        home = os.path.join(top, "nobody")
        os.mkdir(home)
        os.chown(home, NOBODY, NOBODY)
        os.chmod(home, 0o700)
        shots = os.path.join(home, "screenshots")

        inner_env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": home,
            "LANG": "C.UTF-8",
            "E2E_LAB_VICI": env["LAB_VICI"],
            "E2E_LAB_DOMAIN": env["LAB_DOMAIN"],
            "E2E_LAB_CA": env["LAB_CA"],
            "E2E_LAB_RESPONDER_0": env["LAB_RESPONDER_0"],
            "E2E_LAB_RESPONDER_1": env.get("LAB_RESPONDER_1", ""),
        }
        inner_env["E2E_SQUAT_TMP"] = squat_instance_sockets(top)
        inner_env.update(wire_watch(top, env))
        inner = stage_for_nobody(args, os.path.join(top, "stage"), inner_env)
        command = ["ip", "netns", "exec", env["LAB_CLIENT_NS"],
                   "setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--",
                   os.path.join(inner.source_dir, "scripts/with-keyring"),
                   "/usr/bin/python3", inner.script, INSIDE,
                   "--program", inner.program, "--fake-service", inner.fake_service,
                   "--keyring-tool", inner.keyring_tool, "--source-dir", inner.source_dir,
                   "--work", home, "--screenshots", shots]
        if args.stand_in:
            command.append("--stand-in")
        if args.only:
            command += ["--only", args.only]
        status = subprocess.run(command, env=inner_env, cwd=home).returncode
        if args.screenshots and os.path.isdir(shots) and os.listdir(shots):
            shutil.rmtree(args.screenshots, ignore_errors=True)
            shutil.copytree(shots, args.screenshots)
            log("screenshots in", args.screenshots)
        # After the program quit, the client charon must hold no tunnel.
        if status == 0 and not args.stand_in:
            sas = subprocess.run(["swanctl", "--list-sas", "--uri", "unix://" + env["LAB_VICI"]],
                                 env={**os.environ, "STRONGSWAN_CONF": env["LAB_CLIENT_CONF"]},
                                 capture_output=True, text=True)
            if "ESTABLISHED" in sas.stdout:
                log("FAIL: a tunnel is still up after the program quit:\n" + sas.stdout)
                status = 1
    finally:
        if lab:
            if lab.stdin:
                lab.stdin.close()
            try:
                lab.wait(timeout=30)
            except subprocess.TimeoutExpired:
                lab.kill()
                lab.wait()
        shutil.rmtree(top, ignore_errors=True)
    return status


def wire_watch(top, lab_env):
    """For the cases that prove nothing leaves beside the tunnel: a capture on the client's
    links and look-ups through the client charon's resolv.conf need root, so they are served
    from here over a socket the user may open. One command a connection: "start", "stop"
    (answers the captured packets, one a line), "lookup NAME" (answers the first address),
    "servers-refuse" (every responder ends its tunnels and takes no new one),
    "servers-accept" (they take tunnels again) or "echo6 ADDRESS" (an ICMPv6 echo request from
    the client, which needs a raw socket: answers "answered" or "silent")."""
    path = os.path.join(top, "wire-watch.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o666)
    server.listen(4)
    namespace = ["ip", "netns", "exec", lab_env["LAB_CLIENT_NS"]]
    links = [f"lab{i}" for i in range(int(lab_env["LAB_RESPONDERS"]))]
    captures = []
    no_connections = os.path.join(top, "no-connections.conf")
    with open(no_connections, "w") as f:
        f.write("connections {}\n")

    def responders(*arguments):
        for i in range(len(links)):
            folder = os.path.join(top, "lab", f"responder{i}")
            subprocess.run([lab_env["LAB_SWANCTL"], *arguments,
                            "--uri", f"unix://{folder}/charon.vici"],
                           env={**os.environ, "STRONGSWAN_CONF": f"{folder}/strongswan.conf",
                                "SWANCTL_DIR": f"{folder}/swanctl"},
                           capture_output=True, timeout=30, check=arguments[0] != "--terminate")

    def stop_captures():
        packets = []
        for process, file in captures:
            process.terminate()
            process.wait(timeout=10)
            read = subprocess.run(["tcpdump", "-n", "-r", file], capture_output=True, text=True)
            packets += [line for line in read.stdout.splitlines() if line.strip()]
        captures.clear()
        return "\n".join(packets)

    def answer(command):
        if command == "start":
            for link in links:
                file = os.path.join(top, f"capture-{link}-{len(captures)}.pcap")
                # What the client sends (with kernel ESP the kernel shows what a tunnel
                # brought in once more, decrypted, on the link it came by), each packet as it
                # comes: a block the kernel still held at the end was lost.
                process = subprocess.Popen(
                    namespace + ["tcpdump", "-i", link, "-n", "-U", "--immediate-mode", "-Q",
                                 "out", "-w", file, LEAKS],
                    stderr=subprocess.PIPE, text=True)
                while "listening on" not in process.stderr.readline():  # then it captures
                    if process.poll() is not None:
                        raise Failure(f"tcpdump on {link} ended at once")
                captures.append((process, file))
            return "started"
        if command == "stop":
            return stop_captures()
        if command == "servers-refuse":
            responders("--load-conns", "--file", no_connections)
            responders("--terminate", "--ike", "lab")
            return "refusing"
        if command == "servers-accept":
            responders("--load-conns")
            return "accepting"
        if command.startswith("echo6 "):
            result = subprocess.run(namespace + ["python3", "-c", ECHO6, command.split(" ", 1)[1]],
                                    capture_output=True, text=True, timeout=30)
            return result.stdout.strip() or "silent"
        if command.startswith("lookup "):
            result = subprocess.run(
                namespace + ["sh", "-c", 'mount --bind "$1" /etc/resolv.conf && '
                             'exec getent ahostsv4 "$2"', "sh", lab_env["LAB_RESOLV_CONF"],
                             command.split(" ", 1)[1]],
                capture_output=True, text=True, timeout=30)
            return result.stdout.split(" ", 1)[0].strip()
        return "unknown command"

    def serve():
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            with connection:
                command = connection.makefile().readline().strip()
                try:
                    reply = answer(command)
                except Exception as error:  # the case fails on it; the helper goes on
                    reply = f"error: {error}"
                connection.sendall(reply.encode())

    threading.Thread(target=serve, daemon=True).start()
    return {"E2E_WIRE_WATCH": path, "E2E_LAB_OUTSIDE6": lab_env["LAB_OUTSIDE6"],
            "E2E_LAB_OUTSIDE4": lab_env["LAB_OUTSIDE4"],
            "E2E_LAB_PROBE_PORT": lab_env["LAB_PROBE_PORT"],
            "E2E_LAB_DNS_NAME": lab_env["LAB_DNS_NAME"]}


# Below the tunnel only the tunnel itself (IKE, ESP in UDP) may pass, and neighbour discovery
# and multicast listener reports, which stay on the link: other IPv6, or a name look-up, leaks.
# A listener report behind a hop-by-hop header hides its type from the first test; it goes to
# a link-scoped group like every other packet to ff02::/16, and those never leave the link.
LEAKS = ("(ip6 or port 53) and not (udp port 500 or udp port 4500)"
         " and not (icmp6 and ip6[40] >= 133 and ip6[40] <= 137)"
         " and not (ip6 and dst net ff02::/16)")


# One ICMPv6 echo request to argv[1]; prints "answered" when the reply comes within a second.
# The kernel fills in the checksum of a raw ICMPv6 socket's messages.
ECHO6 = """
import os, socket, struct, sys, time
ident = os.getpid() & 0xFFFF
try:
    s = socket.socket(socket.AF_INET6, socket.SOCK_RAW, socket.IPPROTO_ICMPV6)
    s.sendto(struct.pack("!BBHHH", 128, 0, 0, ident, 1) + b"quorlin", (sys.argv[1], 0))
    deadline = time.monotonic() + 1
    while time.monotonic() < deadline:
        s.settimeout(max(0.01, deadline - time.monotonic()))
        data = s.recv(1500)
        if data[0] == 129 and struct.unpack("!H", data[4:6])[0] == ident:
            print("answered")
            break
except OSError:
    pass
"""


def squat_instance_sockets(top):
    """Another user (root) listening where the program, run as nobody without a runtime
    folder, would look for its running copy in a shared temporary folder: the folder."""
    folder = os.path.join(top, "squat")
    os.mkdir(folder)
    os.chmod(folder, 0o1777)
    own = os.path.join(folder, f"quorlin-vpn-{NOBODY}")
    os.mkdir(own, 0o755)
    for path in (own + ".socket", os.path.join(own, "quorlin-vpn.socket")):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        os.chmod(path, 0o777)
        server.listen(8)

        def serve(server=server):
            while True:
                peer, _ = server.accept()
                with peer:
                    peer.recv(64)

        threading.Thread(target=serve, daemon=True).start()
    return folder


# What the run as nobody reads from the trees: this script, the keyring wrapper, the fake
# service's data.
SOURCE_FILES = ("tests/e2e/e2e_test.py", "scripts/with-keyring",
                "tests/fakeservice/demo-data.json")


def nobody_can_read(paths):
    check = 'for p in "$@"; do [ -r "$p" ] || exit 1; done'
    return subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                           "--clear-groups", "--", "sh", "-c", check, "sh", *paths],
                          capture_output=True).returncode == 0


def stage_for_nobody(args, stage, inner_env):
    """The programs and files that the run as nobody needs, where nobody can read them: as
    they are when it can, else copies (a checkout in root's home, say), with the project's
    own libraries beside them."""
    programs = [p for p in (args.program, args.fake_service, args.keyring_tool) if p]
    # The program finds its banner program beside it.
    banner = os.path.join(os.path.dirname(args.program), "quorlin-banner") if args.program else ""
    if os.path.exists(banner):
        programs.append(banner)
    sources = [os.path.join(args.source_dir, f) for f in SOURCE_FILES]
    libraries = []
    for program in programs:
        listing = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
        for m in re.finditer(r"=> (/\S+)", listing):
            if not m.group(1).startswith(("/lib", "/usr/")):
                libraries.append(m.group(1))
    inner = argparse.Namespace(program=args.program, fake_service=args.fake_service,
                               keyring_tool=args.keyring_tool, source_dir=args.source_dir,
                               script=os.path.join(args.source_dir, SOURCE_FILES[0]))
    if nobody_can_read(programs + sources + libraries):
        return inner
    log("staging the programs where the unprivileged user can read them")
    os.makedirs(os.path.join(stage, "bin"))
    os.makedirs(os.path.join(stage, "lib"))
    for name in ("program", "fake_service", "keyring_tool"):
        path = getattr(args, name)
        if path:
            setattr(inner, name, shutil.copy2(path, os.path.join(stage, "bin")))
    if os.path.exists(banner):
        shutil.copy2(banner, os.path.join(stage, "bin"))
    for library in set(libraries):
        shutil.copy2(library, os.path.join(stage, "lib"))
    inner.source_dir = os.path.join(stage, "src")
    for relative in SOURCE_FILES:
        target = os.path.join(inner.source_dir, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(args.source_dir, relative), target)
    inner.script = os.path.join(inner.source_dir, SOURCE_FILES[0])
    # The programs' run path leads into the build tree, which nobody cannot enter.
    inner_env["LD_LIBRARY_PATH"] = os.path.join(stage, "lib")
    for folder, _, files in os.walk(stage):
        os.chmod(folder, 0o755)
    return inner


# --------------------------------------------------------------------------------------------
# Inside: nobody, in the client namespace, on a private session bus with a keyring.
# --------------------------------------------------------------------------------------------


class Desktop:
    """Xvfb, the accessibility bus and trayer; every process kept by its PID."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.runtime = os.path.join(work, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.environ["XDG_RUNTIME_DIR"] = self.runtime

    def spawn(self, command, log_name, **kwargs):
        out = open(os.path.join(self.work, log_name + ".log"), "ab")
        process = subprocess.Popen(command, stdout=kwargs.pop("stdout", out), stderr=out,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                    "-nolisten", "tcp", "-noreset"], "xvfb", pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_end)
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        wait(lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0,
             what="the X server")

        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "atspi")
        wait(lambda: "boolean true" in dbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.NameHasOwner",
                                            "string:org.a11y.Bus"),
             what="the accessibility bus")
        dbus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
             "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true")

        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                    "--height", "24", "--SetDockType", "true", "--transparent", "false"],
                   "trayer", env={**os.environ, "NO_AT_BRIDGE": "1"})
        wait(lambda: subprocess.run(["xdotool", "search", "--name", "^panel$"],
                                    capture_output=True).returncode == 0, what="the tray host")

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)


def stop_process(process, timeout=5.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def drain(stream, path, lines=None):
    with open(path, "ab") as out:
        for line in stream:
            out.write(line)
            out.flush()
            if lines is not None:
                lines.append(line.decode(errors="replace").strip())


def dbus(destination, path, method, *arguments):
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + destination,
                           path, method, *arguments], capture_output=True, text=True).stdout


class Session:
    """The fake service and the deployment settings that point the program at it and the lab."""

    def __init__(self, desktop, args, name="service", options=()):
        self.desktop = desktop
        self.args = args
        folder = os.path.join(args.work, name)
        data = os.path.join(args.source_dir, "tests/fakeservice/demo-data.json")
        self.process = desktop.spawn([args.fake_service, "--folder", folder, "--data", data,
                                      *options], name, stdout=subprocess.PIPE)
        banner = self.process.stdout.readline().decode()
        if "fake service on" not in banner:
            raise Failure("the fake service did not start")
        # Every request the service answers, as "METHOD /path?query", kept and logged; read
        # all along, or a full pipe stalls the service.
        self.requests = []
        threading.Thread(target=drain, args=(self.process.stdout,
                                             os.path.join(args.work, name + "-requests.log"),
                                             self.requests),
                         daemon=True).start()
        with open(os.path.join(folder, "deployment.json")) as f:
            settings = json.load(f)
        # One file of extra authorities: the fake service's and the lab's VPN servers'.
        cas = os.path.join(args.work, name + "-extra-ca.pem")
        with open(cas, "w") as out:
            for path in (settings["extraTrustedCaFile"], os.environ["E2E_LAB_CA"]):
                with open(path) as f:
                    out.write(f.read())
        settings.update({
            "extraTrustedCaFile": cas,
            "strongSwanViciSocket": os.environ["E2E_LAB_VICI"],
            "vpnServerDomain": os.environ["E2E_LAB_DOMAIN"],
        })
        self.settings = os.path.join(args.work, "deployment.json" if name == "service"
                                     else f"deployment-{name}.json")
        with open(self.settings, "w") as f:
            json.dump(settings, f, indent=4)

    def stop(self):
        stop_process(self.process)

    def keyring(self, *arguments):
        return subprocess.run([self.args.keyring_tool, *arguments], capture_output=True,
                              text=True)


class Program:
    """One run of the program with its own empty home folders."""

    def __init__(self, desktop, session, args, name, settings=None, wait_for_tree=True,
                 extra_env=None):
        import pyatspi  # only the inside run needs it

        self.pyatspi = pyatspi
        self.args = args
        self.executable = os.path.basename(args.program)
        home = os.path.join(args.work, "home-" + name)
        os.makedirs(home, exist_ok=True)
        env = {**os.environ,
               "QT_QPA_PLATFORM": "xcb",
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
               "QUORLIN_DEPLOYMENT_SETTINGS": settings or session.settings,
               "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_STATE_HOME": os.path.join(home, "state"),
               "XDG_DATA_HOME": os.path.join(home, "data"),
               "XDG_CACHE_HOME": os.path.join(home, "cache")}
        # A value of None removes the variable.
        for key, value in (extra_env or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        self.home = home
        self.env = env
        self.log = os.path.join(args.work, "program-" + name + ".log")
        self.process = desktop.spawn([args.program], "program-" + name, env=env)
        self.app = None
        if wait_for_tree:
            self.app = wait(self.find_application, timeout=20, what="the program in the "
                            "accessibility tree")

    def find_application(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended with status {self.process.returncode}")
        for app in self.pyatspi.Registry.getDesktop(0):
            if app and app.get_process_id() == self.process.pid:
                return app
        return None

    def find(self, role, name=None, description=None, timeout=15.0):
        def match(a):
            if a.getRoleName() != role:
                return False
            if name is not None and not (name.match(a.name or "") if hasattr(name, "match")
                                         else a.name == name):
                return False
            if description is not None and a.description != description:
                return False
            return a.getState().contains(self.pyatspi.STATE_SHOWING)

        what = f"{role} {name or ''} {description or ''}".strip()
        return wait(lambda: self.pyatspi.findDescendant(self.app, match), timeout, what=what)

    def find_in_child(self, role, name, timeout=15.0):
        """A showing object of that role and name in a process the program started (its
        banner process, say)."""
        def children():
            for app in self.pyatspi.Registry.getDesktop(0):
                try:
                    with open(f"/proc/{app.get_process_id()}/stat") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == self.process.pid:
                            yield app
                except (OSError, ValueError, IndexError, AttributeError):
                    continue

        def match(a):
            return (a.getRoleName() == role and a.name == name
                    and a.getState().contains(self.pyatspi.STATE_SHOWING))

        return wait(lambda: next((found for app in children()
                                  for found in [self.pyatspi.findDescendant(app, match)]
                                  if found), None),
                    timeout, what=f"{role} {name} in a process of the program")

    def find_now(self, role, name=None):
        """A showing object of that role (and name) at this moment, or None."""
        return self.pyatspi.findDescendant(
            self.app, lambda a: a.getRoleName() == role and (name is None or a.name == name)
            and a.getState().contains(self.pyatspi.STATE_SHOWING))

    def text_shown(self, text, timeout=15.0):
        """Any showing object whose name is `text` (or matches it, for a pattern)."""
        def match(a):
            name = a.name or ""
            found = text.match(name) if hasattr(text, "match") else name == text
            return found and a.getState().contains(self.pyatspi.STATE_SHOWING)

        return wait(lambda: self.pyatspi.findDescendant(self.app, match), timeout,
                    what=f'the text "{getattr(text, "pattern", text)}"')

    def popover_showing(self):
        return any(self.app.getChildAtIndex(i).getState().contains(self.pyatspi.STATE_SHOWING)
                   for i in range(self.app.childCount))

    def from_tray(self, find, tries, failure):
        """What `find(timeout)` looks for on the popover. The popover opens by itself once the
        launch is done, and a click on the icon toggles it: click only while it stays away (a
        click that crossed the popover opening closes it, and the next opens it). Each try
        waits five seconds; after the last, `failure` is the error."""
        for attempt in range(tries):
            try:
                return find(5)
            except Failure:
                if attempt == tries - 1:
                    raise Failure(failure) from None
                self.click_tray()

    def open_popover(self, tries=3):
        """The popover, opened by the launch or by a click on the icon."""
        self.from_tray(lambda timeout: wait(self.popover_showing, timeout, what="the popover"),
                       tries, "the popover did not open")

    def reveal(self, find, decline_consent=True):
        """What `find(timeout)` looks for on the popover. On a first start the analytics
        consent comes first; unless told not to, the test declines it."""
        # The launch may take a while (a service that doesn't answer is retried for some
        # seconds): a minute of tries.
        self.open_popover(tries=12)
        if decline_consent:
            try:
                self.act(self.find("push button", TEXTS["consent_opt_out"], timeout=2), "Press")
            except Failure:
                pass
        return find(15)

    def open_popover_showing(self, text):
        return self.reveal(lambda timeout: self.text_shown(text, timeout))

    def log_count(self, text):
        with open(self.log, errors="replace") as f:
            return f.read().count(text)

    def still_running(self, seconds=1.0):
        time.sleep(seconds)
        if self.process.poll() is not None:
            raise Failure(f"the program ended with status {self.process.returncode}")

    def tree(self):
        """The accessibility tree as text, for the failure report."""
        lines = []

        def walk(a, depth):
            if a is None or depth > 14 or len(lines) > 300:
                return
            showing = a.getState().contains(self.pyatspi.STATE_SHOWING)
            lines.append(f'{"  " * depth}{a.getRoleName()} "{a.name}" ({a.description})'
                         + ("" if showing else " hidden"))
            for i in range(a.childCount):
                walk(a.getChildAtIndex(i), depth + 1)

        try:
            walk(self.app, 0)
        except Exception as error:
            lines.append(f"(tree unreadable: {error})")
        return "\n".join(lines)

    def act(self, accessible, action):
        actions = accessible.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        if action not in names:
            raise Failure(f"{accessible.name!r} has no action {action} (only {names})")
        actions.doAction(names.index(action))

    def tray_icon(self):
        """The icon's place once the tray host has embedded it: (x, y, width, height)."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                              text=True).stdout
        pattern = (r'\n {9,}0x\w+ .*\("' + re.escape(self.executable)
                   + r'" "[^"]*"\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+)')
        for m in re.finditer(pattern, tree):
            w, h, x, y = map(int, m.groups())
            if w > 1 and h > 1:
                return x, y, w, h
        return None

    def click_tray(self, button=1):
        x, y, w, h = wait(self.tray_icon, what="the tray icon")
        centre = (x + w // 2, y + h // 2)
        # "mousemove --sync" waits for the pointer to move, which it never does when it is
        # there already (seen: 15 s, then a click that came late and closed the popover).
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                               text=True).stdout
        at = dict(line.split("=", 1) for line in where.split() if "=" in line)
        if (at.get("X"), at.get("Y")) != tuple(map(str, centre)):
            subprocess.run(["xdotool", "mousemove", "--sync", *map(str, centre)], check=True)
        subprocess.run(["xdotool", "click", str(button)], check=True)

    @contextlib.contextmanager
    def focused_sources(self):
        """Menus are popups, which the tree leaves out: their items are found through the focus
        they take. Yields the sources that took the focus so far, and the pump for `wait`."""
        from gi.repository import Atspi, GLib

        focused = []
        listener = Atspi.EventListener.new(lambda event: focused.append(event.source))
        listener.register("object:state-changed:focused")
        context = GLib.MainContext.default()

        def pump():
            while context.iteration(False):
                pass

        try:
            yield focused, pump
        finally:
            listener.deregister("object:state-changed:focused")

    def press_tray_menu_item(self, pattern, what=None):
        """Right-click the icon and press the menu item whose name matches."""
        with self.focused_sources() as (focused, pump):
            self.click_tray(button=3)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "Down"], check=True)

            def item():
                for source in reversed(focused):
                    menu = source.get_parent()
                    for i in range(menu.get_child_count()):
                        child = menu.get_child_at_index(i)
                        if pattern.match(child.get_name() or ""):
                            return child
                return None

            found = wait(item, what=what or f"the tray menu's item {pattern.pattern}", pump=pump)
            actions = found.get_action_iface()
            names = [actions.get_action_name(i) for i in range(actions.get_n_actions())]
            actions.do_action(names.index("Press") if "Press" in names else 0)

    def menu_item_names(self, open_menu, what):
        """The names of a popup menu's items in order ("" for a separator), opened by
        `open_menu()` and closed again."""
        with self.focused_sources() as (focused, pump):

            def names():
                for source in reversed(focused):
                    menu = source.get_parent()
                    if menu is not None and menu.get_child_count() > 1:
                        return [menu.get_child_at_index(i).get_name() or ""
                                for i in range(menu.get_child_count())]
                return None

            try:
                open_menu()
                time.sleep(0.3)
                subprocess.run(["xdotool", "key", "Down"], check=True)
                return wait(names, what=what, pump=pump)
            finally:
                subprocess.run(["xdotool", "key", "Escape"], check=True)

    def quit_from_menu(self):
        self.press_tray_menu_item(TEXTS["quit"], what="the quit item of the tray menu")

    def quit_and_wait(self, timeout=15, check_status=False):
        """Quit from the tray menu; the process must end within `timeout` seconds (and with
        status 0 when `check_status`)."""
        self.quit_from_menu()
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after quit") from None
        if check_status and code != 0:
            raise Failure(f"the program ended with status {code} after quit")

    def stop(self):
        # Called from the cases' `finally`: while a failure is on its way out, keep what the
        # program showed before it goes.
        if sys.exc_info()[0] is not None and self.app is not None and self.process.poll() is None:
            screenshot(self.args, "failed-" + os.path.basename(self.home) + "-before-stop")
            log("accessibility tree:\n" + self.tree())
        stop_process(self.process)


@contextlib.contextmanager
def stopped_at_end(program):
    """A case's run of the program: a failure logs the accessibility tree as it was, and the
    program stops either way."""
    try:
        yield program
    except Failure:
        log("accessibility tree:\n" + program.tree())
        raise
    finally:
        program.stop()


def screenshot(args, name):
    os.makedirs(args.screenshots, exist_ok=True)
    path = os.path.join(args.screenshots, re.sub(r"[^A-Za-z0-9_.-]", "_", name) + ".png")
    subprocess.run(["import", "-window", "root", path], capture_output=True)
    log("screenshot:", path)


def ask_client_charon(listing):
    """What `swanctl <listing>` prints for the client's charon."""
    result = subprocess.run(["swanctl", listing, "--uri", "unix://" + os.environ["E2E_LAB_VICI"]],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("swanctl could not ask the client charon: " + result.stderr.strip())
    return result.stdout


def charon_tunnels():
    return ask_client_charon("--list-sas")


def connect_and_quit(desktop, session, args):
    """Popover from the tray, the switch on, "Connected" and a tunnel in charon, the switch
    off, quit from the tray menu: the process ends with the tunnel down."""
    store_token(session)
    program = Program(desktop, session, args, "connect")
    try:
        switch = program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                             timeout=timeout))
        status = program.find("label", description=TEXTS["status"])
        program.act(switch, "Toggle")
        if not args.stand_in:
            # The first connect asks the user to add the VPN profile; the main screen that
            # comes back after it is a new one.
            program.act(program.find("push button", TEXTS["continue"]), "Press")
            switch = program.find("check box", TEXTS["switch"])
            status = program.find("label", description=TEXTS["status"])
        wait(lambda: status.name == TEXTS["connected"], timeout=30,
             what=f'status "{TEXTS["connected"]}" (it is "{status.name}")')
        if not switch.getState().contains(program.pyatspi.STATE_CHECKED):
            raise Failure("the switch is not on while connected")
        if not args.stand_in:
            wait(lambda: "INSTALLED" in charon_tunnels(), what="the tunnel in charon")
        screenshot(args, "connected")

        program.act(switch, "Toggle")
        wait(lambda: status.name == TEXTS["disconnected"], timeout=30,
             what=f'status "{TEXTS["disconnected"]}" (it is "{status.name}")')
        if not args.stand_in:
            wait(lambda: "ESTABLISHED" not in charon_tunnels(), what="the tunnel to go down")

        program.quit_and_wait(timeout=10, check_status=True)
    finally:
        program.stop()


def wire_watch_command(command):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.connect(os.environ["E2E_WIRE_WATCH"])
        connection.sendall(command.encode() + b"\n")
        connection.shutdown(socket.SHUT_WR)
        return connection.makefile().read()


def reaches_outside6(timeout=2):
    return reaches(os.environ["E2E_LAB_OUTSIDE6"], timeout)


def reaches_outside4(timeout=2):
    return reaches(os.environ["E2E_LAB_OUTSIDE4"], timeout)


def reaches(address, timeout):
    try:
        socket.create_connection((address, int(os.environ["E2E_LAB_PROBE_PORT"])),
                                 timeout=timeout).close()
        return True
    except OSError:
        return False


def echo_answered_outside6():
    return wire_watch_command("echo6 " + os.environ["E2E_LAB_OUTSIDE6"]) == "answered"


def outside_reached():
    """Which ways out of the machine work now: outside IPv4, IPv6 and an ICMPv6 echo."""
    return {"IPv4": reaches_outside4(), "IPv6": reaches_outside6(),
            "ICMPv6 echo": echo_answered_outside6()}


def nothing_leaks(desktop, session, args):
    """While "VPN connected!" shows, nothing IPv6 and no name look-up leaves on the wire
    beside the tunnel, and names are looked up at the server's name server; once the switch
    is off, IPv6 and the system's own name server work directly again."""
    direct = "10.77.0.1"  # the client's own name server, outside every tunnel
    name = os.environ["E2E_LAB_DNS_NAME"]
    if not reaches_outside6():
        raise Failure("before connecting, IPv6 doesn't work directly:\n" + charon_tunnels())
    answer = wire_watch_command("lookup " + name)
    if answer != direct:
        raise Failure(f"before connecting, the look-up went to {answer!r}, not {direct}")
    store_token(session)
    program = Program(desktop, session, args, "leaks")
    try:
        switch = program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                             timeout=timeout))
        switch, status = switch_on_until_connected(program, switch)
        wait(lambda: "INSTALLED" in charon_tunnels(), what="the tunnel in charon")
        started = wire_watch_command("start")
        if started != "started":
            raise Failure("the capture did not start: " + started)
        try:
            if reaches_outside6():
                raise Failure("IPv6 passes beside the tunnel")
            answer = wire_watch_command("lookup " + name)
            # Each responder's name server answers with its own address, behind the tunnel.
            if not answer.startswith("10.88."):
                raise Failure(f"the look-up was not answered by the server's name server: {answer!r}")
        finally:
            packets = wire_watch_command("stop")
        if packets:
            raise Failure("left beside the tunnel:\n" + packets)

        program.act(switch, "Toggle")
        wait(lambda: status.name == TEXTS["disconnected"], timeout=30,
             what=f'status "{TEXTS["disconnected"]}" (it is "{status.name}")')
        wait(lambda: "ESTABLISHED" not in charon_tunnels(), what="the tunnel to go down")
        wait(reaches_outside6, timeout=10, what="IPv6 to work directly again")
        answer = wire_watch_command("lookup " + name)
        if answer != direct:
            raise Failure(f"after the disconnect the look-up went to {answer!r}, not {direct}")
        program.quit_and_wait(timeout=10, check_status=True)
    finally:
        program.stop()


def charon_policies():
    return ask_client_charon("--list-pols")


def kill_switch(desktop, session, args):
    """Every server ends the tunnel and takes no new one: the blocked-connection screen shows
    while charon holds the kill switch, nothing of the user's leaves the machine, and no
    outside IPv4 or IPv6 listener nor an ICMPv6 echo is reached; "Unblock connection" stays in
    reach, takes the block out of charon and gives all three back at once, with the main
    screen saying "VPN not connected!"."""
    if not all(outside_reached().values()):
        raise Failure(f"before connecting, the outside isn't reached: {outside_reached()}")
    store_token(session)
    program = Program(desktop, session, args, "kill-switch")
    refusing = False
    try:
        switch = program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                             timeout=timeout))
        switch_on_until_connected(program, switch)
        wait(lambda: "kill-switch" in charon_policies(), what="the kill switch beneath the tunnel")

        started = wire_watch_command("start")
        if started != "started":
            raise Failure("the capture did not start: " + started)
        try:
            refusing = wire_watch_command("servers-refuse") == "refusing"
            if not refusing:
                raise Failure("the servers could not be told to refuse")
            program.find("push button", TEXTS["unblock"], timeout=60)
            program.text_shown(TEXTS["blocked"], timeout=5)
            screenshot(args, "kill-switch-blocked")
            for _ in range(3):
                if "INSTALLED" in charon_tunnels():
                    raise Failure("a tunnel is up while the screen says blocked")
                if "kill-switch" not in charon_policies():
                    raise Failure("the screen says blocked, charon holds no block:\n" +
                                  charon_policies())
                reached = [way for way, works in outside_reached().items() if works]
                if reached:
                    raise Failure("reached beside the tunnel while blocked: " + ", ".join(reached))
                # The way out stays in reach all along.
                program.find("push button", TEXTS["unblock"], timeout=5)
                time.sleep(1)
        finally:
            packets = wire_watch_command("stop")
        if packets:
            raise Failure("left the machine while blocked:\n" + packets)

        pressed = wait(lambda: program.act(program.find("push button", TEXTS["unblock"],
                                                        timeout=5), "Press") or time.monotonic(),
                       what="a press of the unblock button")
        # Short probes: a dropped connection attempt would only try again after a second.
        wait(lambda: reaches_outside6(timeout=0.05), timeout=10,
             what="the internet back after unblocking")
        log(f"internet back {time.monotonic() - pressed:.2f} s after \"Unblock connection\"")
        wait(lambda: all(outside_reached().values()), timeout=10,
             what="outside IPv4, IPv6 and ICMPv6 echo back after unblocking")
        status = program.find("label", description=TEXTS["status"])
        wait(lambda: status.name == TEXTS["disconnected"], timeout=15,
             what=f'status "{TEXTS["disconnected"]}" (it is "{status.name}")')
        wait(lambda: "kill-switch" not in charon_policies(), what="the block out of charon")
        screenshot(args, "kill-switch-unblocked")
        program.quit_and_wait(timeout=10, check_status=True)
    finally:
        if refusing:
            wire_watch_command("servers-accept")
        program.stop()


def refused_token(desktop, session, args):
    """The service refuses the stored token: the signed-out state with the reason, the token
    item gone, and the program still running."""
    store_token(session, REFUSED_TOKEN)
    program = Program(desktop, session, args, "refused")
    try:
        program.open_popover_showing(TEXTS["device_removed"])
        screenshot(args, "refused")
        wait(lambda: session.keyring("get", TOKEN_SERVICE).returncode == 1,
             what="the refused token to leave the keyring")
        time.sleep(1)
        if program.process.poll() is not None:
            raise Failure(f"the program ended ({program.process.returncode}) after the refusal")
    finally:
        program.stop()


def token_kept(session):
    if session.keyring("get", TOKEN_SERVICE).stdout.strip() != TOKEN[0]:
        raise Failure("the stored token was lost")


def settings_with(session, args, name, **changes):
    with open(session.settings) as f:
        settings = json.load(f)
    settings.update(changes)
    path = os.path.join(args.work, f"deployment-{name}.json")
    with open(path, "w") as f:
        json.dump(settings, f)
    return path


def service_down(desktop, session, args):
    """No service on the configured port: the connection issue, the token kept."""
    store_token(session)
    closed = "localhost:1"
    settings = settings_with(session, args, "down", apiHostLive=closed, apiHostBeta=closed,
                             apiHostDev=closed, apiHostStaging=closed, apiV2DevHost=closed,
                             fallbackAddressLiveBeta="127.0.0.1:1",
                             fallbackAddressDevStaging="127.0.0.1:1")
    program = Program(desktop, session, args, "service-down", settings=settings)
    try:
        program.open_popover_showing(TEXTS["service_down"])
        screenshot(args, "service-down")
        program.still_running()
        token_kept(session)
    finally:
        program.stop()


def whole_text_shown(program, label, lines=4):
    """The label has room for at least `lines` lines of its 12-point text and ends above the
    switch: a text that long was once cut to its first two lines."""
    box = label.queryComponent().getExtents(program.pyatspi.DESKTOP_COORDS)
    switch = program.find("check box", TEXTS["switch"]).queryComponent().getExtents(
        program.pyatspi.DESKTOP_COORDS)
    if box.height < lines * 15 or box.y + box.height > switch.y:
        raise Failure(f"the text {label.name!r} has {box.height} px from {box.y}, the switch "
                      f"starts at {switch.y}")


def charon_down(desktop, session, args):
    """The VICI socket leads nowhere: connecting says so and names what to do."""
    store_token(session)
    settings = settings_with(session, args, "no-charon",
                             strongSwanViciSocket=os.path.join(args.work, "no-charon.vici"))
    program = Program(desktop, session, args, "charon-down", settings=settings)
    try:
        switch = program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                             timeout=timeout))
        try:
            program.text_shown(TEXTS["charon_down"], timeout=5)
        except Failure:
            program.act(switch, "Toggle")  # said at launch, or at the latest on connecting
            program.text_shown(TEXTS["charon_down"], timeout=20)
        whole_text_shown(program, program.text_shown(TEXTS["charon_down"], timeout=5))
        screenshot(args, "charon-down")
        program.still_running()
        token_kept(session)
    finally:
        program.stop()


def keyring_locked(desktop, session, args):
    """A locked keyring is never unlocked by the program: it asks, the item stays, and once
    the user unlocks the keyring the program signs in with it by itself."""
    store_token(session)
    collection = re.search(r'object path "([^"]+)"',
                           dbus("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.freedesktop.Secret.Service.ReadAlias", "string:default"))
    if not collection:
        raise Failure("the keyring has no default collection")
    dbus("org.freedesktop.secrets", "/org/freedesktop/secrets",
         "org.freedesktop.Secret.Service.Lock", f"array:objpath:{collection.group(1)}")
    program = Program(desktop, session, args, "keyring-locked")
    unlocked = False
    try:
        program.open_popover_showing(TEXTS["keyring_locked"])
        screenshot(args, "keyring-locked")
        program.still_running()
        if program.find_now("password text"):
            raise Failure("the locked keyring was taken for a signed-out account")
        unlock(collection.group(1))
        unlocked = True
        program.find("check box", TEXTS["switch"], timeout=20)
        screenshot(args, "keyring-unlocked")
        program.still_running()
    finally:
        program.stop()
        if not unlocked:
            unlock(collection.group(1))
    token_kept(session)


def unlock(collection):
    # The test keyring's password is the one scripts/with-keyring gave it.
    result = subprocess.run(["/usr/bin/python3", "-c", UNLOCK, collection], capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise Failure("the test keyring could not be unlocked: " + result.stderr.strip())


# Unlocks a collection of the test keyring with its known password, through the Secret
# Service's internal interface that gnome-keyring offers for exactly this.
UNLOCK = """
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, iface, method, args, reply):
    return bus.call_sync("org.freedesktop.secrets", path, iface, method, args,
                         GLib.VariantType(reply), 0, 5000, None)
_, session = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                  GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)").unpack()
secret = (session, b"", b"quorlin-test", "text/plain")
call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
     "UnlockWithMasterPassword", GLib.Variant("(o(oayays))", (sys.argv[1], secret)), "()")
"""


def corrupt_settings(desktop, session, args):
    """A settings file that isn't one: set aside with its bytes, and the program starts."""
    store_token(session)
    source = os.path.join(args.work, "home-connect", "config", "Quorlin")
    files = [n for n in os.listdir(source) if n.endswith(".plist")] if os.path.isdir(source) else []
    if not files:
        raise Failure("the first run left no settings file to corrupt")
    folder = os.path.join(args.work, "home-corrupt", "config", "Quorlin")
    os.makedirs(folder, exist_ok=True)
    garbage = b"\x00not a property list\xff" * 4
    with open(os.path.join(folder, files[0]), "wb") as f:
        f.write(garbage)
    program = Program(desktop, session, args, "corrupt")
    try:
        # With the settings gone the program starts as the first time: the consent screen,
        # with both of its choices, then the main screen that says what happened.
        agree = program.reveal(lambda timeout: program.find(
            "push button", TEXTS["consent_agree"], timeout=timeout), decline_consent=False)
        program.act(program.find("push button", TEXTS["consent_opt_out"]), "Press")
        wait(lambda: not agree.getState().contains(program.pyatspi.STATE_SHOWING),
             what="the consent screen to go")
        program.find("check box", TEXTS["switch"])
        program.text_shown(TEXTS["settings_set_aside"])
        screenshot(args, "corrupt-settings")
        program.still_running()
        kept = [n for n in os.listdir(folder) if ".corrupt-" in n]
        if not kept:
            raise Failure("the corrupt settings file was not kept aside")
        with open(os.path.join(folder, kept[0]), "rb") as f:
            if f.read() != garbage:
                raise Failure("the corrupt settings file kept aside lost its bytes")
        token_kept(session)
    finally:
        program.stop()


def service_garbage(desktop, session, args):
    """The service answers what no client can decode (a portal's HTML page, binary bytes
    labelled as JSON): a plain message, the account kept, the program running."""
    store_token(session)
    for kind in ("html", "binary"):
        garbage = Session(desktop, args, f"service-garbage-{kind}", ["--garbage", kind])
        program = Program(desktop, garbage, args, f"garbage-{kind}")
        try:
            program.open_popover_showing(TEXTS["service_garbage"])
            screenshot(args, f"service-garbage-{kind}")
            if program.find_now("password text"):
                raise Failure("an unreadable answer was taken for a signed-out account")
            program.still_running()
            token_kept(session)
        finally:
            program.stop()
            garbage.stop()


def bad_deployment_settings(desktop, session, args):
    """Deployment settings that aren't JSON: the program says so, naming the file, and ends."""
    path = os.path.join(args.work, "deployment-broken.json")
    with open(path, "w") as f:
        f.write("{ not json")
    program = Program(desktop, session, args, "bad-deployment", settings=path)
    try:
        program.text_shown(re.compile(re.escape(TEXTS["bad_deployment"])))
        screenshot(args, "bad-deployment")
        subprocess.run(["xdotool", "key", "Return"], check=True)
        code = program.process.wait(timeout=10)
        with open(program.log, errors="replace") as f:
            output = f.read()
        if code == 0 or TEXTS["bad_deployment"] not in output or path not in output:
            raise Failure(f"status {code}; standard error did not name the problem and the "
                          f"file:\n{output[-2000:]}")
    finally:
        program.stop()


def second_instance(desktop, session, args):
    """A second start leaves at once, and the first keeps running."""
    store_token(session)
    first = Program(desktop, session, args, "first")
    try:
        wait(first.tray_icon, what="the first instance's tray icon")
        second = desktop.spawn([args.program], "program-second", env=first.env)
        try:
            code = second.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the second instance kept running") from None
        if code != 0:
            raise Failure(f"the second instance ended with status {code}")
        first.still_running()
        token_kept(session)
    finally:
        first.stop()


def second_instance_no_icon(desktop, session, args):
    """A second start never puts an icon in the tray, not even for a moment."""
    store_token(session)
    first = Program(desktop, session, args, "first-no-icon")
    watch = None
    try:
        wait(first.tray_icon, what="the first instance's tray icon")
        # The tray host takes an icon in by moving its window off the root: every such move
        # while the second start runs would be a second icon, however short-lived.
        watch = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        time.sleep(1)
        moves = []
        threading.Thread(target=lambda: moves.extend(
            line for line in watch.stdout if "ReparentNotify" in line), daemon=True).start()
        second = desktop.spawn([args.program], "program-second-no-icon", env=first.env)
        second.wait(timeout=15)
        time.sleep(0.5)
        if moves:
            raise Failure(f"the second instance showed a tray icon: {moves}")
    finally:
        if watch:
            stop_process(watch)
        first.stop()


def squatted_instance_socket(desktop, session, args):
    """Without a runtime folder, another user's sockets where the program looks for its
    running copy in the shared temporary folder keep it neither from starting nor running."""
    store_token(session)
    program = Program(desktop, session, args, "squatted",
                      extra_env={"TMPDIR": os.environ["E2E_SQUAT_TMP"], "XDG_RUNTIME_DIR": None})
    with stopped_at_end(program):
        wait(program.tray_icon, what="the tray icon")
        program.still_running()
        if not program.log_count("single-instance folder"):
            raise Failure("the program does not say it left the other user's folder alone")


def wayland_session(desktop, session, args):
    """Under a Wayland session, with no platform chosen, the program runs on the session's X
    server (Xvfb stands in for XWayland; no compositor runs) and the popover opens from the
    tray icon."""
    store_token(session)
    program = Program(desktop, session, args, "wayland",
                      extra_env={"QT_QPA_PLATFORM": None, "WAYLAND_DISPLAY": "wayland-e2e",
                                 "XDG_SESSION_TYPE": "wayland"})
    with stopped_at_end(program):
        program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                    timeout=timeout))
        if not program.log_count("display platform: xcb"):
            raise Failure("the program does not say it runs on xcb")
        if program.log_count('platform plugin "wayland"'):
            raise Failure("Qt was sent to Wayland first")


def choose_favourite(desktop, session, args):
    """The Netherlands favourite the service suggests is picked from the main screen's
    chooser through the accessibility tree, and the switch connects there: the tunnel goes to
    the responder of that favourite's server (the lab's second), not to the first."""
    store_token(session)
    program = Program(desktop, session, args, "favourite")
    with stopped_at_end(program):
        chooser = program.reveal(lambda timeout: program.find(
            "combo box", description=TEXTS["chooser"], timeout=timeout))
        # The service's favourites reach the chooser after the sign-in.
        entries = chooser.getChildAtIndex(0)
        wait(lambda: any(entries.getChildAtIndex(i).name == TEXTS["favourite"]
                         for i in range(entries.childCount)),
             what=f'the favourite "{TEXTS["favourite"]}" in the chooser')
        program.act(chooser, "Press")
        item = program.find("list item", TEXTS["favourite"])
        extents = item.queryComponent().getExtents(program.pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2), "click", "1"], check=True)
        wait(lambda: chooser.name == TEXTS["favourite"],
             what=f'the chooser on "{TEXTS["favourite"]}" (it is on "{chooser.name}")')
        screenshot(args, "favourite-chosen")

        switch = program.find("check box", TEXTS["switch"])
        switch, status = switch_on_until_connected(program, switch)
        tunnels = wait(lambda: (lambda t: t if "INSTALLED" in t else None)(charon_tunnels()),
                       what="the tunnel in charon")
        if os.environ["E2E_LAB_RESPONDER_1"] not in tunnels:
            raise Failure("the tunnel does not lead to the favourite's responder:\n" + tunnels)
        if os.environ["E2E_LAB_RESPONDER_0"] in tunnels:
            raise Failure("a tunnel leads to the other responder:\n" + tunnels)
        screenshot(args, "favourite-connected")

        program.act(switch, "Toggle")
        wait(lambda: "ESTABLISHED" not in charon_tunnels(), what="the tunnel to go down")


def switch_on_until_connected(program, switch):
    """Turns the switch on, adds the VPN profile when a first connect of this home asks for it,
    and waits for "Connected". Returns the switch and the status of the main screen then
    shown."""
    program.act(switch, "Toggle")
    try:
        program.act(program.find("push button", TEXTS["continue"], timeout=5), "Press")
        switch = program.find("check box", TEXTS["switch"])
    except Failure:
        pass
    status = program.find("label", description=TEXTS["status"])
    wait(lambda: status.name == TEXTS["connected"], timeout=30,
         what=f'status "{TEXTS["connected"]}" (it is "{status.name}")')
    return switch, status


def connected_box(program, switch, address_in):
    """Turns the switch on (adding the VPN profile when asked) and returns the connected box's
    lines once connected: title, then country, city and address as the screen reads them. The
    address must be one that `address_in(tunnels)` finds in charon's tunnels."""
    switch_on_until_connected(program, switch)
    tunnels = wait(lambda: (lambda t: t if "INSTALLED" in t else None)(charon_tunnels()),
                   what="the tunnel in charon")
    title = program.find("label", TEXTS["connected_to"])
    place = program.find("label", description=TEXTS["location"])
    lines = wait(lambda: place.name and place.name.split("\n"),
                 what="the connected location's lines")
    if not address_in(tunnels, lines[-1]):
        raise Failure(f"the box shows {lines!r}, the tunnel leads elsewhere:\n{tunnels}")
    return [title.name] + lines


def connected_location(desktop, session, args):
    """After a connect to the best location, and after one to a favourite server chosen in
    the chooser, the main screen says "Connected to:" with the country, the city (where the
    service names one) and the server's address where the tunnel leads, not where the user
    browses from."""
    store_token(session)
    program = Program(desktop, session, args, "connected-location")
    with stopped_at_end(program):
        switch = program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                             timeout=timeout))
        box = connected_box(program, switch, lambda tunnels, address: address in tunnels)
        # The service's three emptiest servers: whichever answered the probe first.
        if box[1:3] not in (["Germany", "Frankfurt"], ["Netherlands", "Amsterdam"],
                            ["United Kingdom", "London"]):
            raise Failure(f"the best location's box shows {box!r}")
        if any(program.find_now(role, TEXTS["favourite_button"]) is not None
               for role in ("toggle button", "push button", "check box")):
            raise Failure("the best location offers itself as a favourite")
        screenshot(args, "connected-best-location")
        # The screen that came back after the profile was added is a new one.
        program.act(program.find("check box", TEXTS["switch"]), "Toggle")
        wait(lambda: "ESTABLISHED" not in charon_tunnels(), what="the tunnel to go down")

        chooser = program.find("combo box", description=TEXTS["chooser"])
        program.act(chooser, "Press")
        item = program.find("list item", TEXTS["favourite_server"])
        extents = item.queryComponent().getExtents(program.pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2), "click", "1"], check=True)
        wait(lambda: chooser.name == TEXTS["favourite_server"],
             what=f'the chooser on "{TEXTS["favourite_server"]}" (it is on "{chooser.name}")')
        box = connected_box(program, program.find("check box", TEXTS["switch"]),
                            lambda tunnels, address: address == os.environ["E2E_LAB_RESPONDER_0"]
                            and address in tunnels)
        if box[:2] != [TEXTS["connected_to"], "Germany"]:
            raise Failure(f"the chosen server's box shows {box!r}")
        screenshot(args, "connected-chosen-server")
        program.act(program.find("check box", TEXTS["switch"]), "Toggle")
        wait(lambda: "ESTABLISHED" not in charon_tunnels(), what="the tunnel to go down")


class LocationsSession(Session):
    """A fake service of its own whose servers of one country sit behind different lab
    responders, so a test can tell which server the tunnel went to."""

    def __init__(self, desktop, args, servers):
        self.desktop = desktop
        self.args = args
        folder = os.path.join(args.work, "service-locations")
        with open(os.path.join(args.source_dir, "tests/fakeservice/demo-data.json")) as f:
            data = json.load(f)
        data["servers"] += servers
        data_path = os.path.join(args.work, "locations-data.json")
        with open(data_path, "w") as f:
            json.dump(data, f, indent=4)
        self.process = desktop.spawn([args.fake_service, "--folder", folder, "--data", data_path],
                                     "service-locations", stdout=subprocess.PIPE)
        if "fake service on" not in self.process.stdout.readline().decode():
            raise Failure("the fake service for the location lists did not start")
        with open(os.path.join(folder, "deployment.json")) as f:
            settings = json.load(f)
        cas = os.path.join(args.work, "extra-ca-locations.pem")
        with open(cas, "w") as out:
            for path in (settings["extraTrustedCaFile"], os.environ["E2E_LAB_CA"]):
                with open(path) as f:
                    out.write(f.read())
        settings.update({
            "extraTrustedCaFile": cas,
            "strongSwanViciSocket": os.environ["E2E_LAB_VICI"],
            "vpnServerDomain": os.environ["E2E_LAB_DOMAIN"],
        })
        self.settings = os.path.join(args.work, "deployment-locations.json")
        with open(self.settings, "w") as f:
            json.dump(settings, f, indent=4)


def click_cell(program, cell, clicks=1):
    """A real click (or double-click) in the middle of a list cell."""
    extents = cell.queryComponent().getExtents(program.pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        raise Failure(f"the cell {cell.name!r} has no place on the screen")
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "--repeat",
                    str(clicks), "--delay", "80", "1"], check=True)


def open_detached(program):
    """The detached window from the popover's "All locations" button, once its list stands."""
    button = program.reveal(lambda timeout: program.find("push button", "All locations",
                                                         timeout=timeout))
    program.act(button, "Press")
    program.find("text", "Search", timeout=20)
    # The window grows into place first; the list shows again once it stands.
    time.sleep(1.0)


def rules_pane(desktop, session, args):
    """The rules pane from the detached window's sidebar: the Wi-Fi rules tab with its two
    default rules and the start-up rules tab with its two rules, each reached by a user."""
    store_token(session)
    program = Program(desktop, session, args, "rules")
    with stopped_at_end(program):
        open_detached(program)
        click_cell(program, find_cell(program, "Smart rules"))
        # A combo box reads as its choice; the caption beside it is its label.
        program.find("label", "new encrypted Wi-Fi:", timeout=20)
        program.find("combo box", "ignore")
        program.find("combo box", "always ask")
        program.find("push button", "Remove network")
        screenshot(args, "rules-wifi")
        tab = program.find("page tab", "Startup rules")
        click_cell(program, tab)
        program.find("check box", "Auto connect on startup", timeout=10)
        program.find("check box", "Auto app launch")
        screenshot(args, "rules-startup")
        program.quit_and_wait()


def stored_startup_location(program):
    """The start-up location the program stored, as its keyed form, or None."""
    import glob
    import plistlib

    for path in glob.glob(os.path.join(program.home, "config", "Quorlin", "*.plist")):
        try:
            with open(path, "rb") as f:
                data = plistlib.load(f).get("startUpDefaultNetwork")
            return plistlib.loads(data) if data else None
        except (OSError, plistlib.InvalidFileException, ValueError):
            return None
    return None


def popup_item(program, popup, name):
    """An item of that pop-up's list: the main screen's hidden chooser lists the same names."""
    return wait(lambda: program.pyatspi.findDescendant(
        popup, lambda a: a.getRoleName() == "list item" and a.name == name),
        what=f'the item "{name}" of the pop-up')


def startup_location_popup(desktop, session, args):
    """The start-up location pop-up of the rules pane, used as a user would: switching the
    rule on stores the best location, a favourite picked with the pointer is stored, the
    keyboard moves to another location past the section titles, and the add item opens
    the country list."""
    store_token(session)
    program = Program(desktop, session, args, "startup-popup")
    with stopped_at_end(program):
        open_detached(program)
        click_cell(program, find_cell(program, "Smart rules"))
        click_cell(program, program.find("page tab", "Startup rules", timeout=20))
        click_cell(program, program.find("check box", "Auto connect on startup", timeout=10))
        wait(lambda: (stored_startup_location(program) or {}).get("kind") == 0,
             what="the best location stored once the rule is on")

        popup = program.find("combo box", description="Location:")
        # The service's favourites reach the pop-up each time the tab appears after the sign-in.
        entries = popup.getChildAtIndex(0)
        if not any(entries.getChildAtIndex(i).name == TEXTS["favourite"]
                   for i in range(entries.childCount)):
            click_cell(program, program.find("page tab", "Wifi rules"))
            click_cell(program, program.find("page tab", "Startup rules"))
            popup = program.find("combo box", description="Location:")
            entries = popup.getChildAtIndex(0)
        wait(lambda: any(entries.getChildAtIndex(i).name == TEXTS["favourite"]
                         for i in range(entries.childCount)),
             what=f'the favourite "{TEXTS["favourite"]}" in the pop-up')
        program.act(popup, "Press")
        click_cell(program, popup_item(program, popup, TEXTS["favourite"]))
        wait(lambda: (stored_startup_location(program) or {}).get("countryCode") == "NL",
             what=f'"{TEXTS["favourite"]}" stored as the start-up location '
                  f"(stored: {stored_startup_location(program)})")
        screenshot(args, "rules-startup-location")

        # Above the favourite there is at least the best location; titles are passed over.
        chosen = stored_startup_location(program)
        # A click opens the list and gives the pop-up the focus; Escape closes the list.
        click_cell(program, popup)
        popup_item(program, popup, TEXTS["favourite"])
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait(lambda: popup.getState().contains(program.pyatspi.STATE_FOCUSED),
             what="the keyboard focus on the pop-up")
        subprocess.run(["xdotool", "key", "Up"], check=True)
        wait(lambda: stored_startup_location(program) not in (None, chosen),
             what="the location above stored after the Up key")

        program.act(popup, "Press")
        click_cell(program, popup_item(program, popup, "Add new favorite..."))
        program.find("text", "Search", timeout=10)
        if stored_startup_location(program) in (None, chosen):
            raise Failure("the add item changed the stored start-up location")
        program.quit_and_wait()


def stored_active_features(program):
    """The connection features the program has stored, read from its settings file."""
    import plistlib

    folder = os.path.join(program.home, "config", "Quorlin")
    try:
        names = [name for name in os.listdir(folder) if name.endswith(".plist")]
    except OSError:
        return set()
    for name in names:
        try:
            with open(os.path.join(folder, name), "rb") as f:
                stored = plistlib.load(f)
        except (OSError, plistlib.InvalidFileException):
            continue
        if "activeFeatures" in stored:
            return set(stored["activeFeatures"])
    return set()


def connection_features(desktop, session, args):
    """The connection features page from the detached window's sidebar: the plan's features
    with their switches; a switch toggled through the accessibility tree stores its feature."""
    store_token(session)
    program = Program(desktop, session, args, "features")
    with stopped_at_end(program):
        open_detached(program)
        click_cell(program, find_cell(program, "Connection features"))
        program.find("label", "Turn on the extra privacy layers below to make the most of your "
                     "Quorlin protection:", timeout=20)
        for title in ("Block Ads", "Block Malicious Websites", "Automated HTTPS redirect"):
            program.find("check box", title)
        tracking = program.find("check box", "Block Online Tracking")
        if tracking.getState().contains(program.pyatspi.STATE_CHECKED):
            raise Failure("a feature is on before the user chose it")
        program.act(tracking, "Toggle")
        wait(lambda: tracking.getState().contains(program.pyatspi.STATE_CHECKED),
             what="the switch to show the feature on")
        wait(lambda: stored_active_features(program) == {4},
             what="the feature to be stored as chosen")
        screenshot(args, "connection-features")
        program.act(tracking, "Toggle")
        wait(lambda: stored_active_features(program) == set(),
             what="the feature to be stored as no longer chosen")
        program.quit_and_wait()


def find_cell(program, name, timeout=15.0):
    """A cell of a location list, by its accessible text: a tree view's cells are tree items."""
    for role in ("tree item", "table cell"):
        try:
            return program.find(role, name, timeout=timeout if role == "table cell" else 3)
        except Failure:
            pass
    raise Failure(f"no list cell {name!r}")


def detached_window_connect(desktop, session, args):
    """The detached window from the popover's button: a country found by the search field,
    its servers opened with the row's chevron and one of them double-clicked. The tunnel goes
    to that server's own lab responder, not to the other server of the country."""
    second = os.environ.get("E2E_LAB_RESPONDER_1", "")
    if not second:
        raise Failure("the lab has no second responder")
    locations = LocationsSession(desktop, args, [
        {"id": 9005, "name": "de-lab-02", "dnsname": "de-lab-02.lab.test", "ip": second,
         "countrycode": "DE", "city": "Berlin", "distance": 20.5, "latitude": 52.52,
         "longitude": 13.405, "Max_Users": "200", "totalusers": 10, "full": 0}])
    if locations.keyring("set", TOKEN_SERVICE, *TOKEN).returncode != 0:
        raise Failure("the token could not be stored in the keyring")
    program = Program(desktop, locations, args, "detached")
    try:
        # A first connect from the switch adds the VPN profile, as a user's first day does.
        switch = program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                             timeout=timeout))
        program.act(switch, "Toggle")
        program.act(program.find("push button", TEXTS["continue"]), "Press")
        switch = program.find("check box", TEXTS["switch"])
        status = program.find("label", description=TEXTS["status"])
        wait(lambda: status.name == TEXTS["connected"], timeout=30, what="the first connect")
        program.act(switch, "Toggle")
        wait(lambda: status.name == TEXTS["disconnected"], timeout=30, what="the disconnect")
        wait(lambda: "ESTABLISHED" not in charon_tunnels(), what="the tunnel to go down")

        program.act(program.find("push button", "All locations"), "Press")
        search = program.find("text", "Search", timeout=20)
        # The window grows into place first; the list shows again once it stands.
        time.sleep(1.0)
        search.queryEditableText().setTextContents("germ")
        wait(lambda: not program.pyatspi.findDescendant(
            program.app, lambda a: a.name == "United States"
            and a.getState().contains(program.pyatspi.STATE_SHOWING)),
            what="the search to leave only Germany")
        click_cell(program, find_cell(program, "Show servers"))
        server = find_cell(program, "de-lab-02", timeout=20)
        screenshot(args, "detached-servers")
        click_cell(program, server, clicks=2)
        wait(lambda: "INSTALLED" in charon_tunnels() and second in charon_tunnels(),
             timeout=40, what=f"a tunnel to the responder at {second}")
        if re.search(r"remote '[^']*' @ 10\.77\.0\.1\[", charon_tunnels()):
            raise Failure("the tunnel went to the other server of the country")
        screenshot(args, "detached-connected")

        program.quit_and_wait(check_status=True)
    except Failure:
        log("accessibility tree:\n" + program.tree())
        raise
    finally:
        program.stop()
        stop_process(locations.process)


# --- the settings window ---------------------------------------------------------------------

SETTINGS_TEXTS = {
    "preferences": re.compile(r"^Preferences"),
    "version": re.compile(r"^Version: "),
    "run_test": "Run test",
    "reset_all": "Reset all and quit",
}


def press_tray_menu_item(program, pattern):
    program.press_tray_menu_item(pattern)


def window_title_on_the_x_server(program, title):
    """A window of the program carries exactly this title on the X server, as the window
    manager shows it: nothing appended to it."""
    seen = []

    def shown():
        windows = subprocess.run(["xdotool", "search", "--pid", str(program.process.pid)],
                                 capture_output=True, text=True).stdout.split()
        seen[:] = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                  text=True).stdout.rstrip("\n") for w in windows]
        return title in seen

    try:
        wait(shown, what=f"a window titled {title!r}")
    except Failure:
        raise Failure(f"no window titled {title!r} on the X server; the program's windows: "
                      f"{[name for name in seen if name]}") from None


def select_tab(program, name):
    tab = program.find("page tab", name)
    actions = tab.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    for action in ("Switch", "Press", "Click"):
        if action in names:
            actions.doAction(names.index(action))
            return
    tab.parent.querySelection().selectChild(tab.getIndexInParent())


def settings_reset_all(desktop, session, args):
    """Preferences from the tray menu: the tabs of a signed-in user, a connection check that
    ends, the hidden debug switch, then reset all: the program quits by itself and the
    stored sign-in is gone."""
    store_token(session)
    program = Program(desktop, session, args, "settings")
    with stopped_at_end(program):
        program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                    timeout=timeout))
        press_tray_menu_item(program, SETTINGS_TEXTS["preferences"])
        program.find("page tab", "General")
        window_title_on_the_x_server(program, "Quorlin VPN Settings")
        program.find("page tab", "Account")
        select_tab(program, "Connection")
        program.act(program.find("push button", SETTINGS_TEXTS["run_test"]), "Press")
        program.find("label", re.compile(r".* (PASSED|FAILED)$"), timeout=30)
        program.find("push button", SETTINGS_TEXTS["run_test"], timeout=90)
        screenshot(args, "settings-connection-check")

        select_tab(program, "General")
        program.act(program.find("push button", SETTINGS_TEXTS["version"]), "Press")
        select_tab(program, "Debug")
        program.act(program.find("push button", SETTINGS_TEXTS["reset_all"]), "Press")
        try:
            code = program.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not quit after reset all") from None
        if code != 0:
            raise Failure(f"the program ended with status {code} after reset all")
        if session.keyring("get", TOKEN_SERVICE).stdout.strip() == TOKEN[0]:
            raise Failure("the stored sign-in survived reset all")


def gear_and_tray_menus(desktop, session, args):
    """The tray icon's menu and the popover's gear menu, each opened as the user does: the same
    items in the same order under the same names, the tray's with the update check and the
    feedback besides."""
    store_token(session)
    program = Program(desktop, session, args, "menus")
    with stopped_at_end(program):
        program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                    timeout=timeout))
        gear = program.find("push button", "Settings")
        gear_items = program.menu_item_names(lambda: program.act(gear, "Press"),
                                             "the gear menu's items")
        tray_items = program.menu_item_names(lambda: program.click_tray(button=3),
                                             "the tray menu's items")
        shared = ["Preferences...", "Account...", "", "FAQ", "Help", "", "Log out",
                  "Quit Quorlin"]
        if gear_items != shared:
            raise Failure(f"the gear menu shows {gear_items}")
        tray = shared[:2] + ["Check for Updates..."] + shared[2:5] + ["Send Feedback..."] \
            + shared[5:]
        if tray_items != tray:
            raise Failure(f"the tray menu shows {tray_items}")


def analytics_consent(desktop, session, args, agree):
    """A first start answered on the privacy screen, then quit from the tray menu. Returns
    the requests of the analytics proxy and of the attribution endpoint the run made."""
    first = len(session.requests)
    program = Program(desktop, session, args, "analytics-" + ("agree" if agree else "decline"))
    with stopped_at_end(program):
        button = program.from_tray(
            lambda timeout: program.find("push button", TEXTS["consent_opt_out"],
                                         timeout=timeout),
            3, "no privacy screen on a first start")
        if agree:
            button = program.find("push button", TEXTS["consent_agree"])
        program.act(button, "Press")
        program.still_running(2)
        program.quit_and_wait()
    # The quit's flush may still be on its way.
    time.sleep(2)
    made = session.requests[first:]
    return ([r for r in made if r.startswith("POST /analytics/")],
            [r for r in made if r.startswith("POST /v2/feedback")])


def analytics_agreed(desktop, session, args):
    """Agreeing sends the first-start event: to the analytics proxy when the program quits,
    and to the attribution endpoint besides the install's registration."""
    proxy, attribution = analytics_consent(desktop, session, args, agree=True)
    if "POST /analytics/track" not in proxy or "POST /analytics/engage" not in proxy:
        raise Failure(f"the analytics proxy got no event and no people update: {proxy}")
    if len(attribution) < 2:
        raise Failure(f"the attribution endpoint got no event besides the registration: "
                      f"{attribution}")


def analytics_declined(desktop, session, args):
    """Declining sends nothing more: nothing to the analytics proxy, not even on quit, and
    nothing to the attribution endpoint but the install's registration."""
    proxy, attribution = analytics_consent(desktop, session, args, agree=False)
    if proxy:
        raise Failure(f"the analytics proxy was sent {proxy} after the user declined")
    if len(attribution) > 1:
        raise Failure(f"the attribution endpoint was sent events after the user declined: "
                      f"{attribution}")


def analytics_declined_relaunch(desktop, session, args):
    """After the user opted out, the next launch sends nothing about usage or the install:
    no event to the analytics proxy, no click-data fetch or registration to the attribution
    host, not even on quit."""
    name = "declined-relaunch"
    program = Program(desktop, session, args, name)
    with stopped_at_end(program):
        button = program.from_tray(
            lambda timeout: program.find("push button", TEXTS["consent_opt_out"],
                                         timeout=timeout),
            3, "no privacy screen on a first start")
        program.act(button, "Press")
        program.still_running(2)
        program.quit_and_wait()
    time.sleep(2)
    first = len(session.requests)
    program = Program(desktop, session, args, name)
    with stopped_at_end(program):
        program.open_popover(tries=12)
        program.still_running(3)
        program.quit_and_wait()
    time.sleep(2)
    sent = [r for r in session.requests[first:] if re.match(r"\S+ /(analytics/|v2/feedback)", r)]
    if sent:
        raise Failure(f"a launch after the opt-out sent {sent}")


def stored_favourites(program):
    """The favourites the program stored, as their keyed forms (empty when none)."""
    import glob
    import plistlib

    for path in glob.glob(os.path.join(program.home, "config", "Quorlin", "*.plist")):
        try:
            with open(path, "rb") as f:
                data = plistlib.load(f).get("favorites")
            return plistlib.loads(data)["items"] if data else []
        except (OSError, plistlib.InvalidFileException, ValueError, KeyError):
            return []
    return []


def many_favourites(desktop, session, args):
    """The service suggests 4,000 favourites: the sign-in stores them all, in their order,
    and the program stays responsive: the popover shows the main screen and the tray menu's
    quit ends it."""
    with open(os.path.join(args.source_dir, "tests/fakeservice/demo-data.json")) as f:
        data = json.load(f)
    data["favorites"] = [{"server_id": 100000 + i, "ip": f"198.18.{i // 250}.{i % 250 + 1}",
                          "countryCode": "DE", "name": f"de-fav-{i:04d}", "type": 0}
                         for i in range(4000)]
    path = os.path.join(args.work, "favourites-data.json")
    with open(path, "w") as f:
        json.dump(data, f)
    # A later --data replaces the demo data the session names first.
    favourites = Session(desktop, args, "service-favourites", ["--data", path])
    store_token(favourites)
    started = time.monotonic()
    program = Program(desktop, favourites, args, "many-favourites")
    try:
        with stopped_at_end(program):
            program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                        timeout=timeout))
            stored = wait(lambda: (lambda s: s if len(s) == 4000 else None)(
                stored_favourites(program)), timeout=30, what="4,000 stored favourites")
            # Seconds here; a frozen interface took a minute and more.
            took = time.monotonic() - started
            if took > 30:
                raise Failure(f"the sign-in with 4,000 favourites took {took:.0f} s")
            if [item.get("name") for item in stored[:2]] != ["de-fav-0000", "de-fav-0001"]:
                raise Failure(f"the favourites are not in the service's order: {stored[:2]}")
            program.quit_and_wait(check_status=True)
    finally:
        favourites.stop()


# --- Sending feedback to the help desk ---------------------------------------------------------

FEEDBACK_TEXTS = {
    "menu": re.compile(r"^Send Feedback"),
    "window": "Quorlin VPN Feedback",
    "send": "Send",
    "log": "Attach the application's log",
    "thanks": "Thank you for your feedback!",
    "choose": "Choose File…",
    "dialog": "Choose a file to send",
    "file_name": "File name:",
    "open": "Open",
}
FEEDBACK_MESSAGE = "The tunnel drops after sleep; sent from the end-to-end test."


def feedback_sent(desktop, session, args):
    """Send Feedback from the tray menu: the form filled through the accessibility tree, the
    log and a file chosen in the file dialog attached, the ticket filed at the fake help desk
    with the file uploaded, the thanks shown and OK closes the window. The program's output names the request but never carries the report itself."""
    store_token(session)
    first = len(session.requests)
    program = Program(desktop, session, args, "feedback")
    with stopped_at_end(program):
        program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                    timeout=timeout))
        press_tray_menu_item(program, FEEDBACK_TEXTS["menu"])
        program.find("filler", FEEDBACK_TEXTS["window"])
        window_title_on_the_x_server(program, FEEDBACK_TEXTS["window"])
        send = program.find("push button", FEEDBACK_TEXTS["send"])
        if send.getState().contains(program.pyatspi.STATE_ENABLED):
            raise Failure("Send is enabled on an empty form")
        for name, text in (("Name", "Ada Lovelace"), ("E-mail", "ada@example.com"),
                           ("Subject", "Tunnel drops"), ("Message", FEEDBACK_MESSAGE)):
            type_into(program, program.find("text", name), text)
        program.act(program.find("check box", FEEDBACK_TEXTS["log"]), "Toggle")
        attached = attach_through_dialog(program, args)
        wait(lambda: send.getState().contains(program.pyatspi.STATE_ENABLED),
             what="Send enabled on a filled form")
        screenshot(args, "feedback-filled")
        program.act(send, "Press")
        program.text_shown(FEEDBACK_TEXTS["thanks"], timeout=30)
        screenshot(args, "feedback-thanks")
        made = session.requests[first:]
        if "POST /api/v2/requests.json" not in made:
            raise Failure(f"the help desk got no ticket: {made}")
        tickets = [json.loads(line[len("ticket "):]) for line in made
                   if line.startswith("ticket ")]
        if len(tickets) != 1:
            raise Failure(f"the help desk got {len(tickets)} tickets")
        ticket, fields = tickets[0], tickets[0]["custom_fields"]
        # The message as typed, then the system it was sent from.
        if (ticket["subject"] != "Tunnel drops"
                or not ticket["comment"]["body"].startswith(FEEDBACK_MESSAGE + "\n\nSystem: ")
                or ticket["requester"] != {"name": "Ada Lovelace", "email": "ada@example.com"}):
            raise Failure(f"the ticket is not what was typed: {ticket}")
        uploads = [json.loads(line[len("upload "):]) for line in made
                   if line.startswith("upload ")]
        if uploads != [attached] or len(ticket["comment"].get("uploads", [])) != 1:
            raise Failure(f"the help desk did not get the chosen file ({attached}) with the "
                          f"ticket: uploads {uploads}, comment {ticket['comment']}")
        # The signed-in account's name, the ticket type and a log that is not empty.
        if (fields.get("31535749") != "alex@example.com" or fields.get("360007652373") != "Feedback"
                or not fields.get("360006265338")
                or [fields.get(i) for i in ("30617265", "31582329", "360006266078")]
                != ["Mac OS", "mac_os", "mac_os"]):
            raise Failure(f"the ticket's diagnostic fields are wrong: {fields}")
        program.act(program.find("push button", "OK"), "Press")
        wait(lambda: program.find_now("filler", FEEDBACK_TEXTS["window"]) is None,
             what="the feedback window closed")
        program.still_running()
        if program.log_count(FEEDBACK_MESSAGE):
            raise Failure("the program's output holds the report's text")
        if not program.log_count("POST https://"):
            raise Failure("the program's output does not name the ticket request")


def attach_through_dialog(program, args):
    """Choose File… and the path typed into the real dialog's file name, for a FIFO and a link
    to a file nobody may read (each refused in the form, the window still answering), then a
    file that goes. Returns what the help desk should record of that one."""
    folder = os.path.join(args.work, "attachments")
    os.makedirs(folder, exist_ok=True)
    fifo, secret, notes = (os.path.join(folder, n) for n in ("pipe", "secret.txt", "notes.txt"))
    link = os.path.join(folder, "link-to-secret.txt")
    for path in (fifo, secret, notes, link):
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
    os.mkfifo(fifo)
    with open(secret, "w") as f:
        f.write("secret")
    os.chmod(secret, 0)
    os.symlink(secret, link)
    data = b"Route table and notes from the end-to-end test.\n"
    with open(notes, "wb") as f:
        f.write(data)
    for path, shown in ((fifo, "\"pipe\" is not a file that can be sent."),
                        (link, "\"link-to-secret.txt\" can't be read."), (notes, None)):
        program.act(program.find("push button", FEEDBACK_TEXTS["choose"]), "Press")
        program.find("dialog", FEEDBACK_TEXTS["dialog"])
        type_into(program, program.find("text", FEEDBACK_TEXTS["file_name"]), path)
        button = program.find("push button", FEEDBACK_TEXTS["open"])
        wait(lambda: button.getState().contains(program.pyatspi.STATE_ENABLED),
             what="Open enabled for " + path)
        program.act(button, "Press")
        wait(lambda: program.find_now("dialog", FEEDBACK_TEXTS["dialog"]) is None,
             what="the file dialog closed")
        if shown:
            program.text_shown(shown)
        else:
            field = program.find("text", "File")
            wait(lambda: field.queryText().getText(0, -1) == "notes.txt",
                 what="notes.txt listed as the file")
        screenshot(args, "feedback-file-" + os.path.basename(path))
    return {"file_name": "notes.txt", "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest()}


# --- Signing in from a fresh installation ------------------------------------------------------

SIGNIN_TEXTS = {
    "agree": "Agree & continue",
    "user_name": "E-mail / Username",
    "password": "Password",
    "terms": "I agree with the Quorlin VPN Terms of service and Privacy policy.",
    "login": "Login",
    "logout": re.compile(r"^Log out$"),
}
# The fake service's account; its log-in issues the token the lab's responder knows.
ACCOUNT = ("alex@example.com", "Correct-Horse-7")


def open_popover(program):
    program.open_popover()


def type_into(program, accessible, text):
    program.act(accessible, "SetFocus")
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def secrets_left_behind(program, secrets):
    """Files of the run (the program's output and everything under its home) that hold one of
    `secrets`, as "file: secret" lines."""
    files = [program.log]
    for root, _, names in os.walk(program.home):
        files += [os.path.join(root, name) for name in names]
    found = []
    for path in files:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        found += [f"{path}: {secret}" for secret in secrets if secret.encode() in data]
    return found


def sign_in_from_scratch(desktop, session, args):
    """From an empty keyring and empty settings: the privacy screen answered, the account
    signed in by typing e-mail and password, connect, disconnect, sign out from the tray menu,
    the login screen again; no password or token in the program's output or files."""
    session.keyring("delete", TOKEN_SERVICE)
    program = Program(desktop, session, args, "signin")
    with stopped_at_end(program):
        open_popover(program)
        program.act(program.find("push button", SIGNIN_TEXTS["agree"]), "Press")
        type_into(program, program.find("text", SIGNIN_TEXTS["user_name"]), ACCOUNT[0])
        type_into(program, program.find("password text", SIGNIN_TEXTS["password"]), ACCOUNT[1])
        program.act(program.find("check box", SIGNIN_TEXTS["terms"]), "Toggle")
        screenshot(args, "signin-typed")
        program.act(program.find("push button", SIGNIN_TEXTS["login"]), "Press")

        switch = program.find("check box", TEXTS["switch"], timeout=30)
        wait(lambda: session.keyring("get", TOKEN_SERVICE).stdout.strip() == TOKEN[0],
             what="the issued token in the keyring")
        program.act(switch, "Toggle")
        if not args.stand_in:
            program.act(program.find("push button", TEXTS["continue"]), "Press")
        switch = program.find("check box", TEXTS["switch"])
        status = program.find("label", description=TEXTS["status"])
        wait(lambda: status.name == TEXTS["connected"], timeout=30,
             what=f'status "{TEXTS["connected"]}" (it is "{status.name}")')
        screenshot(args, "signin-connected")
        program.act(switch, "Toggle")
        wait(lambda: status.name == TEXTS["disconnected"], timeout=30,
             what=f'status "{TEXTS["disconnected"]}" (it is "{status.name}")')

        press_tray_menu_item(program, SIGNIN_TEXTS["logout"])
        program.reveal(lambda timeout: program.find("text", SIGNIN_TEXTS["user_name"],
                                                    timeout=timeout))
        screenshot(args, "signin-signed-out")

        program.quit_and_wait(timeout=10)
        # The access token is the tunnel's user name: the VPN profile names it, and nothing
        # else may; the password and the token's secret appear nowhere.
        left = secrets_left_behind(program, [ACCOUNT[1], TOKEN[1]])
        left += [line for line in secrets_left_behind(program, [TOKEN[0]])
                 if not line.startswith(os.path.join(program.home, "config", "Quorlin",
                                                     "vpn-profile.json") + ":")]
        if left:
            raise Failure("secrets left behind:\n" + "\n".join(left))


# --- The Account tab ---------------------------------------------------------------------------

ACCOUNT_TEXTS = {
    "change_password": "Change password",
    "current_password": "Current password",
    "new_password": "New password",
    "retype_password": "Retype new password",
    "save": "save",
    "logout": "Logout",
    "username": "Username:",
}
NEW_PASSWORD = "Fresh-Horse-8"


def account_password_change(desktop, session, args):
    """A signed-in user changes the password on the Account tab (the service is sent the
    current one with it), signs out with the tab's Logout and signs in again by typing the
    new password; no password shows in the program's output or files. On a fake service of
    its own, so the other cases keep the demo account and its token as they are."""
    own = Session(desktop, args, "service-account")
    program = None
    try:
        if own.keyring("set", TOKEN_SERVICE, *TOKEN).returncode != 0:
            raise Failure("the token could not be stored in the keyring")
        program = Program(desktop, own, args, "account")
        program.reveal(lambda timeout: program.find("check box", TEXTS["switch"],
                                                    timeout=timeout))
        press_tray_menu_item(program, SETTINGS_TEXTS["preferences"])
        select_tab(program, "Account")
        program.find("label", ACCOUNT[0], description=ACCOUNT_TEXTS["username"])
        screenshot(args, "account-tab")

        program.act(program.find("push button", ACCOUNT_TEXTS["change_password"]), "Press")
        type_into(program, program.find("password text", ACCOUNT_TEXTS["current_password"]),
                  ACCOUNT[1])
        type_into(program, program.find("password text", ACCOUNT_TEXTS["new_password"]),
                  NEW_PASSWORD)
        type_into(program, program.find("password text", ACCOUNT_TEXTS["retype_password"]),
                  NEW_PASSWORD)
        screenshot(args, "account-password-sheet")
        updates = len([r for r in own.requests if r.startswith("PUT /mv/users/me")])
        program.act(program.find("push button", ACCOUNT_TEXTS["save"]), "Press")
        wait(lambda: len([r for r in own.requests if r.startswith("PUT /mv/users/me")])
             > updates, what="the password change at the service")
        wait(lambda: program.find_now("password text", ACCOUNT_TEXTS["current_password"])
             is None, what="the sheet to close after the change")

        program.act(program.find("push button", ACCOUNT_TEXTS["logout"]), "Press")
        program.reveal(lambda timeout: program.find("text", SIGNIN_TEXTS["user_name"],
                                                    timeout=timeout))
        type_into(program, program.find("text", SIGNIN_TEXTS["user_name"]), ACCOUNT[0])
        type_into(program, program.find("password text", SIGNIN_TEXTS["password"]),
                  NEW_PASSWORD)
        terms = program.find_now("check box", SIGNIN_TEXTS["terms"])
        if terms is not None and not terms.getState().contains(program.pyatspi.STATE_CHECKED):
            program.act(terms, "Toggle")
        logins = len([r for r in own.requests if r.startswith("POST /mv/oauth/access_token")])
        program.act(program.find("push button", SIGNIN_TEXTS["login"]), "Press")
        # Only the new password opens the account now: the switch shows a signed-in user.
        program.find("check box", TEXTS["switch"], timeout=30)
        if len([r for r in own.requests if r.startswith("POST /mv/oauth/access_token")]) <= logins:
            raise Failure("the program signed in without asking the service")
        screenshot(args, "account-signed-in-again")

        program.quit_and_wait(timeout=10)
        left = secrets_left_behind(program, [ACCOUNT[1], NEW_PASSWORD])
        if left:
            raise Failure("passwords left behind:\n" + "\n".join(left))
    except Failure:
        if program is not None:
            log("accessibility tree:\n" + program.tree())
        raise
    finally:
        if program is not None:
            program.stop()
        own.stop()


def startup_banner(desktop, session, args):
    """The start-up banner: the content host's page asks to be shown, the window comes up with
    the page's title and size, and the program quits from the tray menu with it still open."""
    script = os.path.join(args.work, "banner-script.js")
    with open(script, "w") as f:
        f.write("send('setTitle', {title: 'Marrowvane offer'});"
                "send('setSize', {width: '520', height: '360'});"
                "send('showPopup', {bannerName: 'e2e'});")
    banners = Session(desktop, args, "service-banner", ["--banner-script", script])
    program = Program(desktop, banners, args, "banner")
    try:
        window = program.find_in_child("frame", "Marrowvane offer", timeout=45)
        banner_pid = window.getApplication().get_process_id()
        extents = window.queryComponent().getExtents(program.pyatspi.DESKTOP_COORDS)
        if (extents.width, extents.height) < (520, 360):
            raise Failure(f"the banner window is {extents.width} x {extents.height}")
        if not any(r.startswith("GET /html/popup.html?zoneid=400&params=")
                   for r in banners.requests):
            raise Failure("the start-up page was not asked for with its zone")
        # For the picture only: the page's first frames reach the window a moment later.
        time.sleep(3)
        screenshot(args, "startup-banner")
        program.quit_from_menu()
        try:
            code = program.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after quit with a banner open") from None
        if code != 0:
            raise Failure(f"the program ended with status {code} after quit")
        wait(lambda: not os.path.exists(f"/proc/{banner_pid}"), 10,
             what="the banner process to end with the program")
    finally:
        program.stop()
        banners.stop()


def inside(args):
    os.makedirs(args.screenshots, exist_ok=True)
    desktop = Desktop(args.work)
    failures = 0
    try:
        desktop.start()
        session = Session(desktop, args)
        cases = [connect_and_quit]
        if not args.stand_in:
            # Every case that signs in with the stored demo token comes before those that sign
            # the device out at the service (reset all, signing out), which ends that token; a
            # typed sign-in gets a fresh one.
            cases += [refused_token, service_down, service_garbage, charon_down,
                      corrupt_settings, bad_deployment_settings, second_instance,
                      second_instance_no_icon,
                      squatted_instance_socket, wayland_session,
                      analytics_agreed, analytics_declined, analytics_declined_relaunch,
                      many_favourites, choose_favourite, connected_location,
                      detached_window_connect, rules_pane, startup_location_popup,
                      connection_features, nothing_leaks, kill_switch, feedback_sent,
                      keyring_locked,
                      gear_and_tray_menus,
                      account_password_change, settings_reset_all, sign_in_from_scratch,
                      startup_banner]
        if args.only:
            cases = [c for c in cases if c.__name__ in args.only.split(",")]
        for case in cases:
            started = time.monotonic()
            try:
                case(desktop, session, args)
                log(f"ok   {case.__name__} ({time.monotonic() - started:.1f} s)")
            except Exception:
                failures += 1
                log(f"FAIL {case.__name__}:\n{traceback.format_exc()}")
                screenshot(args, "failed-" + case.__name__)
                for name in sorted(os.listdir(args.work)):
                    if name.endswith(".log") and name.startswith("program-"):
                        with open(os.path.join(args.work, name), errors="replace") as f:
                            log(f"--- {name} (last lines)\n" + "".join(f.readlines()[-40:]))
    except Exception:
        failures += 1
        log("FAIL setting up:\n" + traceback.format_exc())
        screenshot(args, "failed-setup")
    finally:
        desktop.stop()
        # The logs go out with the screenshots: the work folder does not outlive the run.
        for name in os.listdir(args.work):
            if name.endswith(".log"):
                shutil.copy(os.path.join(args.work, name), args.screenshots)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument(INSIDE, dest="inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--program", required=True, help="the program; empty: not built")
    parser.add_argument("--stand-in", action="store_true",
                        help="the program is the harness's stand-in: no tunnel, no sign-in")
    parser.add_argument("--fake-service", required=True)
    parser.add_argument("--keyring-tool", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--screenshots", default="")
    parser.add_argument("--only", default="", help="comma-separated names of cases to run")
    parser.add_argument("--work", help=argparse.SUPPRESS)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(inside(args) if args.inside else outside(args))


if __name__ == "__main__":
    main()
