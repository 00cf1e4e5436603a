#!/usr/bin/env python3
"""The preview of a join, as the page asks it for frames: two 1080p H.264
clips at 30 fps with a keyframe each second, a two-second transition.

    bench/preview_join.py PATH/TO/dravelin [ROUNDS]

Times, from the request to the last byte of the PNG over a kept connection:
  scrub   each frame of the transition in turn at half size, forward then
          back, as a drag of the playhead asks for them;
  jump    a frame at half size two seconds or more from the one before,
          anywhere in the edit;
  play    the transition's frames at half size with two asked at once, as
          the page plays: the frames per second that come.
Prints the median, the 90th percentile and the worst of each.
"""

import http.client
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

SECONDS = 10
RATE = 30
DURATION = 2


def make_clips(work):
    a, b = os.path.join(work, "a.mp4"), os.path.join(work, "b.mp4")
    common = ["-c:v", "libx264", "-preset", "veryfast", "-g", str(RATE), "-pix_fmt", "yuv420p"]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    f"testsrc2=s=1920x1080:r={RATE}:d={SECONDS}"] + common + [a], check=True)
    # Grain, for a bitrate near a camera's.
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    f"testsrc=s=1920x1080:r={RATE}:d={SECONDS}", "-vf", "noise=alls=6:allf=t",
                    "-b:v", "20M", "-maxrate", "25M", "-bufsize", "50M"] + common + [b],
                   check=True)
    return a, b


class Client:
    def __init__(self, port):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        self.host = f"127.0.0.1:{port}"

    def get(self, target):
        start = time.perf_counter()
        self.connection.request("GET", target, headers={"Host": self.host})
        reply = self.connection.getresponse()
        body = reply.read()
        if reply.status != 200:
            raise RuntimeError(f"{target}: {reply.status} {body[:200]!r}")
        return time.perf_counter() - start, body


def frame(n, downsample=2):
    return f"/edit/frame?frame={n}&downsample={downsample}"


def summary(name, seconds):
    ms = sorted(s * 1000 for s in seconds)
    p90 = ms[min(len(ms) - 1, int(0.9 * len(ms)))]
    print(f"{name:<34} {statistics.median(ms):8.1f} {p90:8.1f} {ms[-1]:8.1f}   ({len(ms)} frames)")


def play(port, first, frames):
    """The frames per second that come with two asked at once."""
    import threading
    clients = [Client(port), Client(port)]
    next_frame = [first]
    lock = threading.Lock()

    def worker(client):
        while True:
            with lock:
                n = next_frame[0]
                next_frame[0] += 1
            if n >= first + frames:
                return
            client.get(frame(n))

    start = time.perf_counter()
    threads = [threading.Thread(target=worker, args=(c,)) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return frames / (time.perf_counter() - start)


def main():
    tool = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as work:
        a, b = make_clips(work)
        server = subprocess.Popen([tool, "preview", a, b, "--duration", str(DURATION)],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))
            client = Client(port)
            first = (SECONDS - DURATION) * RATE
            frames = DURATION * RATE
            total = 2 * SECONDS * RATE - frames
            client.get(frame(first))  # opens both clips
            scrub, jump, fps = [], [], []
            rng = random.Random(1)
            for _ in range(rounds):
                for n in list(range(first, first + frames)) + list(range(first + frames - 1,
                                                                         first - 1, -1)):
                    scrub.append(client.get(frame(n))[0])
                at = 0
                for _ in range(20):
                    n = at
                    while abs(n - at) < 2 * RATE:
                        n = rng.randrange(total)
                    jump.append(client.get(frame(n))[0])
                    at = n
                # From a place elsewhere, as a play after a jump starts.
                client.get(frame(0))
                fps.append(play(port, first, frames))
            print(f"{'':<34} {'median':>8} {'p90':>8} {'worst':>8}   (ms)")
            summary("scrub in the transition, 960x540", scrub)
            summary("jump to a new place, 960x540", jump)
            print(f"play the transition, 960x540:      {statistics.median(fps):.1f} fps median"
                  f" of {rounds} (worst {min(fps):.1f})")
        finally:
            server.terminate()
            server.wait(30)


if __name__ == "__main__":
    sys.exit(main())
