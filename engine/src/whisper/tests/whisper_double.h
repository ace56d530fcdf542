// A stand-in for whisper-cli in tests: a python script that accepts exactly
// the engine's argument list (anything else exits 2), refuses a model file
// without the ggml magic and a WAV that is not 16-bit mono PCM, prints the
// real program's standard-error lines with "progress = N%" and the segment
// lines on standard output, and writes the -oj file.
#pragma once

#include <string>
#include <vector>

namespace whisper_test {

// One segment; the script uses the same times for its printed line and for the JSON offsets.
struct Piece {
  long from_ms;
  long to_ms;
  std::string text;
};

struct WhisperDouble {
  // Pieces to report; with auto_pieces, one piece per 5 s of audio instead.
  std::vector<Piece> pieces;
  // Generated pieces are appended to those in `pieces`, so leave that list empty to get generated
  // ones alone. The last is cut at the end of the audio: 12 s gives 0-5000, 5000-10000 and
  // 10000-12000 ms.
  bool auto_pieces = false;
  // Reported as the result's language whatever "-l" asked for; the requested one goes into the
  // JSON's "params".
  std::string language = "en";
  // Takes effect at the very end, after the JSON is written, so a failing status can come with a
  // complete output file. The checks on arguments, model and WAV exit earlier with 2 or 3.
  int exit_code = 0;
  // When false, the progress and segment lines still appear and just the output file is left out.
  bool write_json = true;
  // Seconds to sleep between progress lines (cancellation tests).
  double step_sleep = 0;
  // Pieces are spread over the steps by integer division: three pieces in five steps are printed
  // in steps 2, 4 and 5, while progress reads 20, 40, 60, 80, 100. With 0 steps neither kind of
  // line is printed, though the JSON still lists the pieces.
  int progress_steps = 5;
  // When not empty, every argument is appended to this file, one per line.
  std::string args_log;
};

// Turns a string into a double-quoted Python literal, so that quotes, backslashes and line breaks
// in test data cannot break the generated script.
inline std::string py_str(const std::string& s) {
  std::string out = "\"";
  // Read as unsigned char, because UTF-8 bytes from 0x80 up would be negative where char is signed
  // and would wrongly count as control characters.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      // A line feed becomes \x0a: four characters and the terminator, which fit the buffer.
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Splices the settings as Python literals into the head of the script; the rest is fixed text that
// reads them. The script checks the arguments, then the model, then the WAV, and reports its
// pieces last. Audio length is taken at 32000 bytes per second, so 96000 data bytes count as 3000
// ms.
inline std::string whisper_double_script(const WhisperDouble& d) {
  // Every tuple ends in a comma, which Python allows before the closing bracket; no pieces gives
  // "[]".
  std::string pieces = "[";
  for (const auto& p : d.pieces)
    pieces += "(" + std::to_string(p.from_ms) + ", " + std::to_string(p.to_ms) + ", " + py_str(p.text) + "),";
  pieces += "]";
  // The "#!" must be the first two bytes of the file for the system to start the interpreter, so
  // the text begins right behind the parenthesis. Being raw, the literal leaves escapes such as \n
  // for Python to read.
  std::string s = R"PY(#!/usr/bin/python3
import json, os, struct, sys, time
PIECES = )PY" + pieces +
                  R"PY(
AUTO = )PY" + (d.auto_pieces ? "True" : "False") +
                  R"PY(
LANG = )PY" + py_str(d.language) +
                  R"PY(
EXIT = )PY" + std::to_string(d.exit_code) +
                  R"PY(
WRITE_JSON = )PY" +
                  (d.write_json ? "True" : "False") + R"PY(
STEP_SLEEP = )PY" +
                  std::to_string(d.step_sleep) + R"PY(
STEPS = )PY" + std::to_string(d.progress_steps) +
                  R"PY(
ARGS_LOG = )PY" + py_str(d.args_log) +
                  R"PY(
a = sys.argv[1:]
if ARGS_LOG:
    with open(ARGS_LOG, "a") as f:
        for x in a:
            f.write(x + "\n")
def die(msg):
    sys.stderr.write("error: " + msg + "\n")
    sys.exit(2)
if len(a) not in (11, 13):
    die("unexpected argument count %d" % len(a))
