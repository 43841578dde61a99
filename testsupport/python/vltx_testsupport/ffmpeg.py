"""ffmpeg as the tests' and benchmarks' reference: the frames it decodes from
a file, and ffmpeg reading a live stream as the filter does."""
import subprocess


def frame_lines(text):
    """The frame lines of ffmpeg's framemd5 or framecrc output."""
    return [line for line in text.splitlines() if line and not line.startswith("#")]


def framemd5(path, input_args=(), timeout=120):
    """Decodes the file (read as input_args say, e.g. ["-f", "h264"]): the
    decoded frames' lines, ffmpeg's messages and its exit status."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error"] + list(input_args) + ["-i", path, "-f", "framemd5", "-"],
                         capture_output=True, text=True, timeout=timeout)
    return frame_lines(out.stdout), out.stderr, out.returncode


def frame_count(path, fmt="h264"):
    """(frames ffmpeg decodes from an elementary stream, its error messages)."""
    lines, errors, _rc = framemd5(path, ["-f", fmt], timeout=60)
    return len(lines), errors.strip()


def packet_reader(url, transport=None, input_options=(), more_outputs=()):
    """The arguments of ffmpeg reading a stream and copying its video packets
    undecoded (as the filter delivers them): a framecrc line per packet on
    stdout, flushed as it comes. transport: RTSP's ("udp" or "tcp"), None for
    a URL of another protocol; more_outputs: further outputs of the same input."""
    args = ["ffmpeg", "-nostdin", "-v", "error"]
    if transport:
        args += ["-rtsp_transport", transport]
    return (args + list(input_options) + ["-i", url, "-map", "0:v", "-c", "copy", "-flush_packets", "1",
                                          "-f", "framecrc", "-"] + list(more_outputs))
