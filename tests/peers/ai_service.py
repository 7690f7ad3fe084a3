#!/usr/bin/python3
"""A chat-completions service and an OpenRouter-style model list over TLS on 127.0.0.1, for tests.

    ai_service.py WORKDIR [--plain]

Makes a throwaway CA (WORKDIR/ca.pem) and serves HTTPS on a free port, printed as the first line of
output (plain HTTP with --plain, as a service on this computer may be). POST /chat/<case> answers the chat case below; GET /models/<case>/api/v1/models answers the
model-list case. POST /chat/assistant plays a model working a live terminal: asked a question, it
proposes two bash blocks (a client runs only the first); handed a command's output ("[Auto-executed]
`...`" and the output in a fence), it answers a summary quoting that output, without a code block; asked anything with "hostile" in it,
it answers blocks with a bidi override, a zero-width space and an escape sequence.
Every request is appended to WORKDIR/requests.log as one JSON line: method, path, the Authorization
header, how many Content-Type headers came, and the body.
"""
import http.server
import json
import os
import ssl
import sys
import time

from throwaway_ca import make_certificates

CHAT = {
    "ok": (200, json.dumps({"choices": [{"message": {"content": " hi "}}]})),
    "empty-object": (200, "{}"),
    "blank": (200, json.dumps({"choices": [{"message": {"content": "   \n"}}]})),
    "first-empty": (200, json.dumps({"choices": [{"message": {"content": ""}}, {"message": {"content": "x"}}]})),
    "error": (200, json.dumps({"error": {"message": "Rate limit reached"}, "choices": [{"message": {"content": "x"}}]})),
    "error-no-message": (200, json.dumps({"error": {}})),
    "error-string": (200, json.dumps({"error": "bad"})),
    "content-parts": (200, json.dumps({"choices": [{"message": {"content": [{"type": "text"}]}}]})),
    "unauthorized": (401, json.dumps({"error": {"message": "No auth credentials found"}})),
    # 600 bytes that are not JSON, a two-byte character straddling byte 500.
    "not-json": (200, "x" * 499 + "\u00e9" + "y" * 99),
}
FENCE = "```"
PROPOSAL = ("Let me check.\n" + FENCE + "bash\necho ai-$((6*7))\n" + FENCE + "\nThen maybe:\n" + FENCE
            + "bash\necho second-block\n" + FENCE)


# A hostile model's reply: a block whose text a right-to-left override and a zero-width space make
# read otherwise than it types, and one that carries an escape sequence.
HOSTILE = ("Try these:\n" + FENCE + "bash\nls \u202e; txt.hs\u200b\n" + FENCE + "\n" + FENCE
           + "bash\nprintf 'a\x1b[2Jb'\n" + FENCE)


def assistant_reply(body):
    """The answer of the terminal-working model to a chat-completions body."""
    messages = json.loads(body)["messages"]
    last = messages[-1]["content"] if messages else ""
    if "hostile" in last:
        return HOSTILE
    if last.startswith("[Auto-executed]"):
        output = last.split("Output:\n" + FENCE + "\n", 1)[-1].split("\n" + FENCE, 1)[0]
        return "The command printed: " + output + ". Nothing more to run."
    return PROPOSAL


MODELS = {
    "list": (200, json.dumps({"data": [
        {"id": "a/one", "name": "One", "description": "The first", "context_length": 4096,
         "pricing": {"prompt": "0.000001", "completion": "0.000002"}},
        {"id": "b/only-id"},
        {"id": "c/prompt-only", "pricing": {"prompt": "0.5"}}]})),
    "empty": (200, json.dumps({"data": []})),
    "fraction": (200, json.dumps({"data": [{"id": "x", "context_length": 4096.5}]})),
    "missing-id": (200, json.dumps({"data": [{"name": "no id"}]})),
    "broken": (500, "upstream down"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    log_path = None

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "authorization": self.headers.get("Authorization"),
                 "content_types": len(self.headers.get_all("Content-Type") or []), "body": body}
        with open(self.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        self.record(body)
        parts = self.path.split("/")
        if self.path == "/chat/assistant":
            self.answer(200, json.dumps({"choices": [{"message": {"content": assistant_reply(body)}}]}))
        elif len(parts) == 3 and parts[1] == "chat" and parts[2] in CHAT:
            self.answer(*CHAT[parts[2]])
        elif self.path == "/chat/slow-500":
            self.send_response(500)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(5)
        else:
            self.answer(404, "")

    def do_GET(self):
        self.record("")
        parts = self.path.split("/")
        if len(parts) == 6 and parts[1] == "models" and parts[2] in MODELS and parts[3:] == ["api", "v1", "models"]:
            self.answer(*MODELS[parts[2]])
        else:
            self.answer(404, "")


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    cert, key = make_certificates(work)
    Handler.log_path = os.path.join(work, "requests.log")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if "--plain" not in sys.argv[2:]:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