fixed = {0: "-m", 2: "-f", 4: "-l", 6: "-oj", 7: "-of", 9: "-np", 10: "-pp"}
for i, v in fixed.items():
    if a[i] != v:
        die("argument %d is %r, want %r" % (i, a[i], v))
if len(a) == 13 and (a[11] != "-t" or not a[12].isdigit() or int(a[12]) < 1):
    die("bad thread arguments")
model, wav, lang, prefix = a[1], a[3], a[5], a[8]
try:
    with open(model, "rb") as f:
        magic = f.read(4)
except OSError as e:
    die("failed to open model: %s" % e)
if magic != b"lmgg":
    sys.stderr.write("whisper_model_load: invalid model data (bad magic)\n")
    sys.exit(3)
with open(wav, "rb") as f:
    head = f.read(12)
    if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
        die("not a WAV file")
    size = os.fstat(f.fileno()).st_size
    data = 0
    fmt_ok = False
    while True:
        ch = f.read(8)
        if len(ch) < 8:
            die("no data chunk")
        cid, n = ch[:4], struct.unpack("<I", ch[4:])[0]
        if cid == b"fmt ":
            body = f.read(n + (n & 1))
            tag, chans = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            fmt_ok = (tag, chans, bits) == (1, 1, 16)
        elif cid == b"data":
            data = min(n, size - f.tell()) if n else size - f.tell()
            break
        else:
            f.seek(n + (n & 1), 1)
if not fmt_ok:
    die("need 16-bit mono PCM")
ms = data * 1000 // 32000
e = sys.stderr
e.write("whisper_init_from_file_with_params_no_state: loading model from '%s'\n" % model)
e.write("whisper_model_load: loading model\n")
e.write("whisper_model_load: n_vocab       = 51864\n")
e.write("system_info: n_threads = 4 / 15 | WHISPER : COREML = 0 | OPENVINO = 0 | CPU : SSE3 = 1 | \n\n")
e.write("main: processing '%s' (%d samples, %.1f sec), 4 threads, 1 processors, 1 beams + best of 1, lang = %s, task = transcribe, timestamps = 1 ...\n\n" % (wav, data // 2, ms / 1000.0, lang))
e.flush()
pieces = list(PIECES)
if AUTO:
    t = 0
    k = 0
    while t < ms:
        end = min(t + 5000, ms)
        pieces.append((t, end, " Part %d of the talk goes on here, and the speaker keeps explaining the details of it." % k))
        t, k = end, k + 1
def stamp(v):
    return "%02d:%02d:%02d.%03d" % (v // 3600000, v // 60000 % 60, v // 1000 % 60, v % 1000)
for i in range(1, STEPS + 1):
    if STEP_SLEEP:
        time.sleep(STEP_SLEEP)
    lo = (i - 1) * len(pieces) // STEPS
    hi = i * len(pieces) // STEPS
    for p in pieces[lo:hi]:
        sys.stdout.write("[%s --> %s]  %s\n" % (stamp(p[0]), stamp(p[1]), p[2]))
    sys.stdout.flush()
    e.write("whisper_print_progress_callback: progress = %3d%%\n" % (i * 100 // STEPS))
    e.flush()
if WRITE_JSON:
    out = {
        "systeminfo": "WHISPER : COREML = 0 | OPENVINO = 0 | ",
        "model": {"type": "tiny", "multilingual": True, "vocab": 51865},
        "params": {"model": model, "language": lang, "translate": False},
        "result": {"language": LANG},
        "transcription": [
            {"timestamps": {"from": stamp(p[0]).replace(".", ","), "to": stamp(p[1]).replace(".", ",")},
             "offsets": {"from": p[0], "to": p[1]}, "text": p[2]} for p in pieces
        ],
    }
    with open(prefix + ".json", "w") as f:
        json.dump(out, f, indent="\t", ensure_ascii=False)
    e.write("output_json: saving output to '%s.json'\n" % prefix)
e.write("\nwhisper_print_timings:     load time =    37.49 ms\n")
e.write("whisper_print_timings:    total time =   318.06 ms\n")
sys.exit(EXIT)
)PY";
  return s;
}

}  // namespace whisper_test
