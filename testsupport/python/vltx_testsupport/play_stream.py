"""play_stream (veltrixsource/filter/tests/play_stream.cpp): the filter in a
graph under wine, playing a stream into recording sinks. Its output lines are
parsed into one record per run:

    stream NAME frames N fps F kbps K ordered 0|1 first T last T maxgap-ms G
    times NAME T...                     the samples' start times (option times)
    mediatype NAME offers N sub GUID FORMAT...
    meter fps F kbps K                  the filter's own rate meter
    event CODE PARAM                    the graph's events, in hex and decimal
    motion-regions HEX                  the region record read after a motion event
    KEY WORDS...                        every line, e.g. run, stop-ms, enabled
"""
from vltx_testsupport.wine_program import run_limited


def windows_path(path):
    """A path of this machine as wine's programs name it."""
    return "Z:" + path.replace("/", "\\")


class Run:
    """What one run printed, parsed; rc and the whole output (log) beside it."""

    def __init__(self, stdout, rc=0, log=None):
        self.rc = rc
        self.log = stdout if log is None else log
        self.streams = {}   # pin name -> {field: text, "times": [int], "type": (offers, subtype, format)}
        self.events = []    # (code, param)
        self.meter = {}
        self.regions = []   # motion-regions records (bytes)
        self.lines = {}     # first word -> [the rest of each such line]
        for line in stdout.splitlines():
            parts = line.split()
            if not parts:
                continue
            key = parts[0]
            self.lines.setdefault(key, []).append(parts[1:])
            if key == "stream" and len(parts) > 1:
                self.streams.setdefault(parts[1], {}).update(zip(parts[2::2], parts[3::2]))
            elif key == "times" and len(parts) >= 2:
                self.streams.setdefault(parts[1], {})["times"] = [int(t) for t in parts[2:]]
            elif key == "mediatype" and len(parts) >= 7:
                self.streams.setdefault(parts[1], {})["type"] = (int(parts[3]), parts[5], " ".join(parts[6:]))
            elif key == "meter" and len(parts) == 5:
                self.meter.update(zip(parts[1::2], parts[2::2]))
            elif key == "event" and len(parts) == 3:
                self.events.append((int(parts[1], 16), int(parts[2])))
            elif key == "motion-regions" and len(parts) == 2:
                self.regions.append(bytes.fromhex(parts[1]))

    def frames(self, name):
        """The frames the pin's sink received (0 without its line)."""
        return int(self.streams.get(name, {}).get("frames", 0))

    def codes(self):
        """The events' codes, in order."""
        return [code for code, _ in self.events]

    def params(self, code):
        """The parameters of the events of one code, in order."""
        return [p for c, p in self.events if c == code]

    def value(self, key, default=None):
        """The word of the last "KEY WORD" line, or default."""
        rows = [r for r in self.lines.get(key, []) if len(r) == 1]
        return rows[-1][0] if rows else default

    def words(self, key):
        """The words after KEY on its last line, or None."""
        rows = self.lines.get(key)
        return rows[-1] if rows else None


def command(wine, tool, port, path, codecs, seconds, outdir=None, options=(), host="127.0.0.1"):
    """play_stream's arguments: codecs (video, audio) as the filter's settings
    number them; the sinks' bytes go to outdir (none without it)."""
    return [wine, tool, host, str(port), path, str(codecs[0]), str(codecs[1]), str(seconds),
            windows_path(outdir) if outdir else "-"] + list(options)


def play(wine, tool, port, path, codecs, seconds, outdir=None, options=(), env=None, timeout=None):
    """Runs play_stream to its end (at most `timeout`, by default 180 s more
    than the run); its Run."""
    stdout, code, log = run_limited(command(wine, tool, port, path, codecs, seconds, outdir, options),
                                    timeout or 180 + seconds, env)
    return Run(stdout, code, log)
