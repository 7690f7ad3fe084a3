#!/usr/bin/python3
"""A colour theme registry over TLS on 127.0.0.1, for tests.

    theme_registry.py WORKDIR [--sample]

Makes a throwaway CA (WORKDIR/ca.pem; its key is deleted once the server certificate is signed)
and serves WORKDIR/site over HTTPS on a free port, printed as the first line of output. With
--sample it first writes site/themes.json listing two sample themes (ocean-dark, paper-light)
served beside it, with their digests.

Besides the files: /status/<code> answers that status with an empty body; /broken/<n> promises
n + 100 bytes, sends n and closes. Every request is appended to WORKDIR/requests.log as
"<path> user-agent=<value or ->".
"""
import hashlib
import json
import os
import sys

from registry_site import RegistryHandler, prepare_site, tls_server

INTERFACE = ["bg-primary", "bg-secondary", "bg-elevated", "border", "text-primary", "text-secondary",
             "text-tertiary", "accent", "accent-hover", "success", "warning", "danger", "surface-hover",
             "surface-active", "surface-sunken", "surface-strong"]
TERMINAL = ["background", "foreground", "cursor", "cursorAccent", "selectionBackground",
            "selectionForeground", "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
            "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta",
            "brightCyan", "brightWhite"]



def sample_theme(theme_id, name, appearance, base, text, accent):
    colours = {k: base for k in INTERFACE}
    colours.update({"text-primary": text, "text-secondary": text, "accent": accent, "accent-hover": accent})
    palette = {k: text for k in TERMINAL}
    palette.update({"background": base, "cursor": accent})
    return {"id": theme_id, "name": name, "appearance": appearance, "author": "Quorv tests",
            "colors": colours, "terminal": palette}


def write_sample(site, base_url):
    themes = [sample_theme("ocean-dark", "Ocean Dark", "dark", "#0b1e2d", "#d8e6f0", "#2aa7c9"),
              sample_theme("paper-light", "Paper Light", "light", "#fbf8f1", "#2b2a27", "#b5542d")]
    entries = []
    os.makedirs(os.path.join(site, "themes"), exist_ok=True)
    for theme in themes:
        body = json.dumps(theme, indent=2).encode()
        with open(os.path.join(site, "themes", theme["id"] + ".json"), "wb") as f:
            f.write(body)
        entries.append({"id": theme["id"], "name": theme["name"], "author": "Quorv tests", "version": "1.0.0",
                        "appearance": theme["appearance"], "description": theme["name"] + " sample theme",
                        "url": f"{base_url}/themes/{theme['id']}.json",
                        "sha256": hashlib.sha256(body).hexdigest()})
    with open(os.path.join(site, "themes.json"), "w") as f:
        json.dump(entries, f, indent=2)


class Handler(RegistryHandler):
    def do_GET(self):
        self.log_request_line(f"{self.path} user-agent={self.headers.get('User-Agent', '-')}")
        if self.answer_status(self.path.split("/")):
            return
        super().do_GET()


def main():
    site, cert, key, Handler.log_path = prepare_site(sys.argv[1])
    server = tls_server(Handler, site, cert, key)
    port = server.server_address[1]
    if "--sample" in sys.argv[2:]:
        write_sample(site, f"https://127.0.0.1:{port}")
    print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
