// Speech audio made once per test program with espeak-ng and ffmpeg:
// speech.wav, speech.mp3 and page.html (an HTML page with an <audio> tag
// for yt-dlp's generic extractor), in a folder removed at exit.
#pragma once

#include <cstdlib>
#include <string>

#include "base/os.h"
#include "temp_env.h"

namespace speech_media {

inline const std::string& dir() {
  struct Media {
    std::string dir;
    Media() {
      char tmpl[] = "/tmp/velmora-test-media-XXXXXX";
      if (mkdtemp(tmpl) == nullptr) std::abort();
      dir = tmpl;
      std::string cmd = "espeak-ng -v en-us -s 150 -w '" + dir +
                        "/speech.wav' 'Hello world. This is a test of the transcription pipeline.' && "
                        "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" +
                        dir + "/speech.wav' '" + dir + "/speech.mp3'";
      if (std::system(cmd.c_str()) != 0) std::abort();
      velmora_test::write_file(
          dir + "/page.html",
          "<html><head><title>Audio page</title></head><body><audio src=\"speech.mp3\"></audio></body></html>");
    }
    ~Media() { (void)base::remove_all(dir); }
  };
  static Media m;
  return m.dir;
}

}  // namespace speech_media
