#!/usr/bin/python3
"""Talk-back latency and timing against a bare wave-in capture, in the same run and
on the same audio path: a private PulseAudio server plays tone bursts after
silence; a bare capture (wave_in_onsets) and the filter's RTP talk-back read the
same source at once. Reported: the time from a burst's arrival at the bare
capture to its first RTP packet at the test camera (median and worst, target:
at most 30 ms added, median), and how far each RTP time stamp step strays from
the samples of the packet before it (p99; 160 a packet when capture keeps pace).

usage: talk_back_bench.py <wine-runner> <talk_back.exe> <wave_in_onsets.exe>
"""
import statistics
import subprocess
import sys
import threading
import time

from vltx_testsupport import talkback_camera as cam
from vltx_testsupport.wine_prefix import wine_env

BURSTS = 12


def bursts():
    """1 s of silence, then 0.4 s of a loud tone, BURSTS times."""
    import math
    out = []
    for _ in range(BURSTS):
        out += [0] * cam.RATE
        out += [int(12000 * math.sin(2 * math.pi * 500 * n / cam.RATE)) for n in range(int(0.4 * cam.RATE))]
    return out + [0] * cam.RATE


def main():
    wine, tool, onsets_tool = sys.argv[1:4]
    audio = cam.AudioServer()
    rtp = cam.RtpReceiver()
    ctl = cam.ControlServer(rtp.port)
    seconds = int(BURSTS * 1.4) + 4
    env = audio.client_env(wine_env())
    try:
        results = {}

        def run(name, args):
            results[name] = subprocess.run(args, capture_output=True, text=True, timeout=300, env=env).stdout

        bare = threading.Thread(target=run, args=("bare", [wine, onsets_tool, str(seconds + 2)]))
        talk = threading.Thread(target=run, args=("talk", [wine, tool, "127.0.0.1", "3", "1", str(ctl.port),
                                                            str(seconds)]))
        bare.start()
        talk.start()
        time.sleep(4)   # both capturing before the first burst
        audio.play(bursts())
        bare.join()
        talk.join()
    finally:
        rtp.close()
        ctl.close()
        audio.close()
    bare_onsets = [float(line.split()[1]) for line in results.get("bare", "").splitlines() if line.startswith("onset")]
    # The first packet of each burst at the camera.
    rtp_onsets, quiet = [], True
    packets = sorted(rtp.packets, key=lambda p: p[2])
    wall = time.time() - time.monotonic()   # the receiver's arrival times are monotonic
    for data, _addr, at in packets:
        peak = max((abs(v) for v in cam.decode(data[12:], 1)), default=0) if len(data) > 12 else 0
        if quiet and peak > 2000:
            rtp_onsets.append(at + wall)
            quiet = False
        elif peak < 300:
            quiet = True
    added = []
    for b in bare_onsets:
        later = [r for r in rtp_onsets if 0 <= r - b < 1.0]
        if later:
            added.append((later[0] - b) * 1000)
    rows = []
    for data, _a, _t in packets:
        rows.append((data[2] << 8 | data[3], int.from_bytes(data[4:8], "big"), len(data) - 12))
    base = rows[0][0] if rows else 0
    rows.sort(key=lambda r: (r[0] - base) & 0xFFFF)
    deviation = sorted(abs(((b[1] - a[1]) & 0xFFFFFFFF) - a[2]) for a, b in zip(rows, rows[1:]))
    if not added or not deviation:
        print("talk-back bench: no bursts measured (bare %d, rtp %d)" % (len(bare_onsets), len(rtp_onsets)))
        return 1
    p99 = deviation[min(len(deviation) - 1, int(0.99 * len(deviation)))]
    print("talk-back latency added over a bare wave-in capture: median %.1f ms, worst %.1f ms over %d bursts "
          "(target: median <= 30 ms)" % (statistics.median(added), max(added), len(added)))
    print("talk-back RTP time stamps: step minus the samples sent, p99 %d samples, worst %d, over %d packets "
          "(%.1f samples a packet)" % (p99, deviation[-1], len(rows), statistics.mean(r[2] for r in rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
