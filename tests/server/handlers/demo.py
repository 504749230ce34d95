"""The demo video site: the test web server started with --demo DIR (see testserver.py).

Every site of the program (sites.py) then answers any keyword with result pages of demo clips:
real short videos made with the ffmpeg tool into DIR the first time they are asked for (coloured
moving patterns, a tone of their own and their number and title burnt in), titled in English, German
and Chinese. The media files are served with byte ranges and paced (--demo-rate bytes per second and
request), so a download in ten parts shows its speed.

Result ids are "1NN" for clip NN (01..20); the keyword chooses the clip its first page starts with, and
each page goes on where the one before it stopped, round the catalogue: the first four pages list every
clip, later ones list clips again (the program lists a result once per search). There are PAGES pages,
as many as the program's "Max Pages" option can ask for, so a search with any setting of it ends with
"Search Done"; a page after them holds no result, as at a real site whose results have run out.

Google Video's media addresses end in ".mp4" and get an MP4 file (MPEG-4 video, AAC audio); the other
sites' end in ".flv" and get an FLV file (Sorenson video, MP3 audio).
"""

import hashlib
import html
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import threading

TITLES = [
    "Sunset over the harbour",
    "Morning traffic in the city",
    "A cat plays the piano",
    "Mountain bike downhill",
    "Rain on the window",
    "How to fold a paper crane",
    "Jazz trio live",
    "Sonnenuntergang am Bodensee",
    "Straßenbahn durch München",
    "Kühe auf der Alm",
    "Weihnachtsmarkt in Nürnberg",
    "Fußball im Regen",
    "Brezeln backen für Anfänger",
    "Übung macht den Meister",
    "西湖的春天",
    "长城日出",
    "熊猫吃竹子",
    "上海外滩夜景",
    "功夫茶教程",
    "春节烟花",
]

PER_PAGE = 6
PAGES = 10  # the most result pages the program's options let a search ask for

# A clip is made in a scratch folder of this name (with the maker's process id) inside the clip folder
# and renamed into place whole; scratch folders of a demo site that was killed are removed at start.
SCRATCH_PREFIX = ".making-"

FONTS = [
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
]


