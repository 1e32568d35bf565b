"""`velmar serve` under load: 50 devices on 5 simulated lines (10 a line), each polled
every 100 ms, for SECONDS; then the same with MQTT publishing to a local mosquitto; and
velmar tavix --repeat at the same pace on the same brains, for the CPU an exchange costs.
Prints the figures and the goals' ratios:
  - every poll on time within 10 ms (the p99 of each line's lateness);
  - CPU per exchange at most 1.2 times velmar --repeat's;
  - resident memory flat after the first 10 s (growth to the end, goal at most 5 %);
  - publishing to MQTT adds at most 10 % CPU.

    python3 serve_load.py BIN_DIR SECONDS

SERVE_LOAD_MQTT=0 leaves the MQTT run out; SERVE_LOAD_MQTT_OPTIONS adds options to its
serve (e.g. "--mqtt-refresh 0": every point of every poll, the worst case).
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

LINES = 5
DEVICES = 10
INTERVAL_MS = 100


def start_brains(bin_dir, folder):
    brains = []
    for n in range(LINES):
        link = os.path.join(folder, f"line{n}")
        brains.append(subprocess.Popen([os.path.join(bin_dir, "velmarbrain"), "--link", link],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for n in range(LINES):
        link = os.path.join(folder, f"line{n}")
        for _ in range(100):
            if os.path.islink(link):
                break
            time.sleep(0.05)
    return brains


def write_config(folder):
    text = []
    for n in range(LINES):
        text += ["[[line]]", f'name = "line{n}"', f'port = "{folder}/line{n}"',
                 'format = "binary"', 'verify = "crc16"', "timeout = 0.5", "retries = 0", ""]
        for address in range(1, DEVICES + 1):
            text += ["  [[line.device]]", f"  address = {address}", '  protocol = "tavix"', "",
                     "    [[line.device.poll]]", "    command = 2", f"    interval_ms = {INTERVAL_MS}", ""]
    path = os.path.join(folder, "serve.toml")
    with open(path, "w") as f:
        f.write("\n".join(text))
    return path


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def serve(bin_dir, config, seconds, extra, env):
    """Runs velmar serve for `seconds`; its CPU seconds, exchanges, the worst line's p99
    lateness (us), and its resident memory at 10 s and at the end (KiB)."""
    process = subprocess.Popen([os.path.join(bin_dir, "velmar"), "serve", "--config", config] + extra,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    start = time.monotonic()
    at_ten = None
    while time.monotonic() - start < seconds:
        time.sleep(0.5)
        if at_ten is None and time.monotonic() - start >= min(10, seconds / 2):
            at_ten = resident_kib(process.pid)
    at_end = resident_kib(process.pid)
    cpu = cpu_seconds(process.pid)
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=60)
    if process.returncode != 0:
        sys.exit(f"velmar serve ended with {process.returncode}: {err}")
    exchanges = sum(int(m) for m in re.findall(r"^--- (\d+) exchanges", out, re.M))
    failed = sum(int(m) for m in re.findall(r"^--- \d+ exchanges, \d+ ok.*?, (\d+) failed", out, re.M))
    p99 = max(int(m) for m in re.findall(r"lateness us \(\d+ polls\): median \d+, p99 (\d+)", out))
    return cpu, exchanges, failed, p99, at_ten, at_end


def repeat_baseline(bin_dir, folder, count, interval_ms):
    """velmar tavix --repeat COUNT --interval INTERVAL_MS on every line at once; CPU seconds
    and exchanges."""
    processes = [subprocess.Popen([os.path.join(bin_dir, "velmar"), "tavix", "--port", f"{folder}/line{n}",
                                   "--format", "1", "--verify", "5", "--retries", "0", "--timeout", "0.5",
                                   "--command", "2", "--address", "1", "--repeat", str(count),
                                   "--interval", str(interval_ms), "--changes"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for n in range(LINES)]
    cpu = 0.0
    for p in processes:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        cpu += usage.ru_utime + usage.ru_stime
    return cpu, count * LINES


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    bin_dir, seconds = sys.argv[1], float(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="serve-load-")
    brains = start_brains(bin_dir, folder)
    broker = None
    try:
        config = write_config(folder)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"))
        cpu, exchanges, failed, p99, at_ten, at_end = serve(bin_dir, config, seconds, [], env)
        per = cpu / max(exchanges, 1) * 1e6
        print(f"  velmar serve, {LINES * DEVICES} devices on {LINES} lines every {INTERVAL_MS} ms for {seconds:.0f} s:")
        print(f"    {exchanges} exchanges ({failed} failed), CPU {cpu:.2f} s: {per:.1f} us an exchange")
        print(f"    lateness p99 of the worst line: {p99 / 1000:.2f} ms (goal at most 10 ms)")
        print(f"    resident memory {at_ten} KiB at 10 s, {at_end} KiB at the end: "
              f"{(at_end / at_ten - 1) * 100:+.1f} % (goal at most +5 %)")

        # At serve's pace on a line (10 devices every 100 ms: an exchange each 10 ms), as long.
        pace_ms = INTERVAL_MS // DEVICES
        base_cpu, base_exchanges = repeat_baseline(bin_dir, folder, int(seconds * 1000 / pace_ms), pace_ms)
        base_per = base_cpu / base_exchanges * 1e6
        print(f"  velmar tavix --repeat --interval {pace_ms} on each line, {base_exchanges} exchanges: "
              f"{base_per:.1f} us CPU an exchange")
        print(f"  CPU an exchange, serve / velmar --repeat at the same pace (goal at most 1.2): {per / base_per:.2f}")
        tight_cpu, tight_exchanges = repeat_baseline(bin_dir, folder, 10000, 0)
        tight_per = tight_cpu / tight_exchanges * 1e6
        print(f"  (velmar tavix --repeat 10000 --interval 0, without the waits between exchanges: "
              f"{tight_per:.1f} us an exchange; serve / that: {per / tight_per:.2f})")

        mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        if os.path.exists(mosquitto) and os.environ.get("SERVE_LOAD_MQTT", "1") == "1":
            port = free_port()
            conf = os.path.join(folder, "mosquitto.conf")
            with open(conf, "w") as f:
                f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
            mqtt_options = os.environ.get("SERVE_LOAD_MQTT_OPTIONS", "").split()
            broker = subprocess.Popen([mosquitto, "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            mqtt_cpu, mqtt_exchanges, _, mqtt_p99, _, _ = serve(
                bin_dir, config, seconds, ["--mqtt", f"mqtt://127.0.0.1:{port}"] + mqtt_options, env)
            mqtt_per = mqtt_cpu / max(mqtt_exchanges, 1) * 1e6
            print(f"  with MQTT publishing {' '.join(mqtt_options)}: {mqtt_per:.1f} us CPU an exchange, "
                  f"lateness p99 {mqtt_p99 / 1000:.2f} ms")
            print(f"  CPU with MQTT / without (goal at most 1.10): {mqtt_per / per:.2f}")
        else:
            print("  MQTT: skipped, mosquitto is not installed")
    finally:
        for p in brains + ([broker] if broker else []):
            p.terminate()
            p.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
