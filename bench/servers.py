"""The processes a benchmark run starts: the relay itself and nginx, either as
the relay's upstream or as the server it is compared with."""

import os
import shutil
import signal
import socket
import subprocess
import time


def wait_for_port(port, proc, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{proc.args[0]} ended with {proc.returncode} before listening")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def terminate(proc):
    """SIGTERM, then SIGKILL if it has not ended within 10 s."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def proc_status(pid):
    """Resident memory (MiB) and threads of a running process."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return {"rss_mib": round(int(fields["VmRSS"].split()[0]) / 1024, 1), "threads": int(fields["Threads"])}


class Relay:
    """The real program, headless, run from a folder of its own so that its
    log.txt lands there. A download failure would make it write the log and
    relaunch itself: restarted() tells whether that happened."""

    def __init__(self, executable, folder, port):
        os.makedirs(folder, exist_ok=True)
        self.exe = os.path.join(folder, "quorvex-lumetra")
        shutil.copy2(executable, self.exe)
        self.log_path = os.path.join(folder, "log.txt")
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.stderr = open(os.path.join(folder, "stderr.txt"), "ab")
        self.proc = subprocess.Popen([self.exe], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.stderr, stderr=self.stderr)
        self.pid = self.proc.pid
        wait_for_port(port, self.proc)

    def restarted(self):
        log_size = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        return self.proc.poll() is not None or log_size > 0

    def stop(self):
        terminate(self.proc)
        # A copy it relaunched is not our child: found by its program file.
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/exe") == self.exe:
                        os.kill(int(entry), signal.SIGKILL)
                except OSError:
                    pass
        self.stderr.close()


class Nginx:
    """nginx from Debian with a configuration of our own.

    kind "poll": the server the relay is compared with: one worker, no
    keep-alive, every request answered 200 "wait" as text/plain; it listens
    with `backlog` (None: nginx's own default, 511 on Linux).
    kind "upstream": the relay's data server on port 80: /p trickles its reply
    at one byte a second (a download that stays in progress, yet never idle
    long enough to time out), /slow at ten bytes a second, /files/ serves files
    over kept connections, request lines up to 128 KiB; each request is logged
    with its connection number."""

    def __init__(self, folder, port, kind, file_body="", backlog=None):
        self.folder, self.port, self.kind, self.backlog = folder, port, kind, backlog
        os.makedirs(os.path.join(folder, "files"), exist_ok=True)
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        with open(os.path.join(folder, "files", "r.txt"), "w") as f:
            f.write(file_body)
        self.conf = os.path.join(folder, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(self.config())
        self.proc = None

    def config(self):
        d = self.folder
        common = (f"daemon off;\nworker_processes 1;\nworker_rlimit_nofile 20000;\npid {d}/nginx.pid;\n"
                  f"error_log {d}/error.log;\nevents {{ worker_connections 15000; }}\n")
        temps = " ".join(f"{t}_temp_path {d}/tmp;" for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        if self.kind == "poll":
            backlog = f" backlog={self.backlog}" if self.backlog else ""
            return common + (
                "http {\n  access_log off;\n  keepalive_timeout 0;\n"
                # Idle connections held on the side stay open, as they do at the relay.
                "  client_header_timeout 3600s;\n"
                f"  {temps}\n"
                f"  server {{\n    listen 127.0.0.1:{self.port}{backlog};\n"
                "    location / { default_type text/plain; return 200 \"wait\"; }\n  }\n}\n")
        held = "h" * 1000
        return common + (
            "http {\n  log_format conn '$connection $request_uri $status $msec';\n"
            f"  access_log {d}/access.log conn buffer=32k flush=1s;\n"
            "  keepalive_timeout 600s;\n  keepalive_requests 10000000;\n"
            # The queue-view figure asks for 60 KB paths.
            "  large_client_header_buffers 4 128k;\n"
            f"  {temps}\n"
            f"  server {{\n    listen 127.0.0.1:{self.port};\n"
            f"    location /p {{ default_type text/plain; limit_rate 1; return 200 \"{held}\"; }}\n"
            "    location /slow { default_type text/plain; limit_rate 10; return 200 \"slow\"; }\n"
            f"    location /files/ {{ alias {d}/files/; default_type text/plain; }}\n  }}\n}}\n")

    def start(self):
        self.proc = subprocess.Popen(["nginx", "-p", self.folder, "-c", self.conf],
                                     stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.proc)

    def stop(self):
        if self.proc:
            terminate(self.proc)

    def worker_pid(self):
        """The one worker process under the master."""
        children = subprocess.run(["pgrep", "-P", str(self.proc.pid)], capture_output=True, text=True).stdout
        return int(children.split()[0])

    def log_lines(self):
        path = os.path.join(self.folder, "access.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def count_requests(self, prefix):
        return sum(1 for line in self.log_lines() if line.split()[1].startswith(prefix))