def _escape(text):
    """Text for an attribute in either quotes, in the entities the program's title cleaning reads."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&#39;"))


def clip_count():
    return len(TITLES)


def vid_of(clip):
    """The result id of clip `clip` (1-based)."""
    return "1%02d" % clip


def clip_of(vid):
    """The clip of a result id, or None."""
    m = re.fullmatch(r"1(\d\d)", vid or "")
    if not m or not 1 <= int(m.group(1)) <= clip_count():
        return None
    return int(m.group(1))


def title(clip):
    return TITLES[clip - 1]


class Demo:
    def __init__(self, folder, seconds, rate):
        self.folder = pathlib.Path(folder)
        self.seconds = seconds
        self.rate = rate
        self.locks = {}
        self.locks_lock = threading.Lock()
        self.makers = set()  # the ffmpeg processes running now
        self.makers_lock = threading.Lock()
        self.closed = False
        self.folder.mkdir(parents=True, exist_ok=True)
        self._remove_scratch(lambda pid: not _alive(pid))

    def _remove_scratch(self, whose):
        """Removes the scratch folders whose maker's process id `whose` accepts."""
        for entry in self.folder.glob(SCRATCH_PREFIX + "*"):
            pid = entry.name[len(SCRATCH_PREFIX):].split("-", 1)[0]
            if pid.isdigit() and whose(int(pid)):
                shutil.rmtree(entry, ignore_errors=True)

    def close(self):
        """Stops the clips being made (their ffmpeg processes end) and removes their scratch folders;
        no clip is made after this. The clips already made stay."""
        with self.makers_lock:
            self.closed = True
            makers = list(self.makers)
        for process in makers:
            process.kill()
        for process in makers:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        own = os.getpid()
        self._remove_scratch(lambda pid: pid == own)

    def ids(self, keyword, page):
        """Result ids of a result page: PER_PAGE clips from a place the keyword chooses; none after
        the last page."""
        if page < 1 or page > PAGES:
            return []
        start = int(hashlib.sha256(keyword.strip().lower().encode("utf-8")).hexdigest(), 16) % clip_count()
        first = start + (page - 1) * PER_PAGE
        return [vid_of((first + i) % clip_count() + 1) for i in range(PER_PAGE)]

    def title_html(self, vid):
        clip = clip_of(vid)
        return _escape(title(clip) if clip else "Clip %s" % vid)

    def description_html(self, vid, keyword):
        clip = clip_of(vid)
        return _escape("Demo clip %d of %d, found for \u201c%s\u201d" % (clip or 0, clip_count(), keyword.strip()))

    def _lock(self, key):
        with self.locks_lock:
            return self.locks.setdefault(key, threading.Lock())

    def clip_file(self, clip, container):
        """The clip's file in `container` ("flv" or "mp4"), made first when it is missing."""
        name = "clip%02d-%ds.%s" % (clip, self.seconds, container)
        target = self.folder / name
        with self._lock(name):
            if not target.is_file():
                self._make(clip, container, target)
        return target

    def _make(self, clip, container, target):
        font = next((f for f in FONTS if os.path.isfile(f)), None)
        hue = (clip * 360 // clip_count()) % 360
        tone = 220 + clip * 30
        prefix = "%s%d-" % (SCRATCH_PREFIX, os.getpid())
        with tempfile.TemporaryDirectory(dir=self.folder, prefix=prefix, ignore_cleanup_errors=True) as scratch:
            video_filter = "hue=h=%d" % hue
            if font:
                # Named relative to ffmpeg's working folder (the scratch folder): a path in a filter
                # option breaks at a ':' or ',' of the folder's name.
                (pathlib.Path(scratch) / "title.txt").write_text("#%d  %s" % (clip, title(clip)),
                                                                 encoding="utf-8")
                video_filter += (",drawtext=fontfile=%s:textfile=title.txt:fontsize=22:fontcolor=white:"
                                 "box=1:boxcolor=black@0.6:boxborderw=6:x=(w-tw)/2:y=h-th-24"
                                 % font)
            codecs = (["-c:v", "flv", "-b:v", "300k", "-c:a", "libmp3lame", "-ar", "22050", "-b:a", "64k"]
                      if container == "flv" else
                      ["-c:v", "mpeg4", "-b:v", "300k", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart"])
            part = pathlib.Path(scratch) / ("clip." + container)
            command = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                       "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=%d" % self.seconds,
                       "-f", "lavfi", "-i", "sine=frequency=%d:duration=%d" % (tone, self.seconds),
                       "-vf", video_filter, "-shortest"] + codecs + [str(part)]
            self._run(command, scratch)
            os.replace(part, target)

    def _run(self, command, folder):
        """Runs one ffmpeg command in `folder` (at most 300 s); raises when it fails or the site closes."""
        with self.makers_lock:
            if self.closed:
                raise OSError("the demo site is closing")
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL)
            self.makers.add(process)
        try:
            code = process.wait(timeout=300)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        finally:
            with self.makers_lock:
                self.makers.discard(process)
        if code != 0:
            raise subprocess.CalledProcessError(code, command)

    def media(self, core, req, vid, container):
        """The clip of result `vid` as a ranged, paced answer; None when `vid` names no clip."""
        clip = clip_of(vid)
        if clip is None:
            return None
        try:
            target = self.clip_file(clip, container)
        except (OSError, subprocess.SubprocessError) as error:
            return core.Response("<html><body>The demo clip could not be made: %s</body></html>"
                                 % html.escape(str(error)), status=500, reason="Internal Server Error")

        def produce(offset, length):
            with open(target, "rb") as f:
                f.seek(offset)
                return f.read(length)

        if self.rate and "rate" not in req.query:
            req.query["rate"] = str(self.rate)
        ctype = "video/x-flv" if container == "flv" else "video/mp4"
        return core.Response(content_type=ctype, ranged=True, total=target.stat().st_size, producer=produce)

    def make_all(self):
        for clip in range(1, clip_count() + 1):
            for container in ("flv", "mp4"):
                try:
                    self.clip_file(clip, container)
                except (OSError, subprocess.SubprocessError):
                    return


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def register(app):
    folder = getattr(app, "demo_dir", None)
    app.demo = None
    if not folder:
        return
    if shutil.which("ffmpeg") is None:
        raise SystemExit("the demo site needs the ffmpeg tool")
    app.demo = Demo(folder, app.demo_seconds, app.demo_rate)
    if app.demo_pregenerate:
        threading.Thread(target=app.demo.make_all, daemon=True).start()
