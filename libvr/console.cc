// The console: the three standard streams on descriptors 0, 1 and 2.
//
// The windowed console of the original design is the process's terminal. A
// standard stream on a terminal (or any standard stream when the caller asks
// for terminal treatment: the "+tty" option, the editor interface) gets
// format 7 and carries the terminal's name, so that the engine joins the
// streams of one terminal in one group; others are plain line-feed streams.
#include <unistd.h>

#include "fd_streams.h"
#include "line_editor.h"
#include "vr/libvr_streams.h"

namespace {

using namespace vr;

Stream* standard_stream(int fd, int open_mode, bool force_tty, int32_t* error) {
  const bool terminal = ::isatty(fd) == 1;
  const char* name = "";
  if (terminal) {
    const char* tty = ::ttyname(fd);
    if (tty) name = tty;
  }
  Stream record{};
  VU_stream_param(name, open_mode, terminal || force_tty ? HINT_TERMINAL : HINT_NONE, &record);
  record.file_name = name;
  if (!terminal && !force_tty) record.seek_type = 0;  // a redirected standard stream is never repositioned
  Stream* s = libvr::make_fd_stream(&record, fd, false, error);
  // Standard input on a terminal that can redisplay reads through the line
  // editor; forced terminal treatment ("+tty", the editor interface) and
  // every other input read exactly as before.
  if (s && fd == 0 && terminal && !force_tty && libvr::line_editing_usable()) libvr::use_line_editor(s);
  return s;
}

}  // namespace

extern "C" int VU_initio(Stream** in, Stream** out, Stream** err, int tty, int32_t* error) {
  Stream* s_in = standard_stream(0, OPEN_READ, tty != 0, error);
  Stream* s_out = s_in ? standard_stream(1, OPEN_WRITE, tty != 0, error) : nullptr;
  Stream* s_err = s_out ? standard_stream(2, OPEN_WRITE, tty != 0, error) : nullptr;
  if (!s_err) {
    if (s_out) s_out->close(s_out);
    if (s_in) s_in->close(s_in);
    return -2;
  }
  *in = s_in;
  *out = s_out;
  *err = s_err;
  return 0;
}
