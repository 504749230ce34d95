"""Routes that play the maker's web site (version file, news file, news page) for the update tests.

  /maker/OPTS/PATH   the file PATH under --root. OPTS is "-" or comma-separated name=value pairs:
                     code=N answers with status N and the file as body (an error page that looks like
                     a valid file); any other pair acts as the query parameter of that name (stall=S,
                     rate=BPS, ...). A maker base address ends in "/", so the faults sit in the path.
"""

import pathlib
import sys
import urllib.parse


def register(app):
    server = sys.modules.get("__main__")

    def maker(req, opts, path):
        if app.root is None:
            return None
        target = (app.root / urllib.parse.unquote(path)).resolve()
        if app.root not in target.parents or not target.is_file():
            return None
        status = 200
        if opts != "-":
            for pair in opts.split(","):
                name, _, value = pair.partition("=")
                if name == "code":
                    status = int(value)
                else:
                    req.query[name] = value
        ctype = "text/html; charset=utf-8" if target.suffix == ".html" else "text/plain"
        return server.Response(target.read_bytes(), status=status, content_type=ctype)

    app.route(r"/maker/([^/]+)/(.+)", maker)
