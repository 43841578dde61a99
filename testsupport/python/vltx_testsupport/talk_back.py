"""talk_back (veltrixsource/filter/tests/talk_back.cpp): the filter's talk-back
under wine, its microphone the audio server's (talkback_camera.AudioServer).
Its lines ("start HR MS", "state 0|1", "stop-ms MS", "event CODE PARAM"...)
are parsed as play_stream's are."""
import os
import shutil
import tempfile
import threading

from vltx_testsupport.play_stream import Run
from vltx_testsupport.wine_program import run_limited
from vltx_testsupport.wine_prefix import wine_env


def talk_env(audio):
    """Wine's environment, with the audio server's address when there is one."""
    env = wine_env()
    return audio.client_env(env) if audio else env


def talk(wine, tool, audio, protocol, law, port, seconds, options=(), enough=None):
    """Talks back for `seconds`; with `enough` (a check of what the camera got),
    until that holds, `seconds` being only the limit. Returns the lines by
    their first word, the events (code, param) and the whole output."""
    options = list(options)
    stop = threading.Event()
    folder = None
    if enough:
        folder = tempfile.mkdtemp(prefix="talk-until.")
        flag = os.path.join(folder, "enough")
        options.append("until-file=Z:" + flag.replace("/", "\\"))

        def watch():
            while not stop.wait(0.05):
                if enough():
                    open(flag, "w").close()
                    return
        threading.Thread(target=watch, daemon=True).start()
    args = [wine, tool, "127.0.0.1", str(protocol), str(law), str(port), str(seconds)] + options
    try:
        stdout, _code, log = run_limited(args, 240 + seconds, talk_env(audio))
    finally:
        stop.set()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
    run = Run(stdout)
    return run.lines, run.events, log


def first(lines, key, index=0, default=None):
    """Word `index` of the first line of `key`, or default."""
    rows = lines.get(key)
    return rows[0][index] if rows and len(rows[0]) > index else default
