#!/usr/bin/env bash
# The language-model client's cost a request: `zintu run ai.summarize` on COUNT (1,000) tiny text
# files, one chat completion each, against a local OpenAI-style stub (python3's http.server), and
# the same requests made by curl: one process for them all (its connection kept) and one curl
# process a request (a shell loop). zintu without a model set up (the same files summarised
# without any request) gives what is not the requests, so the client's extra a request is
# (with the stub − without a model − curl's single process) / COUNT. The goal is 1 ms at most.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-1000}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
server=""
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT

# Keeps the connection open (HTTP/1.1) and answers every models list and chat completion at once.
/usr/bin/python3 - "$work/port" <<'PY' &
import http.server, json, sys
chat = json.dumps({"choices": [{"index": 0, "finish_reason": "stop",
                                "message": {"role": "assistant", "content": "A short summary."}}]}).encode()
models = json.dumps({"object": "list", "data": [{"id": "bench", "object": "model"}]}).encode()
class Stub(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body in one packet: otherwise every answer waits for a delayed acknowledgement.
    disable_nagle_algorithm = True
    wbufsize = 65536
    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.answer(models if self.path.endswith("/models") else b"{}")
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.answer(chat if self.path.endswith("/chat/completions") else b"{}")
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stub)
with open(sys.argv[1] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os; os.rename(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
PY
server=$!
until [ -s "$work/port" ]; do sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")/v1"

mkdir -p "$work/files" "$work/stub/zintu" "$work/none/zintu"
for i in $(seq 1 "$COUNT"); do
  echo "Note $i: the delivery arrived on Tuesday and the invoice was paid the same afternoon." > "$work/files/n$i.txt"
done
printf '[ai]\nendpoint=%s\nmodel=bench\n' "$base" > "$work/stub/zintu/zintu.ini"

# The same bodies zintu sends (the instructions and the section to summarise), one file each.
mkdir -p "$work/bodies"
/usr/bin/python3 - "$work/files" "$work/bodies" "$base" "$COUNT" > "$work/curl.cfg" <<'PY'
import json, sys
folder, bodies, base, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
print('url = "%s/models"\noutput = "/dev/null"\nsilent' % base)
for i in range(1, count + 1):
    text = open("%s/n%d.txt" % (folder, i)).read()
    body = {"model": "bench", "max_tokens": 2048, "messages": [
        {"role": "system", "content": "You write clear, faithful, concise summaries. Never invent facts."},
        {"role": "user", "content": "Summarize the key points of this section:\n\n" + text}]}
    json.dump(body, open("%s/b%d.json" % (bodies, i), "w"))
    print('next\nurl = "%s/chat/completions"' % base)
    print('header = "Content-Type: application/json"')
    print('data-binary = "@%s/b%d.json"' % (bodies, i))
    print('output = "/dev/null"\nsilent')
PY

clean="rm -f '$work/files/'*summary*"
loop="curl -s -o /dev/null '$base/models'; for body in '$work/bodies/'*.json; do
  curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary @\"\$body\" '$base/chat/completions'; done"
hyperfine -w 1 -r "${RUNS:-5}" --prepare "$clean" --export-json "$work/times.json" \
  -n "zintu, stub" "XDG_CONFIG_HOME='$work/stub' '$ZINTU' run ai.summarize '$work/files/'*.txt" \
  -n "zintu, no model" "XDG_CONFIG_HOME='$work/none' '$ZINTU' run ai.summarize '$work/files/'*.txt" \
  -n "curl, one process" "curl -K '$work/curl.cfg'" \
  -n "curl, a process a request" "$loop"
/usr/bin/python3 - "$work/times.json" "$COUNT" <<'PY'
import json, sys
t = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[2])
requests = t["zintu, stub"] - t["zintu, no model"]
print("a request: zintu %.3f ms (with the stub less without a model), curl %.3f ms (one process), %.3f ms (a process each)"
      % (requests / n * 1000, t["curl, one process"] / n * 1000, t["curl, a process a request"] / n * 1000))
print("zintu's extra over curl's one process: %.3f ms a request (goal: 1 ms at most)"
      % ((requests - t["curl, one process"]) / n * 1000))
PY
eval "$clean"
/usr/bin/time -f "  peak RSS %M KB: zintu, $COUNT requests" \
  env XDG_CONFIG_HOME="$work/stub" "$ZINTU" run ai.summarize "$work/files/"*.txt > /dev/null
echo "  summaries the stub wrote: $(grep -l "A short summary" "$work/files/"*summary* | wc -l) of $COUNT"
